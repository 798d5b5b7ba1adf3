# --- logs: the log channels' memory-block checksums (CRC-32) come from zlib.
target_link_libraries(${KV_AREA_TARGET} PUBLIC kv::zlib)
