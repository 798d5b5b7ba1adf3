#pragma once
// eUnicodeString: text that a person reads or types (names, chat, localised messages, console
// lines, file names shown to the user). The text is UTF-16 in an ICU string; lengths, positions and
// ranges are UTF-16 code units (a character above U+FFFF counts 2) and searches return -1 when
// nothing is found. Narrow input is UTF-8 unless an operation names the code page; malformed UTF-8
// becomes U+FFFD. "Wide" text is UTF-16 (char16_t) on this platform. The conversions out (Utf8,
// CodePage, Wide, Utf32) convert the current text into one buffer owned by the string, which holds
// the form asked for last and stays valid until the next conversion request or the string's end.
// Copies copy the text only. A string is used by one thread at a time, conversions included.
#include <unicode/uversion.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

U_NAMESPACE_BEGIN
class UnicodeString;
class Collator;
U_NAMESPACE_END

class eFormat;

class eUnicodeString
{
public:
    enum ConversionKind : uint8_t { e_none = 0, e_codePage = 1, e_utf8 = 2, e_wide = 3, e_utf32 = 4 };

    eUnicodeString();
    eUnicodeString(const eUnicodeString& other);
    eUnicodeString(eUnicodeString&& other) noexcept;
    eUnicodeString(const char* utf8);
    eUnicodeString(const char* utf8, int32_t byteCount);
    eUnicodeString(const std::string& utf8);
    eUnicodeString(const char16_t* units);
    eUnicodeString(const char16_t* units, int32_t count);
    eUnicodeString(const std::u16string& units);
    eUnicodeString(const icu::UnicodeString& text);
    eUnicodeString(int32_t repeat, char16_t unit);
    eUnicodeString(const eFormat& format);
    ~eUnicodeString();

    eUnicodeString& operator=(const eUnicodeString& other);
    eUnicodeString& operator=(eUnicodeString&& other) noexcept;

    static eUnicodeString FromUtf8(const char* text);
    static eUnicodeString FromUtf8(const std::string& text);
    static eUnicodeString FromWide(const char16_t* text);
    static eUnicodeString FromWide(const std::u16string& text);
    static eUnicodeString FromCodePage(const char* text);
    static eUnicodeString FromCodePage(const std::string& text);

    eUnicodeString& Assign(const char* utf8);
    eUnicodeString& Assign(const char* utf8, int32_t byteCount);
    eUnicodeString& Assign(const std::string& utf8);
    eUnicodeString& Assign(const eUnicodeString& other);
    eUnicodeString& Assign(const icu::UnicodeString& text);
    eUnicodeString& Assign(const char16_t* units);
    eUnicodeString& Assign(const char16_t* units, int32_t count);
    eUnicodeString& Assign(const std::u16string& units);

    // A char is widened as a signed value: callers pass ASCII.
    eUnicodeString& Append(char c);
    eUnicodeString& Append(char16_t unit);
    eUnicodeString& Append(char32_t codePoint);
    eUnicodeString& AppendCodePoint(uint32_t codePoint);
    eUnicodeString& Append(const char* utf8);
    eUnicodeString& Append(const char* utf8, int32_t byteCount);
    eUnicodeString& Append(const std::string& utf8);
    eUnicodeString& Append(const char16_t* units);
    eUnicodeString& Append(const char16_t* units, int32_t count);
    eUnicodeString& Append(const eUnicodeString& other);
    eUnicodeString& Append(const eFormat& format);

    eUnicodeString& Insert(int32_t position, char16_t unit);
    eUnicodeString& Insert(int32_t position, char32_t codePoint);
    eUnicodeString& Insert(int32_t position, const char16_t* units);
    eUnicodeString& Insert(int32_t position, const char* utf8);
    eUnicodeString& Insert(int32_t position, const std::string& utf8);
    eUnicodeString& Insert(int32_t position, const eUnicodeString& other);

    int32_t Length() const;
    bool IsEmpty() const;
    char16_t CharAt(int32_t index) const;
    int32_t IndexOf(char c, int32_t start = 0) const;
    int32_t IndexOf(char16_t unit, int32_t start = 0) const;
    int32_t IndexOf(char32_t codePoint, int32_t start = 0) const;
    int32_t IndexOf(const eUnicodeString& text, int32_t start = 0) const;
    int32_t IndexOf(const eUnicodeString& text, int32_t start, int32_t length) const;
    int32_t IndexOf(const char16_t* units, int32_t count, int32_t start) const;
    int32_t IndexOf(const char16_t* units, int32_t count, int32_t start, int32_t length) const;
    int32_t IndexOf(const eUnicodeString& text, int32_t textStart, int32_t textLength, int32_t start, int32_t length) const;
    int32_t IndexOf(const std::string& utf8) const;
    int32_t LastIndexOf(const char* utf8) const;
    int32_t LastIndexOf(const std::string& utf8) const;
    int32_t LastIndexOf(const eUnicodeString& text) const;
    bool StartsWith(const eUnicodeString& text) const;
    bool EndsWith(const eUnicodeString& text) const;
    const char16_t* TerminatedBuffer();
    bool IsTerminated() const;

    eUnicodeString& Clear();
    eUnicodeString& ZeroFill(int32_t count);
    const char16_t* Truncate(int32_t count);
    eUnicodeString& ClearAndReserve(int32_t count);
    eUnicodeString& Trim();
    eUnicodeString Trimmed() const;
    eUnicodeString& ToLower();
    eUnicodeString Lower() const;
    eUnicodeString& ToUpper();
    eUnicodeString Upper() const;
    eUnicodeString& Reverse();
    eUnicodeString Reversed() const;
    eUnicodeString& FindAndReplace(const eUnicodeString& from, const eUnicodeString& to);
    eUnicodeString& FindAndReplace(const char16_t* from, const char16_t* to);
    eUnicodeString Replaced(const eUnicodeString& from, const eUnicodeString& to) const;
    eUnicodeString Substring(int32_t start, int32_t length) const;
    eUnicodeString Slice(int32_t start, int32_t end) const;
    eUnicodeString& FastCopyFrom(const eUnicodeString& other);

    const std::string& Utf8() const;
    const char* Utf8CStr() const;
    const std::string& CodePage() const;
    const char* CodePageCStr() const;
    const std::u16string& Wide() const;
    const char16_t* WideCStr() const;
    const std::u32string& Utf32() const;
    const char32_t* Utf32CStr() const;
    std::string ToUtf8String() const;
    void DropConversion() { kind_ = e_none; }
    ConversionKind Conversion() const { return kind_; }

    // printf-style; the format and every text argument are UTF-8. For the program's own formats
    // only: text from data goes through eFormat.
    static eUnicodeString Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static std::string FormatUtf8(const char* format, ...) __attribute__((format(printf, 1, 2)));
    eUnicodeString FormatV(va_list args) const;
    eUnicodeString& FormatInPlace(va_list args);

    bool operator==(const eUnicodeString& other) const;
    bool operator!=(const eUnicodeString& other) const { return !(*this == other); }
    bool operator<(const eUnicodeString& other) const; // code-unit order

    icu::UnicodeString& Icu();
    const icu::UnicodeString& Icu() const;

    // The calling thread's empty string.
    static const eUnicodeString& ThreadEmpty();

private:
    template <typename T>
    T& Buffer(ConversionKind kind) const;

    alignas(8) unsigned char text_[64];
    mutable ConversionKind kind_ = e_none;
    mutable std::shared_ptr<void> buffer_;
};

// Lets eFormat take a Unicode string as a value (its UTF-8 text).
inline std::string FormatValueText(const eUnicodeString& text)
{
    return text.ToUtf8String();
}

// The calling thread's collator: English, primary strength (case and accents do not count).
class eUnicodeCollator
{
public:
    eUnicodeCollator() : collator_(nullptr) {}
    explicit eUnicodeCollator(icu::Collator* collator) : collator_(collator) {}
    ~eUnicodeCollator();
    eUnicodeCollator(const eUnicodeCollator&) = delete;
    eUnicodeCollator& operator=(const eUnicodeCollator&) = delete;

    // Null when ICU could not make one (a warning was written; the next request tries again).
    static eUnicodeCollator* ForThread();
    static std::unique_ptr<eUnicodeCollator> Create();
    // Negative when a sorts before b, 0 when equal, positive after.
    int compare(const eUnicodeString& a, const eUnicodeString& b) const;
    icu::Collator* Get() const { return collator_; }

private:
    icu::Collator* collator_;
};
