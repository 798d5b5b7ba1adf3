// What the fuzz programs of entity definitions share: the round trip of a copy through the block
// text it writes.
#pragma once

#include <cstdint>
#include <cstdio>

#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity.h"
#include "fuzz_support.h"
#include "io/stream.h"
#include "scene/scene_files.h"

namespace KvFuzz
{
    // Writes the copy against its prototype in the scene write mode given (0x20: a scene save) and
    // reads the text back over a fresh copy of the prototype: one that does not read is a finding.
    inline void CheckReadsBack(eEntity& prototype, eEntity& copy, uint32_t writeMode)
    {
        IO::eMemoryStream out;
        {
            Scene::SetSceneWriteMode(writeMode);
            eSDLWriter writer(out);
            copy.Write(writer, &prototype);
            writer.Close();
            Scene::SetSceneWriteMode(0);
        }
        auto* loaded = static_cast<eEntity*>(prototype.Instantiate(2));
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(out.Content());
            loaded->Read(reader);
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            std::fprintf(stderr, "written entity does not read back: %s\n%s\n", error.what(), out.Content().c_str());
            KV_FUZZ_CHECK(!"a written entity reads back");
        }
        loaded->Release();
    }
}
