// The entity manager on hostile input: its settings as a mod brings them over "/set/", then, on a
// client or the master of a server-process game with a few game entities in its groups, a run of
// the master's commands 96 and 97 from peer bytes, with trims and clock steps between them. A
// malformed settings file is left out with a warning; a malformed or foreign command is refused
// whole. A fatal report, a crash, undefined arithmetic, a hang, unbounded memory, a refused command
// that changed the queue or the groups, or a queued record that names no group is a finding.
//
// Input: the settings text, a NUL byte, then records of [kind byte][flags byte][length byte]
// [payload]. Kind 0 sends command 96, 1 command 97, 2 runs a trim, 3 moves the clock by the flags
// byte in tenths of a second, 4 spawns an entity; flag bit 0 says the command comes from the master.
// The first flags byte chooses the role (bit 1: master).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/quant_control.h"
#include "entity/entity.h"
#include "entity/entity_manager.h"
#include "entity/entity_network.h"
#include "entity/entity_raw.h"
#include "entity/entity_spawn.h"
#include "fuzz_support.h"
#include "io/resource_name.h"
#include "text/randomizer.h"

namespace
{
    const char* const kFiles[] = {"/entity/barrel.def", "/entity/cask.def"};
    const char* const kDefinitions[] = {"{game_entity {Skeleton {Bone {Name \"body\"}}}}",
                                        "{game_entity {Skeleton {Bone {Name \"body\"}}}}"};
    constexpr size_t kMaxEntities = 24;

    void PutDefinitions()
    {
        for (size_t i = 0; i < std::size(kFiles); ++i)
            KvFuzz::PutFile(kFiles[i], kDefinitions[i], KvFuzz::eOrigin::Game);
    }

    void SetUp()
    {
        PutDefinitions();
        for (const char* file : kFiles)
            AddDefinition(eResourceName(file));
    }

    size_t QueuedAndMembers(const Entity::eManager& manager)
    {
        size_t total = manager.removalQueue.size();
        for (const auto& group : manager.groups)
            total += group.members.size() << 16;
        return total;
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        PutDefinitions();
        auto parts = KvFuzz::SplitParts(data, size, 2);
        KvFuzz::PutFile("/set/entitymanager.set", parts.empty() ? std::string_view() : parts[0]);
        Entity::eManager& manager = Entity::Manager();
        manager.LoadSettings();
        manager.enabled = true;
        Core::QuantControl().SetCounter(1000);

        const std::string_view rest = parts.size() > 1 ? parts[1] : std::string_view();
        KvFuzz::eByteCursor in(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
        const bool master = (in.Byte() & 2) != 0;
        Entity::NetworkRole() = {};
        Entity::NetworkRole().multiplayerStarted = true;

        std::vector<eEntity*> spawned;
        const auto spawn = [&](uint8_t choice) {
            if (spawned.size() >= kMaxEntities)
                return;
            eEntitySpawnInfo request;
            request.SetDefinition((choice & 1) != 0 ? "cask" : "barrel");
            if ((choice & 2) != 0)
                request.SetLocal();
            if (eEntity* entity = request.Spawn())
                spawned.push_back(entity);
        };
        for (uint8_t i = 0; i < 4; ++i)
            spawn(i & 1);
        // Entities spawn as a single player would; the role takes effect from here on.
        Entity::NetworkRole().serverProcessMaster = master;
        Entity::NetworkRole().serverProcessClient = !master;

        while (!in.Empty())
        {
            const uint8_t kind = in.Byte() % 5;
            const uint8_t flags = in.Byte();
            if (kind == 2)
                manager.Update();
            else if (kind == 3)
                Core::QuantControl().SetCounter(Core::QuantControl().Counter() + int32_t(flags) * 100);
            else if (kind == 4)
                spawn(flags);
            if (kind >= 2)
                continue;
            const uint8_t length = in.Byte();
            const std::string bytes = in.Bytes(length);
            Entity::eCommand command;
            command.id = kind == 0 ? Entity::kEMAddCommand : Entity::kEMRemoveCommand;
            command.payload.assign(bytes.begin(), bytes.end());
            const size_t before = QueuedAndMembers(manager);
            const bool fromMaster = (flags & 1) != 0;
            if (!Entity::ExecuteReceivedCommand(command, fromMaster))
                KV_FUZZ_CHECK(QueuedAndMembers(manager) == before);
            else
                KV_FUZZ_CHECK(fromMaster);
            for (const auto& record : manager.removalQueue)
                KV_FUZZ_CHECK(record.group >= 0 && size_t(record.group) < manager.groups.size());
        }
        (void)manager.DescribeManager();
        manager.ResetBattle();
        manager.ClearGroups();
        for (eEntity* entity : spawned)
            entity->Release();
        Entity::ClearPendingAssignments();
        Entity::NetworkRole() = {};
        Core::QuantControl().SetCounter(0);
        ReleaseRawEntities(false);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .setUp = &SetUp, .run = &FuzzInput};
