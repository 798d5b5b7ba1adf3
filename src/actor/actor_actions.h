#pragma once
// The reactions of actors, humans and crews: "component", "components", "die", "able", "kill_flags",
// "throw_off", "movement_limit" and the rest of the actor's keyword actions, registered with the
// interaction actions (entity/interaction/interaction_action.h). The health damage actions of the
// same family live in actor/damage/health_damage.h.
//
// What these actions ask of subsystems that are not built yet (the soldier's body and animation
// handler, places and boarding, inventories, talk, the damage report, the statistics' culprits)
// goes through eActorActionServices; an empty slot does nothing (a throw predicts no flight).

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/vector.h"
#include "text/tag.h"

class eActor;
class eGameEntity;

namespace Actor
{
    // Movement modes and types by name (case-insensitive); -1 for a name not in the table.
    int32_t MovementModeByName(const std::string& name);
    int32_t MovementTypeByName(const std::string& name);
    // A human kill flag by name, 0 for none.
    uint32_t HumanKillFlagByName(const std::string& name);

    struct eThrow
    {
        // Throw flags: 1 dies, 2 falls on the spot, 4 faces the direction.
        uint32_t flags = 0;
        float knockDownSeconds = 0.0f;
        GenericVec3 velocity;
        GenericVec3 facing;
    };

    struct eActorActionServices
    {
        void (*setKillFlags)(eActor& human, uint32_t flags) = nullptr;
        void (*knockDown)(eActor& human, uint32_t quants) = nullptr;
        // The predicted flight time of a throw in milliseconds (0: no flight).
        float (*predictThrow)(const eActor& human, const GenericVec3& velocity) = nullptr;
        void (*coverLeave)(eActor& human, const eThrow& thrown) = nullptr;
        bool (*bodySimulated)(const eActor& human) = nullptr;
        void (*requestGround)(eActor& human) = nullptr;
        void (*startSmoking)(eActor& human) = nullptr;
        void (*setIdleAnimation)(eActor& human, const std::string& animation) = nullptr;
        // Whether the stunned state changed.
        bool (*setStunned)(eActor& actor, bool stunned) = nullptr;
        void (*talk)(eActor& actor, const eTag& talk) = nullptr;
        void (*damageReport)(const eTag& tag, const std::string& text) = nullptr;
        void (*saveAttack)(const eGameEntity& entity) = nullptr;
        void (*loadAttack)(const eGameEntity& entity) = nullptr;
        // The human occupants of the actor's places that have a bone.
        std::vector<eActor*> (*crewHumans)(eActor& actor) = nullptr;
        void (*crewEnable)(eActor& actor, bool group, const eTag& name, bool enable) = nullptr;
        void (*killCrew)(eActor& actor, const eTag& place) = nullptr;
        void (*clearInventory)(eActor& actor) = nullptr;
        void (*holderDrop)(eActor& actor, const eTag& holder) = nullptr;
        void (*crewEmit)(eActor& actor, bool force) = nullptr;
        void (*unlink)(eActor& actor) = nullptr;
        void (*unlinkTrailer)(eActor& actor) = nullptr;
        void (*animatePlace)(eGameEntity& entity, const eTag& place, const eTag& animation) = nullptr;
        // The entity made of the item worn in the armour holder, or null.
        eGameEntity* (*takeOff)(eGameEntity& entity, const eTag& holder) = nullptr;
        void (*stuffDetonate)(eGameEntity& entity, const GenericVec3& direction) = nullptr;
    };
    eActorActionServices& ActorActionServices();
}
