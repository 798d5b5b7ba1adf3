#include "entity/entity_network.h"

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

    void SetCommandSink(eCommandSink sink) { EntityNetworkDetail::sink = std::move(sink); }

    void SendCommand(const eCommand& command)
    {
        if (eEntityCommandScope* scope = eEntityCommandScope::Innermost())
            scope->collected.push_back(command);
        else if (EntityNetworkDetail::sink)
            EntityNetworkDetail::sink(command);
    }

    thread_local eEntityCommandScope* eEntityCommandScope::innermost = nullptr;

    eEntityCommandScope::~eEntityCommandScope()
    {
        if (entered)
        {
            Warning(eReportPlace{"eEntityCommandScope", 0}, "Command scope did not exit properly!");
            Leave();
        }
    }

    void eEntityCommandScope::Enter()
    {
        if (entered)
            return;
        outer = innermost;
        innermost = this;
        entered = true;
    }

    void eEntityCommandScope::Leave()
    {
        if (!entered)
            return;
        // Scopes nest: only the innermost leaves.
        if (innermost == this)
            innermost = outer;
        entered = false;
    }

    void eEntityCommandScope::MoveToOuter()
    {
        std::vector<eCommand> moved;
        moved.swap(collected);
        for (const eCommand& command : moved)
            SendCommand(command);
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
        using namespace EntityNetworkDetail;
        if (!fromMaster)
            return Refuse(command, "not sent by the master");
        ePayloadReader in(command.payload);
        switch (command.id)
        {
        case kAssignIdCommand:
        {
            std::string name;
            uint32_t id = 0;
            uint16_t actor = 0;
            if (!in.String(name) || !in.U32(id) || !in.U16(actor) || !in.Done())
                return Refuse(command, "malformed payload");
            if (name.empty() || !SyncedIdInRange(id) || actor > kMaxActorNumber)
                return Refuse(command, "value out of range");
            for (auto it = pending.begin(); it != pending.end(); ++it)
                if (!it->fromMaster && it->name == name)
                {
                    TakeMasterId(it->entity, id, actor);
                    pending.erase(it);
                    return true;
                }
            pending.push_back({name, nullptr, id, actor, true});
            return true;
        }
        case kDeleteCommand:
        case kInactiveCommand:
        case kSimulationCommand:
        case kPlacementUpdateCommand:
        {
            uint32_t id = 0;
            if (!in.U32(id))
                return Refuse(command, "malformed payload");
            if (!SyncedIdInRange(id))
                return Refuse(command, "value out of range");
            eEntity* target = FindRegisteredEntity(id);
            if (!target || target->HasFlag(eEntity::LOCAL))
                return Refuse(command, "no such entity");
            std::vector<uint8_t> rest(command.payload.begin() + 4, command.payload.end());
            IO::eMemoryStream stream(rest.size() + 1);
            if (!rest.empty())
                stream.Write(rest.data(), uint32_t(rest.size()));
            stream.Seek(0);
            // Inactivity and simulation switches carry one byte, 0 or 1; placements decode and check
            // their own (at most 57 bytes).
            if (command.id == kPlacementUpdateCommand ? rest.size() > 57
                : command.id == kDeleteCommand       ? rest.size() != 4
                                                     : (rest.size() != 1 || rest[0] > 1))
                return Refuse(command, "malformed payload");
            return target->HandleCommand(command.id, stream) || Refuse(command, "not handled");
        }
        case kStatsDestroyCommand:
        {
            Scene::StatsEvent event(Scene::kStatsDestroy);
            uint32_t damageKind = 0, seconds = 0, subject = 0;
            std::string weapon, ammunition;
            if (!in.U32(damageKind) || !in.String(weapon) || !in.String(ammunition) || !in.U32(seconds) || !in.U32(subject) ||
                !UnitRef(in, event.attacker) || !UnitRef(in, event.killer) || !UnitRef(in, event.victim) ||
                !in.U8(event.player) || !in.Done())
                return Refuse(command, "malformed payload");
            event.damageKind = int32_t(damageKind);
            event.seconds = int32_t(seconds);
            event.weapon = Scene::eStuffs::FindByTags(weapon, "The master's destroy command");
            event.ammunition = Scene::eStuffs::FindByTags(ammunition, "The master's destroy command");
            event.subject = subject == Scene::kNoEntityId ? nullptr : Scene::FindRegisteredEntity(subject);
            Scene::StatsEvent::Post(event, true);
            return true;
        }
        case kEMAddCommand:
        case kEMRemoveCommand:
            return Manager().ExecuteCommand(command, fromMaster);
        default:
        {
            const auto handler = handlers.find(command.id);
            if (handler == handlers.end() || !handler->second)
                return Refuse(command, "unknown command");
            return handler->second(command);
        }
        }
    }
}
