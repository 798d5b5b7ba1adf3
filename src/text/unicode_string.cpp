#include "text/unicode_string.h"

#include "core/report.h"
#include "core/thread_storage.h"
#include "text/format.h"
#include "text/unicode_utils.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

static_assert(sizeof(icu::UnicodeString) <= 64, "eUnicodeString keeps the ICU string in 64 bytes");
static_assert(alignof(icu::UnicodeString) <= 8, "eUnicodeString aligns the ICU string to 8 bytes");

namespace
{
    icu::UnicodeString MakeUnicodeFromUtf8(const char* utf8, int32_t count)
    {
        icu::UnicodeString u;
        Utf8ToUnicode(utf8, count, u);
        return u;
    }

    int32_t UnicodeStringUtf8Length(const char* utf8)
    {
        return utf8 ? int32_t(std::strlen(utf8)) : 0;
    }

    int32_t UnicodeStringUnitLength(const char16_t* units)
    {
        if (!units)
            return 0;
        int32_t n = 0;
        while (units[n])
            ++n;
        return n;
    }

    // "%n" writes through its pointer argument; it becomes "%.0s", which takes the same pointer
    // argument (so the later arguments stay in place) and prints nothing.
    std::string UnicodeStringWithoutWrites(const std::string& format)
    {
        std::string out;
        out.reserve(format.size());
        size_t i = 0;
        while (i < format.size())
        {
            if (format[i] != '%')
            {
                out += format[i++];
                continue;
            }
            size_t j = i + 1;
            while (j < format.size() && std::strchr("-+ #0'123456789.*hlLqjzt", format[j]))
                ++j;
            if (j < format.size() && format[j] == 'n')
                out += "%.0s";
            else
                out.append(format, i, std::min(j + 1, format.size()) - i);
            i = j + 1;
        }
        return out;
    }

    eUnicodeString UnicodeStringFormatList(const char* format, va_list args)
    {
        eUnicodeString formatText(format);
        const std::string utf8 = UnicodeStringWithoutWrites(formatText.Utf8());
        size_t size = utf8.size() > 512 ? utf8.size() : 512;
        std::vector<char> buffer;
        for (;;)
        {
            buffer.resize(size);
            va_list copy;
            va_copy(copy, args);
            int n = std::vsnprintf(buffer.data(), size, utf8.c_str(), copy);
            va_end(copy);
            if (n < 0)
                return eUnicodeString();
            if (size_t(n) < size)
                return eUnicodeString(buffer.data(), n);
            size *= 2;
        }
    }
}

icu::UnicodeString& eUnicodeString::Icu()
{
    return *std::launder(reinterpret_cast<icu::UnicodeString*>(text_));
}

const icu::UnicodeString& eUnicodeString::Icu() const
{
    return *std::launder(reinterpret_cast<const icu::UnicodeString*>(text_));
}

eUnicodeString::eUnicodeString()
{
    new (text_) icu::UnicodeString();
}

eUnicodeString::eUnicodeString(const eUnicodeString& other)
{
    new (text_) icu::UnicodeString(other.Icu());
}

eUnicodeString::eUnicodeString(eUnicodeString&& other) noexcept
{
    new (text_) icu::UnicodeString(std::move(other.Icu()));
}

eUnicodeString::eUnicodeString(const char* utf8) : eUnicodeString()
{
    Utf8ToUnicode(utf8, UnicodeStringUtf8Length(utf8), Icu());
}

eUnicodeString::eUnicodeString(const char* utf8, int32_t byteCount) : eUnicodeString()
{
    Utf8ToUnicode(utf8, byteCount, Icu());
}

eUnicodeString::eUnicodeString(const std::string& utf8) : eUnicodeString()
{
    Utf8ToUnicode(utf8.data(), int32_t(utf8.size()), Icu());
}

eUnicodeString::eUnicodeString(const char16_t* units) : eUnicodeString()
{
    Icu().setTo(units ? units : u"", UnicodeStringUnitLength(units));
}

eUnicodeString::eUnicodeString(const char16_t* units, int32_t count) : eUnicodeString()
{
    if (units && count > 0)
        Icu().setTo(units, count);
}

eUnicodeString::eUnicodeString(const std::u16string& units) : eUnicodeString()
{
    WideToUnicode(units, Icu());
}

eUnicodeString::eUnicodeString(const icu::UnicodeString& text)
{
    new (text_) icu::UnicodeString(text);
}

eUnicodeString::eUnicodeString(int32_t repeat, char16_t unit)
{
    new (text_) icu::UnicodeString(repeat > 0 ? repeat : 0, UChar32(unit), repeat > 0 ? repeat : 0);
}

eUnicodeString::eUnicodeString(const eFormat& format) : eUnicodeString(format.c_str())
{
}

eUnicodeString::~eUnicodeString()
{
    Icu().~UnicodeString();
}

eUnicodeString& eUnicodeString::operator=(const eUnicodeString& other)
{
    return Assign(other);
}

eUnicodeString& eUnicodeString::operator=(eUnicodeString&& other) noexcept
{
    DropConversion();
    Icu() = std::move(other.Icu());
    return *this;
}

eUnicodeString eUnicodeString::FromUtf8(const char* text) { return eUnicodeString(text); }
eUnicodeString eUnicodeString::FromUtf8(const std::string& text) { return eUnicodeString(text); }
eUnicodeString eUnicodeString::FromWide(const char16_t* text) { return eUnicodeString(text); }
eUnicodeString eUnicodeString::FromWide(const std::u16string& text) { return eUnicodeString(text); }
eUnicodeString eUnicodeString::FromCodePage(const char* text)
{
    eUnicodeString s;
    AnsiToUnicode(text, UnicodeStringUtf8Length(text), s.Icu());
    return s;
}
eUnicodeString eUnicodeString::FromCodePage(const std::string& text)
{
    eUnicodeString s;
    AnsiToUnicode(text.data(), int32_t(text.size()), s.Icu());
    return s;
}

eUnicodeString& eUnicodeString::Assign(const char* utf8)
{
    Utf8ToUnicode(utf8, UnicodeStringUtf8Length(utf8), Icu());
    return *this;
}
eUnicodeString& eUnicodeString::Assign(const char* utf8, int32_t byteCount)
{
    Utf8ToUnicode(utf8, byteCount, Icu());
    return *this;
}
eUnicodeString& eUnicodeString::Assign(const std::string& utf8)
{
    Utf8ToUnicode(utf8.data(), int32_t(utf8.size()), Icu());
    return *this;
}
eUnicodeString& eUnicodeString::Assign(const eUnicodeString& other)
{
    DropConversion();
    if (this != &other)
        Icu() = other.Icu();
    return *this;
}
eUnicodeString& eUnicodeString::Assign(const icu::UnicodeString& text)
{
    Icu() = text;
    return *this;
}
eUnicodeString& eUnicodeString::Assign(const char16_t* units)
{
    Icu().setTo(units ? units : u"", UnicodeStringUnitLength(units));
    return *this;
}
eUnicodeString& eUnicodeString::Assign(const char16_t* units, int32_t count)
{
    if (units && count > 0)
        Icu().setTo(units, count);
    else
        Icu().remove();
    return *this;
}
eUnicodeString& eUnicodeString::Assign(const std::u16string& units)
{
    WideToUnicode(units, Icu());
    return *this;
}

eUnicodeString& eUnicodeString::Append(char c)
{
    Icu().append(char16_t(int16_t(static_cast<signed char>(c))));
    return *this;
}
eUnicodeString& eUnicodeString::Append(char16_t unit)
{
    Icu().append(unit);
    return *this;
}
eUnicodeString& eUnicodeString::Append(char32_t codePoint)
{
    Icu().append(UChar32(codePoint));
    return *this;
}
eUnicodeString& eUnicodeString::AppendCodePoint(uint32_t codePoint)
{
    Icu().append(UChar32(codePoint));
    return *this;
}
eUnicodeString& eUnicodeString::Append(const char* utf8)
{
    Icu().append(MakeUnicodeFromUtf8(utf8, UnicodeStringUtf8Length(utf8)));
    return *this;
}
eUnicodeString& eUnicodeString::Append(const char* utf8, int32_t byteCount)
{
    Icu().append(MakeUnicodeFromUtf8(utf8, byteCount));
    return *this;
}
eUnicodeString& eUnicodeString::Append(const std::string& utf8)
{
    Icu().append(MakeUnicodeFromUtf8(utf8.data(), int32_t(utf8.size())));
    return *this;
}
eUnicodeString& eUnicodeString::Append(const char16_t* units)
{
    if (units)
        Icu().append(units, UnicodeStringUnitLength(units));
    return *this;
}
eUnicodeString& eUnicodeString::Append(const char16_t* units, int32_t count)
{
    if (units && count > 0)
        Icu().append(units, count);
    return *this;
}
eUnicodeString& eUnicodeString::Append(const eUnicodeString& other)
{
    Icu().append(other.Icu());
    return *this;
}
eUnicodeString& eUnicodeString::Append(const eFormat& format)
{
    return Append(format.c_str());
}

eUnicodeString& eUnicodeString::Insert(int32_t position, char16_t unit)
{
    Icu().insert(position, unit);
    return *this;
}
eUnicodeString& eUnicodeString::Insert(int32_t position, char32_t codePoint)
{
    Icu().insert(position, UChar32(codePoint));
    return *this;
}
eUnicodeString& eUnicodeString::Insert(int32_t position, const char16_t* units)
{
    if (units)
        Icu().insert(position, units, UnicodeStringUnitLength(units));
    return *this;
}
eUnicodeString& eUnicodeString::Insert(int32_t position, const char* utf8)
{
    Icu().insert(position, MakeUnicodeFromUtf8(utf8, UnicodeStringUtf8Length(utf8)));
    return *this;
}
eUnicodeString& eUnicodeString::Insert(int32_t position, const std::string& utf8)
{
    Icu().insert(position, MakeUnicodeFromUtf8(utf8.data(), int32_t(utf8.size())));
    return *this;
}
eUnicodeString& eUnicodeString::Insert(int32_t position, const eUnicodeString& other)
{
    Icu().insert(position, other.Icu());
    return *this;
}

int32_t eUnicodeString::Length() const { return Icu().length(); }
bool eUnicodeString::IsEmpty() const { return Icu().isEmpty(); }
char16_t eUnicodeString::CharAt(int32_t index) const { return Icu().charAt(index); }
int32_t eUnicodeString::IndexOf(char c, int32_t start) const
{
    return Icu().indexOf(char16_t(int16_t(static_cast<signed char>(c))), start);
}
int32_t eUnicodeString::IndexOf(char16_t unit, int32_t start) const { return Icu().indexOf(unit, start); }
int32_t eUnicodeString::IndexOf(char32_t codePoint, int32_t start) const { return Icu().indexOf(UChar32(codePoint), start); }
int32_t eUnicodeString::IndexOf(const eUnicodeString& text, int32_t start) const { return Icu().indexOf(text.Icu(), start); }
int32_t eUnicodeString::IndexOf(const eUnicodeString& text, int32_t start, int32_t length) const
{
    return Icu().indexOf(text.Icu(), start, length);
}
int32_t eUnicodeString::IndexOf(const char16_t* units, int32_t count, int32_t start) const
{
    return Icu().indexOf(units, count, start);
}
int32_t eUnicodeString::IndexOf(const char16_t* units, int32_t count, int32_t start, int32_t length) const
{
    return Icu().indexOf(units, count, start, length);
}
int32_t eUnicodeString::IndexOf(const eUnicodeString& text, int32_t textStart, int32_t textLength, int32_t start,
                                int32_t length) const
{
    return Icu().indexOf(text.Icu(), textStart, textLength, start, length);
}
int32_t eUnicodeString::IndexOf(const std::string& utf8) const
{
    return Icu().indexOf(MakeUnicodeFromUtf8(utf8.data(), int32_t(utf8.size())));
}
int32_t eUnicodeString::LastIndexOf(const char* utf8) const
{
    return Icu().lastIndexOf(MakeUnicodeFromUtf8(utf8, UnicodeStringUtf8Length(utf8)));
}
int32_t eUnicodeString::LastIndexOf(const std::string& utf8) const
{
    return Icu().lastIndexOf(MakeUnicodeFromUtf8(utf8.data(), int32_t(utf8.size())));
}
int32_t eUnicodeString::LastIndexOf(const eUnicodeString& text) const { return Icu().lastIndexOf(text.Icu()); }
bool eUnicodeString::StartsWith(const eUnicodeString& text) const { return Icu().startsWith(text.Icu()); }
bool eUnicodeString::EndsWith(const eUnicodeString& text) const { return Icu().endsWith(text.Icu()); }
const char16_t* eUnicodeString::TerminatedBuffer()
{
    const char16_t* p = Icu().getTerminatedBuffer();
    return p ? p : u"";
}
bool eUnicodeString::IsTerminated() const
{
    const icu::UnicodeString& u = Icu();
    return u.length() < u.getCapacity() && u.getBuffer() && u.getBuffer()[u.length()] == 0;
}

eUnicodeString& eUnicodeString::Clear()
{
    Icu().remove();
    return *this;
}
eUnicodeString& eUnicodeString::ZeroFill(int32_t count)
{
    Icu().remove();
    if (count > 0)
        Icu().append(icu::UnicodeString(count, UChar32(0), count));
    return *this;
}
const char16_t* eUnicodeString::Truncate(int32_t count)
{
    Icu().truncate(count);
    return TerminatedBuffer();
}
eUnicodeString& eUnicodeString::ClearAndReserve(int32_t count)
{
    Icu().remove();
    UChar* buffer = Icu().getBuffer(count + 1);
    if (buffer)
    {
        buffer[0] = 0;
        Icu().releaseBuffer(0);
    }
    return *this;
}
eUnicodeString& eUnicodeString::Trim()
{
    Icu().trim();
    return *this;
}
eUnicodeString eUnicodeString::Trimmed() const { return eUnicodeString(*this).Trim(); }
// Case mapping, collation and segmentation are English whatever the process locale says: a
// Turkish locale would map "I" to a dotless i in keys and names.
eUnicodeString& eUnicodeString::ToLower()
{
    Icu().toLower(icu::Locale::getEnglish());
    return *this;
}
eUnicodeString eUnicodeString::Lower() const { return eUnicodeString(*this).ToLower(); }
eUnicodeString& eUnicodeString::ToUpper()
{
    Icu().toUpper(icu::Locale::getEnglish());
    return *this;
}
eUnicodeString eUnicodeString::Upper() const { return eUnicodeString(*this).ToUpper(); }
eUnicodeString& eUnicodeString::Reverse()
{
    // Unit by unit, as the text is stored (a surrogate pair comes out reversed too).
    icu::UnicodeString& u = Icu();
    int32_t n = u.length();
    UChar* p = u.getBuffer(n);
    if (p)
    {
        for (int32_t i = 0, j = n - 1; i < j; ++i, --j)
            std::swap(p[i], p[j]);
        u.releaseBuffer(n);
    }
    return *this;
}
eUnicodeString eUnicodeString::Reversed() const { return eUnicodeString(*this).Reverse(); }
eUnicodeString& eUnicodeString::FindAndReplace(const eUnicodeString& from, const eUnicodeString& to)
{
    if (!from.IsEmpty())
        Icu().findAndReplace(from.Icu(), to.Icu());
    return *this;
}
eUnicodeString& eUnicodeString::FindAndReplace(const char16_t* from, const char16_t* to)
{
    return FindAndReplace(eUnicodeString(from), eUnicodeString(to));
}
eUnicodeString eUnicodeString::Replaced(const eUnicodeString& from, const eUnicodeString& to) const
{
    return eUnicodeString(*this).FindAndReplace(from, to);
}
eUnicodeString eUnicodeString::Substring(int32_t start, int32_t length) const
{
    return eUnicodeString(icu::UnicodeString(Icu(), start, length));
}
eUnicodeString eUnicodeString::Slice(int32_t start, int32_t end) const
{
    return eUnicodeString(icu::UnicodeString(Icu(), start, end - start));
}
eUnicodeString& eUnicodeString::FastCopyFrom(const eUnicodeString& other)
{
    Icu().fastCopyFrom(other.Icu());
    return *this;
}

template <typename T>
T& eUnicodeString::Buffer(ConversionKind kind) const
{
    if (kind_ != kind || !buffer_)
    {
        kind_ = kind;
        buffer_ = std::make_shared<T>();
    }
    return *static_cast<T*>(buffer_.get());
}

const std::string& eUnicodeString::Utf8() const
{
    std::string& out = Buffer<std::string>(e_utf8);
    UnicodeToUtf8(Icu(), out);
    return out;
}
const char* eUnicodeString::Utf8CStr() const { return Utf8().c_str(); }
const std::string& eUnicodeString::CodePage() const
{
    std::string& out = Buffer<std::string>(e_codePage);
    UnicodeToCodePage(Icu(), out);
    return out;
}
const char* eUnicodeString::CodePageCStr() const { return CodePage().c_str(); }
const std::u16string& eUnicodeString::Wide() const
{
    std::u16string& out = Buffer<std::u16string>(e_wide);
    UnicodeToWide(Icu(), out);
    return out;
}
const char16_t* eUnicodeString::WideCStr() const { return Wide().c_str(); }
const std::u32string& eUnicodeString::Utf32() const
{
    std::u32string& out = Buffer<std::u32string>(e_utf32);
    UnicodeToUtf32(Icu(), out);
    return out;
}
const char32_t* eUnicodeString::Utf32CStr() const { return Utf32().c_str(); }
std::string eUnicodeString::ToUtf8String() const
{
    std::string out;
    UnicodeToUtf8(Icu(), out);
    return out;
}

eUnicodeString eUnicodeString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    eUnicodeString result = UnicodeStringFormatList(format, args);
    va_end(args);
    return result;
}

std::string eUnicodeString::FormatUtf8(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    eUnicodeString result = UnicodeStringFormatList(format, args);
    va_end(args);
    return result.ToUtf8String();
}

eUnicodeString eUnicodeString::FormatV(va_list args) const
{
    std::string format = ToUtf8String();
    return UnicodeStringFormatList(format.c_str(), args);
}

eUnicodeString& eUnicodeString::FormatInPlace(va_list args)
{
    eUnicodeString result = FormatV(args);
    Icu() = result.Icu();
    return *this;
}

bool eUnicodeString::operator==(const eUnicodeString& other) const { return Icu() == other.Icu(); }
bool eUnicodeString::operator<(const eUnicodeString& other) const { return Icu().compare(other.Icu()) < 0; }

const eUnicodeString& eUnicodeString::ThreadEmpty()
{
    static eThreadStorage<eUnicodeString> storage;
    return *storage.Get();
}

eUnicodeCollator::~eUnicodeCollator()
{
    delete collator_;
}

std::unique_ptr<eUnicodeCollator> eUnicodeCollator::Create()
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Collator* collator = icu::Collator::createInstance(icu::Locale::getEnglish(), status);
    if (U_FAILURE(status) || !collator)
    {
        KV_WARNING(eFormat("Collator::createInstance returned error code %1%").Arg(u_errorName(status)).Text());
        delete collator;
        return nullptr;
    }
    collator->setStrength(icu::Collator::PRIMARY);
    return std::make_unique<eUnicodeCollator>(collator);
}

eUnicodeCollator* eUnicodeCollator::ForThread()
{
    static eThreadStorage<eUnicodeCollator> storage([] { return eUnicodeCollator::Create().release(); });
    return storage.Get();
}

int eUnicodeCollator::compare(const eUnicodeString& a, const eUnicodeString& b) const
{
    if (!collator_)
        return a.Icu().compare(b.Icu());
    UErrorCode status = U_ZERO_ERROR;
    return int(collator_->compare(a.Icu(), b.Icu(), status));
}
