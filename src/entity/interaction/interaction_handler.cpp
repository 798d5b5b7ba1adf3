#include "entity/interaction/interaction_handler.h"

#include <algorithm>
#include <cmath>

#include "base/debug_stack.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "core/report.h"
#include "data/dda/accessors.h"
#include "data/dda/scope.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_action.h"
#include "entity/interaction/interaction_info.h"
#include "entity/interaction/interaction_table.h"
#include "entity/interaction/revolute_bone.h"
#include "entity/skeleton.h"
#include "io/stream.h"
#include "text/format.h"

namespace InteractionHandlerDetail
{
    using namespace Interaction;

    eSDLKeyword* keywords = nullptr;
    eSDLKeyword kFlags(keywords, "Flags", 1);
    eSDLKeyword kEffects(keywords, "Effects", 2);
    eSDLKeyword kCalls(keywords, "Calls", 3);
    eSDLKeyword kInfo(keywords, "Info", 4);
    eSDLKeyword kDatas(keywords, "Datas", 5);
    eSDLKeyword kUniq(keywords, "Uniq", 6);

    // Saved delay of a pending entry or timer that never falls due.
    constexpr float kNeverMarker = -1.0f;
    // Entries and timers a save may hold for one entity.
    constexpr size_t kMaxSavedPending = 4096;

    // Each thread keeps its own scratch lists; a nested step (a raise that steps another handler)
    // takes fresh ones.
    template <class T>
    std::vector<T>& Pool()
    {
        thread_local std::vector<T> pool;
        return pool;
    }

    template <class T>
    class eScratch
    {
    public:
        eScratch() { items.swap(Pool<T>()); }
        ~eScratch()
        {
            items.clear();
            Pool<T>().swap(items);
        }
        eScratch(const eScratch&) = delete;
        eScratch& operator=(const eScratch&) = delete;
        std::vector<T> items;
    };

    bool IsDue(uint32_t due)
    {
        return due != 0 && uint32_t(Core::CurrentQuant()) >= due;
    }

    float RemainingSeconds(uint32_t due)
    {
        if (due == 0)
            return kNeverMarker;
        const int64_t left = int64_t(due) - int64_t(uint32_t(Core::CurrentQuant()));
        return left <= 0 ? 0.0f : float(left) * 0.001f;
    }

    // A delay read from a save: the marker for never, else a finite number of seconds.
    float ReadDelay(eSDLReader& reader, bool& never)
    {
        const float seconds = reader.ReadNumber();
        if (!std::isfinite(seconds))
            reader.ReportError("eInteractionEntity", 417, "unexpected token");
        never = seconds < 0.0f;
        return seconds;
    }

    void Warn(const std::string& message)
    {
        WarningString(eReportPlace{"eInteractionEntity", 381}, message);
    }
}

namespace Interaction
{
    using namespace InteractionHandlerDetail;

    eHandlerServices& HandlerServices()
    {
        static eHandlerServices services;
        return services;
    }

    eEntityHandler::eEntityHandler(eGameEntity& entity) : entity(entity)
    {
        BindBoneWatches();
        active = ComputeActive();
    }

    eEntityHandler::~eEntityHandler() = default;

    uint32_t eEntityHandler::DueQuant(float seconds) const
    {
        // Negative and non-finite delays run at the next step; huge ones are clamped.
        if (!(seconds > 0.0f))
            seconds = 0.0f;
        if (seconds > kMaxDelaySeconds)
            seconds = kMaxDelaySeconds;
        return uint32_t(Core::CurrentQuant()) + uint32_t(Core::SecondsToQuants(seconds));
    }

    bool eEntityHandler::ComputeActive() const
    {
        if (!delayed.empty() || !timers.empty() || bonesMoving)
            return true;
        if (boneWatches.empty())
            return false;
        return (entity.classBits & eEntity::CLASS_ACTOR) == 0 || entity.IsOperatable();
    }

    bool eEntityHandler::UpdateActiveState()
    {
        const bool now = ComputeActive();
        const bool changed = now != active;
        active = now;
        return changed;
    }

    void eEntityHandler::AfterChange()
    {
        if (UpdateActiveState())
            eEntity::UpdateActive(&entity);
    }

    void eEntityHandler::AddDelayedEntry(eAction* action, std::unique_ptr<eInfo> info, float seconds, const eTag& name, bool unique)
    {
        const uint32_t due = DueQuant(seconds);
        eDelayedEntry* found = nullptr;
        if (!unique)
            for (eDelayedEntry& entry : delayed)
                if (entry.action == action && !entry.unique)
                {
                    found = &entry;
                    break;
                }
        if (found)
        {
            found->info = std::move(info);
            found->due = due;
        }
        else
            delayed.push_back({due, action, std::move(info), name, unique});
        AfterChange();
    }

    void eEntityHandler::ScheduleTimer(const eTag& name, float seconds)
    {
        const uint32_t due = DueQuant(seconds);
        bool found = false;
        for (eTimer& timer : timers)
            if (timer.name == name)
            {
                timer.due = due;
                found = true;
                break;
            }
        if (!found)
            timers.push_back({due, name});
        AfterChange();
    }

    void eEntityHandler::KillDelayed(const eTag& name)
    {
        bool removed = false;
        for (auto it = timers.begin(); it != timers.end(); ++it)
            if (it->name == name)
            {
                timers.erase(it);
                removed = true;
                break;
            }
        for (auto it = delayed.begin(); it != delayed.end(); ++it)
            if (it->name == name)
            {
                delayed.erase(it);
                removed = true;
                break;
            }
        if (removed)
            AfterChange();
    }

    const eEntityHandler::eTimer* eEntityHandler::FindTimer(const eTag& name) const
    {
        for (const eTimer& timer : timers)
            if (timer.name == name)
                return &timer;
        if (runningTimers)
            for (const eTimer& timer : *runningTimers)
                if (timer.name == name)
                    return &timer;
        return nullptr;
    }

    void eEntityHandler::AddListener(uint16_t column, uint8_t extender)
    {
        if (column != kNoColumn)
            listeners.push_back({column, extender});
    }

    void eEntityHandler::NotifyListeners(uint16_t column, eInfo& info)
    {
        // Listeners added while notifying are heard from the next raise on.
        const size_t count = listeners.size();
        for (size_t i = 0; i < count && i < listeners.size(); ++i)
        {
            const eListener listener = listeners[i];
            if (listener.column != column || listener.extender >= entity.extenders->extenders.size())
                continue;
            entity.extenders->extenders[listener.extender]->OnInteraction(column, info);
        }
    }

    void eEntityHandler::Quant()
    {
        const bool wasActive = active;
        const uint32_t clearedBefore = clearCount;
        {
            eScratch<eTimer> scratch;
            scratch.items.swap(timers);
            runningTimers = &scratch.items;
            for (size_t i = 0; i < scratch.items.size() && clearCount == clearedBefore; ++i)
            {
                if (!IsDue(scratch.items[i].due))
                {
                    timers.push_back(scratch.items[i]);
                    continue;
                }
                eInfo info(&entity);
                info.Raise(scratch.items[i].name);
            }
            runningTimers = nullptr;
        }
        {
            eScratch<eDelayedEntry> scratch;
            scratch.items.swap(delayed);
            for (size_t i = 0; i < scratch.items.size() && clearCount == clearedBefore; ++i)
            {
                eDelayedEntry& entry = scratch.items[i];
                if (!IsDue(entry.due))
                {
                    delayed.push_back(std::move(entry));
                    continue;
                }
                Core::eScope scope(eFormat("entity:static_call(%s)").Arg(entry.action ? entry.action->Keyword() : std::string("null")).Text());
                Entity::eGeneratorScope generator(EntityGenerator(entity));
                std::unique_ptr<eInfo> info = std::move(entry.info);
                if (info)
                {
                    info->SetDetached(false);
                    info->SetEntity(&entity);
                }
                else
                    info = std::make_unique<eInfo>(&entity);
                if (entry.action)
                    entry.action->Resume(*info);
            }
        }
        if (clearCount == clearedBefore)
        {
            bonesMoving = false;
            for (size_t i = 0; i < boneWatches.size(); ++i)
            {
                eBoneWatch& watch = boneWatches[i];
                const bool moving = watch.bone && watch.bone->remainingTime >= 1;
                if (moving != watch.moving)
                {
                    eInfo info(&entity);
                    uint16_t column = watch.endColumn;
                    if (moving)
                    {
                        info.SetName(eTag(watch.bone->angle > watch.bone->goal ? "forward" : "reverse"));
                        column = watch.beginColumn;
                    }
                    watch.moving = moving;
                    if (column != kNoColumn)
                        info.RaiseId(column);
                    if (clearCount != clearedBefore)
                        break;
                }
                if (moving)
                    bonesMoving = true;
            }
        }
        active = ComputeActive();
        if (active != wasActive)
            eEntity::UpdateActive(&entity);
    }

    void eEntityHandler::UpdateSoundPositions()
    {
        const eHandlerServices& services = HandlerServices();
        for (const eSoundLink& link : soundLinks)
            if (link.handle != -1 && services.moveSound)
                services.moveSound(link.handle, entity);
    }

    void eEntityHandler::BindBoneWatches()
    {
        std::vector<eBoneWatch> old;
        old.swap(boneWatches);
        for (const eBoneWatch& watch : old)
            if (watch.moving && watch.endColumn != kNoColumn)
            {
                eInfo info(&entity);
                info.RaiseId(watch.endColumn);
            }
        boneWatches.clear();
        bonesMoving = false;
        const eEntityTable* table = TableOf(entity);
        if (!table || !entity.skeleton)
            return;
        for (const eEntityTable::eBoneColumns& record : table->BoneColumns())
            if (auto* bone = dynamic_cast<eRevoluteBone*>(entity.skeleton->FindBone(record.bone)))
                boneWatches.push_back({bone, record.begin, record.end, false});
    }

    void eEntityHandler::Clear()
    {
        ++clearCount;
        const eHandlerServices& services = HandlerServices();
        for (const eSoundLink& link : soundLinks)
            if (link.handle != -1 && services.stopSound)
                services.stopSound(link.handle);
        soundLinks.clear();
        boneWatches.clear();
        bonesMoving = false;
        timers.clear();
        delayed.clear();
        listeners.clear();
        DataStorage::eServer::Clear();
    }

    void eEntityHandler::Reset()
    {
        ++clearCount;
        BindBoneWatches();
        delayed.clear();
        timers.clear();
        // The data is keyed by the addresses of the actions a reload deleted: a new action made at
        // one of them would take another action's data for its own.
        DataStorage::eServer::Clear();
        AfterChange();
    }

    void eEntityHandler::Write(eSDLWriter& writer) const
    {
        writer.PushKeywords(keywords);
        writer.WriteKeywordBlock(1);
        flags.Write(writer);
        writer.EndBlock();
        if (!delayed.empty())
        {
            writer.WriteKeywordBlock(3);
            for (const eDelayedEntry& entry : delayed)
            {
                writer.BeginBlock();
                if (!entry.name.IsEmpty())
                    writer.WriteString(entry.name.ToString());
                writer.WriteInt32(int32_t(ActionIndex(entry.action)));
                // The keyword beside the position tells a renumbered action from the saved one.
                if (entry.action)
                    writer.WriteString(entry.action->Keyword());
                writer.WriteFloat(RemainingSeconds(entry.due));
                if (entry.info)
                {
                    writer.WriteKeywordBlock(4);
                    entry.info->Write(writer);
                    writer.EndBlock();
                }
                if (entry.unique)
                    writer.WriteKeywordBlock(6).EndBlock();
                writer.EndBlock();
            }
            writer.EndBlock();
        }
        if (!timers.empty())
        {
            writer.WriteKeywordBlock(2);
            for (const eTimer& timer : timers)
                writer.WriteString(timer.name.ToString()).WriteFloat(RemainingSeconds(timer.due));
            writer.EndBlock();
        }
        // Saved data in action order, so that a save does not depend on where actions lie in memory.
        std::vector<std::pair<uint32_t, const eAction*>> saved;
        for (const auto& [client, data] : Entries())
            if (data && data->KindName())
                if (const auto* action = dynamic_cast<const eAction*>(client))
                    saved.push_back({ActionIndex(action), action});
        if (!saved.empty())
        {
            std::sort(saved.begin(), saved.end());
            writer.WriteKeywordBlock(5);
            for (const auto& [position, action] : saved)
            {
                const DataStorage::eDataGeneric* data = Find(action);
                writer.BeginBlock();
                writer.WriteString(action->Keyword());
                writer.WriteInt32(int32_t(position));
                writer.WriteString(data->KindName());
                data->Write(writer);
                writer.EndBlock();
            }
            writer.EndBlock();
        }
        writer.PopKeywords();
    }

    void eEntityHandler::Read(eSDLReader& reader)
    {
        reader.PushKeywords(keywords);
        size_t pending = 0;
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const int32_t id = reader.Peek(TOKEN_KEYWORD) ? reader.ReadKeyword() : 0;
            switch (id)
            {
            case 1: flags.Read(reader); break;
            case 2:
                while (reader.Peek(TOKEN_STRING))
                {
                    const eTag name(reader.ReadString());
                    bool never = false;
                    const float seconds = ReadDelay(reader, never);
                    if (++pending > kMaxSavedPending)
                        reader.ReportError("eInteractionEntity", 417, "unexpected token");
                    ScheduleTimer(name, seconds);
                    if (never)
                        for (eTimer& timer : timers)
                            if (timer.name == name)
                                timer.due = 0;
                }
                break;
            case 3:
                while (reader.Peek(TOKEN_BLOCK_START))
                {
                    reader.ReadBlockStart();
                    eTag name;
                    if (reader.Peek(TOKEN_STRING))
                        name = eTag(reader.ReadString());
                    const uint32_t position = uint32_t(reader.ReadInteger());
                    std::string keyword;
                    if (reader.Peek(TOKEN_STRING))
                        keyword = reader.ReadString();
                    eAction* action = ActionByIndex(position);
                    if (!action || (!keyword.empty() && action->Keyword() != keyword))
                    {
                        Warn(eFormat("Unknown action with id '%d' name '%s'").Arg(int32_t(position)).Arg(name.ToString()).Text());
                        reader.SkipBlock(true);
                        reader.ReadBlockEnd();
                        continue;
                    }
                    bool never = false;
                    const float seconds = ReadDelay(reader, never);
                    std::unique_ptr<eInfo> info;
                    bool unique = false;
                    while (reader.Peek(TOKEN_BLOCK_START))
                    {
                        reader.ReadBlockStart();
                        const int32_t sub = reader.Peek(TOKEN_KEYWORD) ? reader.ReadKeyword() : 0;
                        if (sub == 4)
                        {
                            info = std::make_unique<eInfo>(&entity);
                            info->Read(reader);
                            info->SetEntity(&entity);
                        }
                        else if (sub == 6)
                            unique = true;
                        else
                            reader.ReportError("eInteractionEntity", 397, "unexpected token");
                        reader.ReadBlockEnd();
                    }
                    reader.ReadBlockEnd();
                    if (++pending > kMaxSavedPending)
                        reader.ReportError("eInteractionEntity", 417, "unexpected token");
                    // Restored entries keep their own places: a save never restarts one by another.
                    delayed.push_back({never ? 0u : DueQuant(seconds), action, std::move(info), name, unique});
                }
                break;
            case 5:
                while (reader.Peek(TOKEN_BLOCK_START))
                {
                    reader.ReadBlockStart();
                    std::string keyword;
                    if (reader.Peek(TOKEN_STRING))
                        keyword = reader.ReadString();
                    const uint32_t position = uint32_t(reader.ReadInteger());
                    const std::string kind = reader.ReadString();
                    eAction* action = ActionByIndex(position);
                    const DataStorage::eDataKind* record = DataStorage::FindKind(kind.c_str());
                    if (!action || (!keyword.empty() && action->Keyword() != keyword) || !record || Find(action))
                    {
                        Warn(eFormat("Unknown data \"%1%\" of action %2%").Arg(kind).Arg(int32_t(position)).Text());
                        reader.SkipBlock(true);
                        reader.ReadBlockEnd();
                        continue;
                    }
                    std::unique_ptr<DataStorage::eDataGeneric> data = record->factory();
                    data->Read(reader);
                    reader.ReadBlockEnd();
                    Set(data.release(), action);
                }
                break;
            default: reader.ReportError("eInteractionEntity", 417, "unexpected token");
            }
            reader.ReadBlockEnd();
        }
        reader.PopKeywords();
        AfterChange();
    }

    void eEntityHandler::Sync(eSyncer& syncer) const
    {
        syncer.SyncRaw("Log::bin(Interaction().flags)", flags.Bytes(), eInteractionFlags::kBytes, __FILE__, __LINE__);
        const uint32_t timerCount = uint32_t(timers.size());
        syncer.SyncUInt("Interaction().timers", &timerCount, __FILE__, __LINE__);
        for (const eTimer& timer : timers)
        {
            syncer.SyncUInt("timer.due", &timer.due, __FILE__, __LINE__);
            syncer.SyncText("timer.name", timer.name.View(), __FILE__, __LINE__);
        }
        const uint32_t entryCount = uint32_t(delayed.size());
        syncer.SyncUInt("Interaction().calls", &entryCount, __FILE__, __LINE__);
        for (const eDelayedEntry& entry : delayed)
        {
            syncer.SyncUInt("call.due", &entry.due, __FILE__, __LINE__);
            const uint32_t position = ActionIndex(entry.action);
            syncer.SyncUInt("call.action", &position, __FILE__, __LINE__);
        }
    }

    void eEntityHandler::SyncEmpty(eSyncer& syncer)
    {
        const eInteractionFlags none;
        syncer.SyncRaw("Log::bin(Interaction().flags)", none.Bytes(), eInteractionFlags::kBytes, __FILE__, __LINE__);
        const uint32_t zero = 0;
        syncer.SyncUInt("Interaction().timers", &zero, __FILE__, __LINE__);
        syncer.SyncUInt("Interaction().calls", &zero, __FILE__, __LINE__);
    }

    void eEntityHandler::DeclareFlagProperties()
    {
        const std::vector<eTag>& names = eInteractionFlags::Registry();
        for (size_t i = 0; i < names.size(); ++i)
            if (flags.Test(int32_t(i)))
            {
                bool value = true;
                if (DDA::Property(names[i].View(), value).Assigned())
                    flags.Assign(int32_t(i), value);
            }
    }

    Entity::eCommand eInteractionProcessCommand::Encode(uint16_t column, const eInfo& info)
    {
        Entity::eCommand command;
        command.id = kId;
        Entity::PutU16(command.payload, column);
        IO::eMemoryStream stream;
        info.WriteStream(stream);
        const std::string bytes = stream.Content();
        command.payload.insert(command.payload.end(), bytes.begin(), bytes.end());
        return command;
    }

    Entity::eCommand eInteractionProcessCommand::Encode(const eTag& effectName, const eInfo& info)
    {
        const eEntityTable* table = info.entity ? TableOf(*info.entity) : nullptr;
        return Encode(table ? table->EffectColumn(effectName) : kNoColumn, info);
    }

    void eInteractionProcessCommand::Send(uint16_t column, const eInfo& info)
    {
        Entity::SendCommand(Encode(column, info));
    }

    bool eInteractionProcessCommand::Execute(const Entity::eCommand& command)
    {
        if (command.payload.size() < 2)
            return RefuseCommand(command, "malformed payload");
        IO::eBufferStream stream(command.payload.data(), command.payload.size());
        const uint16_t column = stream.ReadValue<uint16_t>();
        eInfo info;
        if (stream.Remaining() > 0 && !info.ReadStream(stream))
            return RefuseCommand(command, "malformed payload");
        if (stream.Failed() || stream.Remaining() != 0)
            return RefuseCommand(command, "malformed payload");
        if (column == kNoColumn || !info.entity)
            return true;
        const eEntityTable* table = TableOf(*info.entity);
        if (!table || column >= table->Columns())
            return RefuseCommand(command, "column outside the entity's table");
        info.RaiseId(column);
        return true;
    }
}
