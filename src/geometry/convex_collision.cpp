#include "geometry/convex_collision.h"

#include <cmath>
#include <mutex>

#include "geometry/trace_volume.h"

namespace ConvexCollision
{
    // Icosahedron vertices (rows 0-11) and its normalised edge midpoints (rows 12-41).
    const GenericVec3 PenetrationDirections[42] = {
        {0.0f, 0.0f, -1.0f},
        {0.723608f, -0.525725f, -0.447219f},
        {-0.276388f, -0.850649f, -0.447219f},
        {-0.894426f, 0.0f, -0.447216f},
        {-0.276388f, 0.850649f, -0.44722f},
        {0.723608f, 0.525725f, -0.447219f},
        {0.276388f, -0.850649f, 0.44722f},
        {-0.723608f, -0.525725f, 0.447219f},
        {-0.723608f, 0.525725f, 0.447219f},
        {0.276388f, 0.850649f, 0.447219f},
        {0.894426f, 0.0f, 0.447216f},
        {0.0f, 0.0f, 1.0f},
        {0.425323f, -0.309011f, -0.850654f},
        {-0.162456f, -0.499995f, -0.850654f},
        {0.262869f, -0.809012f, -0.525738f},
        {0.425323f, 0.309011f, -0.850654f},
        {0.850648f, 0.0f, -0.525736f},
        {-0.52573f, 0.0f, -0.850652f},
        {-0.68819f, -0.499997f, -0.525736f},
        {-0.162456f, 0.499995f, -0.850654f},
        {-0.68819f, 0.499997f, -0.525736f},
        {0.262869f, 0.809012f, -0.525738f},
        {0.951058f, 0.309013f, 0.0f},
        {0.951058f, -0.309013f, 0.0f},
        {0.587786f, -0.809017f, 0.0f},
        {0.0f, -1.0f, 0.0f},
        {-0.587786f, -0.809017f, 0.0f},
        {-0.951058f, -0.309013f, 0.0f},
        {-0.951058f, 0.309013f, 0.0f},
        {-0.587786f, 0.809017f, 0.0f},
        {0.0f, 1.0f, 0.0f},
        {0.587786f, 0.809017f, 0.0f},
        {0.68819f, -0.499997f, 0.525736f},
        {-0.262869f, -0.809012f, 0.525738f},
        {-0.850648f, 0.0f, 0.525736f},
        {-0.262869f, 0.809012f, 0.525738f},
        {0.68819f, 0.499997f, 0.525736f},
        {0.52573f, 0.0f, 0.850652f},
        {0.162456f, -0.499995f, 0.850654f},
        {-0.425323f, -0.309011f, 0.850654f},
        {-0.425323f, 0.309011f, 0.850654f},
        {0.162456f, 0.499995f, 0.850654f}};
}

namespace ConvexCollisionDebug
{
    std::mutex sampleLock;
    PenetrationDebugSample sample;

    void Record(const PenetrationDebugSample& s)
    {
        std::lock_guard<std::mutex> guard(sampleLock);
        sample = s;
    }
}

namespace ConvexCollisionSampling
{
    struct eBest
    {
        float overlap = ConvexCollision::SampleStart;
        GenericVec3 direction, supportA, supportB;
    };

    // The smallest overlap over the fixed directions (the first of equal ones), and the offset that
    // separates a copy of A from B by the margin along it.
    template <class SupportA, class SupportB>
    eBest SmallestOverlap(const SupportA& supportA, const SupportB& supportB)
    {
        eBest best;
        for (const GenericVec3& d : ConvexCollision::PenetrationDirections)
        {
            const GenericVec3 sa = supportA(-d);
            const GenericVec3 sb = supportB(d);
            const float o = Dot(sb - sa, d);
            if (o < best.overlap)
                best = eBest{o, d, sa, sb};
        }
        return best;
    }

    GenericVec3 SeparatingOffset(const eBest& best)
    {
        return best.direction * (best.overlap + ConvexCollision::SeparationMargin);
    }

    // From the closest points of the separated copy back to the touching points of the pair.
    void Finish(const eBest& best, const GenericVec3& offset, const GenericVec3& closestA, const GenericVec3& closestB,
                GenericVec3& pa, GenericVec3& pb)
    {
        GenericVec3 n = closestA - closestB;
        const float len = Length(n);
        if (len > ConvexCollision::NormalThreshold)
            n = n / len;
        const float gap = len - Dot(offset, n);
        pa = closestB + n * gap;
        pb = closestB;
        ConvexCollisionDebug::Record(
            PenetrationDebugSample{best.overlap, best.supportA, best.supportB, best.direction, closestA, closestB, pa, pb});
    }
}

PenetrationDebugSample ConvexCollision::LastPenetrationSample()
{
    std::lock_guard<std::mutex> guard(ConvexCollisionDebug::sampleLock);
    return ConvexCollisionDebug::sample;
}

// --- shapes ------------------------------------------------------------------------------------

void DT_Convex::BoundsPlaced(const float basis[9], const GenericVec3& t, float margin, ShapeBounds& out) const
{
    for (int i = 0; i < 3; ++i)
    {
        GenericVec3 row{basis[3 * i], basis[3 * i + 1], basis[3 * i + 2]};
        out.v[2 * i] = t[i] - SupportValue(-row) - margin;
        out.v[2 * i + 1] = t[i] + SupportValue(row) + margin;
    }
}

void DT_Convex::BoundsRotated(const float basis[9], ShapeBounds& out) const
{
    BoundsPlaced(basis, GenericVec3{}, 0.0f, out);
}

void DT_Convex::Bounds(ShapeBounds& out) const
{
    const GenericVec3 axes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i)
    {
        out.v[2 * i] = -SupportValue(-axes[i]);
        out.v[2 * i + 1] = SupportValue(axes[i]);
    }
}

GenericVec3 CollisionPlacement::Rotate(const GenericVec3& v) const
{
    return {basis[0] * v.x + basis[1] * v.y + basis[2] * v.z, basis[3] * v.x + basis[4] * v.y + basis[5] * v.z,
            basis[6] * v.x + basis[7] * v.y + basis[8] * v.z};
}

GenericVec3 CollisionPlacement::RotateTransposed(const GenericVec3& v) const
{
    return {basis[0] * v.x + basis[3] * v.y + basis[6] * v.z, basis[1] * v.x + basis[4] * v.y + basis[7] * v.z,
            basis[2] * v.x + basis[5] * v.y + basis[8] * v.z};
}

GenericVec3 CollisionPlacement::Apply(const GenericVec3& p) const
{
    return Rotate(p) + translation;
}

GenericVec3 DT_Transform::Support(const GenericVec3& v) const
{
    return placement_.Apply(child_.Support(placement_.RotateTransposed(v)));
}

float DT_Transform::SupportValue(const GenericVec3& v) const
{
    return child_.SupportValue(placement_.RotateTransposed(v)) + Dot(v, placement_.translation);
}

// --- Johnson's sub-algorithm -------------------------------------------------------------------

void GjkSimplex::AddPoint(const GenericVec3& w)
{
    last = 0;
    lastBit = 1;
    while (bits & lastBit)
    {
        ++last;
        lastBit <<= 1;
    }
    y[last] = w;
    yy[last] = Dot(w, w);
    allBits = bits | lastBit;
    UpdateEdges();
    UpdateDeterminants();
}

void GjkSimplex::AddPoint(const GenericVec3& w, const GenericVec3& pa, const GenericVec3& qb)
{
    int slot = 0;
    while (bits & (1 << slot))
        ++slot;
    p[slot] = pa;
    q[slot] = qb;
    AddPoint(w);
}

void GjkSimplex::UpdateEdges()
{
    for (int i = 0, bit = 1; i < 4; ++i, bit <<= 1)
    {
        if (bits & bit)
        {
            edge[i][last] = y[i] - y[last];
            edge[last][i] = -edge[i][last];
        }
    }
}

void GjkSimplex::UpdateDeterminants()
{
    det[lastBit][last] = 1.0f;
    for (int j = 0, sj = 1; j < 4; ++j, sj <<= 1)
    {
        if (!(bits & sj))
            continue;
        const int s2 = sj | lastBit;
        det[s2][j] = Dot(edge[last][j], y[last]);
        det[s2][last] = Dot(edge[j][last], y[j]);
        for (int k = 0, sk = 1; k < j; ++k, sk <<= 1)
        {
            if (!(bits & sk))
                continue;
            const int s3 = sk | s2;
            det[s3][k] = det[s2][j] * Dot(edge[j][k], y[j]) + det[s2][last] * Dot(edge[j][k], y[last]);
            det[s3][j] = det[sk | lastBit][k] * Dot(edge[k][j], y[k]) +
                         det[sk | lastBit][last] * Dot(edge[k][j], y[last]);
            det[s3][last] = det[sk | sj][k] * Dot(edge[k][last], y[k]) + det[sk | sj][j] * Dot(edge[k][last], y[j]);
        }
    }
    if (allBits == 15)
    {
        det[15][0] = det[14][1] * Dot(edge[1][0], y[1]) + det[14][2] * Dot(edge[1][0], y[2]) +
                     det[14][3] * Dot(edge[1][0], y[3]);
        det[15][1] = det[13][0] * Dot(edge[0][1], y[0]) + det[13][2] * Dot(edge[0][1], y[2]) +
                     det[13][3] * Dot(edge[0][1], y[3]);
        det[15][2] = det[11][0] * Dot(edge[0][2], y[0]) + det[11][1] * Dot(edge[0][2], y[1]) +
                     det[11][3] * Dot(edge[0][2], y[3]);
        det[15][3] = det[7][0] * Dot(edge[0][3], y[0]) + det[7][1] * Dot(edge[0][3], y[1]) +
                     det[7][2] * Dot(edge[0][3], y[2]);
    }
}

bool GjkSimplex::AffinelyDependent() const
{
    float sum = 0.0f;
    for (int i = 0, bit = 1; i < 4; ++i, bit <<= 1)
    {
        if (allBits & bit)
            sum += det[allBits][i];
    }
    return sum <= 0.0f;
}

bool GjkSimplex::Valid(int s) const
{
    for (int i = 0, bit = 1; i < 4; ++i, bit <<= 1)
    {
        if (!(allBits & bit))
            continue;
        if (s & bit)
        {
            if (det[s][i] <= 0.0f)
                return false;
        }
        else if (det[s | bit][i] > 0.0f)
        {
            return false;
        }
    }
    return true;
}

GenericVec3 GjkSimplex::CombineVector(int s)
{
    maxNorm = 0.0f;
    GenericVec3 v;
    float sigma = 0.0f;
    for (int i = 0, bit = 1; i < 4; ++i, bit <<= 1)
    {
        if (s & bit)
        {
            sigma += det[s][i];
            v += y[i] * det[s][i];
            if (maxNorm < yy[i])
                maxNorm = yy[i];
        }
    }
    return v * (1.0f / sigma);
}

bool GjkSimplex::Closest(GenericVec3& v)
{
    for (int s = bits; s != 0; --s)
    {
        if ((s & bits) == s && Valid(s | lastBit))
        {
            bits = s | lastBit;
            v = CombineVector(bits);
            return true;
        }
    }
    if (Valid(lastBit))
    {
        bits = lastBit;
        maxNorm = yy[last];
        v = y[last];
        return true;
    }
    return false;
}

bool GjkSimplex::HasPoint(const GenericVec3& w) const
{
    for (int i = 0, bit = 1; i < 4; ++i, bit <<= 1)
    {
        if ((bits & bit) && y[i] == w)
            return true;
    }
    return false;
}

void GjkSimplex::ClosestPoints(GenericVec3& pa, GenericVec3& pb) const
{
    float sigma = 0.0f;
    GenericVec3 a, b;
    for (int i = 0, bit = 1; i < 4; ++i, bit <<= 1)
    {
        if (bits & bit)
        {
            sigma += det[bits][i];
            a += p[i] * det[bits][i];
            b += q[i] * det[bits][i];
        }
    }
    const float inv = 1.0f / sigma;
    pa = a * inv;
    pb = b * inv;
}

// --- queries -----------------------------------------------------------------------------------

namespace ConvexCollisionRun
{
    // The shared loop of the overlap and the contact test: true when the shapes overlap.
    template <bool KeepPoints>
    bool Overlap(const DT_Convex& a, const DT_Convex& b, GenericVec3& v)
    {
        GjkSimplex s;
        float dist2 = ConvexCollision::Infinity;
        for (int iteration = 0; iteration < ConvexCollision::MaxIterations; ++iteration)
        {
            const GenericVec3 pa = a.Support(-v);
            const GenericVec3 qb = b.Support(v);
            const GenericVec3 w = pa - qb;
            if (Dot(v, w) > 0.0f)
                return false;
            if constexpr (KeepPoints)
                s.AddPoint(w, pa, qb);
            else
                s.AddPoint(w);
            if (s.AffinelyDependent())
                return false;
            if (!s.Closest(v))
                return false;
            const float prev = dist2;
            dist2 = LengthSquared(v);
            if (prev - dist2 <= ConvexCollision::ProgressEpsilon * prev)
                return false;
            if (s.bits == 15 || dist2 <= ConvexCollision::SimplexTolerance * s.maxNorm)
                return true;
        }
        return false;
    }
}

bool GjkIntersect(const DT_Convex& a, const DT_Convex& b, GenericVec3& v)
{
    if (!ConvexCollisionRun::Overlap<false>(a, b, v))
        return false;
    v = GenericVec3{};
    return true;
}

bool GjkPenetrate(const DT_Transform& a, const DT_Convex& b, GenericVec3& v, GenericVec3& pa, GenericVec3& pb)
{
    if (!ConvexCollisionRun::Overlap<true>(a, b, v))
        return false;
    return SampledPenetration(a, b, pa, pb);
}

float GjkClosestPoints(const DT_Convex& a, const DT_Convex& b, float maxDist2, GenericVec3& pa, GenericVec3& pb)
{
    GjkSimplex s;
    GenericVec3 v;
    float dist2 = ConvexCollision::Infinity;
    for (int iteration = 0; iteration < ConvexCollision::MaxIterations; ++iteration)
    {
        const GenericVec3 p = a.Support(-v);
        const GenericVec3 q = b.Support(v);
        const GenericVec3 w = p - q;
        const float delta = Dot(v, w);
        if (delta > 0.0f && delta * delta > dist2 * maxDist2)
            return ConvexCollision::Infinity;
        if (s.HasPoint(w))
            break;
        if (dist2 - delta <= dist2 * ConvexCollision::RelativeErrorSquared)
            break;
        s.AddPoint(w, p, q);
        if (s.AffinelyDependent())
            break;
        if (!s.Closest(v))
            break;
        const float prev = dist2;
        dist2 = LengthSquared(v);
        if (prev - dist2 <= ConvexCollision::ProgressEpsilon * prev)
        {
            // Rounding stalled the descent: take the best sub-simplex that is still valid.
            float best = ConvexCollision::Infinity;
            for (int sub = s.allBits; sub != 0; --sub)
            {
                if ((sub & s.allBits) != sub)
                    continue;
                bool positive = true;
                for (int i = 0; i < 4; ++i)
                {
                    if ((sub & (1 << i)) && s.det[sub][i] <= 0.0f)
                        positive = false;
                }
                if (!positive)
                    continue;
                const GenericVec3 u = s.CombineVector(sub);
                if (LengthSquared(u) < best)
                {
                    best = LengthSquared(u);
                    v = u;
                    s.bits = sub;
                }
            }
            dist2 = LengthSquared(v);
            break;
        }
        if (s.bits == 15 || dist2 <= ConvexCollision::SimplexTolerance * s.maxNorm)
            break;
    }
    if (dist2 <= maxDist2)
        s.ClosestPoints(pa, pb);
    return dist2;
}

bool SampledPenetration(const DT_Transform& a, const DT_Convex& b, GenericVec3& pa, GenericVec3& pb)
{
    const ConvexCollisionSampling::eBest best = ConvexCollisionSampling::SmallestOverlap(
        [&](const GenericVec3& d) { return a.Support(d); }, [&](const GenericVec3& d) { return b.Support(d); });
    const GenericVec3 offset = ConvexCollisionSampling::SeparatingOffset(best);
    CollisionPlacement moved = a.Placement();
    moved.translation += offset;
    moved.kind |= 1u;
    const DT_Transform movedA(a.Child(), moved);

    GenericVec3 closestA, closestB;
    GjkClosestPoints(movedA, b, ConvexCollision::SampleStart, closestA, closestB);
    ConvexCollisionSampling::Finish(best, offset, closestA, closestB, pa, pb);
    return true;
}

namespace ConvexCollisionDirect
{
    // Spheres and boxes placed by a rotation (no scale or shear) have closed-form answers; any other
    // pair, or a scaled placement, goes through the general search.
    bool IsRotation(const CollisionPlacement& c)
    {
        const float* m = c.basis;
        for (int i = 0; i < 3; ++i)
            for (int j = i; j < 3; ++j)
            {
                const float d = m[0 + i] * m[0 + j] + m[3 + i] * m[3 + j] + m[6 + i] * m[6 + j];
                if (std::fabs(d - (i == j ? 1.0f : 0.0f)) > 1e-5f)
                    return false;
            }
        return true;
    }

    struct eShape
    {
        int kind = 0;   // TraceVolume::KindSphere or KindBox, 0 for the general search
        float radius = 0.0f;
        GenericVec3 half;
        CollisionPlacement placement;   // a copy: the sampling loop then keeps it in registers

        GenericVec3 Support(const GenericVec3& d) const
        {
            if (kind == TraceVolume::KindSphere)
                return placement.translation + d * radius;
            const GenericVec3 l = placement.RotateTransposed(d);
            return placement.Apply(GenericVec3{l.x < 0.0f ? -half.x : half.x, l.y < 0.0f ? -half.y : half.y, l.z < 0.0f ? -half.z : half.z});
        }
        // The point of the shape nearest to p, for p outside it.
        GenericVec3 Nearest(const GenericVec3& p) const
        {
            if (kind == TraceVolume::KindSphere)
            {
                GenericVec3 d = p - placement.translation;
                const float len = Length(d);
                return len > 0.0f ? placement.translation + d * (radius / len) : placement.translation;
            }
            const GenericVec3 l = placement.RotateTransposed(p - placement.translation);
            return placement.Apply(GenericVec3{Clamp(l.x, -half.x, half.x), Clamp(l.y, -half.y, half.y), Clamp(l.z, -half.z, half.z)});
        }
    };

    eShape Of(const TraceVolume::eConvex& v, const CollisionPlacement& c)
    {
        eShape s;
        const int kind = static_cast<const TraceVolume::eObject&>(v).Kind();
        if (kind == TraceVolume::KindSphere)
            s.kind = TraceVolume::KindSphere, s.radius = static_cast<const TraceVolume::eSphere&>(v).Radius();
        else if (kind == TraceVolume::KindBox)
            s.kind = TraceVolume::KindBox, s.half = static_cast<const TraceVolume::eBox&>(v).HalfExtents();
        s.placement = c;
        return s;
    }

    // Sphere with sphere, sphere with box (either order): true when the closed form applies.
    bool Applies(const eShape& a, const eShape& b)
    {
        if (a.kind == 0 || b.kind == 0 || (a.kind == TraceVolume::KindBox && b.kind == TraceVolume::KindBox))
            return false;
        return IsRotation(a.placement) && IsRotation(b.placement);
    }

    bool Overlap(const eShape& a, const eShape& b)
    {
        const eShape& sphere = a.kind == TraceVolume::KindSphere ? a : b;
        const eShape& other = a.kind == TraceVolume::KindSphere ? b : a;
        const GenericVec3 centre = sphere.placement.translation;
        const GenericVec3 near = other.kind == TraceVolume::KindSphere ? other.placement.translation : other.Nearest(centre);
        const float reach = sphere.radius + (other.kind == TraceVolume::KindSphere ? other.radius : 0.0f);
        return LengthSquared(centre - near) <= reach * reach;
    }

    // The sampled penetration of the general path with the supports and the separated copy's
    // closest points in closed form: the same directions, order, margin and result rules.
    // Two spheres overlap along d by (cB - cA)·d + rA + rB: one dot product per direction, and the
    // supports only for the direction chosen.
    ConvexCollisionSampling::eBest SpheresSmallestOverlap(const eShape& a, const eShape& b)
    {
        const GenericVec3 between = b.placement.translation - a.placement.translation;
        int bestRow = 0;
        float bestDot = ConvexCollision::SampleStart;
        for (int row = 0; row < 42; ++row)
        {
            const float o = Dot(between, ConvexCollision::PenetrationDirections[row]);
            if (o < bestDot)
                bestDot = o, bestRow = row;
        }
        const GenericVec3& d = ConvexCollision::PenetrationDirections[bestRow];
        return ConvexCollisionSampling::eBest{bestDot + a.radius + b.radius, d, a.Support(-d), b.Support(d)};
    }

    void Penetration(const eShape& a, const eShape& b, GenericVec3& pa, GenericVec3& pb)
    {
        const ConvexCollisionSampling::eBest best =
            a.kind == TraceVolume::KindSphere && b.kind == TraceVolume::KindSphere
                ? SpheresSmallestOverlap(a, b)
                : ConvexCollisionSampling::SmallestOverlap([&](const GenericVec3& d) { return a.Support(d); },
                                                           [&](const GenericVec3& d) { return b.Support(d); });
        const GenericVec3 offset = ConvexCollisionSampling::SeparatingOffset(best);
        eShape movedA = a;
        movedA.placement.translation += offset;
        const CollisionPlacement& moved = movedA.placement;

        // Separated by the margin along the chosen direction: each nearest point lies outside the other shape.
        GenericVec3 closestA, closestB;
        if (movedA.kind == TraceVolume::KindSphere)
        {
            closestB = b.Nearest(moved.translation);
            closestA = movedA.Nearest(closestB);
        }
        else
        {
            closestA = movedA.Nearest(b.placement.translation);
            closestB = b.Nearest(closestA);
        }
        ConvexCollisionSampling::Finish(best, offset, closestA, closestB, pa, pb);
    }
}

bool VolumesIntersect(const TraceVolume::eConvex& a, const TraceVolume::eConvex& b, const Matrix4x3& placementA,
                      const Matrix4x3& placementB)
{
    const CollisionPlacement ca = CollisionPlacement::FromPlacement(placementA);
    const CollisionPlacement cb = CollisionPlacement::FromPlacement(placementB);
    const ConvexCollisionDirect::eShape da = ConvexCollisionDirect::Of(a, ca), db = ConvexCollisionDirect::Of(b, cb);
    if (ConvexCollisionDirect::Applies(da, db))
        return ConvexCollisionDirect::Overlap(da, db);
    const DT_Transform ta(a, ca);
    const DT_Transform tb(b, cb);
    GenericVec3 v;
    return GjkIntersect(ta, tb, v);
}

bool VolumesContact(const TraceVolume::eConvex& a, const TraceVolume::eConvex& b, const Matrix4x3& placementA,
                    const Matrix4x3& placementB, ConvexContact& contact)
{
    const CollisionPlacement ca = CollisionPlacement::FromPlacement(placementA);
    const CollisionPlacement cb = CollisionPlacement::FromPlacement(placementB);
    GenericVec3 pa, pb;
    const ConvexCollisionDirect::eShape da = ConvexCollisionDirect::Of(a, ca), db = ConvexCollisionDirect::Of(b, cb);
    if (ConvexCollisionDirect::Applies(da, db))
    {
        if (!ConvexCollisionDirect::Overlap(da, db))
            return false;
        ConvexCollisionDirect::Penetration(da, db, pa, pb);
    }
    else
    {
        const DT_Transform ta(a, ca);
        const DT_Transform tb(b, cb);
        GenericVec3 v;
        if (!GjkPenetrate(ta, tb, v, pa, pb))
            return false;
    }
    contact.point = pa;
    contact.depth = ScaleToLength(contact.normal, pb - pa, 1.0f);
    return true;
}

CollisionPlacement CollisionPlacement::FromPlacement(const Matrix4x3& m)
{
    CollisionPlacement c;
    c.basis[0] = m.x.x; c.basis[1] = m.y.x; c.basis[2] = m.z.x;
    c.basis[3] = m.x.y; c.basis[4] = m.y.y; c.basis[5] = m.z.y;
    c.basis[6] = m.x.z; c.basis[7] = m.y.z; c.basis[8] = m.z.z;
    c.translation = m.o;
    c.kind = 7;
    return c;
}
