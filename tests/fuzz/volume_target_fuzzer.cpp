// Targets of orders and commands on hostile bytes, as player commands and replays bring them from a
// peer (binary form) and saved orders bring them from a file (text form, read in the exception
// mode). A target is refused or read whole; one read whole writes bytes that read back to an equal
// target, text that reads back to the same text, and its position is a finite point.
//
// Input: the first byte chooses the form (even: binary, odd: text); the rest is the data.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/volume_target.h"
#include "fuzz_support.h"
#include "io/stream.h"

namespace
{
    bool Finite(const GenericVec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

    void CheckReadBack(const eVolumeTarget& target)
    {
        KV_FUZZ_CHECK(target.kind >= 0 && target.kind <= 2);
        KV_FUZZ_CHECK(Finite(target.Position()));
        IO::eMemoryStream out;
        target.WriteBinary(out);
        out.Seek(0);
        eVolumeTarget back;
        KV_FUZZ_CHECK(back.ReadBinary(out));
        KV_FUZZ_CHECK(back == target);
    }

    std::string Text(const eVolumeTarget& target)
    {
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            target.Write(writer);
            writer.Close();
        }
        return out.Content();
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        if (size == 0)
            return;
        eVolumeTarget target;
        if ((data[0] & 1) == 0)
        {
            IO::eBufferStream in(data + 1, size - 1);
            if (target.ReadBinary(in))
                CheckReadBack(target);
            else
                KV_FUZZ_CHECK(target.kind == eVolumeTarget::NONE);
            return;
        }
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
            target.Read(reader);
            reader.Close();
        }
        catch (const eSDLError&)
        {
            return;
        }
        CheckReadBack(target);
        // Text keeps six digits: what it writes reads back to a target that writes the same text.
        const std::string text = Text(target);
        eSDLReader again(eSDLReader::ERROR_EXCEPTION);
        again.OpenText(text);
        eVolumeTarget copy;
        copy.Read(again);
        KV_FUZZ_CHECK(Text(copy) == text);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.run = &FuzzInput};
