#include "entity/interaction/prismatic_bone.h"

#include <algorithm>
#include <cmath>

void ePrismaticBone::Advance(uint32_t now)
{
    const float previous = displacement;
    const float elapsed = now > drivenAt ? float(now - drivenAt) : 0.0f;
    drivenAt = now;
    const float reach = speed * elapsed;
    if (std::fabs(target - displacement) <= reach)
        displacement = target;
    else
        displacement += target > displacement ? reach : -reach;
    Apply(previous);
}

void ePrismaticBone::Apply(float previous)
{
    if (displacement == previous)
        return;
    const float delta = displacement - previous;
    Matrix4x3 local = localF;
    local.o.x += local.z.x * delta;
    local.o.y += local.z.y * delta;
    local.o.z += local.z.z * delta;
    SetTransform(local);
}

uint32_t ePrismaticBone::Drive(float wanted, uint32_t now)
{
    Advance(now);
    // A NaN target (terrain under a lost wheel) keeps the bone where it is.
    target = std::isfinite(wanted) ? std::clamp(wanted, low, high) : displacement;
    if (!(speed > 0.0f))
        return 0;
    return uint32_t(std::ceil(std::fabs(target - displacement) / speed));
}

void ePrismaticBone::Reset(uint32_t now)
{
    const float previous = displacement;
    displacement = target = 0.0f;
    drivenAt = now;
    Apply(previous);
}

void ePrismaticBone::Release(uint32_t now)
{
    Advance(now);
    target = displacement;
}
