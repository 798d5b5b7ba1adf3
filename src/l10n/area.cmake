# Localisation parses ".xliff" catalogues with the Xerces-C DOM parser.
target_link_libraries(${KV_AREA_TARGET} PUBLIC kv::xerces)
