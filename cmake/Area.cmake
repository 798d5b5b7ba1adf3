# kolvarn_area(<path> [DEPS <area>...])
#
# One static library per area of src/, named kv_<path with '/' as '_'>, built from every .cpp
# below src/<path>/ that does not belong to a deeper area. An area with no sources yet is an
# INTERFACE library, so that the areas above it can already name it. An area adds its outside
# libraries in src/<path>/area.cmake (which sees the library's name as KV_AREA_TARGET).
#
# Its tests: every .cpp below tests/<path>/ becomes one test program kv_<name>_tests (see
# tests/CMakeLists.txt).
#
# Programs link their areas through kolvarn_link_areas, which takes every object of every area
# library they reach: a file that only registers itself (a console command, a keyword, a variable)
# is referenced by nothing, and a plain static link would leave it out.

set(KOLVARN_AREAS "" CACHE INTERNAL "")

# kolvarn_unity(<target> <sources>...)
#
# Unity builds of our own rather than CMake's: the generated files include the sources by their
# path relative to the checkout, so that ccache (with its base folder at the checkout) hits the
# cache from a fresh clone in another folder. CMake's own unity files name absolute paths.
function(kolvarn_unity target)
  if(NOT KOLVARN_UNITY)
    return()
  endif()
  set(sources ${ARGN})
  list(FILTER sources INCLUDE REGEX "\\.cpp$")
  list(LENGTH sources count)
  if(count LESS 2)
    return()
  endif()
  list(SORT sources)
  set(batch "")
  set(index 0)
  set(pending "")
  set(unity_files "")
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH relative "${PROJECT_SOURCE_DIR}" "${source}")
    string(APPEND batch "#include \"${relative}\"\n")
    set_property(SOURCE "${source}" PROPERTY HEADER_FILE_ONLY ON)
    list(APPEND pending "${source}")
    list(LENGTH pending n)
    if(n EQUAL KOLVARN_UNITY_BATCH)
      set(out "${CMAKE_BINARY_DIR}/unity/${target}_${index}.cpp")
      file(CONFIGURE OUTPUT "${out}" CONTENT "${batch}" @ONLY)
      list(APPEND unity_files "${out}")
      math(EXPR index "${index}+1")
      set(batch "")
      set(pending "")
    endif()
  endforeach()
  if(pending)
    set(out "${CMAKE_BINARY_DIR}/unity/${target}_${index}.cpp")
    file(CONFIGURE OUTPUT "${out}" CONTENT "${batch}" @ONLY)
    list(APPEND unity_files "${out}")
  endif()
  target_sources(${target} PRIVATE ${unity_files})
  target_include_directories(${target} PRIVATE "${PROJECT_SOURCE_DIR}")
endfunction()

# kolvarn_area_files(<list variable> <root folder> <path> <pattern>...)
#
# The files below <root folder>/<path> matching the patterns, without those of deeper areas (text/l10n
# below text, zel/render/device below zel/render keep their own files).
function(kolvarn_area_files var root path)
  set(globs "")
  foreach(pattern IN LISTS ARGN)
    list(APPEND globs "${root}/${path}/${pattern}")
  endforeach()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${globs})
  foreach(other IN LISTS KOLVARN_NESTED_AREAS)
    string(FIND "${other}" "${path}/" at)
    if(at EQUAL 0)
      list(FILTER files EXCLUDE REGEX "^${root}/${other}/")
    endif()
  endforeach()
  set(${var} ${files} PARENT_SCOPE)
endfunction()

function(kolvarn_area_target out path)
  string(REPLACE "/" "_" name "${path}")
  set(${out} "kv_${name}" PARENT_SCOPE)
endfunction()

function(kolvarn_area path)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  kolvarn_area_target(target "${path}")

  kolvarn_area_files(sources "${PROJECT_SOURCE_DIR}/src" "${path}" *.cpp *.c)

  set(deps "")
  foreach(dep IN LISTS A_DEPS)
    if(NOT dep IN_LIST KOLVARN_AREAS)
      message(FATAL_ERROR "Area ${path} names ${dep}, which is not declared before it: "
                          "an area may only use the areas above it in the table")
    endif()
    kolvarn_area_target(dep_target "${dep}")
    list(APPEND deps ${dep_target})
  endforeach()

  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${deps} kv::threads)
    kolvarn_unity(${target} ${sources})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} INTERFACE ${deps} kv::threads)
  endif()

  set(KV_AREA_TARGET ${target})
  if(EXISTS "${PROJECT_SOURCE_DIR}/src/${path}/area.cmake")
    include("${PROJECT_SOURCE_DIR}/src/${path}/area.cmake")
  endif()

  # What the area may use, directly or through the areas it names (the include check reads it).
  set(reach ${A_DEPS})
  foreach(dep IN LISTS A_DEPS)
    string(REPLACE "/" "_" dep_key "${dep}")
    list(APPEND reach ${KOLVARN_AREA_REACH_${dep_key}})
  endforeach()
  list(REMOVE_DUPLICATES reach)
  string(REPLACE "/" "_" key "${path}")
  set(KOLVARN_AREA_REACH_${key} ${reach} CACHE INTERNAL "")
  set_property(GLOBAL PROPERTY KOLVARN_AREA_DEPS_${target} ${deps})
  set(KOLVARN_AREAS ${KOLVARN_AREAS} ${path} CACHE INTERNAL "")
endfunction()

# kolvarn_link_areas(<program> <area>...)
#
# Links the areas and everything they depend on, with every object of each area library kept.
# The archives are named again whole before the program's own libraries; the ordinary link of the
# same archives afterwards then finds nothing left to pull, so nothing is linked twice.
function(kolvarn_link_areas program)
  set(pending "")
  foreach(path IN LISTS ARGN)
    kolvarn_area_target(target "${path}")
    list(APPEND pending ${target})
  endforeach()
  target_link_libraries(${program} PRIVATE ${pending})
  set(reached "")
  while(pending)
    list(POP_FRONT pending target)
    if(target IN_LIST reached)
      continue()
    endif()
    list(APPEND reached ${target})
    get_property(deps GLOBAL PROPERTY KOLVARN_AREA_DEPS_${target})
    list(APPEND pending ${deps})
  endwhile()
  set(archives "")
  foreach(target IN LISTS reached)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      string(APPEND archives ",$<TARGET_FILE:${target}>")
    endif()
  endforeach()
  if(archives)
    target_link_options(${program} PRIVATE "LINKER:--whole-archive${archives},--no-whole-archive")
  endif()

  if(TARGET kv_sanitizer_defaults)
    target_link_libraries(${program} PRIVATE kv_sanitizer_defaults)
  endif()

  # The build line names the minute the program was linked (base/build_info.h).
  set(stamp "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${program}.dir/link_stamp.o")
  add_custom_command(TARGET ${program} PRE_LINK
                     COMMAND ${CMAKE_COMMAND} -DSTAMP=${stamp} -DCOMPILER=${CMAKE_C_COMPILER}
                             -P ${PROJECT_SOURCE_DIR}/cmake/LinkStamp.cmake
                     VERBATIM)
  target_link_options(${program} PRIVATE "${stamp}")
endfunction()

# kolvarn_area_check()
#
# After the last area: writes the areas with everything each may use, and adds the test that no
# source includes a header of an area outside that (cmake/CheckIncludes.cmake).
function(kolvarn_area_check)
  set(table "")
  foreach(area IN LISTS KOLVARN_AREAS)
    string(REPLACE "/" "_" key "${area}")
    list(JOIN KOLVARN_AREA_REACH_${key} " " reach)
    string(APPEND table "${area} ${reach}\n")
  endforeach()
  file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/area_table.txt" CONTENT "${table}")
  add_test(NAME area_includes
           COMMAND "${CMAKE_COMMAND}" "-DROOT=${PROJECT_SOURCE_DIR}" "-DTABLE=${PROJECT_BINARY_DIR}/area_table.txt"
                   -P "${PROJECT_SOURCE_DIR}/cmake/CheckIncludes.cmake")
  add_test(NAME area_includes_refusals
           COMMAND "${CMAKE_COMMAND}" "-DROOT=${PROJECT_SOURCE_DIR}" -P "${PROJECT_SOURCE_DIR}/cmake/CheckIncludesTest.cmake")
endfunction()
