#include "text/unicode_utils.h"

#include "core/debug_print.h"
#include "core/report.h"
#include "text/format.h"
#include "text/object_pool.h"

#include <unicode/locid.h>
#include <unicode/ucasemap.h>
#include <unicode/ucnv.h>
#include <unicode/uclean.h>
#include <unicode/unistr.h>
#include <unicode/bytestream.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>
#include <unicode/utf16.h>
#include <unicode/uvernum.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace UnicodeUtils
{
    // One English case map; opening fails only when ICU itself is unusable.
    class CaseMapService
    {
    public:
        CaseMapService()
        {
            UErrorCode status = U_ZERO_ERROR;
            map_ = ucasemap_open(icu::Locale::getEnglish().getName(), 0, &status);
            if (U_FAILURE(status) && map_)
            {
                ucasemap_close(map_);
                map_ = nullptr;
            }
        }
        ~CaseMapService()
        {
            if (map_)
                ucasemap_close(map_);
        }
        UCaseMap* Map() const { return map_; }

    private:
        UCaseMap* map_ = nullptr;
    };

    eObjectPool<CaseMapService>& CaseMapPool()
    {
        static eObjectPool<CaseMapService> pool(1);
        return pool;
    }
}

namespace
{
    struct eUnicodeUtilsConverterHolder
    {
        UConverter* converter = nullptr;
        ~eUnicodeUtilsConverterHolder()
        {
            if (converter)
                ucnv_close(converter);
        }
    };

    using eUnicodeUtilsCaseFn = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

    int32_t UnicodeUtilsMapInto(eUnicodeUtilsCaseFn fn, const char* source, int32_t count, char* dest,
                                int32_t capacity, UErrorCode& status)
    {
        auto lease = UnicodeUtils::CaseMapPool().Take();
        status = U_ZERO_ERROR;
        if (!lease || !lease->Map())
        {
            status = U_INTERNAL_PROGRAM_ERROR;
            return 0;
        }
        return fn(lease->Map(), dest, capacity, source, count, &status);
    }

    void UnicodeUtilsMapInPlace(eUnicodeUtilsCaseFn fn, std::string& text, bool lower)
    {
        auto lease = UnicodeUtils::CaseMapPool().Take();
        if (!lease || !lease->Map())
        {
            icu::UnicodeString u;
            Utf8ToUnicode(text.data(), int32_t(text.size()), u);
            lower ? u.toLower(icu::Locale::getEnglish()) : u.toUpper(icu::Locale::getEnglish());
            UnicodeToUtf8(u, text);
            return;
        }
        char stackBuffer[1024];
        UErrorCode status = U_ZERO_ERROR;
        int32_t n = fn(lease->Map(), stackBuffer, sizeof stackBuffer, text.data(), int32_t(text.size()), &status);
        if (status == U_BUFFER_OVERFLOW_ERROR || n >= int32_t(sizeof stackBuffer))
        {
            std::vector<char> heap(size_t(n) + 1);
            status = U_ZERO_ERROR;
            n = fn(lease->Map(), heap.data(), int32_t(heap.size()), text.data(), int32_t(text.size()), &status);
            text.assign(heap.data(), size_t(n));
            return;
        }
        text.assign(stackBuffer, size_t(n));
    }
}

void InitIcu()
{
    UErrorCode status = U_ZERO_ERROR;
    u_init(&status);
    icu::Locale::setDefault(icu::Locale::getEnglish(), status);
    DebugPrint("ICU %s initialized with code %u", U_ICU_VERSION, unsigned(status));
}

void ShutdownIcu()
{
    DebugPrint("ICU shutdown");
}

void Utf8ToUnicode(const char* bytes, int32_t count, icu::UnicodeString& dest)
{
    if (dest.isBogus())
        dest.remove();
    if (!bytes || count <= 0)
    {
        dest.remove();
        return;
    }
    int32_t capacity = count < 13 ? 13 : count + 1;
    UChar* buffer = dest.getBuffer(capacity);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(buffer, capacity, &length, bytes, count, 0xFFFD, nullptr, &status);
    if (U_FAILURE(status))
    {
        dest.releaseBuffer(0);
        dest.setToBogus();
        return;
    }
    if (length < capacity)
        buffer[length] = 0;
    dest.releaseBuffer(length);
}

void AnsiToUnicode(const char* bytes, int32_t count, icu::UnicodeString& dest)
{
    AnsiToUnicode(bytes, count, dest, ThreadCodePageConverter());
}

void AnsiToUnicode(const char* bytes, int32_t count, icu::UnicodeString& dest, UConverter* converter)
{
    if (!bytes || count <= 0)
        return;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString temp(bytes, count, converter, status);
    dest = temp;
}

void WideToUnicode(const char16_t* units, int32_t count, icu::UnicodeString& dest)
{
    if (!units || count <= 0)
    {
        dest.remove();
        return;
    }
    dest.setTo(units, count);
}

void WideToUnicode(const std::u16string& units, icu::UnicodeString& dest)
{
    WideToUnicode(units.data(), int32_t(units.size()), dest);
}

void UnicodeToCodePage(const icu::UnicodeString& source, std::string& out)
{
    if (source.isEmpty())
    {
        out.clear();
        return;
    }
    UConverter* converter = ThreadCodePageConverter();
    ucnv_reset(converter);
    size_t size = size_t(source.length() + 10) * size_t(ucnv_getMaxCharSize(converter));
    std::vector<char> scratch(size, 0);
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(converter, scratch.data(), int32_t(size), source.getBuffer(), source.length(), &status);
    if (n > int32_t(size))
        n = int32_t(size);
    out.assign(scratch.data(), size_t(n < 0 ? 0 : n));
}

void UnicodeToUtf8(const icu::UnicodeString& source, std::string& out)
{
    out.clear();
    icu::StringByteSink<std::string> sink(&out);
    source.toUTF8(sink);
}

void UnicodeToWide(const icu::UnicodeString& source, std::u16string& out)
{
    if (source.isBogus() || source.isEmpty())
    {
        out.clear();
        return;
    }
    out.assign(source.getBuffer(), size_t(source.length()));
}

std::u16string UnicodeToWide(const icu::UnicodeString& source)
{
    std::u16string out;
    UnicodeToWide(source, out);
    return out;
}

void UnicodeToUtf32(const icu::UnicodeString& source, std::u32string& out)
{
    out.clear();
    if (source.isBogus() || source.isEmpty())
        return;
    out.resize(size_t(source.length()));
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = source.toUTF32(reinterpret_cast<UChar32*>(out.data()), int32_t(out.size()), status);
    out.resize(size_t(n < 0 ? 0 : std::min<int32_t>(n, int32_t(out.size()))));
}

void Utf8ToWide(const char* bytes, int32_t count, std::u16string& out)
{
    if (!bytes)
        return;
    if (count < 0)
        count = int32_t(std::strlen(bytes));
    if (count == 0)
        return;
    icu::UnicodeString u;
    Utf8ToUnicode(bytes, count, u);
    UnicodeToWide(u, out);
}

std::string WideToUtf8(const char16_t* text)
{
    if (!text)
        return {};
    return WideToUtf8(std::u16string(text));
}

std::string WideToUtf8(const std::u16string& text)
{
    icu::UnicodeString u(text.data(), int32_t(text.size()));
    std::string out;
    UnicodeToUtf8(u, out);
    return out;
}

std::string WideToUtf8(char16_t unit)
{
    return WideToUtf8(std::u16string(1, unit));
}

void CodePageCharToUnit(const char* text, char16_t& unit)
{
    if (!text || !*text)
    {
        unit = 0xFFFD;
        return;
    }
    UConverter* converter = ThreadCodePageConverter();
    ucnv_reset(converter);
    const char* p = text;
    UErrorCode status = U_ZERO_ERROR;
    UChar32 c = ucnv_getNextUChar(converter, &p, text + 1, &status);
    unit = U_FAILURE(status) || c > 0xFFFF || c < 0 ? char16_t(0xFFFD) : char16_t(c);
}

int32_t Utf8CharToUtf16(const char* source, char16_t* dest)
{
    int32_t bytes = 0;
    uint32_t c = DecodeUtf8Char(source, &bytes);
    char32_t c32 = c;
    return Utf32CharToUtf16(&c32, dest);
}

int32_t Utf8CharToUtf32(const char* source, char32_t* dest)
{
    *dest = DecodeUtf8Char(source);
    return 1;
}

int32_t Utf16CharToUtf32(const char16_t* source, char32_t* dest)
{
    char16_t lead = source[0];
    if (U16_IS_LEAD(lead) && U16_IS_TRAIL(source[1]))
        *dest = U16_GET_SUPPLEMENTARY(lead, source[1]);
    else if (U16_IS_SURROGATE(lead))
        *dest = 0xFFFD;
    else
        *dest = lead;
    return 1;
}

int32_t Utf16CharToUtf8(const char16_t* source, char* dest)
{
    char32_t c;
    Utf16CharToUtf32(source, &c);
    return Utf32CharToUtf8(&c, dest);
}

int32_t Utf32CharToUtf16(const char32_t* source, char16_t* dest)
{
    uint32_t c = *source;
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    if (c <= 0xFFFF)
    {
        dest[0] = char16_t(c);
        return 1;
    }
    dest[0] = U16_LEAD(c);
    dest[1] = U16_TRAIL(c);
    return 2;
}

int32_t Utf32CharToUtf8(const char32_t* source, char* dest)
{
    uint32_t c = *source;
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        c = 0xFFFD;
    int32_t n = 0;
    UBool error = false;
    U8_APPEND(reinterpret_cast<uint8_t*>(dest), n, 6, c, error);
    (void)error;
    return n;
}

size_t Utf8Length(const char* text)
{
    if (!text)
        return 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    size_t bytes = std::strlen(text);
    size_t chars = 0;
    size_t i = 0;
    while (i < bytes)
    {
        unsigned char b = p[i];
        int need = 0;
        if (b < 0x80 || (b >= 0x80 && b <= 0xBF) || b >= 0xFE)
        {
            ++i;
            ++chars;
            continue;
        }
        if (b <= 0xDF) need = 1;
        else if (b <= 0xEF) need = 2;
        else if (b <= 0xF7) need = 3;
        else if (b <= 0xFB) need = 4;
        else need = 5;
        if (b == 0xC0 || (b == 0xE0 && i + 1 < bytes && p[i + 1] >= 0x80 && p[i + 1] <= 0x9F) ||
            (b == 0xF0 && i + 1 < bytes && p[i + 1] >= 0x80 && p[i + 1] <= 0x8F) ||
            (b == 0xF8 && i + 1 < bytes && p[i + 1] >= 0x80 && p[i + 1] <= 0x87) ||
            (b == 0xFC && i + 1 < bytes && p[i + 1] >= 0x80 && p[i + 1] <= 0x83))
            return bytes;
        for (int k = 1; k <= need; ++k)
            if (i + size_t(k) >= bytes || p[i + size_t(k)] < 0x80 || p[i + size_t(k)] > 0xBF)
                return bytes;
        i += size_t(need) + 1;
        ++chars;
    }
    return chars;
}

size_t Utf8Length(const std::string& text)
{
    return Utf8Length(text.c_str());
}

int Utf8SequenceLength(uint32_t codePoint)
{
    if (codePoint < 0x80) return 1;
    if (codePoint < 0x800) return 2;
    if (codePoint <= 0xFFFF) return 3;
    if (codePoint <= 0x1FFFFF) return 4;
    if (codePoint < 0x4000000) return 5;
    return 6;
}

uint32_t DecodeUtf8Char(const char* text, int32_t* byteCount)
{
    if (!text || !*text)
    {
        if (byteCount)
            *byteCount = 0;
        return 0;
    }
    int32_t length = int32_t(strnlen(text, 6));
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT_OR_FFFD(reinterpret_cast<const uint8_t*>(text), i, length, c);
    if (byteCount)
        *byteCount = i;
    return uint32_t(c);
}

UConverter* CreateConverter(const char* name)
{
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &status);
    if (status > U_ZERO_ERROR || !converter)
        KV_FATAL(eFormat("Internal error. Failed to create converter instance. (%1%)").Arg(u_errorName(status)).Text());
    return converter;
}

UConverter* ThreadCodePageConverter()
{
    thread_local eUnicodeUtilsConverterHolder holder;
    if (!holder.converter)
        holder.converter = CreateConverter(CodePageName());
    return holder.converter;
}

const char* CodePageName()
{
    // System texts on this platform are UTF-8, so the "code page" is UTF-8 itself.
    return "UTF-8";
}

const char* SystemLocaleName()
{
    static const std::string name = [] {
        const char* value = std::getenv("LC_ALL");
        if (!value || !*value)
            value = std::getenv("LANG");
        std::string locale = value && *value ? value : "en_US";
        size_t cut = locale.find_first_of(".@");
        if (cut != std::string::npos)
            locale.resize(cut);
        if (locale == "C" || locale == "POSIX" || locale.empty())
            locale = "en_US";
        size_t sep = locale.find('_');
        std::string language = locale.substr(0, sep);
        std::string country = sep == std::string::npos ? std::string() : locale.substr(sep + 1);
        return language + "_" + country;
    }();
    return name.c_str();
}

int32_t TryUtf8ToLower(const char* source, int32_t count, char* dest, int32_t capacity, int32_t* needed)
{
    UErrorCode status;
    int32_t n = UnicodeUtilsMapInto(ucasemap_utf8ToLower, source, count, dest, capacity, status);
    if (needed)
        *needed = n;
    if (n >= capacity || status != U_ZERO_ERROR)
        return -1;
    return n;
}

int32_t Utf8ToLower(const char* source, int32_t count, char* dest, int32_t capacity)
{
    UErrorCode status;
    int32_t n = UnicodeUtilsMapInto(ucasemap_utf8ToLower, source, count, dest, capacity, status);
    if (n >= capacity || status != U_ZERO_ERROR)
        KV_FATAL(eFormat("to_lower returned error %1%. src=%2% dst=%3%").Arg(int(status)).Arg(count).Arg(capacity).Text());
    return n;
}

int32_t Utf8ToUpper(const char* source, int32_t count, char* dest, int32_t capacity)
{
    UErrorCode status;
    int32_t n = UnicodeUtilsMapInto(ucasemap_utf8ToUpper, source, count, dest, capacity, status);
    if (n >= capacity || status != U_ZERO_ERROR)
        KV_FATAL(eFormat("to_upper returned error %1%. src=%2% dst=%3%").Arg(int(status)).Arg(count).Arg(capacity).Text());
    return n;
}

void LowerUtf8InPlace(std::string& text)
{
    UnicodeUtilsMapInPlace(ucasemap_utf8ToLower, text, true);
}

void UpperUtf8InPlace(std::string& text)
{
    UnicodeUtilsMapInPlace(ucasemap_utf8ToUpper, text, false);
}

void ConvertCharset(const std::string& source, const char* sourceCharset, std::string& out, const char* targetCharset)
{
    if (std::strcmp(sourceCharset, targetCharset) == 0)
    {
        out = source;
        return;
    }
    char stackBuffer[1024];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucnv_convert(targetCharset, sourceCharset, stackBuffer, sizeof stackBuffer, source.data(),
                             int32_t(source.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR)
    {
        std::vector<char> heap(size_t(n) * 2 + 1);
        status = U_ZERO_ERROR;
        n = ucnv_convert(targetCharset, sourceCharset, heap.data(), int32_t(heap.size()), source.data(),
                         int32_t(source.size()), &status);
        out.assign(heap.data(), size_t(n < 0 ? 0 : n));
        return;
    }
    out.assign(stackBuffer, size_t(n < 0 ? 0 : std::min<int32_t>(n, int32_t(sizeof stackBuffer))));
}
