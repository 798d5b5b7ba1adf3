# Compiler settings shared by every target.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_POSITION_INDEPENDENT_CODE OFF)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "" FORCE)
endif()

# Lock-step battles need the same bits on every machine: no contraction into FMA, no fast math,
# no tuning for the build machine's processor.
add_compile_options(-Wall -Wextra -Wno-unused-parameter -ffp-contract=off -fno-fast-math
                    -fasynchronous-unwind-tables "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=")
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-missing-field-initializers>)

# The build is free of warnings and CI keeps it so.
option(KOLVARN_WERROR "Treat compiler warnings as errors" OFF)
if(KOLVARN_WERROR)
  add_compile_options(-Werror)
endif()

# ON: AddressSanitizer with UndefinedBehaviorSanitizer; thread: ThreadSanitizer. The tests run with
# the options and suppressions of cmake/sanitizers/defaults.cpp built in.
set(KOLVARN_SANITIZE OFF CACHE STRING "Sanitizers: OFF, ON (address and undefined behaviour) or thread")
if(KOLVARN_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(KOLVARN_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KOLVARN_SANITIZE)
  # Options and suppressions built into every program (kolvarn_link_areas links them).
  add_library(kv_sanitizer_defaults OBJECT "${CMAKE_CURRENT_LIST_DIR}/sanitizers/defaults.cpp")
endif()

option(KOLVARN_FUZZ "Build the fuzz targets (clang with libFuzzer)" OFF)

# KV_ASSERT checks internal invariants in the debug, sanitizer and fuzz builds, never in release.
if(KOLVARN_SANITIZE OR KOLVARN_FUZZ)
  add_compile_definitions(KOLVARN_ASSERTS=1)
else()
  add_compile_definitions($<$<CONFIG:Debug>:KOLVARN_ASSERTS=1>)
endif()

# ccache keyed on paths relative to the checkout, so that a fresh clone in another folder hits
# the cache of an earlier build. With ccache's default of 5 GB, shared by every checkout on the
# machine, the four builds of CI (default, ThreadSanitizer, AddressSanitizer, fuzz) evicted each
# other's objects (the cache ran full and was cleaned 17 times in one morning of seven engineers),
# and CI, which runs on the same machine, compiled them again.
set(KOLVARN_CCACHE_MAXSIZE "16G" CACHE STRING "Size of the compiler cache that builds keep to")
find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${PROJECT_SOURCE_DIR} CCACHE_NOHASHDIR=1 CCACHE_SLOPPINESS=pch_defines,time_macros CCACHE_MAXSIZE=${KOLVARN_CCACHE_MAXSIZE} ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()

# LLVM's linker takes a third of the time of the default one for our programs (each links the
# whole of its areas' libraries, with debug information): a test program 2.3 s instead of 7.9 s.
# Every program of a build is linked by it when it is there (scripts/install-deps installs it).
find_program(KOLVARN_LLD ld.lld)
option(KOLVARN_USE_LLD "Link with ld.lld when it is installed" ON)
if(KOLVARN_USE_LLD AND KOLVARN_LLD)
  add_link_options(-fuse-ld=lld)
endif()

option(KOLVARN_UNITY "Unity builds of the area libraries and test programs" ON)
set(KOLVARN_UNITY_BATCH 12 CACHE STRING "Source files per unity translation unit")
