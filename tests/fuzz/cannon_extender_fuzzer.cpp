// The field gun's block a mod or a save brings, on hostile bytes: the cannon extender of a gun's
// definition (read in the exception mode, as a mod is) and the blocks of a scene instance over a
// copy of it (a map or a save). The spawned instance hears its registration, switches through its
// states with a crew aboard, hears a few updates and links, is written against its prototype, read
// back over a fresh copy and written again; both writes must agree. A fatal report, a crash,
// undefined arithmetic, a hang, unbounded memory or a written instance that reads back otherwise is
// a finding.
//
// Input: cut at a NUL byte into the body of the definition's cannon block and the instance's
// blocks.

#include <cstddef>
#include <cstdint>
#include <string>

#include "actor/actor.h"
#include "actor/cannon_extender.h"
#include "base/quant_control.h"
#include "entity/entity_raw.h"
#include "entity/placer.h"
#include "entity_fuzz_support.h"
#include "fuzz_support.h"

namespace
{
    void Step(eGameEntity& gun)
    {
        Entity::eCannonExtender* cannon = Entity::CannonExtenderOf(&gun);
        if (!cannon)
            return;
        gun.flags |= eEntity::SPAWNED;
        Core::QuantControl().SetCounter(1000);
        gun.DispatchToExtenders(Entity::EE_PLACED, 0);
        for (int32_t state : {1, 2, 1, 0, 1, 5, 0})
        {
            cannon->SetState(state);
            KV_FUZZ_CHECK(cannon->state == state);
        }
        for (int32_t quant = 1000; quant <= 2200; quant += 300)
        {
            Core::QuantControl().SetCounter(quant);
            gun.DispatchToExtenders(Entity::EE_UPDATE, 0);
            gun.DispatchToExtenders(Entity::EE_LINK, 0);
        }
        KV_FUZZ_CHECK(*cannon->runningAnimations >= 0);
        KV_FUZZ_CHECK(cannon->rotateLimit == cannon->rotateLimit);
        gun.flags &= ~eEntity::SPAWNED;
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        auto parts = KvFuzz::SplitParts(data, size, 2);
        const std::string definition =
            "{actor {Props \"cannon\"} {Volume \"hull\" {Box 10 10 10}}\n"
            "{Placer {Place \"gunner\"} {Place \"commander\"} {Place \"driver1\"} {Place \"driver2\"} {Place \"seat1\"}}\n"
            "{Extender cannon\n" +
            KvFuzz::PartOrEmpty(parts, 0) + "\n}}";
        KvFuzz::ReadInstanceOfDefinition(definition, KvFuzz::PartOrEmpty(parts, 1), &Step);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.setUp = &KvFuzz::SetUpFuzzDefinition, .run = &FuzzInput};
