#pragma once
// Conversions between values and text. Conversions to text write into the calling thread's
// 1,024-byte number buffer and return a pointer into it, valid until the thread's next conversion;
// the integers -128..126 come from a constant table instead. Text-to-value conversions never fail
// loudly: they set the result to 0 (or false) first and store a value only when the text parses.
// Integers parse with base 0 ("0x" hex, leading "0" octal).
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>

class eTag;

// Values truncated to the decimals of their magnitude, for saved and shown text: precision index p
// keeps p decimals below 1000, fewer above (index 2 for 1000 or more, 1 for 10000 or more); NaN and
// infinities unchanged.
float RoundForText(float value, int32_t precision);

// Numbers to text; hex is "0x" and lowercase digits of the value's bit pattern, no leading zeros.
const char* IntToText(int32_t value, bool hex = false);
const char* UIntToText(uint32_t value, bool hex = false);
const char* LongToText(int32_t value, bool hex = false);
const char* ULongToText(uint32_t value, bool hex = false);
const char* Int64ToText(int64_t value, bool hex = false);
const char* UInt64ToText(uint64_t value, bool hex = false);

const char* BoolToText(bool value);
const char* FloatToText(double value);
const char* FloatToFixedText(double value, int decimals);
const char* PointerToText(const void* value);
const char* Vector2iText(int32_t x, int32_t y);
const char* Vector4iText(int32_t x, int32_t y, int32_t z, int32_t w);
const char* Vector2Text(float x, float y);
const char* Vector3Text(float x, float y, float z);
const char* Vector4Text(const float v[4]);
const char* Matrix3x3Text(const float m[9]);
const char* Matrix4x3Text(const float m[12]);
// '<', two upper-case digits per byte (last byte first when reversed), '>'; at most 510 bytes.
const char* HexText(const void* bytes, size_t count, bool reverse);

// Text to values.
void TextToInt(int32_t& out, const char* text);
void TextToLong(int32_t& out, const char* text);
void TextToInt64(int64_t& out, const char* text);
void TextToUInt64(uint64_t& out, const char* text);
void TextToFloat(float& out, const char* text);
void TextToBool(bool& out, const char* text);
inline int32_t TextToInt(const char* text) { int32_t v; TextToInt(v, text); return v; }
inline float TextToFloat(const char* text) { float v; TextToFloat(v, text); return v; }
inline bool TextToBool(const char* text) { bool v; TextToBool(v, text); return v; }

// Blank-separated lists; missing items stay 0.
void ParseIntPair(std::pair<int32_t, int32_t>& out, const char* text);
void ParseFloatPair(std::pair<float, float>& out, const char* text);
void ParseVector3(float out[3], const char* text);
int HexDigitValue(char c);

// Splits a text at any of the separator characters; runs of separators give no empty tokens.
// The token lives in the cursor, so it has no length limit.
struct eTokenCursor
{
    eTokenCursor(const char* text, const char* separators) : text(text ? text : ""), separators(separators ? separators : "") {}
    const char* text;
    const char* separators;
    size_t position = 0;
    std::string token;
};
// False (and an empty token) when the text has no further token.
bool NextToken(eTokenCursor& cursor);

// Text access.
const char* TextOrEmpty(const char* text);
void AssignText(std::string& out, const char* text);
inline const char* CStr(const std::string& text) { return text.c_str(); }
inline const char* CStr(const char* text) { return text; }
const char* CStr(const eTag& tag);

// The localised date and time of a time in seconds since 1970: "time/format" filled with the year,
// the month's name from "time/month" (12 blank-separated names), day, hour, minute and second.
// Without month names it is the C library's 24-character time text.
std::string DateText(int64_t time);
// The localisation layer installs the lookup of its texts; null when the key has no text.
using eDateTextLookup = const char* (*)(const char* key);
void SetDateTextLookup(eDateTextLookup lookup);
// Forgets the loaded month names (after the language changed).
void ResetDateTextMonths();
