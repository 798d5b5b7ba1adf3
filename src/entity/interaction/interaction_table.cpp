#include "entity/interaction/interaction_table.h"
#include "entity/interaction/terrain_effects.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "base/console_writer.h"
#include "core/console_variable.h"
#include "core/report.h"
#include "data/active_template.h"
#include "data/sdl_reader.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_event.h"
#include "entity/interaction/interaction_handler.h"
#include "entity/interaction/interaction_info.h"
#include "io/resource_name.h"
#include "scene/scene.h"
#include "scene/scene_services.h"
#include "scene/terrain_type.h"
#include "text/format.h"

namespace InteractionTableDetail
{
    using namespace Interaction;

    Core::eConsoleInt dbg_interactionEvent("dbg_interactionEvent", 0);
    Core::eConsoleInt dbg_interactionEventInfo("dbg_interactionEventInfo", 0);

    std::vector<std::unique_ptr<eEntityInfo>> infos;
    // Keyed by the sorted tag texts, so equal sets meet whatever their order.
    std::map<std::string, std::unique_ptr<eEntityTable>> tables;
    uint32_t generation = 1;
    eFocusedEntityQuery focusedQuery = nullptr;
    bool tableLimitWarned = false;
    size_t cellsInTables = 0;
    std::string lastLoadError;

    // Raises inside actions inside raises: a definition whose effect raises itself must not
    // exhaust the stack.
    constexpr int32_t kMaxDispatchDepth = 32;
    thread_local int32_t dispatchDepth = 0;
    // Entries the outermost raise of this thread may still run: a raise that raises twice doubles
    // at every depth, which the depth bound alone leaves at billions of runs.
    thread_local size_t runsLeft = 0;
    thread_local bool runsWarned = false;
    thread_local bool depthWarned = false;

    // True, warned once per outermost raise, when that raise has run all the entries it may.
    bool RunsSpent(const Interaction::eInfo& info, const Interaction::eEvent& event)
    {
        if (runsLeft != 0)
            return false;
        if (!runsWarned)
            WarningString(eReportPlace{"eInteraction", 0}, eFormat("Interaction events caused too many runs on %1%: the rest of %2% dropped")
                                                               .Arg(DescribeEntity(info.entity))
                                                               .Arg(event.Name())
                                                               .Text());
        runsWarned = true;
        return true;
    }

    std::string TableKey(const eTags& tags)
    {
        std::vector<std::string> names;
        for (const eTag& tag : tags)
            names.push_back(tag.ToString());
        names.push_back("generic");
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        std::string key;
        for (const std::string& name : names)
            key += name + '\n';
        return key;
    }

    void ReloadAtom(ActiveTemplate::eArgs&)
    {
        Reload();
    }

    const ActiveTemplate::eAtomRegistration reloadAtom("ed_reloadInteractions", &ReloadAtom, "reload interactions");
}

namespace Interaction
{
    using namespace InteractionTableDetail;

    void eEventEntry::Read(eSDLReader& reader)
    {
        inherit = true;
        sync = false;
        while (reader.Peek(TOKEN_IDENTIFIER))
        {
            const std::string word = reader.ReadIdentifier(true);
            if (word == "inherit")
                inherit = true;
            else if (word == "overload")
                inherit = false;
            else if (word == "sync")
                sync = true;
            else
                reader.ReportError("eInteraction", 120, "unexpected token");
        }
        actions.Read(reader);
    }

    void eEntityInfo::Read(eSDLReader& reader)
    {
        tags.Parse(reader.ReadString().c_str(), ' ');
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string word = reader.ReadIdentifier(false);
            if (word == "inflammation_time")
            {
                inflammationTime = reader.ReadNumber() * 1000.0f;
                if (!std::isfinite(inflammationTime))
                    reader.ReportError("eInteractionEntityInfo", 66, "unexpected token");
                hasInflammationTime = true;
            }
            else
            {
                std::string lower = word;
                tag::to_lower(lower);
                if (lower != "on")
                    reader.ReportError("eInteractionEntityInfo", 66, "unexpected token");
                const eEvent* event = ReadEvent(reader);
                for (const std::unique_ptr<eEventEntry>& entry : entries)
                    if (entry->event == event)
                        reader.ReportError("eInteractionEntityInfo", 61, "event already defined");
                if (entries.size() >= kMaxEntriesPerInfo)
                    reader.ReportError("eInteractionEntityInfo", 61, "too many events in one block");
                auto entry = std::make_unique<eEventEntry>();
                entry->event = event;
                entry->Read(reader);
                entries.push_back(std::move(entry));
            }
            reader.ReadBlockEnd();
        }
    }

    eEntityTable::eEntityTable()
    {
        std::fill(std::begin(fixed), std::end(fixed), kNoColumn);
    }

    const eEventEntry* eEntityTable::Cell(uint16_t column, size_t level) const
    {
        if (column >= events.size() || level >= levels)
            return nullptr;
        return cells[size_t(column) * levels + level];
    }

    uint16_t eEntityTable::Find(const std::vector<eNamedColumn>& list, const eTag& name)
    {
        for (const eNamedColumn& item : list)
            if (item.name == name)
                return item.column;
        return kNoColumn;
    }

    uint16_t eEntityTable::Find(const std::vector<eKeyedColumn>& list, uint32_t key)
    {
        for (const eKeyedColumn& item : list)
            if (item.key == key)
                return item.column;
        return kNoColumn;
    }

    void eEntityTable::BindEvent(uint16_t column)
    {
        const eEvent* event = events[column];
        const int32_t id = event->EventId();
        auto side = [&](eFixed begin, eFixed end) {
            fixed[static_cast<const eEventWithBool*>(event)->begin ? begin : end] = column;
        };
        switch (id)
        {
        case eEventEffect::kId: effects.push_back({static_cast<const eEventWithName*>(event)->name, column}); break;
        case eEventAnimation::kId: animationEvents.push_back({static_cast<const eEventWithName*>(event)->name, column}); break;
        case eEventAnimationEnd::kId: animationEnds.push_back({static_cast<const eEventWithName*>(event)->name, column}); break;
        case eEventFire::kId: fires.push_back({static_cast<const eEventWithName*>(event)->name, column}); break;
        case eEventBulletHit::kId: fixed[BULLET_HIT] = column; break;
        case eEventBlastHit::kId: fixed[BLAST_HIT] = column; break;
        case eEventBlast::kId: fixed[BLAST] = column; break;
        case eEventBlastWreaked::kId: fixed[BLAST_WREAKED] = column; break;
        case eEventBreakArmor::kId: fixed[BREAK_ARMOR] = column; break;
        case eEventBreakArmorAgain::kId: fixed[BREAK_ARMOR_AGAIN] = column; break;
        case eEventContact::kId: fixed[CONTACT] = column; break;
        case eEventBreak::kId: fixed[BREAK] = column; break;
        case eEventDestroy::kId: fixed[DESTROY] = column; break;
        case eEventRepair::kId: fixed[REPAIR] = column; break;
        case eEventPierce::kId: fixed[PIERCE] = column; break;
        case eEventGroundHit::kId: fixed[GROUND_HIT] = column; break;
        case eEventSpawn::kId: fixed[SPAWN] = column; break;
        case eEventMovementModeChanged::kId: fixed[MOVEMENT_MODE_CHANGED] = column; break;
        case eEventBlow::kId: fixed[static_cast<const eEventBlow*>(event)->opponent ? BLOW_OPPONENT : BLOW] = column; break;
        case eEventOverlap::kId: side(OVERLAP_BEGIN, OVERLAP_END); break;
        case eEventGrounded::kId: side(GROUNDED_ON, GROUNDED_OFF); break;
        case eEventOperatable::kId: side(OPERATABLE_ON, OPERATABLE_OFF); break;
        case eEventCrew::kId: side(CREW_IN, CREW_OUT); break;
        case eEventBoard::kId: side(BOARD_IN, BOARD_OUT); break;
        case eEventMove::kId: side(MOVE_ON, MOVE_OFF); break;
        case eEventAccelerate::kId: side(ACCELERATE_ON, ACCELERATE_OFF); break;
        case eEventBrake::kId: side(BRAKE_ON, BRAKE_OFF); break;
        case eEventTurn::kId: side(TURN_ON, TURN_OFF); break;
        case eEventEngine::kId: side(ENGINE_ON, ENGINE_OFF); break;
        case eEventSwim::kId: side(SWIM_ON, SWIM_OFF); break;
        case eEventHatch::kId: side(HATCH_OPEN, HATCH_CLOSE); break;
        case eEventTerrainPP::kId:
        case eEventTerrainFX::kId:
        {
            const auto* terrain = static_cast<const eEventTerrain*>(event);
            const bool pp = id == eEventTerrainPP::kId;
            // An unknown type name warns and gives index 0.
            const int index = pp ? Scene::TerrainPPIndex(terrain->terrain) : Scene::TerrainFXIndex(terrain->terrain);
            const uint32_t key = (uint32_t(index) & 0xFF) | (terrain->begin ? 1u << 16 : 0u);
            (pp ? terrainPP : terrainFX).push_back({key, column});
            break;
        }
        case eEventIK::kId:
        {
            const auto* ik = static_cast<const eEventIK*>(event);
            bones.push_back({ik->bone, ik->begin ? column : kNoColumn, ik->begin ? kNoColumn : column});
            break;
        }
        default: break;
        }
    }

    void eEntityTable::Dispatch(uint16_t column, eInfo& info) const
    {
        if (column >= events.size() || !info.entity)
            return;
        if (dispatchDepth == 0)
        {
            runsLeft = kMaxEntryRunsPerRaise;
            runsWarned = depthWarned = false;
        }
        if (RunsSpent(info, *events[column]))
            return;
        if (dispatchDepth >= kMaxDispatchDepth)
        {
            // Once per outermost raise: a raise that fans out reaches the bottom thousands of times.
            if (depthWarned)
                return;
            depthWarned = true;
            WarningString(eReportPlace{"eInteraction", 0},
                          eFormat("Interaction events nested too deeply on %1%: %2% dropped")
                              .Arg(DescribeEntity(info.entity))
                              .Arg(events[column]->Name())
                              .Text());
            return;
        }
        ++dispatchDepth;
        struct eLeave
        {
            ~eLeave() { --dispatchDepth; }
        } leave;
        if (dbg_interactionEvent != 0 && info.entity == FocusedGameEntity())
        {
            Console::eWriter(Console::e_debug) << "EVENT: " << events[column]->Name();
            if (dbg_interactionEventInfo != 0)
                info.DumpToConsole();
        }
        RunLevels(column, int32_t(levels) - 1, info);
        if (info.entity)
            info.entity->CreateInteractionHandler().NotifyListeners(column, info);
    }

    void eEntityTable::RunLevels(uint16_t column, int32_t level, eInfo& info) const
    {
        if (column >= events.size() || !info.entity)
            return;
        // The levels that run are the defined ones from the top down to the first that overloads
        // (or the lowest): found first, then run from the bottom up. No recursion, since a table may
        // have thousands of levels, and no allocation, since this is every raise's path.
        const int32_t top = std::min(level, int32_t(levels) - 1);
        const eEventEntry* const* column0 = &cells[size_t(column) * levels];
        int32_t bottom = -1;
        for (int32_t l = top; l >= 0; --l)
            if (const eEventEntry* entry = column0[l])
            {
                bottom = l;
                if (!entry->inherit)
                    break;
            }
        if (bottom < 0)
            return;
        // Run outside any raise (an inherited run of a resumed entry), this is the outermost one.
        if (dispatchDepth == 0)
        {
            runsLeft = kMaxEntryRunsPerRaise;
            runsWarned = depthWarned = false;
        }
        // Actions put back any generator they make current, so one scope serves every level.
        Entity::eGeneratorScope generator(EntityGenerator(*info.entity));
        for (int32_t l = bottom; l <= top && info.entity; ++l)
        {
            const eEventEntry* entry = column0[l];
            if (!entry)
                continue;
            if (RunsSpent(info, *events[column]))
                return;
            --runsLeft;
            info.SetLevel(uint8_t(l));
            info.SetEventByte(uint8_t(column));
            info.level = uint16_t(l);
            info.column = column;
            const_cast<eEventEntry*>(entry)->Run(info);
        }
    }

    const std::vector<std::unique_ptr<eEntityInfo>>& EntityInfos()
    {
        return infos;
    }

    bool LoadEntityInfos()
    {
        return LoadEntityInfosFrom(eResourceName("/set/interaction_entity/entity.set"));
    }

    bool LoadEntityInfosFrom(const eResourceName& file)
    {
        ClearEntityTables();
        lastLoadError.clear();
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenSigned(file, "entities");
            size_t entries = 0;
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                if (infos.size() >= kMaxEntityInfos)
                    reader.ReportError("eInteractionEntityInfo", 66, "too many interaction blocks");
                reader.ReadBlockStart();
                infos.push_back(std::make_unique<eEntityInfo>());
                infos.back()->Read(reader);
                entries += infos.back()->entries.size();
                if (entries > kMaxEntries)
                    reader.ReportError("eInteractionEntityInfo", 66, "too many events in the file");
                reader.ReadBlockEnd();
            }
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            // Half a definition file would give every machine a different game: keep none of it.
            lastLoadError = error.what();
            Console::eWriter(Console::e_error) << "Interaction definitions not loaded: " << lastLoadError;
            ClearEntityTables();
            ClearEventTable();
            ClearActionIndex();
            return false;
        }
        return true;
    }

    const std::string& LastLoadError()
    {
        return lastLoadError;
    }

    const eEntityTable* BuildEntityTable(const eTags& tags)
    {
        const std::string key = TableKey(tags);
        auto found = tables.find(key);
        if (found != tables.end())
            return found->second.get();
        if (tables.size() >= kMaxTables)
        {
            if (!tableLimitWarned)
                WarningString(eReportPlace{"eInteraction", 0}, "too many distinct tag sets for interaction tables");
            tableLimitWarned = true;
            return nullptr;
        }
        eTags full = tags;
        if (!full.Contains(eTag("generic")))
            full.Add(eTag("generic"));
        auto table = std::make_unique<eEntityTable>();
        std::vector<const eEntityInfo*> matching;
        for (const std::unique_ptr<eEntityInfo>& info : infos)
            if (full.ContainsAll(info->tags))
                matching.push_back(info.get());
        // Not iterated: it only numbers the events met.
        std::unordered_map<const eEvent*, uint16_t> columnOf;
        for (const eEntityInfo* info : matching)
            for (const std::unique_ptr<eEventEntry>& entry : info->entries)
                if (columnOf.find(entry->event) == columnOf.end() && table->events.size() < kMaxColumns)
                {
                    columnOf[entry->event] = uint16_t(table->events.size());
                    table->events.push_back(entry->event);
                }
        const size_t cellCount = table->events.size() * matching.size();
        if (!table->events.empty() && cellCount <= kMaxTableCells && cellsInTables + cellCount <= kMaxAllTableCells)
        {
            cellsInTables += cellCount;
            table->levels = matching.size();
            table->cells.assign(table->events.size() * table->levels, nullptr);
            for (size_t level = 0; level < matching.size(); ++level)
            {
                for (const std::unique_ptr<eEventEntry>& entry : matching[level]->entries)
                {
                    const auto column = columnOf.find(entry->event);
                    if (column != columnOf.end())
                        table->cells[size_t(column->second) * table->levels + level] = entry.get();
                }
                if (matching[level]->hasInflammationTime)
                    table->inflammationTime = matching[level]->inflammationTime;
            }
            for (size_t column = 0; column < table->events.size(); ++column)
                table->BindEvent(uint16_t(column));
        }
        else if (!table->events.empty())
        {
            WarningString(eReportPlace{"eInteraction", 0}, "interaction table too large for tags " + tags.ToString(' '));
            table->events.clear();
        }
        return tables.emplace(key, std::move(table)).first->second.get();
    }

    void ClearEntityTables()
    {
        tables.clear();
        cellsInTables = 0;
        infos.clear();
        ++generation;
        tableLimitWarned = false;
    }

    uint32_t TablesGeneration()
    {
        return generation;
    }

    const eEntityTable* TableOf(eGameEntity& entity)
    {
        // The definition's tags: its "Props" and its own name.
        if (entity.interactionTableStamp != generation)
        {
            entity.interactionTable = BuildEntityTable(entity.generic ? entity.generic->genericTags : eTags());
            entity.interactionTableStamp = generation;
        }
        return entity.interactionTable;
    }

    void eInfo::Raise(const eTag& effectName)
    {
        if (!entity || Scene::IsDeletingEntities())
            return;
        const eEntityTable* table = TableOf(*entity);
        if (!table)
            return;
        const uint16_t found = table->EffectColumn(effectName);
        if (found != kNoColumn)
            table->Dispatch(found, *this);
    }

    void eInfo::RaiseId(uint16_t index)
    {
        if (!entity)
            return;
        if (const eEntityTable* table = TableOf(*entity))
            table->Dispatch(index, *this);
    }

    void eInfo::RaiseInherited()
    {
        if (!entity || level == 0)
            return;
        const eEntityTable* table = TableOf(*entity);
        if (!table)
            return;
        const uint16_t savedLevel = level;
        const uint8_t savedByte = Level();
        table->RunLevels(column, int32_t(level) - 1, *this);
        level = savedLevel;
        SetLevel(savedByte);
    }

    void Unload()
    {
        ClearEntityTables();
        ClearTerrainEffects();
        ClearEventTable();
        ClearActionIndex();
    }

    void Load()
    {
        Unload();
        LoadTerrainEffects();
        LoadEntityInfos();
    }

    void Reload()
    {
        Scene::ClearTerrainTypes();
        Scene::LoadTerrainTypes();
        Load();
        if (Scene::eScene* scene = Scene::CurrentScene())
            for (Scene::eSceneEntity* item : scene->Entities())
                if (auto* entity = dynamic_cast<eGameEntity*>(item))
                    entity->CreateInteractionHandler().Reset();
        Console::eWriter(Console::e_debug) << "interactions successfully reloaded";
    }

    void SetFocusedEntityQuery(eFocusedEntityQuery query)
    {
        focusedQuery = query;
    }

    eGameEntity* FocusedGameEntity()
    {
        return focusedQuery ? focusedQuery() : nullptr;
    }

    void InstallSceneServices()
    {
        Scene::SetServiceHook(Scene::eService::ReloadInteractionTables, [](const char*) {
            Scene::ClearTerrainTypes();
            Scene::LoadTerrainTypes();
            Load();
        });
        Scene::SetServiceHook(Scene::eService::ClearInteractionTables, [](const char*) {
            Unload();
            Scene::ClearTerrainTypes();
        });
        InstallCommandHandlers();
    }
}
