#pragma once
// Whole-file gzip copies (cloud files) and zlib compression of byte buffers (multiplayer data).

#include <cstddef>
#include <string>

namespace Core
{
    // Copies the source into a gzip file, chunk by chunk; false when a file cannot be opened.
    bool GzipFile(const std::string& source, const std::string& destination, size_t chunkSize);
    // The reverse; false when a file cannot be opened.
    bool GunzipFile(const std::string& source, const std::string& destination, size_t chunkSize);
    // Appends the zlib-compressed bytes to the destination; nothing for an empty input.
    bool DeflateBytes(const void* bytes, size_t count, int level, std::string& destination);
    // Appends the inflated bytes; stops at the end of the stream or at an error (false then).
    bool InflateBytes(const void* bytes, size_t count, std::string& destination);
}
