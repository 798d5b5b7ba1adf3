// Entity definitions (".def") on hostile bytes, as mods and downloaded maps bring them: three
// definitions served from memory below "/entity/" (so one may name another as its skeleton or
// part), loaded through the raw-entity cache in its exception mode, then copied, written against
// the prototype and read back over a fresh copy. A malformed definition is left out with a
// warning; a fatal report, a crash, undefined arithmetic, a hang, unbounded memory or a written
// entity that does not read back is a finding.
//
// Input: the first byte selects the save flags of the write; the rest is cut at NUL bytes into
// "/entity/fuzz.def", "/entity/other.def" and "/entity/third.def".

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity.h"
#include "entity/entity_raw.h"
#include "fuzz_support.h"
#include "io/resource_name.h"
#include "io/stream.h"

namespace
{
    const char* const kFiles[] = {"/entity/fuzz.def", "/entity/other.def", "/entity/third.def"};
    const char* const kNames[] = {"fuzz", "other", "third"};
    // The flags a scene save and a full skeleton state use.
    const uint32_t kSaveFlags[] = {0, 0x1, 0x100, 0x101};

    void ReadBack(eEntity& prototype, uint32_t saveFlags)
    {
        auto* copy = static_cast<eEntity*>(prototype.Instantiate(2));
        KV_FUZZ_CHECK(copy != nullptr);
        IO::eMemoryStream out;
        {
            SceneSaveFlags() = saveFlags;
            eSDLWriter writer(out);
            copy->Write(writer, &prototype);
            writer.Close();
            SceneSaveFlags() = 0;
        }
        auto* loaded = static_cast<eEntity*>(prototype.Instantiate(2));
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(out.Content());
            loaded->Read(reader);
            reader.Close();
            loaded->TellBonesSpawned();
        }
        catch (const eSDLError& error)
        {
            std::fprintf(stderr, "written entity does not read back: %s\n%s\n", error.what(), out.Content().c_str());
            KV_FUZZ_CHECK(!"a written entity reads back");
        }
        loaded->Release();
        copy->Release();
    }

    void SetUp()
    {
        for (const char* file : kFiles)
        {
            KvFuzz::PutFile(file, "");
            AddDefinition(eResourceName(file));
        }
        KvFuzz::RemoveFiles();
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        const uint32_t saveFlags = kSaveFlags[data[0] % std::size(kSaveFlags)];
        auto parts = KvFuzz::SplitParts(data + 1, size - 1, std::size(kFiles));
        for (size_t i = 0; i < std::size(kFiles); ++i)
            KvFuzz::PutFile(kFiles[i], i < parts.size() ? parts[i] : std::string_view());
        for (const char* name : kNames)
            if (eEntity* prototype = LoadRawEntity(name))
                ReadBack(*prototype, saveFlags);
        ReleaseRawEntities(false);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .setUp = &SetUp, .run = &FuzzInput};
