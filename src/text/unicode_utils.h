#pragma once
// The text layer's bridge to ICU for everything that is not a method of eUnicodeString: starting
// ICU with English as the default locale, conversions between UTF-8, UTF-16 (char16_t), UTF-32 and
// the system code page, pooled case mapping of UTF-8 text, charset conversion for catalogues, and
// small UTF-8 helpers. Case mapping, collation and segmentation follow English rules whatever
// language the game shows. Malformed UTF-8 becomes U+FFFD, never an error.
#include <unicode/uversion.h>

#include <cstddef>
#include <cstdint>
#include <string>

U_NAMESPACE_BEGIN
class UnicodeString;
U_NAMESPACE_END
struct UConverter;

// Called on the window thread before any other thread starts, and at its end.
void InitIcu();
void ShutdownIcu();

// Into ICU strings.
void Utf8ToUnicode(const char* bytes, int32_t count, icu::UnicodeString& dest);
void AnsiToUnicode(const char* bytes, int32_t count, icu::UnicodeString& dest);
void AnsiToUnicode(const char* bytes, int32_t count, icu::UnicodeString& dest, UConverter* converter);
void WideToUnicode(const char16_t* units, int32_t count, icu::UnicodeString& dest);
void WideToUnicode(const std::u16string& units, icu::UnicodeString& dest);

// Out of ICU strings.
void UnicodeToCodePage(const icu::UnicodeString& source, std::string& out);
void UnicodeToUtf8(const icu::UnicodeString& source, std::string& out);
void UnicodeToWide(const icu::UnicodeString& source, std::u16string& out);
std::u16string UnicodeToWide(const icu::UnicodeString& source);
void UnicodeToUtf32(const icu::UnicodeString& source, std::u32string& out);

// Narrow and wide text without a Unicode string. "Wide" is UTF-16 here, as system text on Linux is
// UTF-8 and wchar_t would be 32 bits.
void Utf8ToWide(const char* bytes, int32_t count, std::u16string& out); // count -1: NUL-terminated
std::string WideToUtf8(const char16_t* text);
std::string WideToUtf8(const std::u16string& text);
std::string WideToUtf8(char16_t unit);
void CodePageCharToUnit(const char* text, char16_t& unit);

// One character; the destination holds 2 UTF-16 units, 1 UTF-32 unit or 6 UTF-8 bytes. Each
// returns the number of units written.
int32_t Utf8CharToUtf16(const char* source, char16_t* dest);
int32_t Utf8CharToUtf32(const char* source, char32_t* dest);
int32_t Utf16CharToUtf32(const char16_t* source, char32_t* dest);
int32_t Utf16CharToUtf8(const char16_t* source, char* dest);
int32_t Utf32CharToUtf16(const char32_t* source, char16_t* dest);
int32_t Utf32CharToUtf8(const char32_t* source, char* dest);

// UTF-8 helpers.
size_t Utf8Length(const char* text); // characters, or the byte length when malformed
size_t Utf8Length(const std::string& text);
int Utf8SequenceLength(uint32_t codePoint);
uint32_t DecodeUtf8Char(const char* text, int32_t* byteCount = nullptr);

// Converters and names.
UConverter* ThreadCodePageConverter();
UConverter* CreateConverter(const char* name);
const char* CodePageName();
const char* SystemLocaleName();

// Case mapping into the caller's buffer; returns the result's length in bytes. A result that does
// not fit below the capacity is fatal: callers size the buffer for the worst case.
int32_t Utf8ToLower(const char* source, int32_t count, char* dest, int32_t capacity);
int32_t Utf8ToUpper(const char* source, int32_t count, char* dest, int32_t capacity);
// The same, but a result that does not fit returns -1 (the needed length in *needed when given).
int32_t TryUtf8ToLower(const char* source, int32_t count, char* dest, int32_t capacity, int32_t* needed = nullptr);
void LowerUtf8InPlace(std::string& text);
void UpperUtf8InPlace(std::string& text);

// Re-encodes between two named charsets (the localisation reader uses it towards "UTF-8").
void ConvertCharset(const std::string& source, const char* sourceCharset, std::string& out, const char* targetCharset);
