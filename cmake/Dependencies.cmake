# The outside libraries the engine calls, as imported targets named kv::<name>.
# Areas link them through their own src/<area>/area.cmake.

find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(GTest REQUIRED)

pkg_check_modules(KV_ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(KV_MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(KV_LUA REQUIRED IMPORTED_TARGET lua5.2)
pkg_check_modules(KV_XERCES REQUIRED IMPORTED_TARGET xerces-c)
pkg_check_modules(KV_DEFLATE REQUIRED IMPORTED_TARGET libdeflate)

add_library(kv::zlib ALIAS ZLIB::ZLIB)
add_library(kv::icu ALIAS PkgConfig::KV_ICU)
add_library(kv::minizip ALIAS PkgConfig::KV_MINIZIP)
add_library(kv::lua ALIAS PkgConfig::KV_LUA)
add_library(kv::xerces ALIAS PkgConfig::KV_XERCES)
add_library(kv::deflate ALIAS PkgConfig::KV_DEFLATE)
add_library(kv::json ALIAS nlohmann_json::nlohmann_json)
add_library(kv::threads ALIAS Threads::Threads)

option(KOLVARN_BENCH "Build the benchmarks under bench/" OFF)
if(KOLVARN_BENCH)
  find_package(benchmark REQUIRED)
endif()
