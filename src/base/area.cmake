# --- compression of whole files and byte buffers (cloud files, multiplayer data) through zlib.
target_link_libraries(${KV_AREA_TARGET} PUBLIC kv::zlib)
# --- logs: build information from the build itself (version text, tag; the time comes from the link).
set(KOLVARN_BUILD_TAG "dev" CACHE STRING "Build tag shown in the build line (alpha, beta, release, ...)")
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_info.h.in" "${PROJECT_BINARY_DIR}/generated/base/build_info.h" @ONLY)
target_include_directories(${KV_AREA_TARGET} PRIVATE "${PROJECT_BINARY_DIR}/generated")
