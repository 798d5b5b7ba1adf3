#pragma once
// What the scene needs of an entity. The entity model lives above the scene; it derives its entity
// class from eSceneEntity and fills these operations. Until it exists, the defaults do nothing, so
// the scene's phases, item passes and checks can be driven by small test entities.
//
// Flag bits (one 32-bit word, changed only on the thread that owns the step):
//   5 deleted, 6 (entity filter of traces), 7/8 visible to side 0/1, 10 not broadcast,
//   11 marked for deletion, 13 spawned, 14 wants updates, 15 in the update list, 16 local (not
//   synchronised), 28 builds no mesh groups.
// Class bits (ClassBits): 1 actor, 2 human, 3 the vehicle-like entities whose volumes carry part links.

#include "data/resource.h"
#include "geometry/vector.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class eSyncer;

namespace Scene
{
    class eSceneVolume;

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
    constexpr uint32_t ENTITY_NO_MESH_GROUPS = 1u << 28;

    class eSceneEntity : public eResource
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
        // The entity of the entity's "railway" extender, or null.
        virtual eSceneEntity* RailwayEntity() const { return nullptr; }
        // The skeleton's bones hear that the entity has spawned.
        virtual void TellBonesSpawned() {}
        // Loading: the view loads its textures (all of them when full), the skeleton builds its mesh
        // groups, the view uploads its resources to video memory.
        virtual void LoadViewTextures(bool full) {}
        virtual void BuildMeshGroups() {}
        virtual void UploadViewResources() {}
        virtual void InventorySelfCheck() {}
        // Debug text of the entity (warnings, spawn names).
        virtual std::string Describe() const { return "entity " + std::to_string(id); }

        // Ray traces: the world box (centre and half-sizes); false when the entity has none.
        virtual bool WorldBox(GenericVec3& centre, GenericVec3& halfSize) const { return false; }
        // Spatial-storage area id, -1 when the entity is in none.
        virtual int32_t AreaId() const { return -1; }
        // The volumes of the collision and damage model, in the model's order.
        virtual std::span<eSceneVolume* const> Volumes() const { return {}; }

        // What the trace filters ask of the entity model.
        virtual uint32_t ClassBits() const { return 0; }
        bool IsActor() const { return (ClassBits() & (1u << 1)) != 0; }
        // The actor's state word (bits 0 and 1 are the ones the filters read) and its own flag word.
        virtual uint32_t ActorState() const { return 0; }
        virtual uint32_t ActorFlags() const { return 0; }
        // The owning player, 255 for none.
        virtual uint8_t Player() const { return 255; }
        // Whether the actor's chassis is steered by the player.
        virtual bool ChassisIsManual() const { return false; }
        virtual bool HasGenericTag(const char* tag) const { return false; }
        virtual bool StuffExtenderActive() const { return false; }
        // Whether the entity is linked (directly or through its chain) into the host.
        virtual bool IsLinkedInto(const eSceneEntity* host) const { return false; }
        virtual int32_t LinkState() const { return 0; }

        // Places of the entity's placer (0 without a placer); whether the boarder finds a door for a
        // place; taking the enterable flag (bit 11) off a place's linked record.
        virtual int32_t PlaceCount() const { return 0; }
        virtual bool PlaceHasDoor(int32_t place) const { return true; }
        virtual void ClearPlaceEnterable(int32_t place) {}
        // The root of the entity's link chain (the entity itself when it is not linked).
        virtual const eSceneEntity* LinkRoot() const { return this; }

        // An actor whose sensor is active forgets every subject it perceives.
        virtual void ForgetSensorSubjects() {}

        // A notification of the given type without arguments (the entity model forwards it to its
        // own notification with empty arguments).
        virtual void NotifyWithoutArguments(int32_t type) {}
        // The entity's view hears that a screen-mode change begins (true) or ends (false).
        virtual void ScreenModeChange(bool begin) {}

        uint32_t id = 0;
        uint32_t flags = 0;
    };
}
