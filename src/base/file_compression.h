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
    // Appends the inflated bytes, at most limit of them: the input may come from a peer, and a few
    // kilobytes can claim gigabytes. False, with the destination as it was, on an error, a stream
    // that does not end, or output beyond the limit (refused as soon as it is passed).
    bool InflateBytes(const void* bytes, size_t count, size_t limit, std::string& destination);
}
