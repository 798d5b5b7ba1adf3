#include "data/dda/accessors.h"

#include <cctype>
#include <cstdio>

#include "data/dda/basic_types.h"
#include "data/dda/report.h"
#include "data/dda/sdl_bridge.h"
#include "data/sdl_reader.h"
#include "io/resource_name.h"
#include "text/color.h"
#include "text/conversions.h"
#include "text/tag.h"
#include "text/unicode_string.h"

namespace DDA
{
    namespace
    {
        // At most 18 characters, all decimal digits: written bare and read back as an integer token
        // whose text is kept as written.
        bool IsShortDigitText(const std::string& text)
        {
            if (text.empty() || text.size() > 18)
                return false;
            for (unsigned char c : text)
                if (!std::isdigit(c))
                    return false;
            return true;
        }

        void WriteEnumerationName(eSDLWriter& w, int64_t value, bool is64, const eAttributes& a)
        {
            if (value < 0)
                return;
            const eBrowseItems& list = GetNameList(a, 0);
            if (value < int64_t(list.size()))
            {
                const std::string& name = list[size_t(value)].text;
                Sdl::Name(w, name, !IsIdentifierText(name));
            }
            else if (is64)
                Sdl::Int64(w, value, false); // beyond the list: keep the number rather than lose it
            else
                Sdl::Int32(w, int32_t(value), false);
        }

        // An enumeration read by name: identifier, keyword or string give the index (-1 when absent);
        // any other token gives -1 and stays to be read.
        int32_t ReadEnumerationName(eSDLReader& r, const eAttributes& a)
        {
            const eSDLToken& token = r.NextToken(0);
            if (token.kind == TOKEN_IDENTIFIER || token.kind == TOKEN_KEYWORD || token.kind == TOKEN_STRING)
                return FindName(GetNameList(a, 0), token.Text());
            r.Unget();
            return -1;
        }
    }

    void AccessorRawWriteBool(eSDLWriter& w, const bool& v, const eAttributes&)
    {
        if (!v)
            Sdl::Int32(w, 0, false);
    }

    void AccessorRawReadBool(eSDLReader& r, bool& v, const eAttributes&)
    {
        if (r.Peek(TOKEN_INTEGER))
            v = r.ReadBool();
        else if (r.Peek(TOKEN_IDENTIFIER))
            v = TextToBoolValue(r.NextToken(0).Text().c_str());
        else
            v = true;
    }

    void AccessorRawWriteInt(eSDLWriter& w, const int32_t& v, const eAttributes& a)
    {
        if (a.mode == MODE_ENUM)
            WriteEnumerationName(w, v, false, a);
        else
            Sdl::Int32(w, v, a.HasFlag(ATTR_HEX));
    }

    void AccessorRawReadInt(eSDLReader& r, int32_t& v, const eAttributes& a)
    {
        if (a.mode == MODE_ENUM && !r.Peek(TOKEN_INTEGER))
            v = ReadEnumerationName(r, a);
        else
            v = r.ReadInteger();
    }

    void AccessorRawIntToText(const int32_t& v, std::string& out, const eAttributes& a)
    {
        out = IntegerText(v, false, a);
    }

    void AccessorRawWriteInt64(eSDLWriter& w, const int64_t& v, const eAttributes& a)
    {
        if (a.mode == MODE_ENUM)
            WriteEnumerationName(w, v, true, a);
        else
            Sdl::Int64(w, v, a.HasFlag(ATTR_HEX));
    }

    void AccessorRawReadInt64(eSDLReader& r, int64_t& v, const eAttributes& a)
    {
        if (a.mode == MODE_ENUM && !r.Peek(TOKEN_INTEGER))
            v = ReadEnumerationName(r, a);
        else
            v = r.ReadInt64();
    }

    void AccessorRawInt64ToText(const int64_t& v, std::string& out, const eAttributes& a)
    {
        out = IntegerText(v, true, a);
    }

    void AccessorRawWriteFloat(eSDLWriter& w, const float& v, const eAttributes&) { Sdl::Float(w, v); }

    void AccessorRawReadFloat(eSDLReader& r, float& v, const eAttributes&) { v = r.ReadNumber(); }

    void eAccessor<float>::Text(const float& v, std::string& out, const eAttributes&) { out = FloatToFixedText(v, 4); }

    void AccessorRawWriteText(eSDLWriter& w, const std::string& v, const eAttributes& a)
    {
        if (!a.HasFlag(ATTR_QUOTED) && (IsIdentifierText(v) || IsShortDigitText(v)))
            Sdl::Word(w, v);
        else
            Sdl::String(w, v);
    }

    void AccessorRawReadString(eSDLReader& r, std::string& v, const eAttributes&)
    {
        const eSDLToken& token = r.NextToken(0);
        if (token.kind != TOKEN_IDENTIFIER && token.kind != TOKEN_KEYWORD && token.kind != TOKEN_STRING &&
            token.kind != TOKEN_INTEGER)
            Report::DataError(r, "dda_accessorraw", 311, "string/ident/integer expected");
        v = token.Text();
    }

    void AccessorRawTextToText(const std::string& v, std::string& out, const eAttributes&) { out = v; }

    void AccessorRawWriteString(eSDLWriter& w, const eTag& v, const eAttributes& a)
    {
        const std::string text = v.ToString();
        if (IsIdentifierText(text) && !a.HasFlag(ATTR_QUOTED))
            Sdl::Word(w, text);
        else
            Sdl::String(w, text);
    }

    void AccessorRawReadTag(eSDLReader& r, eTag& v, const eAttributes&)
    {
        const eSDLToken& token = r.NextToken(0);
        if (token.kind != TOKEN_IDENTIFIER && token.kind != TOKEN_KEYWORD && token.kind != TOKEN_STRING)
            Report::DataError(r, "dda_accessorraw", 342, "string or ident expected");
        v.Assign(token.Text());
    }

    void eAccessor<eTag>::Text(const eTag& v, std::string& out, const eAttributes&) { out = v.ToString(); }

    void eAccessor<eResourceName>::Write(eSDLWriter& w, const eResourceName& v, const eAttributes&)
    {
        Sdl::String(w, v.Path());
    }

    void eAccessor<eResourceName>::Read(eSDLReader& r, eResourceName& v, const eAttributes&)
    {
        v = eResourceName::Normalized(r.ReadString());
    }

    void eAccessor<eResourceName>::Text(const eResourceName& v, std::string& out, const eAttributes&)
    {
        out = v.Path();
    }

    void eAccessor<eRGBAColor>::Write(eSDLWriter& w, const eRGBAColor& v, const eAttributes&)
    {
        Sdl::String(w, ColorText(v));
    }

    void eAccessor<eRGBAColor>::Read(eSDLReader& r, eRGBAColor& v, const eAttributes&) { ReadColor(r, v); }

    void eAccessor<eRGBAColor>::Text(const eRGBAColor& v, std::string& out, const eAttributes&) { out = ColorText(v); }

    void eAccessor<eUnicodeString>::Write(eSDLWriter& w, const eUnicodeString& v, const eAttributes&)
    {
        Sdl::String(w, v.Utf8());
    }

    void eAccessor<eUnicodeString>::Read(eSDLReader& r, eUnicodeString& v, const eAttributes& a)
    {
        std::string text;
        AccessorRawReadString(r, text, a);
        v = eUnicodeString::FromUtf8(text);
    }

    void eAccessor<eUnicodeString>::Text(const eUnicodeString& v, std::string& out, const eAttributes&)
    {
        out = v.Utf8();
    }

    eResult StringProperty(std::string_view name, std::string& field, const eAttributes* caller)
    {
        const eAttributes computed = MakePropertyAttributes(1, !field.empty());
        return VisitProperty(name, field, BuildAttributes(&computed, caller));
    }

    eResult EnumProperty(std::string_view name, int32_t& field, const char* const* names, const eAttributes* caller)
    {
        eAttributes a;
        a.Enumeration(names);
        if (caller)
            ApplyPropertyAttributes(a, *caller);
        return VisitProperty(name, field, a);
    }
}
