# The text layer converts and case-maps through ICU and takes its CRC-32 from zlib.
target_link_libraries(${KV_AREA_TARGET} PUBLIC kv::icu kv::zlib)
