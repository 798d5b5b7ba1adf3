# The window system of desktop runs: SDL2 (video, events, displays, cursor, clipboard).
pkg_check_modules(KV_SDL2 REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(${KV_AREA_TARGET} PUBLIC PkgConfig::KV_SDL2)
