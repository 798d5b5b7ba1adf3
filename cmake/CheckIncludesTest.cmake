# cmake -DROOT=<checkout> -P CheckIncludesTest.cmake
#
# The include check run over the made-up tree of tests/area_check: it must fail and name exactly
# the includes that reach outside their area's dependencies - an upward include in a source and in
# a test, and both directions between an area and the area nested in its folder - and none of the
# allowed ones (own area, a dependency of a dependency, folders that are no area).

cmake_minimum_required(VERSION 3.25)

set(fixture "${ROOT}/tests/area_check")
execute_process(COMMAND "${CMAKE_COMMAND}" "-DROOT=${fixture}" "-DTABLE=${fixture}/areas.txt"
                        -P "${ROOT}/cmake/CheckIncludes.cmake"
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree with includes outside their areas:\n${out}${err}")
endif()

set(expected
  "src/low/l.cpp: \"high/h.h\" is of area high, which low does not depend on"
  "src/mid/deep/d.h: \"mid/m.h\" is of area mid, which mid/deep does not depend on"
  "src/mid/m.cpp: \"mid/deep/d.h\" is of area mid/deep, which mid does not depend on"
  "tests/low/l_test.cpp: \"high/h.h\" is of area high, which low does not depend on")
string(REGEX MATCHALL "(src|tests)/[^\n]* does not depend on" reported "${err}")
if(NOT reported STREQUAL expected)
  list(JOIN expected "\n" want)
  list(JOIN reported "\n" got)
  message(FATAL_ERROR "expected the refusals\n${want}\nbut the check reported\n${got}\n(whole output: ${err})")
endif()
