#pragma once
// What the scene needs of an entity. The entity model lives above the scene; it derives its entity
// class from eSceneEntity and fills these operations. Until it exists, the defaults do nothing, so
// the scene's phases, item passes and checks can be driven by small test entities.
//
// Flag bits (one 32-bit word, changed only on the thread that owns the step):
//   5 deleted, 6 (entity filter of traces), 7/8 visible to side 0/1, 10 not broadcast,
//   11 marked for deletion, 14 wants updates, 15 in the update list, 16 local (not synchronised).

#include "base/referenced.h"
#include "geometry/vector.h"

#include <cstdint>
#include <string>
#include <vector>

class eSyncer;

namespace Scene
{
    constexpr uint32_t ENTITY_DELETED = 1u << 5;
    constexpr uint32_t ENTITY_FLAG6 = 1u << 6;
    constexpr uint32_t ENTITY_VISIBLE_SIDE0 = 1u << 7;
    constexpr uint32_t ENTITY_VISIBLE_SIDE1 = 1u << 8;
    constexpr uint32_t ENTITY_NO_BROADCAST = 1u << 10;
    constexpr uint32_t ENTITY_MARKED_FOR_DELETION = 1u << 11;
    constexpr uint32_t ENTITY_SPAWNED = 1u << 13;
    constexpr uint32_t ENTITY_WANTS_UPDATES = 1u << 14;
    constexpr uint32_t ENTITY_IN_UPDATE_LIST = 1u << 15;
    constexpr uint32_t ENTITY_LOCAL = 1u << 16;

    class eSceneEntity : public eReferenced
    {
    public:
        eSceneEntity() = default;
        explicit eSceneEntity(uint32_t id, uint32_t flags = 0) : id(id), flags(flags) {}

        bool HasFlag(uint32_t bit) const { return (flags & bit) != 0; }
        void SetFlag(uint32_t bit, bool on) { flags = on ? (flags | bit) : (flags & ~bit); }
        bool IsLocal() const { return HasFlag(ENTITY_LOCAL); }

        // The three per-step updates (kind 1, kind 0, kind 2 = Quant then DeltaQuant).
        virtual void EarlyUpdate() {}
        virtual void MainUpdate() {}
        virtual void Quant() {}
        virtual void DeltaQuant() {}

        virtual bool IsVisibleToSide(int32_t side) const { return false; }
        // Feeds the entity's synchronised state into the checker.
        virtual void Sync(eSyncer& syncer) const {}
        virtual void BroadcastState(uint32_t highFlags) {}
        // Teardown of the entity's own parts (the scene releases its reference afterwards).
        virtual void Destroy() {}
        virtual void FinishSpawn() {}
        virtual bool HasLandExtender() const { return false; }
        virtual bool CarriesLandEntity() const { return false; }
        virtual void InventorySelfCheck() {}
        // Debug text of the entity (warnings, spawn names).
        virtual std::string Describe() const { return "entity " + std::to_string(id); }

        // Ray traces: the world box (centre and half-sizes); false when the entity has none.
        virtual bool WorldBox(GenericVec3& centre, GenericVec3& halfSize) const { return false; }
        // Spatial-storage area id, -1 when the entity is in none.
        virtual int32_t AreaId() const { return -1; }

        uint32_t id = 0;
        uint32_t flags = 0;
    };
}
