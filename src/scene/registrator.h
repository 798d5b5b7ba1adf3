#pragma once
// Mission-unique ids. Every entity has a 32-bit entity id; every actor also a 16-bit actor id. The
// ids name entities in scene files, replicated commands and saves, so each registrator splits its id
// space into four fixed ranges by origin (map, mission, local, client-spawned), hands out free ids
// from a pool per range, and remaps ids met in loaded data that are already taken: the remap table
// of the range records old -> new, so later references in the same file resolve to the new entity.
// Map remaps are forgotten after the map file, mission remaps after the mission file.
//
// No lock: while a scene loads only the loading thread registers, while it runs only the thread of
// the scene step. A range that runs out of ids is a fatal error naming the range (loaded data is
// checked first with IdShortage and refused instead).

#include "base/event.h"
#include "text/uid_manager.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Scene
{
    class eRegisteredEntity;

    struct eIdRange
    {
        int32_t count = 0;
        int32_t holdOff = 0;
        int32_t base = 0;
        std::unique_ptr<eUIDManager> pool;
        std::map<int32_t, int32_t> remap;
        std::string name;
    };

    // The bookkeeping shared by both registrators; ids are carried as 32-bit values and narrowed
    // by the caller for actors.
    class eRegistrator : public eEventable
    {
    public:
        // Kinds: 1 map, 4 local, 5 client-spawned, anything else mission.
        static int RangeOfKind(int kind);

        eRegistrator(const char* what, uint32_t none, bool reserveFirst);
        void OnEvent(eEvent& event) override;

        // The range of an id: the first non-empty range holding it, else range 1.
        int RangeOf(uint32_t id) const;
        // Reserves the id, or remaps it when it is taken; the final id.
        uint32_t TakeOrRemap(uint32_t id, bool& remapped);
        uint32_t Allocate(int range);
        // Whether registering an id can go through: a free id of its range is kept, anything else
        // (none given, taken, outside every range) needs a fresh id from `fallback` or the id's range.
        bool CanTake(uint32_t id, int fallback) const;
        // "No free id left in range ..." naming the range's index and origin.
        std::string ShortageText(int range) const;
        void Release(uint32_t id);
        void Reserve(uint32_t id);
        // In place: an id with a remap entry becomes its new id.
        void Remap(uint32_t& id) const;
        void ClearRemapTables();
        void Tick();
        void CreatePools();
        void DestroyPools();

        eIdRange& Range(int index) { return ranges[index]; }
        const eIdRange& Range(int index) const { return ranges[index]; }
        uint32_t None() const { return none; }

    protected:
        eIdRange ranges[4];

    private:
        bool InPool(const eIdRange& range, int32_t local) const { return local >= 0 && local < range.count; }

        const char* what;
        uint32_t none;
        bool reserveFirst;
    };

    class eActorRegistrator : public eRegistrator
    {
    public:
        eActorRegistrator();
        std::map<uint16_t, eRegisteredEntity*> actors;
    };

    class eEntityRegistrator : public eRegistrator
    {
    public:
        eEntityRegistrator();
        std::map<uint32_t, eRegisteredEntity*> entities;
        std::vector<eRegisteredEntity*> skeletonPass;
        std::vector<eRegisteredEntity*> activeList;
        std::vector<eRegisteredEntity*> syncSet;
    };

    eActorRegistrator& ActorRegistrator();
    eEntityRegistrator& EntityRegistrator();

    void RegisterActor(eRegisteredEntity* actor, bool doRegister, bool clientSpawned = false);
    void ChangeActorId(eRegisteredEntity* actor, uint16_t newId);
    void MoveActorToRange(eRegisteredEntity* actor, int kind);
    void RemapActorId(uint16_t& id);
    eRegisteredEntity* FindActorById(uint16_t id);
    void ClearActorRemapTables();
    void TickActorIdPools();

    void RegisterEntity(eRegisteredEntity* entity, bool doRegister, bool clientSpawned = false);
    uint32_t AssignEntityId(eRegisteredEntity* entity, bool clientSpawned = false);
    // Empty when RegisterEntity can give the entity (and its actor id) an id; otherwise the range
    // that has none left. A range running out while a scene file is read is the file's fault, so
    // the reader asks first and refuses the file instead of ending the program.
    std::string IdShortage(const eRegisteredEntity* entity, bool clientSpawned = false);
    void ChangeEntityId(eRegisteredEntity* entity, uint32_t newId, uint16_t newActorId);
    void MoveEntityToOrigin(eRegisteredEntity* entity, int kind);
    void RemapEntityId(uint32_t& id);
    eRegisteredEntity* FindRegisteredEntity(uint32_t id);
    eIdRange& MissionIdRange();
    const std::map<int32_t, int32_t>& MissionRemapTable();
    void ClearRemapTables();
    void TickIdPools();
    void SetInSkeletonPass(eRegisteredEntity* entity, bool on);
    void MarkActive(eRegisteredEntity* entity);
    void QueueSync(eRegisteredEntity* entity);
}
