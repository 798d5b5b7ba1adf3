// The actor's replicated results and observer records on hostile bytes: a tank with damage
// components and a vitality, as a client, receives health results (43), vehicle component results
// (44) from the master or another peer, and observer updates. A malformed or unauthorised result is
// refused whole and changes neither the health nor any component; a fatal report, a crash,
// undefined arithmetic, a hang or unbounded memory is a finding.
//
// Input: records of [kind byte][flags byte][payload length byte][payload]. Kind 0 is a health
// result, 1 a component result, 2 an observer update, anything else is sent as that command id;
// flag bit 0 says it comes from the master. Results get the tank's id in front of their payload.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "actor/actor.h"
#include "actor/damage/health_damage.h"
#include "actor/vitality.h"
#include "entity/entity_network.h"
#include "entity/entity_raw.h"
#include "fuzz_support.h"
#include "io/resource_name.h"
#include "io/stream.h"

namespace
{
    const char* const kTank = R"({actor {Props "vehicle" "tank"} {Volume "engine" {Box 10 10 10}}
        {Extender vitality {Health {max 200} {current 200}}}
        {Perks {component "engine" {health {hp 20} {hp_broken 50}}}}
        {Component "engine"} {Component "body"}})";

    void SetUp()
    {
        KvFuzz::PutFile("/entity/tank.def", kTank);
        AddDefinition(eResourceName("/entity/tank.def"));
        Interaction::InstallDamageCommandHandlers();
    }

    struct eSnapshot
    {
        float health;
        std::vector<float> pools;
        std::vector<int32_t> states;
        bool operator==(const eSnapshot&) const = default;
    };

    eSnapshot Take(eActor& tank)
    {
        eSnapshot s{Actor::Vitality(tank)->health.current, {}, {}};
        for (const Actor::eComponent& c : tank.components.components)
        {
            s.pools.push_back(c.health);
            s.pools.push_back(c.healthBroken);
            s.states.push_back(c.state);
        }
        return s;
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        KvFuzz::PutFile("/entity/tank.def", kTank);
        eEntity* prototype = LoadRawEntity("tank");
        auto* tank = prototype ? dynamic_cast<eActor*>(static_cast<eEntity*>(prototype->Instantiate(2))) : nullptr;
        KV_FUZZ_CHECK(tank != nullptr);
        tank->flags &= ~eEntity::RAW;
        // A battle never hands an actor id out twice; the fuzzer makes a tank per input, so it
        // gives each id back or the range runs dry after some ten thousand inputs.
        tank->recycleActorId = true;
        Entity::RegisterEntity(tank, false);
        Entity::NetworkRole() = {};
        Entity::NetworkRole().serverProcessClient = true;
        KvFuzz::eByteCursor in(data, size);
        while (!in.Empty())
        {
            const uint8_t kind = in.Byte();
            const uint8_t flags = in.Byte();
            const std::string bytes = in.Bytes(in.Byte());
            if (kind == 2)
            {
                IO::eBufferStream stream(bytes.data(), bytes.size());
                (void)tank->observation.ReadChanges(stream);
                continue;
            }
            Entity::eCommand command;
            command.id = kind == 0 ? Interaction::kHealthDamageCommand : kind == 1 ? Interaction::kVehicleHealthDamageCommand : kind;
            if (kind < 2)
                Entity::PutU32(command.payload, tank->id);
            command.payload.insert(command.payload.end(), bytes.begin(), bytes.end());
            const eSnapshot before = Take(*tank);
            const bool fromMaster = (flags & 1) != 0;
            if (!Entity::ExecuteReceivedCommand(command, fromMaster))
                KV_FUZZ_CHECK(Take(*tank) == before);
            else
                KV_FUZZ_CHECK(fromMaster);
        }
        Entity::UnregisterEntity(tank);
        tank->Release();
        Entity::NetworkRole() = {};
        ReleaseRawEntities(false);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .setUp = &SetUp, .run = &FuzzInput};
