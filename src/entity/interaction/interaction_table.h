#pragma once
// Interaction definitions: which actions an entity runs when an interaction event reaches it.
//
// "/set/interaction_entity/entity.set" (signature "entities") holds blocks; each names a set of tags
// and, for some events, an entry: flag words ("inherit", "overload", "sync") and an action sequence.
//     {"vehicle"  {on "destroy" overload {tally "boom"}}  {inflammation_time 4}}
// An entity definition's tags (its "Props" and its own name, with "generic" added) select every block whose tags it carries, in file order:
// those are the levels of its table, and the events they define are its columns. Raising a column
// runs the entry of the highest level that defines it and, unless that entry says "overload", first
// the next lower level's (recursively). One table per distinct tag set, shared and never changed in
// place; a column is a 16-bit index, 0xFFFF none, and raising 0xFFFF does nothing at all.
//
// The file may come from a mod: it is read in the reader's exception mode with bounded sizes, and
// a bad file leaves no interaction data at all (logged) rather than half of it. Load, Unload and
// Reload run on the loading thread or on main_loop between steps, never during a step; raising runs
// on the simulation thread.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "entity/interaction/interaction_action.h"
#include "text/tag.h"

class eSDLReader;
class eGameEntity;
class eResourceName;

namespace Interaction
{
    struct eEvent;
    class eInfo;

    constexpr uint16_t kNoColumn = 0xFFFF;
    constexpr float kNeverInflames = 1e38f;

    struct eEventEntry
    {
        bool inherit = true;
        bool sync = false;
        const eEvent* event = nullptr;
        eComplexAction actions;

        void Read(eSDLReader& reader);
        void Run(eInfo& info) { actions.Execute(info); }
    };

    struct eEntityInfo
    {
        float inflammationTime = kNeverInflames;
        bool hasInflammationTime = false;
        eTags tags;
        std::vector<std::unique_ptr<eEventEntry>> entries;

        void Read(eSDLReader& reader);
    };

    class eEntityTable
    {
    public:
        struct eNamedColumn
        {
            eTag name;
            uint16_t column = kNoColumn;
        };
        struct eKeyedColumn
        {
            uint32_t key = 0;
            uint16_t column = kNoColumn;
        };
        struct eBoneColumns
        {
            eTag bone;
            uint16_t begin = kNoColumn;
            uint16_t end = kNoColumn;
        };
        // Fixed events with one column each; two-sided ones have a begin (on/in/open/enter) and an
        // end column.
        enum eFixed : int32_t
        {
            SPAWN, GROUND_HIT, GROUNDED_ON, GROUNDED_OFF, OPERATABLE_ON, OPERATABLE_OFF, REPAIR, BREAK,
            DESTROY, BULLET_HIT, BLAST_HIT, PIERCE, BLAST, BLAST_WREAKED, BREAK_ARMOR, BREAK_ARMOR_AGAIN,
            BLOW, BLOW_OPPONENT, CONTACT, OVERLAP_BEGIN, OVERLAP_END, BOARD_IN, BOARD_OUT, CREW_IN,
            CREW_OUT, MOVE_ON, MOVE_OFF, TURN_ON, TURN_OFF, BRAKE_ON, BRAKE_OFF, ACCELERATE_ON,
            ACCELERATE_OFF, ENGINE_ON, ENGINE_OFF, SWIM_ON, SWIM_OFF, MOVEMENT_MODE_CHANGED, HATCH_OPEN,
            HATCH_CLOSE, FIXED_COUNT
        };

        uint16_t Fixed(eFixed which) const { return fixed[which]; }
        size_t Columns() const { return events.size(); }
        size_t Levels() const { return levels; }
        const eEvent* Event(uint16_t column) const { return column < events.size() ? events[column] : nullptr; }
        const eEventEntry* Cell(uint16_t column, size_t level) const;
        float InflammationTime() const { return inflammationTime; }

        // First match of the name lists; kNoColumn when absent.
        uint16_t EffectColumn(const eTag& name) const { return Find(effects, name); }
        uint16_t AnimationEventColumn(const eTag& name) const { return Find(animationEvents, name); }
        uint16_t AnimationEndColumn(const eTag& name) const { return Find(animationEnds, name); }
        uint16_t FireColumn(const eTag& name) const { return Find(fires, name); }
        // Key: terrain type index (low byte) | 1 << 16 for "enter".
        uint16_t TerrainPPColumn(uint32_t key) const { return Find(terrainPP, key); }
        uint16_t TerrainFXColumn(uint32_t key) const { return Find(terrainFX, key); }
        const std::vector<eBoneColumns>& BoneColumns() const { return bones; }

        // Raises a column: the trace, the levels, then the listeners of the entity's handler.
        void Dispatch(uint16_t column, eInfo& info) const;
        // Runs a column from a level downward.
        void RunLevels(uint16_t column, int32_t level, eInfo& info) const;

    private:
        friend const eEntityTable* BuildEntityTable(const eTags& tags);
        static uint16_t Find(const std::vector<eNamedColumn>& list, const eTag& name);
        static uint16_t Find(const std::vector<eKeyedColumn>& list, uint32_t key);
        void BindEvent(uint16_t column);

        std::vector<const eEvent*> events;
        std::vector<const eEventEntry*> cells;   // column-major: cells[column * levels + level]
        size_t levels = 0;
        uint16_t fixed[FIXED_COUNT];
        std::vector<eNamedColumn> effects, animationEvents, animationEnds, fires;
        std::vector<eKeyedColumn> terrainPP, terrainFX;
        std::vector<eBoneColumns> bones;
        float inflammationTime = kNeverInflames;

    public:
        eEntityTable();
    };

    // Bounds on what a definition file may hold; beyond them the file is refused.
    constexpr size_t kMaxEntityInfos = 4096;
    constexpr size_t kMaxEntriesPerInfo = 1024;
    constexpr size_t kMaxEntries = size_t(1) << 18;
    constexpr size_t kMaxColumns = 0xFFFE;
    constexpr size_t kMaxTableCells = size_t(1) << 22;
    // Over all tables: each definition has a table of its own, so a grid near the bound above
    // times a few hundred definitions would be gigabytes.
    constexpr size_t kMaxAllTableCells = size_t(1) << 23;
    constexpr size_t kMaxTables = 4096;
    // Entries one raise may run, those of the raises it causes included; beyond it the rest of the
    // raise is dropped with a warning.
    constexpr size_t kMaxEntryRunsPerRaise = size_t(1) << 16;

    const std::vector<std::unique_ptr<eEntityInfo>>& EntityInfos();
    // Reads "/set/interaction_entity/entity.set" (or the given file) into the block list, replacing
    // it. False (logged, nothing kept) when the file is bad.
    bool LoadEntityInfos();
    bool LoadEntityInfosFrom(const eResourceName& file);
    // Why the last reading failed ("" after a good one).
    const std::string& LastLoadError();
    // The table of a tag set ("generic" added), built on first need; null beyond kMaxTables.
    const eEntityTable* BuildEntityTable(const eTags& tags);
    void ClearEntityTables();
    // Changes whenever the tables are cleared: a cached table pointer is good while it matches.
    uint32_t TablesGeneration();
    // The table of a game entity's definition tags ("Props" and its own name), cached on the entity.
    const eEntityTable* TableOf(eGameEntity& entity);

    // The data's lifecycle.
    void Unload();
    void Load();
    // Load, then every game entity of the scene gets its handler reset; prints
    // "interactions successfully reloaded".
    void Reload();

    // The game control's current unit (null: none), for the event trace.
    using eFocusedEntityQuery = eGameEntity* (*)();
    void SetFocusedEntityQuery(eFocusedEntityQuery query);
    eGameEntity* FocusedGameEntity();

    // The scene slots ReloadInteractionTables and ClearInteractionTables.
    void InstallSceneServices();
}
