#include "text/conversions.h"

#include "core/report.h"
#include "text/format.h"
#include "text/tag.h"

#include <atomic>
#include <cmath>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <strings.h>
#include <vector>

namespace
{
    constexpr size_t kNumberBufferSize = 1024;

    char* ConversionsBuffer()
    {
        thread_local char buffer[kNumberBufferSize];
        return buffer;
    }

    // Decimal texts of -128..126, made by the compiler so they exist before any initialiser runs.
    struct eSmallIntTable
    {
        char text[255][6]{};
        constexpr eSmallIntTable()
        {
            for (int v = -128; v <= 126; ++v)
            {
                char* out = text[v + 128];
                int n = 0;
                int m = v < 0 ? -v : v;
                if (v < 0)
                    out[n++] = '-';
                if (m >= 100)
                    out[n++] = char('0' + m / 100);
                if (m >= 10)
                    out[n++] = char('0' + m / 10 % 10);
                out[n++] = char('0' + m % 10);
                out[n] = 0;
            }
        }
    };
    constexpr eSmallIntTable g_conversionsSmallInts;

    const char* ConversionsUnsigned(uint64_t magnitude, bool negative, bool hex)
    {
        char digits[24];
        int n = 0;
        if (hex)
        {
            do
            {
                digits[n++] = "0123456789abcdef"[magnitude & 15];
                magnitude >>= 4;
            } while (magnitude);
        }
        else
        {
            do
            {
                digits[n++] = char('0' + magnitude % 10);
                magnitude /= 10;
            } while (magnitude);
        }
        char* out = ConversionsBuffer();
        size_t k = 0;
        if (hex)
        {
            out[k++] = '0';
            out[k++] = 'x';
        }
        else if (negative)
            out[k++] = '-';
        while (n)
            out[k++] = digits[--n];
        out[k] = 0;
        return out;
    }

    const char* ConversionsSigned(int64_t value, bool hex, int bits)
    {
        if (hex)
        {
            uint64_t pattern = bits == 32 ? uint64_t(uint32_t(value)) : uint64_t(value);
            return ConversionsUnsigned(pattern, false, true);
        }
        if (value >= -128 && value <= 126)
            return g_conversionsSmallInts.text[value + 128];
        uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
        return ConversionsUnsigned(magnitude, value < 0, false);
    }

    const char* ConversionsPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    const char* ConversionsPrintf(const char* format, ...)
    {
        char* out = ConversionsBuffer();
        va_list args;
        va_start(args, format);
        std::vsnprintf(out, kNumberBufferSize, format, args);
        va_end(args);
        return out;
    }

    // The 32-bit unsigned parse of the text conversions: a sign, then a magnitude that must fit 32
    // bits; a negative value is the negated magnitude taken as 32 bits.
    bool ConversionsParseU32(const char* text, uint32_t& out)
    {
        const char* p = text;
        while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
            ++p;
        bool negative = false;
        if (*p == '+' || *p == '-')
        {
            negative = *p == '-';
            ++p;
        }
        if (!(*p >= '0' && *p <= '9'))
            return false;
        char* end = nullptr;
        errno = 0;
        unsigned long long magnitude = std::strtoull(p, &end, 0);
        if (end == p || errno == ERANGE || magnitude > 0xFFFFFFFFull)
            return false;
        out = negative ? uint32_t(0u - uint32_t(magnitude)) : uint32_t(magnitude);
        return true;
    }

    std::mutex g_dateTextMutex;
    std::vector<std::string> g_dateTextMonths;
    bool g_dateTextLoaded = false;
    std::atomic<eDateTextLookup> g_dateTextLookup{nullptr};
}

const char* IntToText(int32_t value, bool hex) { return ConversionsSigned(value, hex, 32); }
const char* UIntToText(uint32_t value, bool hex) { return ConversionsUnsigned(value, false, hex); }
const char* LongToText(int32_t value, bool hex)
{
    if (hex)
        return ConversionsUnsigned(uint32_t(value), false, true);
    uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(int64_t(value)) : uint64_t(value);
    return ConversionsUnsigned(magnitude, value < 0, false);
}
const char* ULongToText(uint32_t value, bool hex) { return ConversionsUnsigned(value, false, hex); }
const char* Int64ToText(int64_t value, bool hex)
{
    if (hex)
        return ConversionsUnsigned(uint64_t(value), false, true);
    uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    return ConversionsUnsigned(magnitude, value < 0, false);
}
const char* UInt64ToText(uint64_t value, bool hex) { return ConversionsUnsigned(value, false, hex); }

const char* BoolToText(bool value) { return value ? "1" : "0"; }
const char* FloatToText(double value) { return ConversionsPrintf("%g", value); }
const char* FloatToFixedText(double value, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    if (decimals > 64)
        decimals = 64;
    return ConversionsPrintf("%.*f", decimals, value);
}
const char* PointerToText(const void* value) { return ConversionsPrintf("%p", value); }
const char* Vector2iText(int32_t x, int32_t y) { return ConversionsPrintf("%d %d", x, y); }
const char* Vector4iText(int32_t x, int32_t y, int32_t z, int32_t w) { return ConversionsPrintf("%d %d %d %d", x, y, z, w); }
const char* Vector2Text(float x, float y) { return ConversionsPrintf("%g %g", double(x), double(y)); }
const char* Vector3Text(float x, float y, float z) { return ConversionsPrintf("%g %g %g", double(x), double(y), double(z)); }
const char* Vector4Text(const float v[4])
{
    return ConversionsPrintf("%g %g %g %g", double(v[0]), double(v[1]), double(v[2]), double(v[3]));
}
const char* Matrix3x3Text(const float m[9])
{
    return ConversionsPrintf("{[%g %g %g], [%g %g %g], [%g %g %g]}", double(m[0]), double(m[1]), double(m[2]),
                             double(m[3]), double(m[4]), double(m[5]), double(m[6]), double(m[7]), double(m[8]));
}
const char* Matrix4x3Text(const float m[12])
{
    return ConversionsPrintf("{[%g %g %g], [%g %g %g], [%g %g %g], [%g %g %g]}", double(m[0]), double(m[1]),
                             double(m[2]), double(m[3]), double(m[4]), double(m[5]), double(m[6]), double(m[7]),
                             double(m[8]), double(m[9]), double(m[10]), double(m[11]));
}

const char* HexText(const void* bytes, size_t count, bool reverse)
{
    char* out = ConversionsBuffer();
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    size_t k = 0;
    out[k++] = '<';
    size_t n = p ? (count < 510 ? count : 510) : 0;
    for (size_t i = 0; i < n; ++i)
    {
        unsigned char b = reverse ? p[count - 1 - i] : p[i];
        out[k++] = "0123456789ABCDEF"[b >> 4];
        out[k++] = "0123456789ABCDEF"[b & 15];
    }
    out[k++] = '>';
    out[k] = 0;
    return out;
}

void TextToInt(int32_t& out, const char* text)
{
    out = 0;
    uint32_t v;
    if (text && *text && ConversionsParseU32(text, v))
        out = int32_t(v);
}

void TextToLong(int32_t& out, const char* text)
{
    TextToInt(out, text);
}

void TextToInt64(int64_t& out, const char* text)
{
    out = 0;
    if (!text || !*text)
        return;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text, &end, 0);
    if (end != text && errno != ERANGE)
        out = v;
}

void TextToUInt64(uint64_t& out, const char* text)
{
    out = 0;
    if (!text || !*text)
        return;
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(text, &end, 0);
    if (end != text && errno != ERANGE)
        out = v;
}

void TextToFloat(float& out, const char* text)
{
    out = 0;
    if (!text || !*text)
        return;
    char* end = nullptr;
    errno = 0;
    float v = std::strtof(text, &end);
    if (end != text && errno != ERANGE)
        out = v;
}

void TextToBool(bool& out, const char* text)
{
    out = false;
    if (!text)
        return;
    size_t n = std::strlen(text);
    if (n == 4 && strncasecmp(text, "true", 4) == 0)
        out = true;
    else if (n == 5 && strncasecmp(text, "false", 5) == 0)
        out = false;
    else
        out = text[0] != 0 && text[0] != '0';
}

void ParseIntPair(std::pair<int32_t, int32_t>& out, const char* text)
{
    out = {0, 0};
    eTokenCursor cursor(text, " ");
    if (NextToken(cursor))
        out.first = std::atoi(cursor.token.c_str());
    if (NextToken(cursor))
        out.second = std::atoi(cursor.token.c_str());
}

void ParseFloatPair(std::pair<float, float>& out, const char* text)
{
    out = {0.f, 0.f};
    eTokenCursor cursor(text, " ");
    if (NextToken(cursor))
        out.first = float(std::atof(cursor.token.c_str()));
    if (NextToken(cursor))
        out.second = float(std::atof(cursor.token.c_str()));
}

void ParseVector3(float out[3], const char* text)
{
    out[0] = out[1] = out[2] = 0.f;
    eTokenCursor cursor(text, " ");
    for (int i = 0; i < 3 && NextToken(cursor); ++i)
        out[i] = float(std::atof(cursor.token.c_str()));
}

int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return 0;
}

bool NextToken(eTokenCursor& cursor)
{
    const char* text = cursor.text;
    size_t pos = cursor.position;
    while (text[pos] && std::strchr(cursor.separators, text[pos]))
        ++pos;
    size_t start = pos;
    while (text[pos] && !std::strchr(cursor.separators, text[pos]))
        ++pos;
    cursor.token.assign(text + start, pos - start);
    cursor.position = pos;
    return pos > start;
}

const char* TextOrEmpty(const char* text)
{
    return text ? text : "";
}

void AssignText(std::string& out, const char* text)
{
    out.assign(text ? text : "");
}

const char* CStr(const eTag& tag)
{
    return tag.c_str();
}

void SetDateTextLookup(eDateTextLookup lookup)
{
    g_dateTextLookup.store(lookup);
}

void ResetDateTextMonths()
{
    std::lock_guard<std::mutex> lock(g_dateTextMutex);
    g_dateTextMonths.clear();
    g_dateTextLoaded = false;
}

std::string DateText(int64_t time)
{
    eDateTextLookup lookup = g_dateTextLookup.load();
    std::vector<std::string> months;
    {
        std::lock_guard<std::mutex> lock(g_dateTextMutex);
        if (!g_dateTextLoaded)
        {
            const char* text = lookup ? lookup("time/month") : nullptr;
            if (text)
            {
                std::vector<std::string> names;
                eTokenCursor cursor(text, " ");
                while (NextToken(cursor))
                    names.push_back(cursor.token);
                if (names.size() == 12)
                    g_dateTextMonths = std::move(names);
                else
                    // A mod's catalogue may carry a broken list; the plain C time text serves then.
                    KV_WARNING("Must be 12 months in localization \"time/month\"");
            }
            g_dateTextLoaded = lookup != nullptr;
        }
        months = g_dateTextMonths;
    }
    time_t t = time_t(time);
    if (months.empty())
    {
        char buffer[64] = {};
        struct tm calendar = {};
        localtime_r(&t, &calendar);
        asctime_r(&calendar, buffer);
        std::string out(buffer);
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    }
    struct tm calendar = {};
    localtime_r(&t, &calendar);
    const char* format = lookup ? lookup("time/format") : nullptr;
    return eFormat(format ? format : "")
        .Arg(calendar.tm_year + 1900)
        .Arg(months[size_t(calendar.tm_mon)])
        .Arg(calendar.tm_mday)
        .Arg(calendar.tm_hour)
        .Arg(calendar.tm_min)
        .Arg(calendar.tm_sec)
        .Text();
}

float RoundForText(float value, int32_t precision)
{
    if (!std::isfinite(value))
        return value;
    const float magnitude = std::fabs(value);
    if (magnitude >= 10000.0f && precision > 1)
        precision = 1;
    else if (magnitude >= 1000.0f && precision > 2)
        precision = 2;
    // Ten to the precision by exact multiplications: the saved text is the same on every machine.
    double scale = 1.0;
    for (int32_t i = 0; i < precision; ++i)
        scale *= 10.0;
    return float(std::trunc(double(value) * scale) / scale);
}
