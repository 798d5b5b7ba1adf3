#include "text/md5.h"

#include "text/byte_text.h"

#include <algorithm>
#include <cstring>

namespace
{
    constexpr uint32_t kMd5T[64] = {
        0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
        0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
        0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
        0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
        0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
        0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
        0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
        0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
    constexpr int kMd5S[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                               5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                               4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                               6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

    inline uint32_t Md5Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

    void Md5Block(MD5_CONTEXT& ctx, const unsigned char* p)
    {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i)
            x[i] = uint32_t(p[i * 4]) | (uint32_t(p[i * 4 + 1]) << 8) | (uint32_t(p[i * 4 + 2]) << 16) |
                   (uint32_t(p[i * 4 + 3]) << 24);
        uint32_t a = ctx.a, b = ctx.b, c = ctx.c, d = ctx.d;
        for (int i = 0; i < 64; ++i)
        {
            uint32_t f;
            int g;
            if (i < 16) { f = (b & c) | (~b & d); g = i; }
            else if (i < 32) { f = (d & b) | (~d & c); g = (5 * i + 1) & 15; }
            else if (i < 48) { f = b ^ c ^ d; g = (3 * i + 5) & 15; }
            else { f = c ^ (b | ~d); g = (7 * i) & 15; }
            uint32_t next = b + Md5Rotl(a + f + kMd5T[i] + x[g], kMd5S[i]);
            a = d;
            d = c;
            c = b;
            b = next;
        }
        ctx.a += a;
        ctx.b += b;
        ctx.c += c;
        ctx.d += d;
        ++ctx.blocks;
    }

    std::string Md5HexOfContext(const MD5_CONTEXT& ctx)
    {
        std::string out;
        BytesToHex(Md5Digest(ctx), 16, out);
        return out;
    }

    MD5_CONTEXT& Md5ThreadContext()
    {
        thread_local MD5_CONTEXT context{};
        return context;
    }
}

void Md5Init(MD5_CONTEXT& ctx)
{
    ctx.a = 0x67452301;
    ctx.b = 0xefcdab89;
    ctx.c = 0x98badcfe;
    ctx.d = 0x10325476;
    ctx.blocks = 0;
    ctx.pending = 0;
    std::memset(ctx.buffer, 0, sizeof ctx.buffer);
}

void Md5Update(MD5_CONTEXT& ctx, const void* bytes, size_t length)
{
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    if (ctx.pending)
    {
        size_t take = std::min<size_t>(64 - ctx.pending, length);
        std::memcpy(ctx.buffer + ctx.pending, p, take);
        ctx.pending += uint32_t(take);
        p += take;
        length -= take;
        if (ctx.pending < 64)
            return;
        Md5Block(ctx, ctx.buffer);
        ctx.pending = 0;
    }
    while (length >= 64)
    {
        Md5Block(ctx, p);
        p += 64;
        length -= 64;
    }
    if (length)
    {
        std::memcpy(ctx.buffer, p, length);
        ctx.pending = uint32_t(length);
    }
}

void Md5Final(MD5_CONTEXT& ctx)
{
    uint64_t bits = (uint64_t(ctx.blocks) * 64 + ctx.pending) * 8;
    ctx.buffer[ctx.pending++] = 0x80;
    if (ctx.pending > 56)
    {
        std::memset(ctx.buffer + ctx.pending, 0, 64 - ctx.pending);
        Md5Block(ctx, ctx.buffer);
        ctx.pending = 0;
    }
    std::memset(ctx.buffer + ctx.pending, 0, 56 - ctx.pending);
    for (int i = 0; i < 8; ++i)
        ctx.buffer[56 + i] = static_cast<unsigned char>(bits >> (8 * i));
    Md5Block(ctx, ctx.buffer);
    const uint32_t words[4] = {ctx.a, ctx.b, ctx.c, ctx.d};
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i)
            ctx.buffer[w * 4 + i] = static_cast<unsigned char>(words[w] >> (8 * i));
    ctx.pending = 0;
}

const unsigned char* Md5Digest(const MD5_CONTEXT& ctx)
{
    return ctx.buffer;
}

std::string Md5Hex(const std::string& text)
{
    MD5_CONTEXT& ctx = Md5ThreadContext();
    Md5Init(ctx);
    Md5Update(ctx, text.data(), text.size());
    Md5Final(ctx);
    return Md5HexOfContext(ctx);
}

std::string Md5HexOfList(const std::vector<std::string>& texts)
{
    MD5_CONTEXT& ctx = Md5ThreadContext();
    Md5Init(ctx);
    for (const std::string& t : texts)
        Md5Update(ctx, t.data(), t.size());
    Md5Final(ctx);
    return Md5HexOfContext(ctx);
}
