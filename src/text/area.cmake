# The text layer converts and case-maps through ICU and takes the CRC-32 of longer buffers from
# libdeflate.
target_link_libraries(${KV_AREA_TARGET} PUBLIC kv::icu kv::deflate)
