#pragma once
// eFormat builds messages, log lines, file names and text keys from a format and a series of
// values. A format that contains "%1%" is positional: every "%k%" is replaced by the k-th value's
// text, in any order and any number of times; the values are put in in one pass over the original
// format, so a value whose own text holds "%2%" stays as it is. Any other format is printf-style:
// each value takes the next conversion. Conversions are checked against the value's kind before
// they reach snprintf; "%n", '*' widths and conversions that do not fit the value are never passed
// on, the value's plain text takes their place. "%%" stays doubled in both modes; placeholders
// without a value stay as written. Build one as a temporary, chain Arg, read Text().
#include "text/object_pool.h"

#include <array>
#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

class eTag;
class eRGBAColor;

class eFormatBufferPool : public eObjectPool<std::array<char, 8192>>
{
public:
    static eFormatBufferPool& Instance();
    eFormatBufferPool() : eObjectPool(20, 0x7FFFFFFF, 128) {}
};

class eFormat
{
public:
    explicit eFormat(const char* format);
    explicit eFormat(const std::string& format);
    explicit eFormat(std::string_view format);
    ~eFormat();
    eFormat(const eFormat&) = delete;
    eFormat& operator=(const eFormat&) = delete;

    eFormat& Arg(bool value);
    eFormat& Arg(char value);
    eFormat& Arg(signed char value);
    eFormat& Arg(unsigned char value);
    eFormat& Arg(short value);
    eFormat& Arg(unsigned short value);
    eFormat& Arg(int value);
    eFormat& Arg(unsigned int value);
    // long and 64-bit integers are written as "0x" and lowercase hex digits of their bit pattern.
    eFormat& Arg(long value);
    eFormat& Arg(unsigned long value);
    eFormat& Arg(long long value);
    eFormat& Arg(unsigned long long value);
    eFormat& Arg(float value);
    eFormat& Arg(double value);
    eFormat& Arg(const char* value);
    eFormat& Arg(const std::string& value);
    eFormat& Arg(std::string_view value);
    eFormat& Arg(const eTag& value);
    eFormat& Arg(const eRGBAColor& value);
    eFormat& Arg(const void* value);
    eFormat& Arg(std::nullptr_t) { return Arg(static_cast<const void*>(nullptr)); }
    template <typename E, typename = std::enable_if_t<std::is_enum_v<E>>>
    eFormat& Arg(E value)
    {
        return Arg(static_cast<int>(value));
    }

    // Types of other areas (vectors, ids) take part by a FormatValueText(const T&) found by
    // argument-dependent lookup, returning their text ("%g %g %g" for a three-float vector).
    template <typename T>
        requires requires(const T& v) { { FormatValueText(v) } -> std::convertible_to<std::string_view>; }
    eFormat& Arg(const T& value)
    {
        const auto& text = FormatValueText(value);
        return Arg(std::string_view(text));
    }

    template <typename T>
    eFormat& operator%(const T& value)
    {
        return Arg(value);
    }

    const std::string& Text() const;
    const char* c_str() const { return Text().c_str(); }
    operator const std::string&() const { return Text(); }

    bool IsPositional() const { return positional_; }
    int ValueCount() const { return valueCount_; }

private:
    enum class eKind { Int32, UInt32, Int64, UInt64, Double, Pointer, Text };
    struct eValue
    {
        eKind kind;
        int64_t i = 0;
        uint64_t u = 0;
        double d = 0;
        const void* p = nullptr;
        std::string_view text;
    };

    void Step(std::string_view positionalText, const eValue& value);
    void PrintfStep(std::string_view plainText, const eValue& value);
    void Render() const;

    std::string format_;                  // positional mode: the original format, never rewritten
    std::vector<std::string> values_;     // positional mode: the values' texts
    mutable std::string text_;            // the result (printf mode: rewritten as values arrive)
    mutable bool dirty_ = false;
    eObjectPool<std::array<char, 8192>>::eLease scratch_;
    bool hasPercent_ = false;
    bool positional_ = false;
    int valueCount_ = 0;
    size_t scanFrom_ = 0;
};
