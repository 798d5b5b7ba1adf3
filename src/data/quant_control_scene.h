#pragma once
// The simulation clock's state in scene files, for the block-text reader and writer:
//     { scenequant 123456 } { speed 0.5 }
// The "speed" block exists only when the clock owns a slowdown entry (the chosen game speed).

#include "base/quant_control.h"
#include "data/sdl_parser.h"

#include <string>

namespace Core
{
    template <class Writer>
    void eQuantControl::Write(Writer& writer) const
    {
        writer.BeginBlock();
        writer.WriteWord("scenequant");
        writer.WriteInt64(static_cast<int64_t>(static_cast<uint32_t>(counter)));
        writer.EndBlock();
        if (std::optional<float> own = OwnSpeedTarget())
        {
            writer.BeginBlock();
            writer.WriteWord("speed");
            writer.WriteFloat(*own);
            writer.EndBlock();
        }
    }

    template <class Reader>
    void eQuantControl::Read(Reader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            std::string word = reader.ReadIdentifier(true);
            if (word == "scenequant")
                counter = static_cast<int32_t>(reader.ReadInteger());
            else if (word == "speed")
                ApplySceneSpeed(reader.ReadNumber());
            else
                UnexpectedToken();
            reader.ReadBlockEnd();
        }
    }
}
