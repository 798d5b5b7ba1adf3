# cmake -DROOT=<checkout> -DTABLE=<file> -P CheckIncludes.cmake
#
# Fails when a file of an area (below src/<area>/ or tests/<area>/) includes "<other area>/..." of
# an area that its own does not depend on, directly or through others. The linker alone does not
# catch such an include while it names only inline code, and the next call through it would make
# the areas call each other again.
#
# TABLE holds one line per area: the area, then every area it depends on (transitively), separated
# by spaces. An include names the deepest area its path starts with.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT OR NOT TABLE)
  message(FATAL_ERROR "usage: cmake -DROOT=<checkout> -DTABLE=<area table> -P CheckIncludes.cmake")
endif()

file(STRINGS "${TABLE}" rows)
set(areas "")
foreach(row IN LISTS rows)
  string(REPLACE " " ";" row "${row}")
  list(POP_FRONT row area)
  list(APPEND areas "${area}")
  string(REPLACE "/" "_" key "${area}")
  set(deps_${key} ${row})
endforeach()
# Deepest first, so that "zel/render/x/..." finds zel/render/x before zel/render.
list(SORT areas ORDER DESCENDING)

# The area a path (relative to src/ or tests/) belongs to, or "" for none.
function(area_of path out)
  foreach(area IN LISTS areas)
    string(FIND "${path}" "${area}/" at)
    if(at EQUAL 0)
      set(${out} "${area}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(faults "")
foreach(top IN ITEMS src tests)
  file(GLOB_RECURSE files RELATIVE "${ROOT}/${top}"
       "${ROOT}/${top}/*.h" "${ROOT}/${top}/*.hpp" "${ROOT}/${top}/*.inl" "${ROOT}/${top}/*.c" "${ROOT}/${top}/*.cpp")
  list(SORT files)
  foreach(file IN LISTS files)
    area_of("${file}" own)
    if(own STREQUAL "")
      continue()
    endif()
    string(REPLACE "/" "_" key "${own}")
    file(STRINGS "${ROOT}/${top}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" included "${line}")
      area_of("${included}" target)
      if(target STREQUAL "" OR target STREQUAL own OR target IN_LIST deps_${key})
        continue()
      endif()
      list(APPEND faults "${top}/${file}: \"${included}\" is of area ${target}, which ${own} does not depend on")
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults count)
  list(JOIN faults "\n" text)
  message("${text}")
  message(FATAL_ERROR "${count} include(s) reach an area that the includer's area does not depend on "
                      "(the area table in CMakeLists.txt)")
endif()
