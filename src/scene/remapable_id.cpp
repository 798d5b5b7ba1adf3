#include "scene/remapable_id.h"

#include "data/sdl_reader.h"
#include "data/sdl_writer.h"

namespace Helper
{
    void eRemapableId::Read(eSDLReader& reader)
    {
        if (reader.Peek(TOKEN_INTEGER))
        {
            tag.Assign(reader.NextToken(0).Text());
            return;
        }
        tag.Assign(reader.ReadString());
    }

    void eRemapableId::Write(eSDLWriter& writer) const
    {
        writer.WriteString(tag.ToString());
    }
}
