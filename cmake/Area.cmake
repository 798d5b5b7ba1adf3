# kolvarn_area(<path> [DEPS <area>...])
#
# One static library per area of src/, named kv_<path with '/' as '_'>, built from every .cpp
# below src/<path>/ that does not belong to a deeper area. An area with no sources yet is an
# INTERFACE library, so that the areas above it can already name it. An area adds its outside
# libraries in src/<path>/area.cmake (which sees the library's name as KV_AREA_TARGET).
#
# Its tests: every .cpp below tests/<path>/ becomes one test program kv_<name>_tests (see
# tests/CMakeLists.txt).

set(KOLVARN_AREAS "" CACHE INTERNAL "")

function(kolvarn_area_target out path)
  string(REPLACE "/" "_" name "${path}")
  set(${out} "kv_${name}" PARENT_SCOPE)
endfunction()

function(kolvarn_area path)
  cmake_parse_arguments(A "" "" "DEPS" ${ARGN})
  kolvarn_area_target(target "${path}")

  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       "${PROJECT_SOURCE_DIR}/src/${path}/*.cpp" "${PROJECT_SOURCE_DIR}/src/${path}/*.c")
  # Deeper areas (zel/render/dx11 below zel/render) keep their own sources.
  foreach(other IN LISTS KOLVARN_AREAS)
    string(FIND "${other}" "${path}/" at)
    if(at EQUAL 0)
      list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/src/${other}/")
    endif()
  endforeach()
  foreach(other IN LISTS A_DEPS)
    string(FIND "${other}" "${path}/" at)
    if(at EQUAL 0)
      list(FILTER sources EXCLUDE REGEX "^${PROJECT_SOURCE_DIR}/src/${other}/")
    endif()
  endforeach()

  set(deps "")
  foreach(dep IN LISTS A_DEPS)
    kolvarn_area_target(dep_target "${dep}")
    list(APPEND deps ${dep_target})
  endforeach()

  if(sources)
    add_library(${target} STATIC ${sources})
    target_include_directories(${target} PUBLIC "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} PUBLIC ${deps} kv::threads)
    if(KOLVARN_UNITY)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${KOLVARN_UNITY_BATCH})
    endif()
    # Static libraries may call each other both ways (the kernel and the text layer do);
    # the linker is told to repeat the group.
    set_target_properties(${target} PROPERTIES LINK_INTERFACE_MULTIPLICITY 3)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE "${PROJECT_SOURCE_DIR}/src")
    target_link_libraries(${target} INTERFACE ${deps} kv::threads)
  endif()

  set(KV_AREA_TARGET ${target})
  if(EXISTS "${PROJECT_SOURCE_DIR}/src/${path}/area.cmake")
    include("${PROJECT_SOURCE_DIR}/src/${path}/area.cmake")
  endif()

  set(KOLVARN_AREAS ${KOLVARN_AREAS} ${path} CACHE INTERNAL "")
endfunction()
