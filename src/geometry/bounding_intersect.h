// Pairwise tests of bounding objects: whether two objects meet (touching counts), how far apart
// two areas are, and a few small area queries used by selection, placement and movement. Areas
// meet volumes through the volume's shadow on the ground. Callers pass the type codes they got
// from TypeCode(); the tests trust them. Everything works on the caller's stack, so the tests may
// run on several threads at once over objects nobody is changing.
#pragma once

#include "geometry/bounding_object.h"

bool ObjectsIntersect(int codeA, const eBoundingObject& a, int codeB, const eBoundingObject& b);
bool AreasIntersect(int codeA, const eBoundingArea& a, int codeB, const eBoundingArea& b);
// Distance between the outlines, negative when they overlap.
float AreaDistance(const eBoundingArea& a, const eBoundingArea& b);
bool BoundingVolumesIntersect(int codeA, const eBoundingVolume& a, int codeB, const eBoundingVolume& b);
bool CompoundAreaIntersect(const eCompoundArea& compound, const eBoundingArea& other);
bool CompoundVolumeIntersect(const eCompoundVolume& compound, const eBoundingVolume& other);

float ObbDistanceSquared(const eBoundingObb2& box, const GenericVec2& p);
float ObbPolygonDistance(const eBoundingObb2& box, const ePolygon2& polygon);
float ObbObbDistance(const eBoundingObb2& a, const eBoundingObb2& b);

// The common part of two boxes; true only when it has an inside (touching boxes do not overlap).
bool Box2Overlap(Box2& out, const Box2& a, const Box2& b);
// Where the line through p along d crosses the box's edges strictly inside them, sorted into
// behind p and ahead of p; outputs that no edge writes keep their values.
void Box2LineCrossings(const Box2& box, const GenericVec2& p, const GenericVec2& d, GenericVec2& behind,
                       GenericVec2& ahead);
void Box2FromBox3(Box2& out, const Box3& box);
// A circle holding the common part of two circles; false when they are apart.
bool CircleLensBounds(eBoundingCircle2& out, const eBoundingCircle2& a, const eBoundingCircle2& b);
// The interval [t0, t1] of t in [0, 1]-time during which two linearly moving circles overlap
// (unclamped roots); [0, 0] when they overlap at the start.
bool SweptCirclesContact(const GenericVec2& a0, const GenericVec2& a1, float ra, const GenericVec2& b0,
                         const GenericVec2& b1, float rb, float out[2]);

// Nearest-point queries for capsule and oriented-box areas; other areas answer from their
// bounding circle.
class AreaProximity
{
public:
    explicit AreaProximity(const eBoundingArea& area);

    // The nearest point of the area's middle line (capsule axis, box middle line).
    GenericVec2 AxisPoint(const GenericVec2& p) const;
    // Signed distance to the outline, negative inside, with the nearest outline point.
    float SurfaceDistance(const GenericVec2& p, GenericVec2& nearest) const;

private:
    const eBoundingArea* area = nullptr;
    int code = 0;
    eBoundingCircle2 circle;
};
