# kolvarn_header_check(<root> <path> <library>)
#
# Every header must compile on its own, whatever includes it happened to follow in the files that
# use it today. Each header below <root>/<path> (minus the folders of deeper areas) gets a generated
# translation unit that includes only that header, compiled with <library>'s include paths and
# definitions. The checks are not part of the default build: `cmake --build <dir> --target
# kv_header_check` runs them (CI does).

if(NOT TARGET kv_header_check)
  add_custom_target(kv_header_check)
endif()

function(kolvarn_header_check root path library)
  kolvarn_area_files(headers "${PROJECT_SOURCE_DIR}/${root}" "${path}" *.h)
  if(NOT headers)
    return()
  endif()
  string(REPLACE "/" "_" name "${root}_${path}")
  set(units "")
  foreach(header IN LISTS headers)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${header}")
    set(unit "${CMAKE_BINARY_DIR}/header_check/${relative}.cpp")
    file(CONFIGURE OUTPUT "${unit}" CONTENT "#include \"${relative}\"\n" @ONLY)
    list(APPEND units "${unit}")
  endforeach()
  add_library(kv_header_check_${name} OBJECT EXCLUDE_FROM_ALL ${units})
  target_include_directories(kv_header_check_${name} PRIVATE "${PROJECT_SOURCE_DIR}")
  target_link_libraries(kv_header_check_${name} PRIVATE ${library})
  add_dependencies(kv_header_check kv_header_check_${name})
endfunction()
