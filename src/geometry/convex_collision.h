// Convex collision core: overlap, distance and contact between two convex shapes, each reached
// only through its support mapping. The overlap test is GJK with Johnson's distance sub-algorithm
// on cached determinants; the contact query samples 42 fixed directions for the shallowest way
// out and measures a separated copy with a GJK distance query.
//
// Every query keeps its simplex, placements and transforms on its own stack, so queries run on
// any number of threads at once. The only shared record is the penetration debug sample, which
// a lock guards (readers take a copy).
#pragma once

#include <cstdint>

#include "geometry/matrix.h"
#include "geometry/vector.h"



namespace TraceVolume
{
    class eConvex;
}

// min x, max x, min y, max y, min z, max z.
struct ShapeBounds
{
    float v[6] = {0, 0, 0, 0, 0, 0};
};

class DT_Shape
{
public:
    virtual ~DT_Shape() = default;
    virtual int Kind() const = 0;
    virtual void BoundsPlaced(const float basis[9], const GenericVec3& translation, float margin,
                              ShapeBounds& out) const = 0;
    virtual bool RayCast(const GenericVec3& source, const GenericVec3& target, float& param,
                         GenericVec3& normal) const = 0;
};

class DT_Convex : public DT_Shape
{
public:
    int Kind() const override { return 1; }
    void BoundsPlaced(const float basis[9], const GenericVec3& translation, float margin,
                      ShapeBounds& out) const override;
    // Trace volumes answer rays themselves; a convex shape reports no hit.
    bool RayCast(const GenericVec3&, const GenericVec3&, float&, GenericVec3&) const override { return false; }

    virtual float SupportValue(const GenericVec3& v) const { return Dot(v, Support(v)); }
    virtual GenericVec3 Support(const GenericVec3& v) const = 0;
    virtual void BoundsRotated(const float basis[9], ShapeBounds& out) const;
    virtual void Bounds(ShapeBounds& out) const;
};

// Basis by rows (a local point x maps to B·x + t) and a kind word no query reads.
struct CollisionPlacement
{
    float basis[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    GenericVec3 translation;
    uint32_t kind = 7;

    static CollisionPlacement FromPlacement(const Matrix4x3& m);
    GenericVec3 Apply(const GenericVec3& p) const;
    GenericVec3 Rotate(const GenericVec3& v) const;
    GenericVec3 RotateTransposed(const GenericVec3& v) const;
};

// A child shape seen through a placement; refers to both, owns neither.
class DT_Transform : public DT_Convex
{
public:
    DT_Transform(const DT_Convex& child, const CollisionPlacement& placement) : child_(child), placement_(placement) {}

    GenericVec3 Support(const GenericVec3& v) const override;
    float SupportValue(const GenericVec3& v) const override;

    const DT_Convex& Child() const { return child_; }
    const CollisionPlacement& Placement() const { return placement_; }

private:
    const DT_Convex& child_;
    const CollisionPlacement& placement_;
};

struct ConvexContact
{
    GenericVec3 point;
    GenericVec3 normal;
    float depth = 0.0f;
};

struct PenetrationDebugSample
{
    float overlap = 0.0f;
    GenericVec3 supportA, supportB, direction;
    GenericVec3 closestA, closestB;
    GenericVec3 resultA, resultB;
};

namespace ConvexCollision
{
    constexpr float SimplexTolerance = 1e-5f;
    constexpr float RelativeErrorSquared = 1e-4f;
    constexpr float ProgressEpsilon = 1.1920929e-7f;
    constexpr float Infinity = 3.4028235e38f;
    constexpr float SampleStart = 1e30f;
    constexpr float SeparationMargin = 1.0f;
    constexpr float NormalThreshold = 1e-5f;
    // A run that neither converges nor stalls within this many points is cut short; GJK on the
    // shapes of this engine settles in well under twenty.
    constexpr int MaxIterations = 64;

    extern const GenericVec3 PenetrationDirections[42];

    // The record that the last penetration step wrote, for the debug display.
    PenetrationDebugSample LastPenetrationSample();
}

struct GjkSimplex
{
    GenericVec3 y[4], p[4], q[4];
    float yy[4] = {0, 0, 0, 0};
    GenericVec3 edge[4][4];
    float det[16][4] = {};
    int bits = 0;
    int last = 0;
    int lastBit = 0;
    int allBits = 0;
    float maxNorm = 0.0f;

    void AddPoint(const GenericVec3& w);
    void AddPoint(const GenericVec3& w, const GenericVec3& pa, const GenericVec3& qb);
    void UpdateEdges();
    void UpdateDeterminants();
    bool AffinelyDependent() const;
    bool Valid(int s) const;
    GenericVec3 CombineVector(int s);
    bool Closest(GenericVec3& v);
    bool HasPoint(const GenericVec3& w) const;
    void ClosestPoints(GenericVec3& pa, GenericVec3& pb) const;
};

bool GjkIntersect(const DT_Convex& a, const DT_Convex& b, GenericVec3& v);
// The penetration step moves a copy of the first shape, so it must come with its placement.
bool GjkPenetrate(const DT_Transform& a, const DT_Convex& b, GenericVec3& v, GenericVec3& pa, GenericVec3& pb);
float GjkClosestPoints(const DT_Convex& a, const DT_Convex& b, float maxDist2, GenericVec3& pa, GenericVec3& pb);
bool SampledPenetration(const DT_Transform& a, const DT_Convex& b, GenericVec3& pa, GenericVec3& pb);

bool VolumesIntersect(const TraceVolume::eConvex& a, const TraceVolume::eConvex& b, const Matrix4x3& placementA,
                      const Matrix4x3& placementB);
bool VolumesContact(const TraceVolume::eConvex& a, const TraceVolume::eConvex& b, const Matrix4x3& placementA,
                    const Matrix4x3& placementB, ConvexContact& contact);
