// The actor extenders a mod or a save brings, on hostile bytes: the resources pool of a human's
// definition (read in the exception mode, as a mod is) and the heritage, resources, shield and
// flare blocks of a scene instance over a copy of it (a map or a save). The instance hears its
// spawn and a few updates (regeneration, the parents' notices), is written against its prototype,
// read back over a fresh copy and written again; both writes must agree. A fatal report, a crash, undefined
// arithmetic, a hang, unbounded memory or a written instance that reads back otherwise is a finding.
//
// The instance's blocks may hold the actor's own keywords as well (player, ids, kills, ables,
// sensor).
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
#include "actor/shield_extender.h"
#include "base/quant_control.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_raw.h"
#include "entity_fuzz_support.h"
#include "fuzz_support.h"
#include "io/resource_name.h"
#include "io/stream.h"

namespace
{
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
        if (Entity::eShieldExtender* shield = Entity::FindShield(entity))
            shield->Apply();
        if (const Actor::eResourcesExtender* pool = Actor::FindResources(entity))
            KV_FUZZ_CHECK(pool->current == pool->current && pool->max == pool->max);
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        auto parts = KvFuzz::SplitParts(data, size, 2);
        const std::string definition = "{actor {Props \"human\"}\n{Volume \"shield\" {Box 2 2 2}}\n{Extender shield {on}}\n"
                                       "{Extender flare {Cooldown 1} {Bones {\"body\" \"nothing\" 2 0.5}}}\n"
                                       "{Extender resources\n" +
                                       KvFuzz::PartOrEmpty(parts, 0) + "\n}}";
        KvFuzz::ReadInstanceOfDefinition(definition, KvFuzz::PartOrEmpty(parts, 1), &Step);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.setUp = &KvFuzz::SetUpFuzzDefinition, .run = &FuzzInput};
