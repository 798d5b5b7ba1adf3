// What the fuzz programs of entity definitions share: the round trip of a copy through the block
// text it writes, and an instance's blocks read over a copy of its prototype.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/quant_control.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity.h"
#include "entity/entity_raw.h"
#include "entity/game_entity.h"
#include "io/resource_name.h"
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

    // The entity's blocks written against its prototype.
    inline std::string WrittenAgainst(eEntity& entity, const eEntity& prototype)
    {
        IO::eMemoryStream out;
        eSDLWriter writer(out);
        entity.Write(writer, &prototype);
        writer.Close();
        return out.Content();
    }

    // Reads blocks over a fresh copy of the prototype; null when the text was refused.
    inline eEntity* ReadOverCopy(eEntity& prototype, const std::string& text)
    {
        auto* instance = static_cast<eEntity*>(prototype.Instantiate(2));
        KV_FUZZ_CHECK(instance != nullptr);
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(text);
            instance->Read(reader);
            reader.Close();
        }
        catch (const eSDLError&)
        {
            instance->Release();
            return nullptr;
        }
        return instance;
    }

    // Writes the instance against its prototype, reads that back over a fresh copy and writes it
    // again: a text that does not read back, or a second write that differs, is a finding.
    inline void CheckWritesAgree(eEntity& instance, eEntity& prototype)
    {
        const std::string first = WrittenAgainst(instance, prototype);
        eEntity* back = ReadOverCopy(prototype, first);
        if (!back)
            std::fprintf(stderr, "written instance does not read back:\n%s\n", first.c_str());
        KV_FUZZ_CHECK(back != nullptr);
        const std::string second = WrittenAgainst(*back, prototype);
        if (second != first)
            std::fprintf(stderr, "first write:\n%s\nsecond write:\n%s\n", first.c_str(), second.c_str());
        KV_FUZZ_CHECK(second == first);
        back->Release();
    }

    // The input's part at the index, or nothing when the input had fewer parts.
    inline std::string PartOrEmpty(const std::vector<std::string_view>& parts, size_t index)
    {
        return index < parts.size() ? std::string(parts[index]) : std::string();
    }

    // One input of a definition-and-instance program: the text becomes "/entity/fuzz.def", the
    // scene blocks are read over a copy of it, the step exercises the copy when it is a game
    // entity, and the copy must then write the same text twice.
    template <class Step>
    void ReadInstanceOfDefinition(const std::string& definition, const std::string& scene, Step step)
    {
        PutFile("/entity/fuzz.def", definition);
        if (eEntity* prototype = LoadRawEntity("fuzz"))
        {
            if (eEntity* instance = ReadOverCopy(*prototype, scene))
            {
                if (auto* game = dynamic_cast<eGameEntity*>(instance))
                    step(*game);
                CheckWritesAgree(*instance, *prototype);
                instance->Release();
            }
        }
        ReleaseRawEntities(false);
    }

    // Registers the definition "/entity/fuzz.def" that each input rewrites; at exit the raw entities
    // are let go and the clock is put back, so the leak check sees only what an input kept.
    inline void SetUpFuzzDefinition()
    {
        PutFile("/entity/fuzz.def", "");
        AddDefinition(eResourceName("/entity/fuzz.def"));
        RemoveFiles();
        std::atexit([] {
            ReleaseRawEntities(false);
            ClearRawEntities();
            Core::QuantControl().SetCounter(0);
        });
    }
}
