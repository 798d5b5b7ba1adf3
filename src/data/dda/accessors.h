#pragma once
// Typed property accessors: the declarations inside a property function. Each value type T has an
// eAccessor<T> with its block text side (Write, Read), its text (for requests with text) and its
// value-holder side (Pack, Unpack); DDA::VisitProperty<T> runs the one protocol every accessor
// follows. Other areas add accessors for their own types by specialising eAccessor<T>:
//
//     template <> struct DDA::eAccessor<eMyType>
//     {
//         static void Write(eSDLWriter& w, const eMyType& v, const DDA::eAttributes& a);
//         static void Read(eSDLReader& r, eMyType& v, const DDA::eAttributes& a);
//         static void Text(const eMyType& v, std::string& out, const DDA::eAttributes& a);
//         static void Pack(const eMyType& v, DDA::eValue& h);
//         static void Unpack(const DDA::eValue& h, eMyType& v);
//     };
//
// Declaring forms: DDA::Property(name, field[, attributes]), DDA::StringProperty (written only
// when not empty), DDA::Group(name, object) for a nested data object whose paths continue into it.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "data/dda/attributes.h"
#include "data/dda/scope.h"
#include "data/dda/server.h"
#include "data/dda/value.h"

class eSDLReader;
class eSDLWriter;
class eTag;
class eResourceName;
class eRGBAColor;
class eUnicodeString;

namespace DDA
{
    struct eResult
    {
        uint32_t bits = 0;
        bool Assigned() const { return (bits & 1) != 0; }
    };

    template <class T>
    struct eAccessor;

    // Raw accessors of the basic types (the block text side).
    void AccessorRawWriteBool(eSDLWriter& w, const bool& v, const eAttributes& a);
    void AccessorRawReadBool(eSDLReader& r, bool& v, const eAttributes& a);
    void AccessorRawWriteInt(eSDLWriter& w, const int32_t& v, const eAttributes& a);
    void AccessorRawReadInt(eSDLReader& r, int32_t& v, const eAttributes& a);
    void AccessorRawIntToText(const int32_t& v, std::string& out, const eAttributes& a);
    void AccessorRawWriteInt64(eSDLWriter& w, const int64_t& v, const eAttributes& a);
    void AccessorRawReadInt64(eSDLReader& r, int64_t& v, const eAttributes& a);
    void AccessorRawInt64ToText(const int64_t& v, std::string& out, const eAttributes& a);
    void AccessorRawWriteFloat(eSDLWriter& w, const float& v, const eAttributes& a);
    void AccessorRawReadFloat(eSDLReader& r, float& v, const eAttributes& a);
    void AccessorRawWriteText(eSDLWriter& w, const std::string& v, const eAttributes& a);
    void AccessorRawReadString(eSDLReader& r, std::string& v, const eAttributes& a);
    void AccessorRawTextToText(const std::string& v, std::string& out, const eAttributes& a);
    void AccessorRawWriteString(eSDLWriter& w, const eTag& v, const eAttributes& a);
    void AccessorRawReadTag(eSDLReader& r, eTag& v, const eAttributes& a);

    template <class T>
    struct eBytesAccessor
    {
        static void Pack(const T& v, eValue& h) { DDA::Pack(v, h); }
        static void Unpack(const eValue& h, T& v) { DDA::Unpack(h, v); }
    };

    template <>
    struct eAccessor<bool> : eBytesAccessor<bool>
    {
        static void Write(eSDLWriter& w, const bool& v, const eAttributes& a) { AccessorRawWriteBool(w, v, a); }
        static void Read(eSDLReader& r, bool& v, const eAttributes& a) { AccessorRawReadBool(r, v, a); }
        static void Text(const bool& v, std::string& out, const eAttributes&) { out = v ? "1" : "0"; }
    };

    template <>
    struct eAccessor<int32_t> : eBytesAccessor<int32_t>
    {
        static void Write(eSDLWriter& w, const int32_t& v, const eAttributes& a) { AccessorRawWriteInt(w, v, a); }
        static void Read(eSDLReader& r, int32_t& v, const eAttributes& a) { AccessorRawReadInt(r, v, a); }
        static void Text(const int32_t& v, std::string& out, const eAttributes& a) { AccessorRawIntToText(v, out, a); }
    };

    template <>
    struct eAccessor<int64_t> : eBytesAccessor<int64_t>
    {
        static void Write(eSDLWriter& w, const int64_t& v, const eAttributes& a) { AccessorRawWriteInt64(w, v, a); }
        static void Read(eSDLReader& r, int64_t& v, const eAttributes& a) { AccessorRawReadInt64(r, v, a); }
        static void Text(const int64_t& v, std::string& out, const eAttributes& a) { AccessorRawInt64ToText(v, out, a); }
    };

    template <>
    struct eAccessor<float> : eBytesAccessor<float>
    {
        static void Write(eSDLWriter& w, const float& v, const eAttributes& a) { AccessorRawWriteFloat(w, v, a); }
        static void Read(eSDLReader& r, float& v, const eAttributes& a) { AccessorRawReadFloat(r, v, a); }
        static void Text(const float& v, std::string& out, const eAttributes& a);
    };

    template <>
    struct eAccessor<std::string>
    {
        static void Write(eSDLWriter& w, const std::string& v, const eAttributes& a) { AccessorRawWriteText(w, v, a); }
        static void Read(eSDLReader& r, std::string& v, const eAttributes& a) { AccessorRawReadString(r, v, a); }
        static void Text(const std::string& v, std::string& out, const eAttributes& a) { AccessorRawTextToText(v, out, a); }
        static void Pack(const std::string& v, eValue& h) { DDA::Pack(v, h); }
        static void Unpack(const eValue& h, std::string& v) { DDA::Unpack(h, v); }
    };

    template <>
    struct eAccessor<eTag>
    {
        static void Write(eSDLWriter& w, const eTag& v, const eAttributes& a) { AccessorRawWriteString(w, v, a); }
        static void Read(eSDLReader& r, eTag& v, const eAttributes& a) { AccessorRawReadTag(r, v, a); }
        static void Text(const eTag& v, std::string& out, const eAttributes& a);
        static void Pack(const eTag& v, eValue& h) { DDA::Pack(v, h); }
        static void Unpack(const eValue& h, eTag& v) { DDA::Unpack(h, v); }
    };

    template <>
    struct eAccessor<eResourceName>
    {
        static void Write(eSDLWriter& w, const eResourceName& v, const eAttributes& a);
        static void Read(eSDLReader& r, eResourceName& v, const eAttributes& a);
        static void Text(const eResourceName& v, std::string& out, const eAttributes& a);
        static void Pack(const eResourceName& v, eValue& h) { DDA::Pack(v, h); }
        static void Unpack(const eValue& h, eResourceName& v) { DDA::Unpack(h, v); }
    };

    template <>
    struct eAccessor<eRGBAColor> : eBytesAccessor<eRGBAColor>
    {
        static void Write(eSDLWriter& w, const eRGBAColor& v, const eAttributes& a);
        static void Read(eSDLReader& r, eRGBAColor& v, const eAttributes& a);
        static void Text(const eRGBAColor& v, std::string& out, const eAttributes& a);
    };

    template <>
    struct eAccessor<eUnicodeString>
    {
        static void Write(eSDLWriter& w, const eUnicodeString& v, const eAttributes& a);
        static void Read(eSDLReader& r, eUnicodeString& v, const eAttributes& a);
        static void Text(const eUnicodeString& v, std::string& out, const eAttributes& a);
        static void Pack(const eUnicodeString& v, eValue& h) { DDA::Pack(v, h); }
        static void Unpack(const eValue& h, eUnicodeString& v) { DDA::Unpack(h, v); }
    };

    // ---- the protocol ------------------------------------------------------------------------

    // The run-time type a property of type T has: T's own, unless its accessor names another
    // (function holders are values of type pointer to eFunction).
    template <class T>
    const std::type_info& AccessorType()
    {
        if constexpr (requires { eAccessor<T>::Type(); })
            return eAccessor<T>::Type();
        else
            return typeid(T);
    }

    namespace Detail
    {
        template <class T>
        void WriteField(eScope* q, const T& field, const eAttributes& a)
        {
            PushContext();
            if (q && q->writer)
                eAccessor<T>::Write(*q->writer, field, a);
            PopContext();
        }

        template <class T>
        void ReadField(eScope* q, T& field, const eAttributes& a)
        {
            PushContext();
            if (q && q->reader)
                eAccessor<T>::Read(*q->reader, field, a);
            PopContext();
        }
    }

    template <class T>
    eResult VisitProperty(std::string_view name, T& field, const eAttributes& a)
    {
        eResult result;
        const int32_t mode = VisitProperty(name, AccessorType<T>(), a);
        if (mode == CONTEXT_IDLE)
            return result;
        eContext& c = *CurrentContext();
        eScope* q = CurrentScope();
        switch (mode)
        {
        case CONTEXT_GET:
            if (c.flags & CONTEXT_WRITE_AS_GET)
            {
                c.flags &= uint8_t(~CONTEXT_WRITE_AS_GET);
                c.mode = CONTEXT_WRITE;
                Detail::WriteField(q, field, c.attributes);
            }
            else
            {
                if (c.value)
                    eAccessor<T>::Pack(field, *c.value);
                if (q->Has(OP_WITH_TEXT) && c.text)
                    eAccessor<T>::Text(field, *c.text, c.attributes);
            }
            break;
        case CONTEXT_SET:
            result.bits |= 1;
            if (c.flags & CONTEXT_READ_AS_SET)
            {
                c.flags &= uint8_t(~CONTEXT_READ_AS_SET);
                Detail::ReadField(q, field, c.attributes);
            }
            else
            {
                PushContext();
                if (c.value)
                    eAccessor<T>::Unpack(*c.value, field);
                PopContext();
                if (q->Has(OP_STORE_BACK) && c.value)
                    eAccessor<T>::Pack(field, *c.value);
                if (q->Has(OP_WITH_TEXT) && c.text)
                    eAccessor<T>::Text(field, *c.text, c.attributes);
            }
            break;
        case CONTEXT_READ:
            Detail::ReadField(q, field, a);
            break;
        case CONTEXT_WRITE:
            Detail::WriteField(q, field, a);
            break;
        default:
            break;
        }
        return result;
    }

    // Data objects held by pointer: get and set move the pointer (type pointer to eServer), with text
    // the object's own text; write and read run the object's Write and Read. Paths stop here.
    template <class T>
        requires std::derived_from<T, eServer>
    eResult VisitProperty(std::string_view name, T*& field, const eAttributes& a)
    {
        eResult result;
        const int32_t mode = VisitProperty(name, typeid(eServer*), a);
        if (mode == CONTEXT_IDLE)
            return result;
        eContext& c = *CurrentContext();
        eScope* q = CurrentScope();
        switch (mode)
        {
        case CONTEXT_GET:
            if (c.value)
            {
                eServer* object = field;
                DDA::Pack(object, *c.value);
            }
            if (q->Has(OP_WITH_TEXT) && c.text && field)
                field->GetText(*c.text, c.attributes);
            break;
        case CONTEXT_SET:
            result.bits |= 1;
            if (c.value)
            {
                eServer* object = nullptr;
                if (DDA::Unpack(*c.value, object))
                    field = dynamic_cast<T*>(object);
                if (q->Has(OP_STORE_BACK))
                {
                    eServer* kept = field;
                    DDA::Pack(kept, *c.value);
                }
            }
            if (q->Has(OP_WITH_TEXT) && c.text && field)
                field->GetText(*c.text, c.attributes);
            break;
        case CONTEXT_READ:
            PushContext();
            if (field && q->reader)
                field->Read(*q->reader);
            PopContext();
            break;
        case CONTEXT_WRITE:
            PushContext();
            if (field && q->writer)
                field->Write(*q->writer);
            PopContext();
            break;
        default:
            break;
        }
        return result;
    }

    // ---- declaring forms ---------------------------------------------------------------------

    template <class T>
    eResult Property(std::string_view name, T& field)
    {
        return VisitProperty(name, field, DefaultAttributes());
    }

    template <class T>
    eResult Property(std::string_view name, T& field, const eAttributes& caller)
    {
        return VisitProperty(name, field, BuildAttributes(nullptr, &caller));
    }

    // Written only when the text is not empty.
    eResult StringProperty(std::string_view name, std::string& field, const eAttributes* caller = nullptr);
    // An int shown and stored by the names of a null-terminated text array.
    eResult EnumProperty(std::string_view name, int32_t& field, const char* const* names,
                         const eAttributes* caller = nullptr);

    // A nested data object whose paths and blocks continue into it (name/...).
    template <class T>
        requires std::derived_from<T, eServer>
    void Group(std::string_view name, T& object)
    {
        if (BeginGroup(name))
        {
            object.Properties();
            EndGroup();
        }
    }
}
