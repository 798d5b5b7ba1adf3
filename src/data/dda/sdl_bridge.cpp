#include "data/dda/sdl_bridge.h"

#include "data/dda/basic_types.h"
#include "data/sdl_writer.h"

namespace DDA::Sdl
{
    void BlockStart(eSDLWriter& w) { w.BeginBlock(); }
    void BlockEnd(eSDLWriter& w) { w.EndBlock(); }
    void NewLine(eSDLWriter& w) { w.NewLine(); }
    void Word(eSDLWriter& w, std::string_view text) { w.WriteWord(std::string(text)); }
    void String(eSDLWriter& w, std::string_view text) { w.WriteString(std::string(text)); }
    void Label(eSDLWriter& w, std::string_view text) { w.WriteLabel(std::string(text)); }

    void Int32(eSDLWriter& w, int32_t value, bool hex)
    {
        if (hex)
            w.Hex();
        w.WriteInt32(value);
    }

    void Int64(eSDLWriter& w, int64_t value, bool hex)
    {
        if (hex)
            w.Hex();
        w.WriteInt64(value);
    }

    void Float(eSDLWriter& w, float value) { w.WriteFloat(value); }

    void Name(eSDLWriter& w, std::string_view text, bool quote)
    {
        const std::string name(text);
        if (quote || !IsIdentifierText(name))
            w.WriteString(name);
        else
            w.WriteWord(name);
    }
}
