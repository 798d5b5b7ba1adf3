// Volume definitions and the entity material set on hostile bytes, as a mod brings them: a
// "materials" file read in the exception mode, then the keyword sub-blocks of "Volume" blocks read
// into definitions (shapes, transforms, names, armour, materials, polyhedron files), each block
// over a fresh definition and again over the one before, and the same text as the flags of an
// "able" block and as the body of a "Volume" block. A data error ends the input; a fatal
// report, a crash, undefined arithmetic, a hang, unbounded memory or a value no shape could use is
// a finding.
//
// Input: cut at NUL bytes into "/set/material.set", the volume blocks and "/fuzz/a.vol" (a
// polyhedron the blocks may name, as often as they like).

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_material.h"
#include "entity/volume.h"
#include "entity/volume_flags.h"
#include "entity/volume_generic.h"
#include "fuzz_support.h"
#include "geometry/matrix.h"
#include "geometry/trace_volume.h"
#include "io/stream.h"

namespace
{
    void ReadBlocks(Entity::eVolumeGeneric& definition, const std::string& text)
    {
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        try
        {
            reader.OpenText(text);
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                if (!definition.ReadKeyword(reader))
                    reader.SkipBlock(true);
                reader.ReadBlockEnd();
            }
            reader.Close();
        }
        catch (const eSDLError&)
        {
        }
    }

    void Check(const Entity::eVolumeGeneric& definition)
    {
        KV_FUZZ_CHECK(IsValid(definition.local));
        KV_FUZZ_CHECK(std::isfinite(definition.density));
        for (float side : definition.thickness)
            KV_FUZZ_CHECK(std::isfinite(side) && side >= 0.0f);
        KV_FUZZ_CHECK(definition.quality >= 0 && definition.quality <= 3);
        if (const TraceVolume::eObject* shape = definition.Shape())
        {
            // A ray through the origin meets any shape the reader made, and its answer is finite.
            VolumeTransform transform;
            transform.forward = definition.local;
            transform.UpdateInverse();
            TraceVolume::TraceHit hit;
            if (shape->Trace(transform, {-1e4f, 0.5f, 0.25f}, {1, 0, 0}, hit) != 0)
                KV_FUZZ_CHECK(std::isfinite(hit.entry) && std::isfinite(hit.exit));
        }
        if (definition.material)
            KV_FUZZ_CHECK(::FindMaterial(definition.material->name) != nullptr);
    }

    // The same text as the body of an "able" block: a flag word read whole writes a difference
    // that reads back to the same word.
    void CheckFlags(const std::string& text)
    {
        Entity::eVolumeFlags flags;
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(text);
            flags.ReadAble(reader);
            reader.Close();
        }
        catch (const eSDLError&)
        {
            return;
        }
        KV_FUZZ_CHECK(flags.word < (1u << Entity::kVolumeFlagCount));
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            flags.WriteAble(writer, Entity::kDefaultVolumeFlags);
            writer.Close();
        }
        const std::string written = out.Content();
        Entity::eVolumeFlags back;
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(written.substr(6, written.size() - 7));
        back.ReadAble(reader);
        reader.Close();
        KV_FUZZ_CHECK(back.word == flags.word);
    }

    // The same text as the body of a "Volume" block read by the volume itself: its flags and
    // switches write a difference that reads back to the same word and state.
    void CheckVolume(const std::string& text)
    {
        Entity::eVolume volume(eTag("fuzz"));
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(text);
            volume.Read(reader);
            reader.Close();
        }
        catch (const eSDLError&)
        {
            return;
        }
        Check(*volume.Definition());
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            volume.Write(writer, nullptr);
            writer.Close();
        }
        Entity::eVolume back(eTag("fuzz"));
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(out.Content());
        back.Read(reader);
        reader.Close();
        KV_FUZZ_CHECK(back.flags == volume.flags);
        KV_FUZZ_CHECK(back.IsOn() == volume.IsOn());
    }

    void SetUp()
    {
        std::atexit([] { ::ClearMaterials(); });
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        auto parts = KvFuzz::SplitParts(data, size, 3);
        KvFuzz::PutFile("/set/material.set", parts.empty() ? std::string_view() : parts[0]);
        KvFuzz::PutFile("/fuzz/a.vol", parts.size() > 2 ? parts[2] : std::string_view());
        Entity::LoadMaterials();
        const std::string blocks(parts.size() > 1 ? parts[1] : std::string_view());
        auto* first = eReferenced::New<Entity::eVolumeGeneric>();
        first->tags.Add(eTag("fuzz"));
        ReadBlocks(*first, blocks);
        Check(*first);
        ReadBlocks(*first, blocks);
        Check(*first);
        first->Release();
        CheckFlags(blocks);
        CheckVolume(blocks);
        ::ClearMaterials();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.setUp = &SetUp, .run = &FuzzInput};
