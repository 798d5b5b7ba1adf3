#include "entity/entity_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/fatal_error.h"
#include "base/quant_control.h"
#include "core/console_variable.h"
#include "data/engine_start.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "io/repository.h"
#include "scene/scene_events.h"
#include "scene/scene_file_events.h"
#include "text/format.h"
#include "text/randomizer.h"

namespace EntityManagerDetail
{
    eSDLKeyword* keywords = nullptr;
    eSDLKeyword k385(keywords, "Group", 385);
    eSDLKeyword k386(keywords, "Actor", 386);
    eSDLKeyword k387(keywords, "GameEntity", 387);
    eSDLKeyword k388(keywords, "Dead", 388);
    eSDLKeyword k389(keywords, "Remove", 389);
    eSDLKeyword k390(keywords, "Instant", 390);
    eSDLKeyword k391(keywords, "Bury", 391);
    eSDLKeyword k392(keywords, "Dissolve", 392);
    eSDLKeyword k393(keywords, "Entity", 393);
    eSDLKeyword k394(keywords, "Tag", 394);
    eSDLKeyword k395(keywords, "Limit", 395);
    eSDLKeyword k396(keywords, "Stuff", 396);
    eSDLKeyword k397(keywords, "DeadVehicles", 397);
    eSDLKeyword k398(keywords, "Enabled", 398);
    eSDLKeyword k399(keywords, "CountScale", 399);

    Core::eConsoleValue<float> minWaitTime("g_entityManagerMinWaitTime", 5.0f);
    Core::eConsoleValue<float> maxWaitTime("g_entityManagerMaxWaitTime", 20.0f);
    Core::eConsoleValue<float> removeTime("g_entityManagerRemoveTime", 5.0f);

    constexpr int32_t kUpdatePeriod = 200;
    constexpr uint8_t kRecordEnd = 0xAA;
    // Reference, group, fade, due and the end byte of one record of command 97.
    constexpr size_t kRemoveRecordBytes = 17;
    // Delays beyond this many seconds would leave the quant counter's range.
    constexpr float kMaxDelaySeconds = 1.0e6f;
    // Every entity that registers walks the groups and their names: a mod whose defines multiply a
    // group or a name a hundred thousand times is refused, not walked.
    constexpr size_t kMaxGroups = 256;
    constexpr size_t kMaxGroupItems = 4096;

    const eTag& NoTouchTag()
    {
        static const eTag tag("em_notouch");
        return tag;
    }

    bool IsActor(const eGameEntity& entity)
    {
        return (entity.classBits & eEntity::CLASS_ACTOR) != 0;
    }

    // Seconds (from a console variable a person may set to anything) as quants within range.
    int32_t DelayQuants(float seconds)
    {
        if (!(seconds > 0.0f))
            return 0;
        return Core::SecondsToQuants(std::min(seconds, kMaxDelaySeconds));
    }

    [[noreturn]] void Unexpected(eSDLReader& reader, int32_t line)
    {
        reader.ReportError("eEntityManager", line, "unexpected token");
    }

    bool Refuse(const Entity::eCommand& command, const char* why)
    {
        WarningString(eReportPlace{"eEntityManager", 0},
                      eFormat("Entity command %1% refused: %2%").Arg(int32_t(command.id)).Arg(why).Text());
        return false;
    }

    // The synchronised game entity a peer names, or null.
    eGameEntity* SyncedGameEntity(uint32_t id)
    {
        if (id >= Entity::kSyncedIdLimit)
            return nullptr;
        auto* entity = dynamic_cast<eGameEntity*>(Entity::FindRegisteredEntity(id));
        return entity && !entity->HasFlag(eEntity::LOCAL) && !entity->HasFlag(eEntity::DELETED) ? entity : nullptr;
    }
}

namespace Entity
{
    eManagerQueries& ManagerQueries()
    {
        static eManagerQueries queries;
        return queries;
    }

    eManager& Manager()
    {
        static eManager manager;
        return manager;
    }
}

namespace EntityManagerDetail
{
    // Made at start-up, so that it hears the scene's events from the first scene on.
    Entity::eManager& started = Entity::Manager();
}

namespace Entity
{
    eGameEntity* eManager::eLink::Get() const
    {
        if (!entity)
            return nullptr;
        // The linked entity may be gone: only the one the registry gives is read, and the link
        // merely compared with it.
        auto* found = dynamic_cast<eGameEntity*>(FindRegisteredEntity(id));
        if (!found || found != entity)
            return nullptr;
        return found->HasFlag(eEntity::DELETED) ? nullptr : found;
    }

    eManager::eManager()
    {
        for (uint32_t id : {Events::Scene::cmSceneCreate::kId, Events::Scene::cmSceneDone::kId, Events::Scene::cmQuant::kId,
                            Events::Scene::cmSC_EntityRegister::kId})
            Subscribe(id);
    }

    eManager::~eManager()
    {
        for (uint32_t id : {Events::Scene::cmSceneCreate::kId, Events::Scene::cmSceneDone::kId, Events::Scene::cmQuant::kId,
                            Events::Scene::cmSC_EntityRegister::kId})
            Subscribe(id, false);
    }

    void eManager::LoadSettings()
    {
        LoadSettingsFrom(eResourceName("/set/entitymanager.set"));
    }

    bool eManager::LoadSettingsFrom(const eResourceName& file)
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        ClearGroups();
        const eResourceName name = eResourceName::Normalized(file.Path());
        if (!IO::Repository::Exists(name))
            return true;
        // Our own settings stop the program on a data error; a mod's are outside input: reported,
        // and the manager runs without groups.
        const bool ours = EngineStart::IsGameOrUserResource(name.Path());
        eSDLReader reader(ours ? eSDLReader::ERROR_FATAL : eSDLReader::ERROR_EXCEPTION);
        try
        {
            reader.OpenSigned(name, "entitymanager");
            Read(reader);
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            ClearGroups();
            WarningString(eReportPlace{"eEntityManager", 0},
                          eFormat("Entity manager settings %1% left out: %2%").Arg(name.Path()).Arg(error.what()).Text());
            return false;
        }
        return true;
    }

    void eManager::ClearGroups()
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        groups.clear();
        // Queued records name groups by index.
        removalQueue.clear();
    }

    void eManager::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        if (phase < 0)
            return;
        reader.PushKeywords(EntityManagerDetail::keywords);
        if (!reader.Peek(TOKEN_KEYWORD))
        {
            reader.PopKeywords();
            eResource::ReadBlock(phase, reader);
            return;
        }
        const int32_t id = reader.ReadKeyword();
        switch (id)
        {
        case 385:
            ReadGroup(reader);
            break;
        case 398:
            enabled = reader.Peek(TOKEN_BLOCK_END) ? true : reader.ReadNumber() != 0.0f;
            break;
        case 399:
            countScale = ScaleCode(reader.ReadString());
            break;
        default:
            reader.PopKeywords();
            EntityManagerDetail::Unexpected(reader, 190);
        }
        reader.PopKeywords();
    }

    void eManager::ReadGroup(eSDLReader& reader)
    {
        if (groups.size() >= EntityManagerDetail::kMaxGroups)
            reader.ReportError("eEntityManager", 210, "too many groups");
        groups.emplace_back();
        eGroup& group = groups.back();
        if (reader.Peek(TOKEN_STRING))
            group.name = reader.ReadString();
        while (reader.Peek(TOKEN_KEYWORD))
        {
            switch (reader.ReadKeyword())
            {
            case 386: group.kind |= KIND_ACTOR; break;
            case 387: break;
            case 388:
                group.kind |= KIND_ACTOR;
                group.dead = true;
                break;
            case 396: group.kind |= KIND_STUFF; break;
            default: EntityManagerDetail::Unexpected(reader, 222);
            }
        }
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const int32_t id = reader.Peek(TOKEN_KEYWORD) ? reader.ReadKeyword() : 0;
            if ((id == 393 || id == 394) && group.entityNames.size() + group.tagSets.size() >= EntityManagerDetail::kMaxGroupItems)
                reader.ReportError("eEntityManager", 246, "too many entities or tags in a group");
            switch (id)
            {
            case 389:
            {
                const int32_t how = reader.Peek(TOKEN_KEYWORD) ? reader.ReadKeyword() : 0;
                if (how >= 390 && how <= 392)
                    group.removal = how - 389;
                break;
            }
            case 393: group.entityNames.push_back(eResourceName::Normalized(reader.ReadString())); break;
            case 394: group.tagSets.emplace_back(reader.ReadString().c_str(), ' '); break;
            case 395: group.limit = reader.ReadInteger(); break;
            case 397: group.deadVehicles = true; break;
            default: EntityManagerDetail::Unexpected(reader, 246);
            }
            reader.ReadBlockEnd();
        }
    }

    void eManager::Write(eSDLWriter& writer, const eResource*)
    {
        writer.PushKeywords(EntityManagerDetail::keywords);
        if (enabled)
            writer.WriteKeywordBlock(398).EndBlock().NewLine();
        if (countScale != 0)
            if (const char* name = ScaleName(countScale))
                writer.WriteKeywordBlock(399).WriteString(name).EndBlock().NewLine();
        writer.PopKeywords();
    }

    int32_t eManager::ScaleCode(const std::string& text)
    {
        static const char* const kNames[] = {"x1", "x0.5", "x2", "x3", "x5"};
        for (int32_t code = 0; code < 5; ++code)
        {
            const std::string_view name = kNames[code];
            if (text.size() == name.size() &&
                std::equal(text.begin(), text.end(), name.begin(), [](char a, char b) { return std::tolower((unsigned char)a) == b; }))
                return code;
        }
        return -1;
    }

    const char* eManager::ScaleName(int32_t code)
    {
        static const char* const kNames[] = {"x1", "x0.5", "x2", "x3", "x5"};
        return code >= 0 && code < 5 ? kNames[code] : nullptr;
    }

    int32_t eManager::ScaledLimit(int32_t n) const
    {
        int64_t scaled = n;
        switch (countScale)
        {
        case 1: scaled = n / 2; break;
        case 2: scaled = int64_t(n) * 2; break;
        case 3: scaled = int64_t(n) * 3; break;
        case 4: scaled = int64_t(n) * 5; break;
        default: break;
        }
        return int32_t(std::clamp<int64_t>(scaled, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
    }

    int32_t eManager::FindGroup(const eGameEntity& entity) const
    {
        using EntityManagerDetail::IsActor;
        const eManagerQueries& queries = ManagerQueries();
        if (entity.tags.Contains(EntityManagerDetail::NoTouchTag()))
            return -1;
        uint32_t kind = 0;
        const eTags* stuffTags = nullptr;
        if (IsActor(entity))
        {
            if (queries.actorNoTouch && queries.actorNoTouch(entity))
                return -1;
            kind = KIND_ACTOR;
        }
        else if (queries.stuffTags && (stuffTags = queries.stuffTags(entity)) != nullptr)
            kind = KIND_STUFF;
        const eResourceName definition = eResourceName::Normalized(entity.resourceId.Path());
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (size_t i = 0; i < groups.size(); ++i)
        {
            const eGroup& group = groups[i];
            if (group.deadVehicles)
            {
                if (IsActor(entity) && (entity.classBits & eEntity::CLASS_VEHICLE) != 0)
                    return int32_t(i);
                continue;
            }
            if (group.kind != kind)
                continue;
            if (kind == KIND_STUFF)
            {
                for (const eTags& set : group.tagSets)
                    if (stuffTags->ContainsAll(set))
                        return int32_t(i);
            }
            else if (std::find(group.entityNames.begin(), group.entityNames.end(), definition) != group.entityNames.end())
                return int32_t(i);
        }
        return -1;
    }

    void eManager::AddToGroup(eGameEntity& entity, int32_t group)
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (group < 0 || size_t(group) >= groups.size())
            return;
        groups[size_t(group)].members.push_back({{&entity, entity.id}, false});
    }

    void eManager::Queue(int32_t index, eGameEntity& entity, std::vector<eRemoval>& forClients)
    {
        const bool local = entity.IsLocal();
        int32_t due = 0;
        {
            Entity::eGeneratorScope scope(local ? static_cast<XRnd::eRandomizer&>(XRnd::EntityLocalRandomizer())
                                                : static_cast<XRnd::eRandomizer&>(XRnd::SyncedGlobalRandomizer()));
            const float minimum = EntityManagerDetail::minWaitTime;
            const float maximum = EntityManagerDetail::maxWaitTime;
            const float u = XRnd::CurrentRandomizer().Unit();
            due = Core::CurrentQuant() + EntityManagerDetail::DelayQuants(minimum + (maximum - minimum) * u);
        }
        eGroup& group = groups[size_t(index)];
        if (group.removal == REMOVE_DISSOLVE)
        {
            entity.SetPaintMode(2);
            entity.opacity = 255;
        }
        eRemoval record{index, due, 255.0f, {&entity, entity.id}};
        if (!local && IsServerProcessMaster())
            forClients.push_back(record);
        else
            removalQueue.push_back(record);
    }

    bool eManager::TrimGroup(int32_t index, std::vector<eRemoval>& forClients)
    {
        using EntityManagerDetail::IsActor;
        eGroup& group = groups[size_t(index)];
        if (group.limit < 0 || group.removal == REMOVE_NONE || group.members.empty())
            return false;
        int32_t n = ScaledLimit(group.limit);
        std::vector<eMember> met;
        bool changed = false;
        for (size_t k = group.members.size(); k-- > 0;)
        {
            eMember& member = group.members[k];
            eGameEntity* entity = member.link.Get();
            if (!entity)
            {
                member.link.Clear();
                changed = true;
                continue;
            }
            const bool local = entity->IsLocal();
            if (!local && IsServerProcessClient())
                continue;
            if (group.deadVehicles)
            {
                if (!IsActor(*entity) || !entity->tags.Contains(eTag("destroyed")))
                    continue;
            }
            else if (group.dead)
            {
                const auto dead = ManagerQueries().actorDead;
                if (!IsActor(*entity) || !dead || !dead(*entity))
                    continue;
            }
            if (group.kind == KIND_STUFF && entity->IsLinked())
                continue;
            if (!member.counted)
            {
                met.push_back({member.link, true});
                member.link.Clear();
                changed = true;
                continue;
            }
            if (!local && --n >= 0)
                continue;
            Queue(index, *entity, forClients);
            member.link.Clear();
            changed = true;
        }
        if (!changed)
            return false;
        group.members.insert(group.members.end(), met.begin(), met.end());
        std::erase_if(group.members, [](const eMember& member) { return member.link.Cleared(); });
        return true;
    }

    void eManager::RunQueue()
    {
        const int32_t now = Core::CurrentQuant();
        for (eRemoval& record : removalQueue)
        {
            eGameEntity* entity = record.link.Get();
            if (!entity)
                continue;
            const bool local = entity->IsLocal();
            const auto examined = ManagerQueries().examined;
            if (entity->IsLinked() || (examined && examined(*entity)))
            {
                if (local || !IsServerProcessClient())
                {
                    entity->opacity = 255;
                    entity->SetPaintMode(entity->DefaultPaintMode());
                    AddToGroup(*entity, record.group);
                    if (!local && IsServerProcessMaster())
                    {
                        eCommand command;
                        command.id = kEMAddCommand;
                        PutU32(command.payload, entity->id);
                        PutU32(command.payload, uint32_t(record.group));
                        PutU8(command.payload, EntityManagerDetail::kRecordEnd);
                        SendCommand(command);
                    }
                    record.link.Clear();
                }
                continue;
            }
            if (now < record.due)
                continue;
            switch (groups[size_t(record.group)].removal)
            {
            case REMOVE_DISSOLVE:
            {
                const float duration = EntityManagerDetail::removeTime;
                const float since = Core::QuantsToSeconds(now - record.due);
                const float a = duration > 0.0f && std::isfinite(duration) ? (1.0f - since / duration) * 255.0f : 0.0f;
                if (a > 0.0f)
                {
                    record.fade = a;
                    entity->opacity = uint8_t(std::min(a, 255.0f));
                    break;
                }
                [[fallthrough]];
            }
            case REMOVE_INSTANT:
            // Nothing buries an entity yet: it goes at its time as an instant removal does, rather
            // than staying queued for the rest of the battle.
            case REMOVE_BURY:
                eEntity::Delete(entity, 1);
                ++removedCount;
                break;
            default:
                break;
            }
        }
        std::erase_if(removalQueue, [](const eRemoval& record) { return record.link.Get() == nullptr; });
    }

    void eManager::Update()
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        std::vector<eRemoval> forClients;
        for (size_t i = 0; i < groups.size(); ++i)
            TrimGroup(int32_t(i), forClients);
        if (!forClients.empty())
        {
            eCommand command;
            command.id = kEMRemoveCommand;
            PutU32(command.payload, uint32_t(forClients.size()));
            for (const eRemoval& record : forClients)
            {
                PutU32(command.payload, record.link.id);
                PutU32(command.payload, uint32_t(record.group));
                PutFloat(command.payload, record.fade);
                PutFloat(command.payload, Core::TimeSecondsFromQuant(record.due));
                PutU8(command.payload, EntityManagerDetail::kRecordEnd);
            }
            SendCommand(command);
            removalQueue.insert(removalQueue.end(), forClients.begin(), forClients.end());
        }
        RunQueue();
    }

    void eManager::OnAddCommand(eGameEntity& entity, int32_t group)
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        entity.opacity = 255;
        entity.SetPaintMode(entity.DefaultPaintMode());
        AddToGroup(entity, group);
        const auto found = std::find_if(removalQueue.begin(), removalQueue.end(),
                                        [&](const eRemoval& record) { return record.link.id == entity.id; });
        if (found != removalQueue.end())
            removalQueue.erase(found);
    }

    void eManager::OnRemoveCommand(const std::vector<eRemoval>& records)
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (const eRemoval& record : records)
        {
            if (record.group < 0 || size_t(record.group) >= groups.size())
                continue;
            std::vector<eMember>& members = groups[size_t(record.group)].members;
            const auto found = std::find_if(members.begin(), members.end(),
                                            [&](const eMember& member) { return member.link.id == record.link.id; });
            if (found != members.end())
                members.erase(found);
            removalQueue.push_back(record);
        }
    }

    bool eManager::ExecuteCommand(const eCommand& command, bool fromMaster)
    {
        using namespace EntityManagerDetail;
        if (!fromMaster)
            return Refuse(command, "not sent by the master");
        std::lock_guard<std::recursive_mutex> guard(lock);
        ePayloadReader in(command.payload);
        const auto groupValid = [this](uint32_t group) { return group < groups.size(); };
        if (command.id == kEMAddCommand)
        {
            uint32_t id = 0, group = 0;
            uint8_t end = 0;
            if (!in.U32(id) || !in.U32(group) || !in.U8(end) || end != kRecordEnd || !in.Done())
                return Refuse(command, "malformed payload");
            if (!groupValid(group))
                return Refuse(command, "no such group");
            eGameEntity* entity = SyncedGameEntity(id);
            if (!entity)
                return Refuse(command, "no such entity");
            OnAddCommand(*entity, int32_t(group));
            return true;
        }
        if (command.id != kEMRemoveCommand)
            return Refuse(command, "unknown command");
        uint32_t count = 0;
        if (!in.U32(count) || count > in.Remaining() / kRemoveRecordBytes || count * kRemoveRecordBytes != in.Remaining())
            return Refuse(command, "malformed payload");
        std::vector<eRemoval> records;
        records.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            uint32_t id = 0, group = 0;
            float fade = 0.0f, seconds = 0.0f;
            uint8_t end = 0;
            if (!in.U32(id) || !in.U32(group) || !in.Float(fade) || !in.Float(seconds) || !in.U8(end) || end != kRecordEnd)
                return Refuse(command, "malformed payload");
            if (!groupValid(group))
                return Refuse(command, "no such group");
            if (!(fade >= 0.0f && fade <= 255.0f) || !std::isfinite(seconds) || seconds > kMaxDelaySeconds)
                return Refuse(command, "value out of range");
            // Records of entities this machine does not have are skipped.
            if (eGameEntity* entity = SyncedGameEntity(id))
                records.push_back({int32_t(group), Core::QuantFromTimeSeconds(seconds), fade, {entity, id}});
        }
        OnRemoveCommand(records);
        return true;
    }

    std::string eManager::DescribeManager() const
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        std::string text;
        for (const eGroup& group : groups)
        {
            if (!text.empty())
                text += ", ";
            text += group.name + ":" + std::to_string(group.members.size());
        }
        if (!text.empty())
            text += ", ";
        text += "removing:" + std::to_string(removalQueue.size()) + "(" + std::to_string(removedCount) + ")";
        return text;
    }

    void eManager::ResetBattle()
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        countScale = 0;
        enabled = false;
        removalQueue.clear();
        for (eGroup& group : groups)
            group.members.clear();
        removedCount = 0;
    }

    void eManager::OnEvent(eEvent& event)
    {
        switch (event.id)
        {
        case Events::Scene::cmSceneCreate::kId:
            LoadSettings();
            nextUpdate = 0;
            break;
        case Events::Scene::cmSceneDone::kId:
            ResetBattle();
            break;
        case Events::Scene::cmQuant::kId:
        {
            const int32_t now = Core::CurrentQuant();
            if (!enabled || now < nextUpdate)
                break;
            Update();
            nextUpdate = now + EntityManagerDetail::kUpdatePeriod;
            break;
        }
        case Events::Scene::cmSC_EntityRegister::kId:
        {
            auto& registration = static_cast<Events::Scene::cmSC_EntityRegister&>(event);
            if (!registration.Get<1>())
                break;
            if (auto* entity = dynamic_cast<eGameEntity*>(registration.Get<0>()))
            {
                const int32_t group = FindGroup(*entity);
                if (group >= 0)
                    AddToGroup(*entity, group);
            }
            break;
        }
        default:
            break;
        }
    }
}
