#pragma once
// The interaction conditions on actors and humans ("operatable", "lying", "broken", "kill_flags",
// ...), registered with the interaction conditions (entity/interaction/interaction_conditions.h).
// They answer false for an info whose entity is not an actor (not a human for the last three),
// except the component-state tests, which are true for an actor without the component asked.
//
// The facts owned by parts that are not built yet (the chassis posture, the cover record, the
// human's animation handler and kill flags) come through eActorConditionFacts; an empty slot
// answers as for a standing soldier out of cover with no flags.

#include <cstdint>

class eActor;

namespace Actor
{
    struct eActorConditionFacts
    {
        // 0 standing, 1 lying, 2 squatting, 3 swimming.
        int32_t (*posture)(const eActor& actor) = nullptr;
        // The cover type while in cover, -1 out of cover.
        int32_t (*coverType)(const eActor& actor) = nullptr;
        // The human's animation state machine handler flags.
        uint32_t (*handlerFlags)(const eActor& human) = nullptr;
        // The human's kill flags (16 piercing, 32 blast).
        uint32_t (*killFlags)(const eActor& human) = nullptr;
    };
    eActorConditionFacts& ActorConditionFacts();
}
