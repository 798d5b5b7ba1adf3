#include "text/hash.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <libdeflate.h>

namespace
{
    // Below this many bytes the table loop beats libdeflate's call and set-up; the synchronisation
    // check folds 4-byte values, so short inputs are the common case there.
    constexpr uint32_t kShortCrc = 16;

    // Four tables: a 4-byte word is folded in one step.
    struct eCrcTables
    {
        uint32_t t[4][256]{};
        constexpr eCrcTables()
        {
            for (uint32_t i = 0; i < 256; ++i)
            {
                uint32_t c = i;
                for (int k = 0; k < 8; ++k)
                    c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : (c >> 1);
                t[0][i] = c;
            }
            for (int k = 1; k < 4; ++k)
                for (uint32_t i = 0; i < 256; ++i)
                    t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        }
    };
    // Built by the compiler, so a static initialiser of any other file may already checksum.
    constexpr eCrcTables g_hashCrcTables;

    inline uint32_t HashCrcFoldWord(uint32_t c, uint32_t word)
    {
        c ^= word;
        return g_hashCrcTables.t[3][c & 0xFF] ^ g_hashCrcTables.t[2][(c >> 8) & 0xFF] ^
               g_hashCrcTables.t[1][(c >> 16) & 0xFF] ^ g_hashCrcTables.t[0][c >> 24];
    }
}

uint64_t MurmurHash2(const void* bytes, size_t length)
{
    if (length == 0)
        return 0;
    const uint32_t m = 0x5bd1e995u;
    const unsigned char* data = static_cast<const unsigned char*>(bytes);
    uint32_t h = static_cast<uint32_t>(length);
    size_t left = length;
    while (left >= 4)
    {
        uint32_t k = uint32_t(data[0]) | (uint32_t(data[1]) << 8) | (uint32_t(data[2]) << 16) |
                     (uint32_t(data[3]) << 24);
        k *= m;
        k ^= k >> 24;
        k *= m;
        h *= m;
        h ^= k;
        data += 4;
        left -= 4;
    }
    auto tail = [&](size_t i) { return static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(data[i]))); };
    switch (left)
    {
    case 3: h ^= tail(2) << 16; [[fallthrough]];
    case 2: h ^= tail(1) << 8; [[fallthrough]];
    case 1: h ^= tail(0); h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

uint64_t HashCombine(uint64_t seed, uint64_t value)
{
    return seed ^ (value * 65u + 0x9E3779B9u + (seed >> 2));
}

uint32_t Crc32(const void* bytes, uint32_t length, uint32_t running)
{
    if (length >= kShortCrc)
        return static_cast<uint32_t>(libdeflate_crc32(running, bytes, length));
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    uint32_t c = ~running;
    const auto& t0 = g_hashCrcTables.t[0];
    while (length && (reinterpret_cast<uintptr_t>(p) & 3))
    {
        c = t0[(c ^ *p++) & 0xFF] ^ (c >> 8);
        --length;
    }
    while (length >= 4)
    {
        uint32_t w;
        std::memcpy(&w, p, 4);
        c = HashCrcFoldWord(c, w);
        p += 4;
        length -= 4;
    }
    while (length--)
        c = t0[(c ^ *p++) & 0xFF] ^ (c >> 8);
    return ~c;
}

uint32_t FileChecksum(const std::string& diskPath, uint64_t* length)
{
    const int savedErrno = errno;
    FILE* file = std::fopen(diskPath.c_str(), "rb");
    if (!file)
    {
        errno = savedErrno;
        return 0;
    }
    if (length)
    {
        std::fseek(file, 0, SEEK_END);
        long end = std::ftell(file);
        *length = end < 0 ? 0 : uint64_t(end);
        std::fseek(file, 0, SEEK_SET);
    }
    uint32_t crc = 0;
    unsigned char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, file)) > 0)
        crc = Crc32(block, uint32_t(n), crc);
    std::fclose(file);
    errno = savedErrno;
    return crc;
}
