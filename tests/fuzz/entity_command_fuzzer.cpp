// Entity commands received from peers, on hostile bytes: a few entities spawned from small
// definitions (served from memory) as a single player, a master or a client, then a run of
// commands - identifier assignments, deletions, activity switches and unknown ids, from the master
// or from another peer - executed as the command router hands them over, with spawns between them
// that take or wait for the master's identifiers. A malformed or unauthorised command is refused
// and logged; a fatal report, a crash, undefined arithmetic, a hang, unbounded memory or an entity
// changed by a refused command is a finding.
//
// Input: the first byte selects the role (0 single player, 1 master, 2 client); then records of
// [command byte][flags byte][payload length byte][payload]. A command byte below 3 stands for one
// of the three known commands, 3 for a spawn, anything else is sent as it is; flag bit 0 says it
// comes from the master.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "entity/entity.h"
#include "entity/entity_network.h"
#include "entity/entity_raw.h"
#include "entity/entity_spawn.h"
#include "fuzz_support.h"
#include "io/resource_name.h"

namespace
{
    const char* const kFiles[] = {"/entity/crate.def", "/entity/barrel.def"};
    const char* const kDefinitions[] = {"{entity {Skeleton {Bone {Name \"body\"}}} {Constrain zero}}",
                                        "{game_entity {Skeleton {Bone {Name \"body\"}}}}"};
    const uint16_t kKnown[] = {Entity::kAssignIdCommand, Entity::kDeleteCommand, Entity::kInactiveCommand};
    constexpr size_t kMaxEntities = 16;

    void SetUp()
    {
        for (size_t i = 0; i < std::size(kFiles); ++i)
            KvFuzz::PutFile(kFiles[i], kDefinitions[i]);
        for (const char* file : kFiles)
            AddDefinition(eResourceName(file));
    }

    void PutDefinitions()
    {
        // Files put by an input are removed after it; the definitions stay for every input.
        for (size_t i = 0; i < std::size(kFiles); ++i)
            KvFuzz::PutFile(kFiles[i], kDefinitions[i]);
    }

    struct eSpawned
    {
        eEntity* entity;
        uint32_t flags;
    };

    void Spawn(std::vector<eSpawned>& spawned, uint8_t choice, bool client)
    {
        if (spawned.size() >= kMaxEntities)
            return;
        if (client)
            PushSpawnName(std::string(1, char('a' + choice % 3)));
        eEntitySpawnInfo request;
        request.SetDefinition((choice & 4) != 0 ? "barrel" : "crate");
        if ((choice & 8) != 0)
            request.SetLocal();
        eEntity* entity = request.Spawn();
        if (client)
            PopSpawnName();
        if (entity != nullptr)
            spawned.push_back({entity, entity->flags});
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        PutDefinitions();
        KvFuzz::eByteCursor in(data, size);
        const uint8_t role = in.Byte() % 3;
        Entity::NetworkRole() = {};
        Entity::NetworkRole().serverProcessMaster = role == 1;
        Entity::NetworkRole().serverProcessClient = role == 2;
        Entity::NetworkRole().multiplayerStarted = role != 0;

        std::vector<eSpawned> spawned;
        Spawn(spawned, 0, role == 2);
        Spawn(spawned, 4, role == 2);
        while (!in.Empty())
        {
            const uint8_t code = in.Byte();
            const uint8_t flags = in.Byte();
            const uint8_t length = in.Byte();
            if (code == 3)
            {
                Spawn(spawned, flags, role == 2);
                continue;
            }
            Entity::eCommand command;
            command.id = code < 3 ? kKnown[code] : code;
            std::string bytes = in.Bytes(length);
            command.payload.assign(bytes.begin(), bytes.end());
            for (eSpawned& s : spawned)
                s.flags = s.entity->flags;
            const bool fromMaster = (flags & 1) != 0;
            if (!Entity::ExecuteReceivedCommand(command, fromMaster))
                for (const eSpawned& s : spawned)
                    KV_FUZZ_CHECK(s.entity->flags == s.flags);
            else
                KV_FUZZ_CHECK(fromMaster);
            (void)Entity::PendingAssignmentCount();
        }
        for (const eSpawned& s : spawned)
            s.entity->Release();
        Entity::ClearPendingAssignments();
        Entity::NetworkRole() = {};
        ReleaseRawEntities(false);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .setUp = &SetUp, .run = &FuzzInput};
