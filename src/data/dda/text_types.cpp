#include "data/dda/text_types.h"

#include <cstring>
#include <string>

#include "data/dda/type_registry.h"
#include "data/dda/value.h"
#include "io/resource_name.h"
#include "text/color.h"
#include "text/tag.h"
#include "text/unicode_string.h"

namespace DDA
{
    void Pack(const eTag& value, eValue& holder) { PackText(value.View(), typeid(eTag), holder); }

    void Pack(const eResourceName& value, eValue& holder) { PackText(value.Path(), typeid(eResourceName), holder); }

    bool Unpack(const eValue& holder, eTag& out)
    {
        if (!CheckUnpack(holder, typeid(eTag), "UnpackStr"))
        {
            out = eTag();
            return false;
        }
        out.Assign(StoredText(holder));
        return true;
    }

    bool Unpack(const eValue& holder, eResourceName& out)
    {
        if (!CheckUnpack(holder, typeid(eResourceName), "UnpackStr"))
        {
            out = eResourceName();
            return false;
        }
        out = eResourceName::Normalized(std::string(StoredText(holder)));
        return true;
    }

    void Pack(const eUnicodeString& value, eValue& holder)
    {
        PackText(value.Utf8(), typeid(eUnicodeString), holder);
    }

    bool Unpack(const eValue& holder, eUnicodeString& out)
    {
        if (!CheckUnpack(holder, typeid(eUnicodeString), "UnpackStr"))
        {
            out = eUnicodeString();
            return false;
        }
        out = eUnicodeString::FromUtf8(std::string(StoredText(holder)));
        return true;
    }

    namespace
    {
        void ParseColour(eValue& h, const char* text)
        {
            eRGBAColor colour;
            ParseColor(colour, text ? text : "");
            Pack(colour, h);
        }
        const char* FormatColour(const eValue& h)
        {
            thread_local std::string buffer;
            eRGBAColor colour;
            if (h.Size() == sizeof colour)
                std::memcpy(&colour, h.Data(), sizeof colour);
            buffer = ColorText(colour);
            return buffer.c_str();
        }
        void ParseUnicode(eValue& h, const char* text) { Pack(eUnicodeString::FromUtf8(text ? text : ""), h); }

        void ParseTag(eValue& h, const char* text) { Pack(eTag(text ? text : ""), h); }
        const char* FormatStoredText(const eValue& h)
        {
            thread_local std::string buffer;
            buffer.assign(StoredText(h));
            return buffer.c_str();
        }
        void ParseResourceName(eValue& h, const char* text)
        {
            Pack(eResourceName::Normalized(text ? text : ""), h);
        }
        const char* FormatResourceName(const eValue& h)
        {
            thread_local std::string buffer;
            buffer.assign(StoredText(h));
            return buffer.c_str();
        }
    }

    void RegisterColourType() { RegisterType(typeid(eRGBAColor), ParseColour, FormatColour); }

    void RegisterUnicodeStringType() { RegisterType(typeid(eUnicodeString), ParseUnicode, FormatStoredText); }

    void RegisterTextTypes()
    {
        RegisterType(typeid(eTag), ParseTag, FormatStoredText);
        RegisterType(typeid(eResourceName), ParseResourceName, FormatResourceName);
    }
}
