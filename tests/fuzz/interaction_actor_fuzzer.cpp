// The actors' reactions on hostile definitions, as a mod brings them: the interaction definition
// file with the actor and human actions and conditions ("if", "components", "throw_off", "able",
// "kill_flags", ...), every column raised on a tank with damage components and on a human. A bad
// file is left out with an error line; a fatal report, a crash, undefined arithmetic, a hang or
// unbounded memory is a finding.
//
// Input: the definition file; its first byte says whether the second actor counts as a human.

#include <cstddef>
#include <cstdint>
#include <string>

#include "actor/actor.h"
#include "actor/actor_actions.h"
#include "entity/entity_network.h"
#include "entity/entity_raw.h"
#include "entity/interaction/interaction_action.h"
#include "entity/interaction/interaction_info.h"
#include "entity/interaction/interaction_table.h"
#include "fuzz_support.h"
#include "io/resource_name.h"

namespace
{
    const char* const kTank = R"({actor {Props "vehicle" "tank"} {Volume "engine" {Box 10 10 10}}
        {Extender vitality {Health {max 200} {current 200}}}
        {Perks {component "engine" {health {hp 20} {hp_broken 50}}}}
        {Component "engine"} {Component "track" {Tags "track"}} {Component "body"}})";

    uint32_t killFlags = 0;

    void SetUp()
    {
        KvFuzz::PutFile("/entity/tank.def", kTank);
        AddDefinition(eResourceName("/entity/tank.def"));
        Interaction::InstallCommandHandlers();
        // Throws fly a little so that their whole road runs.
        Actor::ActorActionServices().predictThrow = [](const eActor&, const GenericVec3& v) { return v.z > 0 ? 100.0f : 0.0f; };
        Actor::ActorActionServices().setKillFlags = [](eActor&, uint32_t flags) { killFlags = flags; };
    }

    eActor* MakeActor(bool human)
    {
        eEntity* prototype = LoadRawEntity("tank");
        auto* actor = prototype ? dynamic_cast<eActor*>(static_cast<eEntity*>(prototype->Instantiate(2))) : nullptr;
        KV_FUZZ_CHECK(actor != nullptr);
        actor->flags &= ~eEntity::RAW;
        actor->recycleActorId = true;
        if (human)
            actor->classBits |= eEntity::CLASS_HUMAN;
        Entity::RegisterEntity(actor, false);
        return actor;
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        KvFuzz::PutFile("/set/interaction_entity/entity.set", std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
        KvFuzz::PutFile("/entity/tank.def", kTank);
        Interaction::Load();
        for (bool human : {false, (data[0] & 1) != 0})
        {
            eActor* actor = MakeActor(human);
            if (const Interaction::eEntityTable* table = Interaction::TableOf(*actor))
                for (size_t column = 0; column < table->Columns() && column < 256; ++column)
                {
                    Interaction::eInfo info(actor);
                    info.SetComponent(&actor->components.components[column % actor->components.components.size()]);
                    info.SetDataFloat(float(column % 3));
                    info.RaiseId(uint16_t(column));
                }
            Entity::UnregisterEntity(actor);
            actor->Release();
        }
        Interaction::Unload();
        ReleaseRawEntities(false);
        killFlags = 0;
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .setUp = &SetUp, .run = &FuzzInput};
