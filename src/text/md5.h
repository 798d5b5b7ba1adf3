#pragma once
// MD5 digests (RFC 1321): as 32 lowercase hex digits for cache file names, as raw bytes for the
// string cipher's key. Md5Hex and Md5HexOfList reuse one context per thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct MD5_CONTEXT
{
    uint32_t a, b, c, d;
    uint32_t blocks;          // 64-byte blocks already processed
    unsigned char buffer[64]; // pending input; the digest after Md5Final
    uint32_t pending;
};

void Md5Init(MD5_CONTEXT& ctx);
void Md5Update(MD5_CONTEXT& ctx, const void* bytes, size_t length);
void Md5Final(MD5_CONTEXT& ctx);
const unsigned char* Md5Digest(const MD5_CONTEXT& ctx); // 16 bytes, valid after Md5Final

std::string Md5Hex(const std::string& text);
std::string Md5HexOfList(const std::vector<std::string>& texts);
