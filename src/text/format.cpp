#include "text/format.h"

#include "text/color.h"
#include "text/conversions.h"
#include "text/tag.h"

#include <cstdio>
#include <cstring>

namespace
{
    bool FormatHasPositional(std::string_view text)
    {
        return text.find("%1%") != std::string_view::npos;
    }

    // A parsed printf conversion: flags, width and precision as written, and the conversion letter.
    struct eFormatSpec
    {
        size_t end = 0;      // index after the conversion letter (or where parsing stopped)
        std::string flags;   // flags, width and precision, copied into the rebuilt conversion
        char conversion = 0; // 0 when the conversion is not usable
    };

    eFormatSpec FormatParseSpec(const std::string& text, size_t start)
    {
        eFormatSpec spec;
        size_t i = start + 1;
        const size_t n = text.size();
        while (i < n && std::strchr("-+ #0", text[i]))
            spec.flags += text[i++];
        size_t digits = 0;
        while (i < n && text[i] >= '0' && text[i] <= '9')
        {
            spec.flags += text[i++];
            ++digits;
        }
        bool bad = digits > 4;
        if (i < n && text[i] == '*')
        {
            bad = true;
            ++i;
        }
        if (i < n && text[i] == '.')
        {
            spec.flags += text[i++];
            digits = 0;
            while (i < n && text[i] >= '0' && text[i] <= '9')
            {
                spec.flags += text[i++];
                ++digits;
            }
            bad = bad || digits > 4;
            if (i < n && text[i] == '*')
            {
                bad = true;
                ++i;
            }
        }
        // Length modifiers are dropped: the conversion is rebuilt for the value's real type.
        while (i < n && std::strchr("hlLqjzt", text[i]))
            ++i;
        if (i < n && ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= 'A' && text[i] <= 'Z')))
        {
            spec.conversion = bad ? 0 : text[i];
            ++i;
        }
        spec.end = i;
        return spec;
    }
}

eFormatBufferPool& eFormatBufferPool::Instance()
{
    static eFormatBufferPool pool;
    return pool;
}

eFormat::eFormat(const char* format) : eFormat(std::string_view(format ? format : ""))
{
}

eFormat::eFormat(const std::string& format) : eFormat(std::string_view(format))
{
}

eFormat::eFormat(std::string_view format)
{
    hasPercent_ = format.find('%') != std::string_view::npos;
    positional_ = hasPercent_ && FormatHasPositional(format);
    if (positional_)
        format_.assign(format);
    text_.assign(format);
}

eFormat::~eFormat() = default;

const std::string& eFormat::Text() const
{
    if (dirty_)
        Render();
    return text_;
}

void eFormat::Render() const
{
    // One pass over the original format: inserted value texts are never searched again.
    text_.clear();
    text_.reserve(format_.size() + 16 * values_.size());
    const size_t n = format_.size();
    size_t i = 0;
    while (i < n)
    {
        char c = format_[i];
        if (c == '%' && i + 2 < n && format_[i + 1] >= '1' && format_[i + 1] <= '9')
        {
            size_t j = i + 1;
            size_t number = 0;
            while (j < n && format_[j] >= '0' && format_[j] <= '9' && number < 100000)
                number = number * 10 + size_t(format_[j++] - '0');
            if (j < n && format_[j] == '%' && number <= values_.size())
            {
                text_ += values_[number - 1];
                i = j + 1;
                continue;
            }
        }
        text_ += c;
        ++i;
    }
    dirty_ = false;
}

void eFormat::Step(std::string_view positionalText, const eValue& value)
{
    if (positional_)
    {
        ++valueCount_;
        values_.emplace_back(positionalText);
        dirty_ = true;
        return;
    }
    if (!hasPercent_)
        return;
    ++valueCount_;
    PrintfStep(positionalText, value);
}

void eFormat::PrintfStep(std::string_view plainText, const eValue& value)
{
    // Find the next chunk: a '%' that is neither doubled nor last, up to the next '%'.
    size_t start = std::string::npos;
    size_t i = scanFrom_;
    while (i < text_.size())
    {
        size_t at = text_.find('%', i);
        if (at == std::string::npos || at + 1 >= text_.size())
            break;
        if (text_[at + 1] == '%')
        {
            i = at + 2;
            continue;
        }
        start = at;
        break;
    }
    if (start == std::string::npos)
    {
        scanFrom_ = text_.size();
        return;
    }
    size_t chunkEnd = text_.find('%', start + 1);
    if (chunkEnd == std::string::npos)
        chunkEnd = text_.size();

    eFormatSpec spec = FormatParseSpec(text_, start);
    if (spec.end > chunkEnd)
        spec.end = chunkEnd;
    bool fits = false;
    const char c = spec.conversion;
    switch (value.kind)
    {
    case eKind::Int32:
    case eKind::UInt32: fits = c && std::strchr("diouxXc", c); break;
    case eKind::Int64:
    case eKind::UInt64: fits = c && std::strchr("diouxX", c); break;
    case eKind::Double: fits = c && std::strchr("fFeEgGaA", c); break;
    case eKind::Pointer: fits = c == 'p'; break;
    case eKind::Text: fits = c == 's'; break;
    }

    std::string inserted;
    if (fits)
    {
        if (!scratch_)
            scratch_ = eFormatBufferPool::Instance().Take();
        char* out = scratch_->data();
        const size_t size = scratch_->size();
        std::string conversion = "%" + spec.flags;
        int written = 0;
        switch (value.kind)
        {
        case eKind::Int32:
            written = std::snprintf(out, size, (conversion + c).c_str(), int(value.i));
            break;
        case eKind::UInt32:
            written = std::snprintf(out, size, (conversion + c).c_str(), unsigned(value.u));
            break;
        case eKind::Int64:
            written = std::snprintf(out, size, (conversion + "ll" + c).c_str(), (long long)value.i);
            break;
        case eKind::UInt64:
            written = std::snprintf(out, size, (conversion + "ll" + c).c_str(), (unsigned long long)value.u);
            break;
        case eKind::Double:
            written = std::snprintf(out, size, (conversion + c).c_str(), value.d);
            break;
        case eKind::Pointer:
            written = std::snprintf(out, size, (conversion + c).c_str(), value.p);
            break;
        case eKind::Text:
        {
            std::string terminated(value.text);
            written = std::snprintf(out, size, (conversion + c).c_str(), terminated.c_str());
            break;
        }
        }
        if (written < 0)
            written = 0;
        inserted.assign(out, std::min<size_t>(size_t(written), size - 1));
    }
    else
        inserted.assign(plainText);
    inserted.append(text_, spec.end, chunkEnd - spec.end);
    text_.replace(start, chunkEnd - start, inserted);
    scanFrom_ = start + inserted.size();
}

eFormat& eFormat::Arg(bool value)
{
    Step(value ? "1" : "0", {eKind::Int32, value ? 1 : 0});
    return *this;
}
eFormat& eFormat::Arg(char value)
{
    Step(IntToText(value), {eKind::Int32, value});
    return *this;
}
eFormat& eFormat::Arg(signed char value)
{
    Step(IntToText(value), {eKind::Int32, value});
    return *this;
}
eFormat& eFormat::Arg(unsigned char value)
{
    Step(IntToText(value), {eKind::Int32, value});
    return *this;
}
eFormat& eFormat::Arg(short value)
{
    Step(IntToText(value), {eKind::Int32, value});
    return *this;
}
eFormat& eFormat::Arg(unsigned short value)
{
    Step(IntToText(value), {eKind::Int32, value});
    return *this;
}
eFormat& eFormat::Arg(int value)
{
    Step(IntToText(value), {eKind::Int32, value});
    return *this;
}
eFormat& eFormat::Arg(unsigned int value)
{
    eValue v{eKind::UInt32};
    v.u = value;
    Step(UIntToText(value), v);
    return *this;
}
eFormat& eFormat::Arg(long value)
{
    Step(Int64ToText(value, true), {eKind::Int64, value});
    return *this;
}
eFormat& eFormat::Arg(unsigned long value)
{
    eValue v{eKind::UInt64};
    v.u = value;
    Step(UInt64ToText(value, true), v);
    return *this;
}
eFormat& eFormat::Arg(long long value)
{
    Step(Int64ToText(value, true), {eKind::Int64, value});
    return *this;
}
eFormat& eFormat::Arg(unsigned long long value)
{
    eValue v{eKind::UInt64};
    v.u = value;
    Step(UInt64ToText(value, true), v);
    return *this;
}
eFormat& eFormat::Arg(float value)
{
    return Arg(double(value));
}
eFormat& eFormat::Arg(double value)
{
    eValue v{eKind::Double};
    v.d = value;
    Step(FloatToText(value), v);
    return *this;
}
eFormat& eFormat::Arg(const char* value)
{
    return Arg(std::string_view(value ? value : "(null)"));
}
eFormat& eFormat::Arg(const std::string& value)
{
    return Arg(std::string_view(value));
}
eFormat& eFormat::Arg(std::string_view value)
{
    eValue v{eKind::Text};
    v.text = value;
    Step(value, v);
    return *this;
}
eFormat& eFormat::Arg(const eTag& value)
{
    return Arg(value.View());
}
eFormat& eFormat::Arg(const eRGBAColor& value)
{
    return Arg(std::string_view(ColorText(value)));
}
eFormat& eFormat::Arg(const void* value)
{
    eValue v{eKind::Pointer};
    v.p = value;
    Step(PointerToText(value), v);
    return *this;
}
