#pragma once
// A bone that slides along its local z axis within a travel, toward a target displacement at a
// speed: the suspension of a wheel. The vehicle chassis gives it targets and learns how long the
// slide takes; the bone moves on each time it is driven again (or reset). Until skeletons animate
// such bones themselves the displacement is applied to the bone's local position here.

#include <cstdint>

#include "entity/bone.h"

class ePrismaticBone : public eBone
{
public:
    // prismaticFlags: the travel and the speed were given by the model and are kept.
    static constexpr uint16_t HAS_LIMITS = 0x40;
    static constexpr uint16_t HAS_SPEED = 0x100;

    eResource* CreateSameClass() const override { return eReferenced::New<ePrismaticBone>(); }

    // Moves on toward the old target for the time since it was last driven, then aims at the new
    // one (clamped to the travel); the milliseconds the rest of the slide takes.
    uint32_t Drive(float target, uint32_t now);
    // Back to the rest position, no slide pending.
    void Reset(uint32_t now);
    // Stops where it is.
    void Release(uint32_t now);

    float displacement = 0.0f;   // units along local z, from the rest position
    float target = 0.0f;
    float low = 0.0f;
    float high = 0.0f;
    float speed = 0.0f;          // units per ms
    uint32_t drivenAt = 0;
    uint16_t prismaticFlags = 0;

private:
    void Advance(uint32_t now);
    void Apply(float previous);
};
