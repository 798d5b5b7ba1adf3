#pragma once
// The reactions every game entity can have on its body and volumes: "volume", "volumes",
// "inactive", "impulse", "gravity", "linear_damping", "blastwave", "fire", "bullet_detonate",
// "explosive", "area", "hide", "update_visibility_patch", "pillar_fall", "pillar_up", "fall_down",
// "set_heater", "burn", "tags", "constrain_velocity", "change_obstacle", "stat_notify",
// "for_each_link", "for_each_volume", "land", "kick_entity_manager", "signal",
// "explode_inventory", "physics_work", "with_linked_entity", "link_grenade_to_nearest_human",
// "break_window_in_hole", "restore_volume_states" and "mark_for_persistence".
//
// "hide" and "for_each_volume" run over time as delayed entries of the entity's interaction
// handler; the volume queue of "for_each_volume" is the handler's data of kind "volumes_queue",
// saved with the entity. "impulse" draws from the entity's own generator (local or synchronised);
// the others from the generator the caller made current.
//
// What these actions ask of subsystems that are not built yet (blast waves, fires and burning,
// bullets, places and their occupants, the land extender, statistics, inventories and their
// explosive charge, visibility patches, persistence) goes through eGameEntityActionServices; an
// empty slot does nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/vector.h"
#include "text/tag.h"

class eGameEntity;
namespace Entity
{
    struct eCommand;
}

namespace Interaction
{
    class eInfo;

    struct eBlastParameters
    {
        float charge = 0.0f;
        // World units; r1 is at least r0.
        float r0 = 0.0f;
        float r1 = 0.0f;
    };

    struct eFireParameters
    {
        // World units; 0: the target's own size.
        float radius = 0.0f;
        uint32_t quants = 0;
        float heating = 1.0f;
        bool follow = false;
    };

    struct eBurnRequest
    {
        // Empty: at the point, with the normal.
        eTag volume;
        std::string effect;
        uint32_t quants = 0;
        bool evenLaw = false;
        bool ignite = true;
        GenericVec3 point;
        GenericVec3 normal{1.0f, 0.0f, 0.0f};
    };

    struct eGameEntityActionServices
    {
        void (*blastwave)(const eBlastParameters& blast, const GenericVec3& point, eGameEntity* culprit) = nullptr;
        void (*fire)(const eFireParameters& fire, eGameEntity& target, const GenericVec3& point, eGameEntity* culprit) = nullptr;
        // Burning of the entity: started (with the request) or stopped (retry for "stop_retry").
        void (*burn)(eGameEntity& entity, const eBurnRequest& request) = nullptr;
        void (*stopBurning)(eGameEntity& entity, bool retry) = nullptr;
        // The one who set the entity burning, recorded; and asked for (null: nobody).
        void (*setHeater)(eGameEntity& entity, eGameEntity& culprit) = nullptr;
        eGameEntity* (*igniter)(eGameEntity& entity) = nullptr;
        // The culprit of the damage being dealt now, or null.
        eGameEntity* (*currentCulprit)() = nullptr;
        void (*detonateBullet)(const eInfo& info) = nullptr;
        // 0 die, 1 break, 2 leave.
        void (*statNotify)(eGameEntity& actor, int32_t kind, bool burned) = nullptr;
        // True when the land extender's state changed.
        bool (*setLand)(eGameEntity& entity, bool on) = nullptr;
        // The occupants of the entity's places (of one place when named), in place order.
        std::vector<eGameEntity*> (*occupants)(eGameEntity& entity, const eTag* place) = nullptr;
        void (*linkGrenade)(eGameEntity& grenade, eGameEntity& carrier, bool teleport) = nullptr;
        float (*explosiveCharge)(eGameEntity& entity) = nullptr;
        // Makes a local entity of the definition at the point.
        void (*spawnLocal)(const std::string& definition, const GenericVec3& point) = nullptr;
        void (*updateVisibilityPatch)(eGameEntity& entity) = nullptr;
        void (*markForPersistence)(eGameEntity& entity) = nullptr;
    };
    eGameEntityActionServices& GameEntityActionServices();

    // Game command 125: an inventory blown up on the master. Payload: r1, r0, charge, the point
    // (32-bit floats), the definition left behind, the culprit's id. Refused (logged): a short or
    // trailing payload, values that are not finite or radii out of range, a definition that is no
    // loaded entity definition.
    struct eExplodeInventoryCommand
    {
        static constexpr uint16_t kId = 125;
        static bool Execute(const Entity::eCommand& command);
    };
    void InstallGameEntityCommandHandlers();

    // The blast radius of an explosive charge between two entries of "explode_inventory": it grows
    // from the previous entry's radius h at its amount to the entry's radius at the entry's amount.
    float InterpolatedBlastRadius(float charge, float previousAmount, float previousRadius, float amount, float radius);
}
