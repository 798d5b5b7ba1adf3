# --- logs: call stacks are captured with libunwind and turned into names and lines with libdw.
pkg_check_modules(KV_STACKS REQUIRED IMPORTED_TARGET libunwind libdw)
# libunwind also exports the _Unwind_* entry points that C++ exceptions use. Listed first among a
# program's libraries it would win their lookup, and every throw would unwind through it: about three
# times the cost of the compiler's own unwinder (it changes the signal mask at every frame), which
# readers refusing damaged files by exception pay per file. libgcc_s ahead of it keeps exceptions on
# the compiler's unwinder; libunwind is only asked for call stacks.
target_link_libraries(${KV_AREA_TARGET} PUBLIC gcc_s PkgConfig::KV_STACKS)
