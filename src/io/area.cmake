# Archives are listed and written through minizip (over zlib); entries of known size are inflated in
# one call by libdeflate.
target_link_libraries(${KV_AREA_TARGET} PUBLIC kv::minizip kv::zlib kv::deflate)
