#include "text/byte_text.h"

#include <cstring>

#include "text/conversions.h"

namespace
{
    struct eHexTables
    {
        char lower[256][3]{};
        char upper[256][3]{};
        constexpr eHexTables()
        {
            const char* lo = "0123456789abcdef";
            const char* up = "0123456789ABCDEF";
            for (int i = 0; i < 256; ++i)
            {
                lower[i][0] = lo[i >> 4];
                lower[i][1] = lo[i & 15];
                upper[i][0] = up[i >> 4];
                upper[i][1] = up[i & 15];
            }
        }
    };
    constexpr eHexTables g_byteTextHex;

    constexpr char kByteTextAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    int ByteTextBase64Value(char c)
    {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    }

    template <typename Out>
    void ByteTextHexDecode(const std::string& hex, Out& out)
    {
        out.clear();
        out.reserve((hex.size() + 1) / 2);
        for (size_t i = 0; i < hex.size(); i += 2)
        {
            int high = HexDigitValue(hex[i]);
            int low = i + 1 < hex.size() ? HexDigitValue(hex[i + 1]) : 0;
            out.push_back(static_cast<typename Out::value_type>((high << 4) | low));
        }
    }
}

void BytesToHex(const void* bytes, size_t count, std::string& out)
{
    out.clear();
    if (!bytes || !count)
        return;
    out.reserve(count * 2);
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i)
        out.append(g_byteTextHex.lower[p[i]], 2);
}

void BytesToHexBuffer(const void* bytes, size_t count, char* buffer, size_t bufferSize)
{
    if (!buffer || !bufferSize)
        return;
    buffer[0] = 0;
    if (!bytes || !count)
        return;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    size_t k = 0;
    for (; k < count && 2 * k + 3 < bufferSize; ++k)
    {
        buffer[2 * k] = g_byteTextHex.lower[p[k]][0];
        buffer[2 * k + 1] = g_byteTextHex.lower[p[k]][1];
    }
    buffer[2 * k] = 0;
}

void HexToBytes(const std::string& hex, std::string& out)
{
    ByteTextHexDecode(hex, out);
}

void HexToByteVector(const std::string& hex, std::vector<unsigned char>& out)
{
    ByteTextHexDecode(hex, out);
}

const char* HexByteText(unsigned char byte)
{
    return g_byteTextHex.lower[byte];
}

unsigned char HexPairToByte(char high, char low)
{
    return static_cast<unsigned char>((HexDigitValue(high) << 4) | HexDigitValue(low));
}

void HexDumpBracketed(const void* bytes, size_t count, char* buffer, size_t bufferSize)
{
    if (!buffer || !bufferSize)
        return;
    buffer[0] = 0;
    if (!bytes || !count || bufferSize < 3)
        return;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    size_t n = 0;
    buffer[n++] = '[';
    for (size_t k = 0; k < count; ++k)
    {
        if (n + 5 >= bufferSize)
            break;
        if (k)
            buffer[n++] = ' ';
        buffer[n++] = g_byteTextHex.upper[p[k]][0];
        buffer[n++] = g_byteTextHex.upper[p[k]][1];
    }
    buffer[n++] = ']';
    buffer[n] = 0;
}

std::string Base64Encode(const void* bytes, int32_t length, bool marker)
{
    std::string out;
    if (marker)
        out = kBase64Marker;
    if (!bytes || length <= 0)
        return out;
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    out.reserve(out.size() + (size_t(length) + 2) / 3 * 4);
    int32_t i = 0;
    for (; i + 3 <= length; i += 3)
    {
        unsigned b0 = p[i], b1 = p[i + 1], b2 = p[i + 2];
        out += kByteTextAlphabet[b0 >> 2];
        out += kByteTextAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        out += kByteTextAlphabet[((b1 & 15) << 2) | (b2 >> 6)];
        out += kByteTextAlphabet[b2 & 63];
    }
    int32_t rest = length - i;
    if (rest)
    {
        unsigned b0 = p[i], b1 = rest > 1 ? p[i + 1] : 0;
        out += kByteTextAlphabet[b0 >> 2];
        out += kByteTextAlphabet[((b0 & 3) << 4) | (b1 >> 4)];
        if (rest > 1)
            out += kByteTextAlphabet[(b1 & 15) << 2];
        out.append(size_t(3 - rest), '=');
    }
    return out;
}

std::string Base64Decode(const std::string& text)
{
    std::string out;
    size_t i = 0;
    // The marker alone is the encoding of no bytes (':' never occurs in base64 itself).
    if (text.size() >= 4 && text.compare(0, 4, kBase64Marker) == 0)
        i = 4;
    out.reserve((text.size() - i) / 4 * 3 + 3);
    unsigned group[4];
    int filled = 0;
    for (; i < text.size(); ++i)
    {
        int v = ByteTextBase64Value(text[i]);
        if (v < 0)
            break;
        group[filled++] = unsigned(v);
        if (filled == 4)
        {
            out += char((group[0] << 2) | (group[1] >> 4));
            out += char(((group[1] & 15) << 4) | (group[2] >> 2));
            out += char(((group[2] & 3) << 6) | group[3]);
            filled = 0;
        }
    }
    if (filled >= 2)
        out += char((group[0] << 2) | (group[1] >> 4));
    if (filled == 3)
        out += char(((group[1] & 15) << 4) | (group[2] >> 2));
    return out;
}

bool IsBase64Text(const std::string& text)
{
    return text.size() >= 5 && text.compare(0, 4, kBase64Marker) == 0;
}
