#include "data/dda/basic_types.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <strings.h>

#include "data/dda/attributes.h"
#include "data/dda/string_list.h"
#include "data/dda/text_types.h"
#include "data/dda/type_registry.h"
#include "data/dda/value.h"
#include "text/conversions.h"

namespace DDA
{
    std::string IntegerText(int64_t value, bool is64, const eAttributes& attributes)
    {
        if (attributes.mode == MODE_ENUM && attributes.ListAppliesToText())
        {
            const eBrowseItems& list = GetNameList(attributes, 0);
            if (value < 0 || value >= int64_t(list.size()))
                return "{invalid}";
            return list[size_t(value)].text;
        }
        char buffer[32];
        if (attributes.HasFlag(ATTR_HEX))
        {
            const uint64_t bits = is64 ? uint64_t(value) : uint64_t(uint32_t(int32_t(value)));
            std::snprintf(buffer, sizeof buffer, "0x%" PRIx64, bits);
        }
        else
            std::snprintf(buffer, sizeof buffer, "%" PRId64, value);
        return buffer;
    }

    bool TextToBoolValue(const char* text)
    {
        if (!text)
            return false;
        if (strcasecmp(text, "true") == 0)
            return true;
        if (strcasecmp(text, "false") == 0)
            return false;
        return text[0] != '\0' && text[0] != '0';
    }

    int64_t TextToInt64Value(const char* text)
    {
        if (!text || !*text)
            return 0;
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(text, &end, 0);
        if (end == text || errno == ERANGE)
            return 0;
        return v;
    }

    int32_t TextToInt32Value(const char* text)
    {
        if (!text || !*text)
            return 0;
        char* end = nullptr;
        errno = 0;
        const long v = std::strtol(text, &end, 0);
        if (end == text || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
            return 0;
        return int32_t(v);
    }

    float TextToFloatValue(const char* text)
    {
        if (!text || !*text)
            return 0.0f;
        char* end = nullptr;
        errno = 0;
        const float v = std::strtof(text, &end);
        if (end == text || errno == ERANGE)
            return 0.0f;
        return v;
    }

    bool IsIdentifierText(const std::string& text)
    {
        if (text.empty())
            return false;
        const unsigned char first = static_cast<unsigned char>(text[0]);
        if (!(std::isalpha(first) || first == '_'))
            return false;
        for (unsigned char c : text)
            if (!(std::isalnum(c) || c == '_'))
                return false;
        return true;
    }

    namespace
    {
        template <class T>
        T HolderValue(const eValue& holder)
        {
            T v{};
            if (holder.Size() == sizeof(T))
                std::memcpy(&v, holder.Data(), sizeof(T));
            return v;
        }

        void ParseBool(eValue& h, const char* text) { Pack(TextToBoolValue(text), h); }
        const char* FormatBool(const eValue& h) { return HolderValue<bool>(h) ? "1" : "0"; }

        void ParseInt(eValue& h, const char* text) { Pack(TextToInt32Value(text), h); }
        const char* FormatInt(const eValue& h)
        {
            thread_local std::string buffer;
            buffer = IntegerText(HolderValue<int32_t>(h), false, h.attributes);
            return buffer.c_str();
        }

        void ParseInt64(eValue& h, const char* text) { Pack(TextToInt64Value(text), h); }
        const char* FormatInt64(const eValue& h)
        {
            thread_local std::string buffer;
            buffer = IntegerText(HolderValue<int64_t>(h), true, h.attributes);
            return buffer.c_str();
        }

        void ParseFloat(eValue& h, const char* text) { Pack(TextToFloatValue(text), h); }
        const char* FormatFloat(const eValue& h)
        {
            thread_local std::string buffer;
            buffer = FloatToFixedText(HolderValue<float>(h), 4);
            return buffer.c_str();
        }

        void ParseString(eValue& h, const char* text) { PackText(text ? text : "", typeid(std::string), h); }
        const char* FormatString(const eValue& h)
        {
            thread_local std::string buffer;
            buffer.assign(StoredText(h));
            return buffer.c_str();
        }

        eTypeName gStringTypeName{"string", &typeid(std::string)};
    }

    void RegisterBasicTypes()
    {
        RegisterType(typeid(bool), ParseBool, FormatBool);
        RegisterType(typeid(int32_t), ParseInt, FormatInt);
        RegisterType(typeid(int64_t), ParseInt64, FormatInt64);
        RegisterType(typeid(float), ParseFloat, FormatFloat);
        RegisterType(typeid(std::string), ParseString, FormatString);
        RegisterTextTypes();
        RegisterColourType();
        RegisterUnicodeStringType();
        RegisterStringListType();
        RegisterTypeName(gStringTypeName);
    }
}
