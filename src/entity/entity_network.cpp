#include "entity/entity_network.h"

#include "entity/command/entity_command.h"

#include <bit>

#include "base/fatal_error.h"
#include "entity/entity.h"
#include "entity/entity_manager.h"
#include "io/stream.h"
#include "scene/registrator.h"
#include "scene/registered_entity.h"
#include "scene/scene.h"
#include "scene/scene_services.h"
#include "scene/statistics.h"
#include "text/format.h"

#include <map>

namespace EntityNetworkDetail
{
    Entity::eCommandSink sink;

    void Observe(uint16_t id, const uint8_t* payload, size_t size)
    {
        if (sink)
            sink(Entity::eCommand{id, std::vector<uint8_t>(payload, payload + size)});
    }

    struct ePending
    {
        std::string name;
        eEntity* entity = nullptr;   // a client's spawn waiting for the master
        uint32_t masterId = 0;       // or the master's assignment waiting for the spawn
        uint16_t actorNumber = 0;
        bool fromMaster = false;
    };
    std::vector<ePending> pending;
    std::map<uint16_t, Entity::eCommandHandler> handlers;

    void PutUnitRef(std::vector<uint8_t>& out, const Scene::eUnitRef& ref)
    {
        Entity::PutU8(out, ref.player);
        Entity::PutU16(out, ref.number);
        Entity::PutU8(out, ref.human);
        Entity::PutString(out, ref.name.ToString());
        Entity::PutString(out, ref.displayName);
    }

    bool UnitRef(Entity::ePayloadReader& in, Scene::eUnitRef& ref)
    {
        uint8_t player = 0, human = 0;
        uint16_t number = 0;
        std::string name, displayName;
        if (!in.U8(player) || !in.U16(number) || !in.U8(human) || !in.String(name) || !in.String(displayName))
            return false;
        if ((player >= 18 && player != 255) || human > 1 || number > Entity::kMaxActorNumber)
            return false;
        // The link goes to the unit of that number when this machine has it; the facts are the master's.
        ref.Set(player != 255 ? Scene::FindActorById(number) : nullptr);
        ref.player = player;
        ref.number = number;
        ref.human = human;
        ref.name = eTag(name);
        ref.displayName = std::move(displayName);
        return true;
    }

    std::string StuffText(const Scene::eStuff* stuff)
    {
        return stuff ? stuff->tags.ToString(' ') : std::string();
    }

    bool Refuse(const Entity::eCommand& command, const char* why)
    {
        WarningString(__FILE__, __LINE__, eFormat("Entity command %1% refused: %2%").Arg(int32_t(command.id)).Arg(why).Text());
        return false;
    }

    bool SyncedIdInRange(uint32_t id)
    {
        return id < Entity::kSyncedIdLimit;
    }

    void TakeMasterId(eEntity* entity, uint32_t id, uint16_t actor)
    {
        Scene::ChangeEntityId(entity, id, actor);
    }
}

namespace Entity
{
    eNetworkRole& NetworkRole()
    {
        static eNetworkRole role;
        return role;
    }
    bool IsServerProcessMaster() { return NetworkRole().serverProcessMaster; }
    bool IsServerProcessClient() { return NetworkRole().serverProcessClient; }
    bool IsMultiplayerStarted() { return NetworkRole().multiplayerStarted; }

    void SetCommandHandler(uint16_t id, eCommandHandler handler)
    {
        EntityNetworkDetail::handlers[id] = handler;
    }

    void SetCommandSink(eCommandSink sink)
    {
        EntityNetworkDetail::sink = std::move(sink);
        EntityCommandRouterInstance().SetRootObserver(EntityNetworkDetail::sink ? &EntityNetworkDetail::Observe : nullptr);
    }

    void SendCommand(const eCommand& command)
    {
        EntityCommandRouterInstance().SendBytes(command.id, command.payload.data(), command.payload.size());
    }

    void PutU8(std::vector<uint8_t>& out, uint8_t value) { out.push_back(value); }
    void PutU16(std::vector<uint8_t>& out, uint16_t value)
    {
        out.push_back(uint8_t(value));
        out.push_back(uint8_t(value >> 8));
    }
    void PutU32(std::vector<uint8_t>& out, uint32_t value)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(value >> (8 * i)));
    }
    void PutFloat(std::vector<uint8_t>& out, float value)
    {
        PutU32(out, std::bit_cast<uint32_t>(value));
    }

    bool ePayloadReader::U8(uint8_t& out)
    {
        if (Remaining() < 1)
            return false;
        out = bytes[at++];
        return true;
    }

    bool ePayloadReader::U16(uint16_t& out)
    {
        if (Remaining() < 2)
            return false;
        out = uint16_t(bytes[at] | (bytes[at + 1] << 8));
        at += 2;
        return true;
    }

    bool ePayloadReader::U32(uint32_t& out)
    {
        if (Remaining() < 4)
            return false;
        out = uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) | (uint32_t(bytes[at + 2]) << 16) | (uint32_t(bytes[at + 3]) << 24);
        at += 4;
        return true;
    }

    bool ePayloadReader::Float(float& out)
    {
        uint32_t raw = 0;
        if (!U32(raw))
            return false;
        out = std::bit_cast<float>(raw);
        return true;
    }

    bool ePayloadReader::String(std::string& out)
    {
        uint32_t length = 0;
        if (!U32(length) || length > 1024 || length > Remaining())
            return false;
        out.assign(reinterpret_cast<const char*>(bytes.data()) + at, length);
        at += length;
        return true;
    }

    void PutString(std::vector<uint8_t>& out, const std::string& text)
    {
        PutU32(out, uint32_t(text.size()));
        out.insert(out.end(), text.begin(), text.end());
    }

    bool RegisterEntity(eEntity* entity, bool awaitingMaster)
    {
        const bool sceneTakes = Scene::CurrentScene() != nullptr;
        Scene::RegisterEntity(entity, true, awaitingMaster);
        return sceneTakes;
    }

    void UnregisterEntity(eEntity* entity)
    {
        if (Scene::FindRegisteredEntity(entity->id) == entity)
            Scene::RegisterEntity(entity, false);
        // A spawn that goes before the master's answer arrives must not be renamed afterwards.
        std::erase_if(EntityNetworkDetail::pending, [entity](const EntityNetworkDetail::ePending& p) { return p.entity == entity; });
    }

    eEntity* FindRegisteredEntity(uint32_t id)
    {
        // Every entity the registrator holds is one of the entity model's.
        return static_cast<eEntity*>(Scene::FindRegisteredEntity(id));
    }

    void ClearPendingAssignments()
    {
        EntityNetworkDetail::pending.clear();
    }

    size_t PendingAssignmentCount() { return EntityNetworkDetail::pending.size(); }

    void OnNetworkNamedSpawn(eEntity* entity, const std::string& name)
    {
        using namespace EntityNetworkDetail;
        for (auto it = pending.begin(); it != pending.end(); ++it)
            if (it->fromMaster && it->name == name)
            {
                TakeMasterId(entity, it->masterId, it->actorNumber);
                pending.erase(it);
                return;
            }
        pending.push_back({name, entity, 0, 0, false});
    }

    void SendStatsDestroy(const Scene::StatsEvent& event)
    {
        using namespace EntityNetworkDetail;
        eCommand command;
        command.id = kStatsDestroyCommand;
        std::vector<uint8_t>& out = command.payload;
        PutU32(out, uint32_t(event.damageKind));
        PutString(out, StuffText(event.weapon));
        PutString(out, StuffText(event.ammunition));
        PutU32(out, uint32_t(event.seconds));
        PutU32(out, event.subject ? event.subject->id : Scene::kNoEntityId);
        PutUnitRef(out, event.attacker);
        PutUnitRef(out, event.killer);
        PutUnitRef(out, event.victim);
        PutU8(out, event.player);
        SendCommand(command);
    }

    void InstallStatisticsHooks()
    {
        Scene::eSceneQueries& queries = Scene::Queries();
        queries.serverMaster = [] { return IsServerProcessMaster(); };
        queries.serverClient = [] { return IsServerProcessClient(); };
        queries.sendStatsDestroy = [](const Scene::StatsEvent& event) { SendStatsDestroy(event); };
    }

    bool ExecuteReceivedCommand(const eCommand& command, bool fromMaster)
    {
        eEntityCommandRouter& router = EntityCommandRouterInstance();
        const int32_t master = NetworkRole().masterPeer;
        if (!fromMaster)
        {
            EntityNetworkDetail::Refuse(command, "not sent by the master");
            return false;
        }
        return router.ExecuteNow(command.id, command.payload.data(), command.payload.size(), master);
    }
}

namespace EntityNetworkDetail
{
    using Entity::eEntityCommandBase;

    // The master's identifier assignment for an entity spawned under a name: {name, id, actor}.
    class eEntityAssignIdCommand : public eEntityCommandBase
    {
    public:
        static constexpr uint16_t kId = Entity::kAssignIdCommand;
        eEntityAssignIdCommand() : eEntityCommandBase(kId) {}

        void Write(IO::eStream& stream) const override
        {
            std::vector<uint8_t> out;
            Entity::PutString(out, name);
            Entity::PutU32(out, entityId);
            Entity::PutU16(out, actor);
            stream.Write(out.data(), uint32_t(out.size()));
        }
        bool Read(IO::eStream& stream) override
        {
            std::vector<uint8_t> bytes(size_t(stream.Remaining()));
            if (!bytes.empty())
                stream.Read(bytes.data(), uint32_t(bytes.size()));
            Entity::ePayloadReader in(bytes);
            return in.String(name) && in.U32(entityId) && in.U16(actor) && in.Done();
        }
        bool Execute() override
        {
            Entity::eCommand shown{kId, {}};
            if (name.empty() || !SyncedIdInRange(entityId) || actor > Entity::kMaxActorNumber)
                return Refuse(shown, "value out of range");
            for (auto it = pending.begin(); it != pending.end(); ++it)
                if (!it->fromMaster && it->name == name)
                {
                    TakeMasterId(it->entity, entityId, actor);
                    pending.erase(it);
                    return true;
                }
            pending.push_back({name, nullptr, entityId, actor, true});
            return true;
        }

        std::string name;
        uint32_t entityId = 0;
        uint16_t actor = 0;
    };
    KV_ENTITY_COMMAND(eEntityAssignIdCommand);

    // Deletion (36), inactivity (37), placement (38) and simulation (39) of a synchronised entity:
    // its id, then what the entity's HandleCommand reads.
    template <uint16_t Id>
    class eEntityStateCommand : public eEntityCommandBase
    {
    public:
        static constexpr uint16_t kId = Id;
        eEntityStateCommand() : eEntityCommandBase(Id) {}

        void Write(IO::eStream& stream) const override
        {
            stream.WriteValue<uint32_t>(entityId);
            if (!rest.empty())
                stream.Write(rest.data(), uint32_t(rest.size()));
        }
        bool Read(IO::eStream& stream) override
        {
            if (stream.Remaining() < 4)
                return false;
            entityId = stream.ReadValue<uint32_t>();
            const size_t left = size_t(stream.Remaining());
            // Inactivity and simulation switches carry one byte, 0 or 1; a deletion its mode; placements
            // decode and check their own (at most 57 bytes).
            if (Id == Entity::kPlacementUpdateCommand ? left > 57 : Id == Entity::kDeleteCommand ? left != 4 : left != 1)
                return false;
            rest.resize(left);
            if (left)
                stream.Read(rest.data(), uint32_t(left));
            return Id == Entity::kPlacementUpdateCommand || Id == Entity::kDeleteCommand || rest[0] <= 1;
        }
        bool Execute() override
        {
            const Entity::eCommand shown{Id, {}};
            if (!SyncedIdInRange(entityId))
                return Refuse(shown, "value out of range");
            eEntity* target = Entity::FindRegisteredEntity(entityId);
            if (!target || target->HasFlag(eEntity::LOCAL))
                return Refuse(shown, "no such entity");
            IO::eBufferStream stream(rest.data(), rest.size());
            stream.ClearFlags(IO_FATAL);
            return target->HandleCommand(Id, stream) || Refuse(shown, "not handled");
        }

        uint32_t entityId = 0;
        std::vector<uint8_t> rest;
    };
    using eEntityDeleteCommand = eEntityStateCommand<Entity::kDeleteCommand>;
    using eEntityInactiveCommand = eEntityStateCommand<Entity::kInactiveCommand>;
    using ePlacementUpdateCommand = eEntityStateCommand<Entity::kPlacementUpdateCommand>;
    using eSimulationCommand = eEntityStateCommand<Entity::kSimulationCommand>;
    KV_ENTITY_COMMAND(eEntityDeleteCommand);
    KV_ENTITY_COMMAND(eEntityInactiveCommand);
    KV_ENTITY_COMMAND(ePlacementUpdateCommand);
    KV_ENTITY_COMMAND(eSimulationCommand);

    // The master's destroy statistics event, counted by the clients.
    class eGameStatsDestroyEventCommand : public eEntityCommandBase
    {
    public:
        static constexpr uint16_t kId = Entity::kStatsDestroyCommand;
        eGameStatsDestroyEventCommand() : eEntityCommandBase(kId), event(Scene::kStatsDestroy) {}

        void Write(IO::eStream& stream) const override {}
        bool Read(IO::eStream& stream) override
        {
            std::vector<uint8_t> bytes(size_t(stream.Remaining()));
            if (!bytes.empty())
                stream.Read(bytes.data(), uint32_t(bytes.size()));
            Entity::ePayloadReader in(bytes);
            uint32_t damageKind = 0, seconds = 0;
            if (!in.U32(damageKind) || !in.String(weapon) || !in.String(ammunition) || !in.U32(seconds) || !in.U32(subject) ||
                !UnitRef(in, event.attacker) || !UnitRef(in, event.killer) || !UnitRef(in, event.victim) ||
                !in.U8(event.player) || !in.Done())
                return false;
            event.damageKind = int32_t(damageKind);
            event.seconds = int32_t(seconds);
            return true;
        }
        bool Execute() override
        {
            event.weapon = Scene::eStuffs::FindByTags(weapon, "The master's destroy command");
            event.ammunition = Scene::eStuffs::FindByTags(ammunition, "The master's destroy command");
            event.subject = subject == Scene::kNoEntityId ? nullptr : Scene::FindRegisteredEntity(subject);
            Scene::StatsEvent::Post(event, true);
            return true;
        }

        Scene::StatsEvent event;
        std::string weapon, ammunition;
        uint32_t subject = 0;
    };
    KV_ENTITY_COMMAND(eGameStatsDestroyEventCommand);
}

namespace Entity
{
    bool ExecuteForwardedCommand(const eCommand& command)
    {
        using namespace EntityNetworkDetail;
        if (command.id == kEMAddCommand || command.id == kEMRemoveCommand)
            return Manager().ExecuteCommand(command, true);
        const auto handler = handlers.find(command.id);
        if (handler == handlers.end() || !handler->second)
            return Refuse(command, "unknown command");
        return handler->second(command);
    }
}
