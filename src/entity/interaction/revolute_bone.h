#pragma once
// A bone that turns about one axis towards a goal angle over a travel time: hatches, turrets,
// doors. The skeleton subsystem drives it; the interaction handler watches it start and stop.
// Until skeletons animate such bones themselves this is only the state those watches read.

#include <cstdint>

#include "entity/bone.h"

class eRevoluteBone : public eBone
{
public:
    eResource* CreateSameClass() const override { return eReferenced::New<eRevoluteBone>(); }

    // Radians.
    float angle = 0.0f;
    float goal = 0.0f;
    // Quants left until the goal is reached; below 1 the bone stands.
    int32_t remainingTime = 0;
};
