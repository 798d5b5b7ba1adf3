// The actor extenders a mod or a save brings, on hostile bytes: the resources pool of a human's
// definition (read in the exception mode, as a mod is) and the heritage and resources blocks of a
// scene instance over a copy of it (a map or a save). The instance hears its spawn and a few
// updates (regeneration, the parents' notices), is written against its prototype, read back over a
// fresh copy and written again; both writes must agree. A fatal report, a crash, undefined
// arithmetic, a hang, unbounded memory or a written instance that reads back otherwise is a finding.
//
// Input: cut at a NUL byte into the body of the definition's resources block and the instance's
// blocks.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "actor/actor.h"
#include "actor/heritage_extender.h"
#include "actor/resources_extender.h"
#include "base/quant_control.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_raw.h"
#include "fuzz_support.h"
#include "io/resource_name.h"
#include "io/stream.h"

namespace
{
    std::string Written(eEntity& entity, const eEntity& prototype)
    {
        IO::eMemoryStream out;
        eSDLWriter writer(out);
        entity.Write(writer, &prototype);
        writer.Close();
        return out.Content();
    }

    // Reads blocks over a fresh copy of the prototype; null when the text was refused.
    eEntity* ReadInstance(eEntity& prototype, const std::string& text)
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

    void Step(eGameEntity& entity)
    {
        Core::QuantControl().SetCounter(1000);
        entity.DispatchToExtenders(Entity::EE_PLACED, 0);
        for (int32_t quant = 1000; quant <= 2200; quant += 400)
        {
            Core::QuantControl().SetCounter(quant);
            entity.DispatchToExtenders(Entity::EE_UPDATE, 0);
        }
        if (Entity::eHeritageExtender* heritage = Entity::GetHeritageExtender(entity, false))
            KV_FUZZ_CHECK(heritage->PendingIds().empty());
        if (const Actor::eResourcesExtender* pool = Actor::FindResources(entity))
            KV_FUZZ_CHECK(pool->current == pool->current && pool->max == pool->max);
    }

    void SetUp()
    {
        KvFuzz::PutFile("/entity/fuzz.def", "");
        AddDefinition(eResourceName("/entity/fuzz.def"));
        KvFuzz::RemoveFiles();
        std::atexit([] {
            ReleaseRawEntities(false);
            ClearRawEntities();
            Core::QuantControl().SetCounter(0);
        });
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        auto parts = KvFuzz::SplitParts(data, size, 2);
        const std::string definition = "{actor {Props \"human\"}\n{Extender resources\n" +
                                       std::string(parts.empty() ? std::string_view() : parts[0]) + "\n}}";
        const std::string scene(parts.size() > 1 ? parts[1] : std::string_view());
        KvFuzz::PutFile("/entity/fuzz.def", definition);
        if (eEntity* prototype = LoadRawEntity("fuzz"))
        {
            if (eEntity* instance = ReadInstance(*prototype, scene))
            {
                if (auto* game = dynamic_cast<eGameEntity*>(instance))
                    Step(*game);
                const std::string first = Written(*instance, *prototype);
                eEntity* back = ReadInstance(*prototype, first);
                if (!back)
                    std::fprintf(stderr, "written instance does not read back:\n%s\n", first.c_str());
                KV_FUZZ_CHECK(back != nullptr);
                const std::string second = Written(*back, *prototype);
                if (second != first)
                    std::fprintf(stderr, "first write:\n%s\nsecond write:\n%s\n", first.c_str(), second.c_str());
                KV_FUZZ_CHECK(second == first);
                back->Release();
                instance->Release();
            }
        }
        ReleaseRawEntities(false);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.setUp = &SetUp, .run = &FuzzInput};
