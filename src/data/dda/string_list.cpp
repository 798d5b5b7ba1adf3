#include "data/dda/string_list.h"

#include "data/dda/sdl_bridge.h"
#include "data/dda/type_registry.h"
#include "data/sdl_reader.h"
#include "io/stream.h"

namespace DDA
{
    std::string JoinStringList(const eStringList& list)
    {
        std::string out;
        for (size_t i = 0; i < list.size(); ++i)
        {
            if (i)
                out += ' ';
            out += list[i];
        }
        return out;
    }

    eStringList SplitStringList(const char* text)
    {
        eStringList out;
        if (!text)
            return out;
        std::string current;
        for (const char* p = text; *p; ++p)
        {
            if (*p == ' ')
            {
                if (!current.empty())
                    out.push_back(std::move(current));
                current.clear();
            }
            else
                current += *p;
        }
        if (!current.empty())
            out.push_back(std::move(current));
        return out;
    }

    void eAccessor<eStringList>::Write(eSDLWriter& w, const eStringList& v, const eAttributes&)
    {
        for (const std::string& s : v)
        {
            Sdl::NewLine(w);
            Sdl::String(w, s);
        }
    }

    void eAccessor<eStringList>::Read(eSDLReader& r, eStringList& v, const eAttributes&)
    {
        v.clear();
        while (r.Peek(TOKEN_STRING))
            v.push_back(r.ReadString());
    }

    void eAccessor<eStringList>::Text(const eStringList& v, std::string& out, const eAttributes&)
    {
        out = JoinStringList(v);
    }

    void eAccessor<eStringList>::Pack(const eStringList& v, eValue& h)
    {
        IO::eMemoryStream stream(64);
        stream.WriteStringVector(v);
        h.SetBytes(stream, typeid(eStringList));
    }

    void eAccessor<eStringList>::Unpack(const eValue& h, eStringList& v)
    {
        v.clear();
        if (!CheckType("Unpack", h.Type(), &typeid(eStringList)))
            return;
        IO::eBufferStream stream(h.Data(), h.Size());
        stream.ReadStringVector(v);
    }

    void StringListFromText(eValue& h, const char* text) { eAccessor<eStringList>::Pack(SplitStringList(text), h); }

    void ReadStringList(eStringList& out, const eValue& h)
    {
        out.clear();
        eAccessor<eStringList>::Unpack(h, out);
    }

    const char* StringListToText(const eValue& h)
    {
        thread_local std::string buffer;
        IO::eMemoryStream stream(64);
        eStringList list;
        if (h.WriteBytes(stream, typeid(eStringList)))
        {
            stream.Seek(0);
            stream.ReadStringVector(list);
        }
        buffer = JoinStringList(list);
        return buffer.c_str();
    }

    void RegisterStringListType() { RegisterType(typeid(eStringList), StringListFromText, StringListToText); }
}
