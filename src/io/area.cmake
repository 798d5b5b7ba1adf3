target_link_libraries(${KV_AREA_TARGET} PUBLIC kv::minizip kv::zlib)
