# --- logs: call stacks are captured with libunwind and turned into names and lines with libdw.
pkg_check_modules(KV_STACKS REQUIRED IMPORTED_TARGET libunwind libdw)
target_link_libraries(${KV_AREA_TARGET} PUBLIC PkgConfig::KV_STACKS)
