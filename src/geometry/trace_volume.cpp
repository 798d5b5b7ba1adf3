#include "geometry/trace_volume.h"

#include <algorithm>
#include <cmath>

#include "core/console_variable.h"
#include "base/fatal_error.h"
#include "base/sim_math.h"
#include "geometry/debug_wireframe.h"
#include "geometry/geodesic_sphere.h"
#include "text/format.h"
#include "text/randomizer.h"

const VolumeSideEntry VolumeSide[6] = {{"front", 0}, {"back", 4}, {"left", 2}, {"right", 3}, {"top", 1}, {"bottom", 5}};

namespace TraceVolume
{
    const GenericVec3 SideDirection[6] = {{1, 0, 0}, {0, 0, 1}, {0, 1, 0}, {0, -1, 0}, {-1, 0, 0}, {0, 0, -1}};
    const uint32_t SideColour[6] = {0xff0000ffu, 0xffff00ffu, 0xff00ff00u, 0xff00ffffu, 0xffff0000u, 0xffffff00u};
}

// 1 draws every volume's sample points, 2 its surface points.
Core::eConsoleInt v_volumeDetails("v_volumeDetails", 0);
// Non-zero colours box and polyhedron faces by side.
Core::eConsoleInt v_volumeSides("v_volumeSides", 0);

namespace TraceVolumeServices
{
    float DrawUnit() { return XRnd::CurrentRandomizer().Unit(); }
    int VolumeDetails() { return v_volumeDetails; }
}

namespace TraceVolumeLocal
{
    float Sign(float s)
    {
        if (s < -1e-5f)
            return -1.0f;
        if (s > 1e-5f)
            return 1.0f;
        return 0.0f;
    }

    // Directions that cannot give a line: zero, or not a number.
    bool RefusedDirection(const GenericVec3& d)
    {
        return !(LengthSquared(d) > 0.0f);
    }
}

void VolumeTransform::UpdateInverse()
{
    InvertAffineMatrix(inverse, forward);
}

namespace TraceVolume
{
    GenericVec3 WorldNormal(const VolumeTransform& transform, const GenericVec3& localNormal)
    {
        GenericVec3 n = TransformVector(localNormal, transform.forward);
        ScaleToLengthInPlace(n, 1.0f);
        return n;
    }

    int FinishProbe(const VolumeTransform& transform, const GenericVec3& point, const GenericVec3& localSurface,
                    bool inside, ProbeResult& result)
    {
        result.point = TransformPoint(localSurface, transform.forward);
        result.direction = result.point - point;
        const float distance = ScaleToLengthInPlace(result.direction, 1.0f);
        result.depth = inside ? distance : -distance;
        return inside ? 1 : 0;
    }

    bool VolumeSidesShown()
    {
        return v_volumeSides != 0;
    }

    // --- sample points ---------------------------------------------------------------------------

    void eObject::WarnNoInterior() const
    {
        if (!warnedNoInterior.exchange(true))
        {
            KV_WARNING(eFormat("Trace volume of kind %1% has no interior; its sample points sit at its centre")
                           .Arg(Kind())
                           .Text());
        }
    }

    const std::vector<GenericVec3>& eObject::SamplePoints() const
    {
        std::call_once(sampleOnce, [this] {
            if (samplePoints.empty())
                BuildSamplePoints();
        });
        return samplePoints;
    }

    bool eObject::DrawCandidate(GenericVec3& out) const
    {
        const float dz = TraceVolumeServices::DrawUnit();
        const float dy = TraceVolumeServices::DrawUnit();
        const float dx = TraceVolumeServices::DrawUnit();
        const GenericVec3 size = localBounds.max - localBounds.min;
        out = GenericVec3{localBounds.min.x + size.x * dx, localBounds.min.y + size.y * dy, localBounds.min.z + size.z * dz};
        VolumeTransform identity;
        identity.UpdateInverse();
        ProbeResult ignored;
        return Probe(identity, out, ignored) == 1;
    }

    void eObject::BuildSamplePoints() const
    {
        samplePoints.clear();
        samplePoints.reserve(SampleCount);
        while (samplePoints.size() < static_cast<size_t>(SampleCount))
        {
            GenericVec3 candidate;
            bool accepted = false;
            for (int attempt = 0; attempt < SampleTries && !accepted; ++attempt)
                accepted = DrawCandidate(candidate);
            if (!accepted)
            {
                // No interior to speak of: the remaining points sit at the centre, and no more
                // draws are taken, so every machine leaves the randomizer in the same state.
                WarnNoInterior();
                samplePoints.resize(SampleCount, localBounds.Center());
                break;
            }
            samplePoints.push_back(candidate);
        }
    }

    GenericVec3 eObject::RandomInteriorPoint() const
    {
        GenericVec3 candidate;
        for (int attempt = 0; attempt < SampleTries; ++attempt)
        {
            if (DrawCandidate(candidate))
                return candidate;
        }
        WarnNoInterior();
        return localBounds.Center();
    }

    // --- debug paint -----------------------------------------------------------------------------

    void eObject::DebugPaint(const Matrix4x3& placement, eDebugLineSink* lines, uint32_t) const
    {
        PaintCommon(placement, lines);
    }

    void eObject::PaintCommon(const Matrix4x3& placement, eDebugLineSink* lines) const
    {
        const int details = TraceVolumeServices::VolumeDetails();
        if (details != 1 && details != 2)
            return;
        eDebugLineSink* sink = lines ? lines : DefaultDebugLineSink();
        if (!sink)
            return;
        auto cross = [sink](const GenericVec3& c, uint32_t colour) {
            sink->AddLine(c - GenericVec3{1, 0, 0}, c + GenericVec3{1, 0, 0}, colour);
            sink->AddLine(c - GenericVec3{0, 1, 0}, c + GenericVec3{0, 1, 0}, colour);
            sink->AddLine(c - GenericVec3{0, 0, 1}, c + GenericVec3{0, 0, 1}, colour);
        };
        if (details == 1)
        {
            for (const GenericVec3& p : SamplePoints())
                cross(TransformPoint(p, placement), 0xffff0000u);
        }
        else
        {
            // Local to the call: several threads may paint at once.
            std::vector<GenericVec3> points;
            AppendSurfacePoints(placement, points);
            for (const GenericVec3& p : points)
                cross(p, 0xffff0000u);
        }
        cross(placement.o, 0xff00ff00u);
        Matrix4x3 frame;
        frame.o = localBounds.Center();
        PaintWireBox(localBounds.HalfSize(), MultiplyAffine(frame, placement), 0xff0000ffu, sink);
    }

    // --- sphere ----------------------------------------------------------------------------------

    eSphere::eSphere(float r) : radius(r)
    {
        volume = 4.1887903f * (r * r * r);
        localBounds.min = localBounds.max = GenericVec3{-r, -r, -r};
        localBounds.Include(GenericVec3{r, r, r});
    }

    int eSphere::Trace(const VolumeTransform& transform, const GenericVec3& origin, const GenericVec3& direction,
                       TraceHit& hit) const
    {
        if (TraceVolumeLocal::RefusedDirection(direction))
            return 0;
        const GenericVec3 o = TransformPoint(origin, transform.inverse);
        const GenericVec3 d = TransformVector(direction, transform.inverse);
        const float a = Dot(d, d);
        const float b = 2.0f * Dot(d, o);
        const float c = Dot(o, o) - radius * radius;
        const float disc = b * b - 4.0f * a * c;
        if (disc < 0.0f)
            return 0;
        const float root = std::sqrt(disc);
        const float nearT = (-b - root) / (2.0f * a);
        const float farT = (root - b) / (2.0f * a);
        if (nearT < 0.0f && farT < 0.0f)
            return 0;
        hit.exit = farT;
        hit.exitNormal = WorldNormal(transform, o + d * farT);
        hit.exitSide = 0;
        if (nearT < 0.0f)
        {
            hit.length = farT;
            hit.entry = 0.0f;
            return 1;
        }
        hit.entry = nearT;
        hit.entryNormal = WorldNormal(transform, o + d * nearT);
        hit.entrySide = 0;
        hit.length = farT - nearT;
        return 2;
    }

    int eSphere::Probe(const VolumeTransform& transform, const GenericVec3& point, ProbeResult& result) const
    {
        const GenericVec3 l = TransformPoint(point, transform.inverse);
        const float g = Length(l);
        if (g < 1e-4f)
        {
            // At the centre every direction is as near; scaling the tiny offset would put the
            // surface at the centre itself (depth 0), so the way out is the unit z axis.
            return FinishProbe(transform, point, GenericVec3{0.0f, 0.0f, radius}, radius > 1e-4f, result);
        }
        return FinishProbe(transform, point, l * (radius / g), radius > g, result);
    }

    void eSphere::AppendSurfacePoints(const Matrix4x3& placement, std::vector<GenericVec3>& points) const
    {
        const GeoSphere& sphere = radius > 10.0f ? GeoSphereFine() : GeoSphereCoarse();
        for (const GenericVec3& v : sphere.vertices)
            points.push_back(TransformPoint(v * radius, placement));
    }

    void eSphere::DebugPaint(const Matrix4x3& placement, eDebugLineSink* lines, uint32_t colour) const
    {
        PaintWireSphere(radius, placement, colour, lines);
        PaintCommon(placement, lines);
    }

    GenericVec3 eSphere::Support(const GenericVec3& v) const
    {
        const float len = Length(v);
        if (len > 0.0f)
            return v * (radius / len);
        return GenericVec3{};
    }

    // --- cylinder --------------------------------------------------------------------------------

    eCylinder::eCylinder(float r, float height) : halfHeight(height / 2.0f), radius(r)
    {
        volume = r * kPi * r * (2.0f * halfHeight);
        localBounds.min = localBounds.max = GenericVec3{-r, -r, -halfHeight};
        localBounds.Include(GenericVec3{r, r, halfHeight});
    }

    int eCylinder::Trace(const VolumeTransform& transform, const GenericVec3& origin, const GenericVec3& direction,
                         TraceHit& hit) const
    {
        if (TraceVolumeLocal::RefusedDirection(direction))
            return 0;
        enum { TopCap = 0, BottomCap = 1, Mantle = 2 };
        const GenericVec3 o = TransformPoint(origin, transform.inverse);
        const GenericVec3 d = TransformVector(direction, transform.inverse);
        const float h = halfHeight;
        float nearT, farT;
        int nearCode, farCode;
        if (std::fabs(d.x) < 1e-5f && std::fabs(d.y) < 1e-5f)
        {
            if (o.x * o.x + o.y * o.y > radius * radius)
                return 0;
            if (std::fabs(d.z) < 1e-5f)
                return 0;  // no usable direction along any axis
            const float t1 = (h - o.z) / d.z;
            const float t2 = (-h - o.z) / d.z;
            nearT = std::min(t1, t2);
            farT = std::max(t1, t2);
            if (o.z + nearT * d.z > 0.0f)
            {
                nearCode = TopCap;
                farCode = BottomCap;
            }
            else
            {
                nearCode = BottomCap;
                farCode = TopCap;
            }
        }
        else
        {
            const float a = d.x * d.x + d.y * d.y;
            const float b = 2.0f * (o.x * d.x + o.y * d.y);
            const float c = o.x * o.x + o.y * o.y - radius * radius;
            const float disc = b * b - 4.0f * a * c;
            if (disc < 0.0f)
                return 0;
            const float root = std::sqrt(disc);
            farT = (root - b) / (2.0f * a);
            nearT = (-b - root) / (2.0f * a);
            const float zn = o.z + nearT * d.z;
            const float zf = o.z + farT * d.z;
            const int above = (zn > h) + (zf > h);
            const int below = (zn < -h) + (zf < -h);
            if (above == 2 || below == 2)
                return 0;
            nearCode = farCode = Mantle;
            if (above == 1)
            {
                const float tc = (h - o.z) / d.z;
                if (zn > h)
                {
                    nearCode = TopCap;
                    nearT = tc;
                }
                if (zf > h)
                {
                    farCode = TopCap;
                    farT = tc;
                }
            }
            if (below == 1)
            {
                const float tc = (-h - o.z) / d.z;
                if (zn < -h)
                {
                    nearCode = BottomCap;
                    nearT = tc;
                }
                if (zf < -h)
                {
                    farCode = BottomCap;
                    farT = tc;
                }
            }
        }
        if (nearT < 0.0f && farT < 0.0f)
            return 0;
        auto localNormal = [&](int code, float t) {
            if (code == TopCap)
                return GenericVec3{0, 0, 1};
            if (code == BottomCap)
                return GenericVec3{0, 0, -1};
            const GenericVec3 p = o + d * t;
            return GenericVec3{p.x, p.y, 0.0f};
        };
        hit.exitNormal = WorldNormal(transform, localNormal(farCode, farT));
        hit.exit = farT;
        hit.exitSide = 0;
        if (nearT < 0.0f)
        {
            hit.length = farT;
            hit.entry = 0.0f;
            return 1;
        }
        hit.entryNormal = WorldNormal(transform, localNormal(nearCode, nearT));
        hit.entry = nearT;
        hit.entrySide = 0;
        hit.length = farT - nearT;
        return 2;
    }

    int eCylinder::Probe(const VolumeTransform& transform, const GenericVec3& point, ProbeResult& result) const
    {
        const GenericVec3 l = TransformPoint(point, transform.inverse);
        const float h = halfHeight;
        const float rho = std::sqrt(l.x * l.x + l.y * l.y);
        const bool within = -h <= l.z && l.z <= h;
        const bool radialOut = rho >= radius;
        float mx = radius, my = 0.0f;
        if (rho >= 1e-5f)
        {
            mx = l.x * (radius / rho);
            my = l.y * (radius / rho);
        }
        using TraceVolumeLocal::Sign;
        if (!within && !radialOut)
            return FinishProbe(transform, point, GenericVec3{l.x, l.y, Sign(l.z) * h}, false, result);
        if (!within)
            return FinishProbe(transform, point, GenericVec3{mx, my, Sign(l.z) * h}, false, result);
        if (radialOut)
            return FinishProbe(transform, point, GenericVec3{mx, my, l.z}, false, result);
        if (radius - rho > h - std::fabs(l.z))
        {
            // The nearer cap; a point on the middle plane goes to the top one (it has no sign of
            // its own, and the middle plane itself is no surface).
            const float capSign = l.z < 0.0f ? -1.0f : 1.0f;
            return FinishProbe(transform, point, GenericVec3{l.x, l.y, capSign * h}, true, result);
        }
        return FinishProbe(transform, point, GenericVec3{mx, my, l.z}, true, result);
    }

    void eCylinder::AppendSurfacePoints(const Matrix4x3& placement, std::vector<GenericVec3>& points) const
    {
        for (int k = 9; k >= 0; --k)
        {
            const float a = static_cast<float>(k) * kTwoPi / 10.0f;
            const float c = radius * SimMath::Cos(a), s = radius * SimMath::Sin(a);
            points.push_back(TransformPoint(GenericVec3{c, s, -halfHeight}, placement));
            points.push_back(TransformPoint(GenericVec3{c, s, halfHeight}, placement));
        }
    }

    void eCylinder::DebugPaint(const Matrix4x3& placement, eDebugLineSink* lines, uint32_t colour) const
    {
        eDebugLineSink* sink = lines ? lines : DefaultDebugLineSink();
        if (sink)
        {
            std::vector<GenericVec3> points;
            points.reserve(20);
            AppendSurfacePoints(placement, points);
            for (size_t k = 0; k < 10; ++k)
            {
                const size_t next = (k + 1) % 10;
                sink->AddLine(points[2 * k], points[2 * k + 1], colour);
                sink->AddLine(points[2 * k], points[2 * next], colour);
                sink->AddLine(points[2 * k + 1], points[2 * next + 1], colour);
            }
        }
        PaintCommon(placement, lines);
    }

    GenericVec3 eCylinder::Support(const GenericVec3& v) const
    {
        const float sigma = std::sqrt(v.x * v.x + v.y * v.y);
        const float z = v.z < 0.0f ? -halfHeight : halfHeight;
        if (sigma != 0.0f)
            return GenericVec3{radius * v.x / sigma, radius * v.y / sigma, z};
        return GenericVec3{radius, 0.0f, z};
    }

    // --- box -------------------------------------------------------------------------------------

    eBox::eBox(float sx, float sy, float sz) : half(sx * 0.5f, sy * 0.5f, sz * 0.5f)
    {
        volume = half.x * 8.0f * half.y * half.z;
        localBounds.min = localBounds.max = -half;
        localBounds.Include(half);
    }

    int eBox::Trace(const VolumeTransform& transform, const GenericVec3& origin, const GenericVec3& direction,
                    TraceHit& hit) const
    {
        if (TraceVolumeLocal::RefusedDirection(direction))
            return 0;
        struct Crossing
        {
            GenericVec3 normal;
            float t;
            int32_t side;
        };
        static constexpr int32_t kSides[3][2] = {{SideFront, SideBack}, {SideLeft, SideRight}, {SideTop, SideBottom}};
        const GenericVec3 o = TransformPoint(origin, transform.inverse);
        const GenericVec3 d = TransformVector(direction, transform.inverse);
        Crossing found[2];
        int count = 0;
        for (int axis = 0; axis < 3 && count < 2; ++axis)
        {
            if (!(std::fabs(d[axis]) > 1e-4f))
                continue;
            const int u = (axis + 1) % 3, w = (axis + 2) % 3;
            for (int face = 0; face < 2 && count < 2; ++face)
            {
                const float c = face == 0 ? half[axis] : -half[axis];
                const float t = (c - o[axis]) / d[axis];
                const GenericVec3 p = o + d * t;
                if (std::fabs(p[u]) < half[u] && std::fabs(p[w]) < half[w])
                {
                    GenericVec3 n;
                    n[axis] = face == 0 ? 1.0f : -1.0f;
                    found[count++] = Crossing{n, t, kSides[axis][face]};
                }
            }
        }
        if (count < 2)
            return 0;
        const bool firstIsEntry = found[0].t < found[1].t;
        const Crossing& entry = firstIsEntry ? found[0] : found[1];
        const Crossing& exit = firstIsEntry ? found[1] : found[0];
        if (entry.t < 0.0f && exit.t < 0.0f)
            return 0;
        hit.exit = exit.t;
        hit.exitSide = exit.side;
        hit.exitNormal = WorldNormal(transform, exit.normal);
        if (entry.t < 0.0f)
        {
            hit.length = exit.t;
            hit.entry = 0.0f;
            return 1;
        }
        hit.entry = entry.t;
        hit.entrySide = entry.side;
        hit.entryNormal = WorldNormal(transform, entry.normal);
        hit.length = exit.t - entry.t;
        return 2;
    }

    int eBox::Probe(const VolumeTransform& transform, const GenericVec3& point, ProbeResult& result) const
    {
        const GenericVec3 l = TransformPoint(point, transform.inverse);
        GenericVec3 clamped;
        bool inside = true;
        for (int i = 0; i < 3; ++i)
        {
            clamped[i] = std::clamp(l[i], -half[i], half[i]);
            if (std::fabs(clamped[i] - l[i]) > 1e-5f)
                inside = false;
        }
        if (!inside)
            return FinishProbe(transform, point, clamped, false, result);
        int best = -1;
        float bestMove = 0.0f;
        for (int i = 0; i < 3; ++i)
        {
            const float down = -half[i] - l[i];
            const float up = half[i] - l[i];
            const float move = std::fabs(down) < std::fabs(up) ? down : up;
            if (best < 0 || std::fabs(move) < std::fabs(bestMove))
            {
                best = i;
                bestMove = move;
            }
        }
        GenericVec3 surface = l;
        surface[best] += bestMove;
        return FinishProbe(transform, point, surface, true, result);
    }

    void eBox::AppendSurfacePoints(const Matrix4x3& placement, std::vector<GenericVec3>& points) const
    {
        static constexpr float kSigns[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                               {-1, 1, 1},   {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}};
        points.reserve(points.size() + 8);
        for (const auto& s : kSigns)
            points.push_back(TransformPoint(GenericVec3{s[0] * half.x, s[1] * half.y, s[2] * half.z}, placement));
    }

    void eBox::DebugPaint(const Matrix4x3& placement, eDebugLineSink* lines, uint32_t colour) const
    {
        if (VolumeSidesShown())
        {
            eDebugLineSink* sink = lines ? lines : DefaultDebugLineSink();
            if (sink)
            {
                // Each face as a loop of four corners, pushed one unit out along its side.
                for (int side = 0; side < 6; ++side)
                {
                    const GenericVec3 n = SideDirection[side];
                    const int axis = n.x != 0.0f ? 0 : (n.y != 0.0f ? 1 : 2);
                    const int u = (axis + 1) % 3, w = (axis + 2) % 3;
                    static constexpr float kLoop[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
                    GenericVec3 corners[4];
                    for (int k = 0; k < 4; ++k)
                    {
                        GenericVec3 c;
                        c[axis] = n[axis] * (half[axis] + 1.0f);
                        c[u] = kLoop[k][0] * half[u];
                        c[w] = kLoop[k][1] * half[w];
                        corners[k] = TransformPoint(c, placement);
                    }
                    for (int k = 0; k < 4; ++k)
                        sink->AddLine(corners[k], corners[(k + 1) % 4], SideColour[side]);
                }
            }
        }
        else
        {
            PaintWireBox(half, placement, colour, lines);
        }
        PaintCommon(placement, lines);
    }

    GenericVec3 eBox::Support(const GenericVec3& v) const
    {
        return GenericVec3{v.x < 0.0f ? -half.x : half.x, v.y < 0.0f ? -half.y : half.y, v.z < 0.0f ? -half.z : half.z};
    }

    GenericVec3 eBox::FaceEdgeAbove(const VolumeTransform& transform, const GenericVec3& point) const
    {
        const GenericVec3 l = TransformPoint(point, transform.inverse);
        const GenericVec3 up = TransformVector(GenericVec3{0, 0, 1}, transform.inverse);
        int faceAxis = -1;
        for (int axis = 0; axis < 3 && faceAxis < 0; ++axis)
        {
            if (std::fabs(l[axis] - half[axis]) <= 1.0f || std::fabs(l[axis] + half[axis]) <= 1.0f)
                faceAxis = axis;
        }
        if (faceAxis < 0)
            return point;
        float best = 1e38f;
        for (int axis = 0; axis < 3; ++axis)
        {
            if (axis == faceAxis)
                continue;
            for (float sign : {1.0f, -1.0f})
            {
                GenericVec3 n;
                n[axis] = sign;
                const float offset = half[axis];
                const float un = Dot(up, n);
                const float s = std::fabs(un) < 1e-4f ? 1e38f : (offset - Dot(l, n)) / un;
                if (s > 0.0f && s < best)
                    best = s;
            }
        }
        if (!(best < 1e38f))
            return point;
        return TransformPoint(l + up * best, transform.forward);
    }
}
