// The vitality block of an actor, on hostile bytes, as mods and saves bring it: the block of a
// human's definition (read in the exception mode, as a mod is) and the instance's blocks over a copy
// of it (a map or a save). The instance is registered, steps through a few 0.3 s updates, is hurt,
// blinded, knocked down, wounded and killed, and every value must stay finite; before that, it is
// written against its prototype, read back over a fresh copy and written again, and both writes must
// agree. A fatal report, a crash, undefined arithmetic, a hang, unbounded memory or a written
// instance that reads back otherwise is a finding.
//
// Input: cut at a NUL byte into the body of the definition's vitality block and the instance's
// blocks; the first byte of the input picks whether the soldier is a "personage".

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "actor/actor.h"
#include "actor/vitality.h"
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
    void CheckFinite(const Actor::eVitalityExtender& v)
    {
        KV_FUZZ_CHECK(std::isfinite(v.Health()) && std::isfinite(v.MaxHealth()) && v.MaxHealth() > 0.0f);
        KV_FUZZ_CHECK(std::isfinite(v.Stamina()) && std::isfinite(v.MaxStamina()) && v.MaxStamina() > 0.0f);
        KV_FUZZ_CHECK(std::isfinite(v.StaminaRegenerationRate()) && std::isfinite(v.HealthRegenerationRate()));
        KV_FUZZ_CHECK(v.veterancy >= 0 && v.veterancy <= Actor::eVitalityExtender::kMaxVeterancy);
    }

    void Live(eActor& actor, bool personage)
    {
        Actor::eVitalityExtender* v = Actor::Vitality(actor);
        if (!v)
            return;
        if (personage)
            actor.ables.Set(eActorAbles::BitIndex(eTag("personage")));
        Core::QuantControl().SetCounter(1000);
        actor.DispatchToExtenders(Entity::EE_PLACED, 0);
        actor.DispatchToExtenders(Entity::EE_NOTIFY_1, 0);
        int32_t quant = 1000;
        for (int32_t i = 0; i < 6; ++i)
        {
            Core::QuantControl().SetCounter(quant += 300);
            actor.DispatchToExtenders(Entity::EE_UPDATE, 0);
            CheckFinite(*v);
        }
        v->SetHealth(0.5f * v->Health());
        v->SetBlinded(500, false);
        v->SetDown(true, true, false);
        v->SetDown(false, false, false);
        v->Die(false);
        for (int32_t i = 0; i < 8; ++i)
        {
            Core::QuantControl().SetCounter(quant += 300);
            actor.DispatchToExtenders(Entity::EE_UPDATE, 0);
            CheckFinite(*v);
        }
        v->SetWounded(false, false);
        v->Die(false);
        CheckFinite(*v);
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        const bool personage = (data[0] & 1) != 0;
        auto parts = KvFuzz::SplitParts(data + 1, size - 1, 2);
        const std::string definition = "{actor {Props \"human\"}\n{Extender vitality\n" +
                                       std::string(parts.empty() ? std::string_view() : parts[0]) + "\n}}";
        const std::string scene(parts.size() > 1 ? parts[1] : std::string_view());
        KvFuzz::PutFile("/entity/fuzz.def", definition);
        Core::QuantControl().SetCounter(1000);
        if (eEntity* prototype = LoadRawEntity("fuzz"))
        {
            if (eEntity* instance = KvFuzz::ReadOverCopy(*prototype, scene))
            {
                KvFuzz::CheckWritesAgree(*instance, *prototype);
                if (auto* actor = dynamic_cast<eActor*>(instance))
                    Live(*actor, personage);
                instance->Release();
            }
        }
        ReleaseRawEntities(false);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .setUp = &KvFuzz::SetUpFuzzDefinition, .run = &FuzzInput};
