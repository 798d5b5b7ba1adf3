// Random points inside areas. The draws come from the calling thread's current generator, which
// inside a simulation step is the synchronised one: the number and order of draws per kind are
// part of the game's lock-step contract and must not change.
#include <cmath>

#include "geometry/bounding_object.h"
#include "base/sim_math.h"
#include "text/randomizer.h"

namespace BoundingRandom
{
// Distance first, then angle; rim-heavy on purpose (that is what placement code was tuned on).
GenericVec2 PointInCircle(const GenericVec2& center, float radius)
{
    XRnd::eRandomizer& rnd = XRnd::CurrentRandomizer();
    const float u1 = rnd.Unit();
    const float d = (1.0f - u1 * u1) * radius;
    const float a = rnd.Unit() * kTwoPi;
    return center + GenericVec2{SimMath::Cos(a), SimMath::Sin(a)} * d;
}
} // namespace BoundingRandom

GenericVec2 eBoundingArea::RandomPoint() const
{
    eBoundingCircle2 circle;
    BoundingCircle(circle);
    for (int attempt = 0; attempt < 10; ++attempt)
    {
        const GenericVec2 p = BoundingRandom::PointInCircle(circle.center, circle.radius);
        if (ContainsPoint2(p))
            return p;
    }
    return circle.center;
}

GenericVec2 eBoundingBox2::RandomPoint() const
{
    XRnd::eRandomizer& rnd = XRnd::CurrentRandomizer();
    const float y = min.y + (max.y - min.y) * rnd.Unit();
    const float x = min.x + (max.x - min.x) * rnd.Unit();
    return {x, y};
}

GenericVec2 eBoundingCircle2::RandomPoint() const
{
    return BoundingRandom::PointInCircle(center, radius);
}
