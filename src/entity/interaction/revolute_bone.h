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
    // Who drives it (0 the animation, 2 inverse kinematics) and within which angles.
    int32_t controlMode = 0;
    float minAngle = -3.14159265f;
    float maxAngle = 3.14159265f;
    // Radians per quant the bone may turn.
    float turnSpeed = 0.0f;
};
