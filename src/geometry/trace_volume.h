// Trace volumes: small convex solids fixed in the frame of a part of a game entity (a hull, a
// turret, a wheel, a body part). Each answers, in its own frame with the world placement passed
// in with every call: where a line enters and leaves it, where the nearest surface point to a
// point lies and how deep the point is, what its surface points are, and (through its support
// mapping) how it overlaps another volume in the convex collision core.
//
// Bullets, blasts and vision trace these volumes thousands of times a second from several
// threads at once: every query keeps its state on its own stack and reads only constant data.
// The sixteen interior sample points are filled once, on first use, under a per-volume lock,
// from the calling thread's current randomizer (the synchronised one inside a simulation step,
// so every machine gets the same points).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/referenced.h"
#include "geometry/bounding_object.h"
#include "geometry/box.h"
#include "geometry/convex_collision.h"
#include "geometry/matrix.h"
#include "geometry/vector.h"

class eDebugLineSink;

// A placement and its inverse: queries take points into the local frame with the inverse and
// bring results back with the forward matrix, so no query inverts a matrix.
struct VolumeTransform
{
    Matrix4x3 forward;
    Matrix4x3 inverse;

    // Recomputes the inverse; a placement whose determinant is below 1e-10 keeps the old one.
    void UpdateInverse();
};

struct VolumeSideEntry
{
    const char* name;
    int32_t number;
};

// "front" 0 (+x), "back" 4 (-x), "left" 2 (+y), "right" 3 (-y), "top" 1 (+z), "bottom" 5 (-z).
extern const VolumeSideEntry VolumeSide[6];

namespace TraceVolume
{
    enum eSideNumber : int32_t
    {
        SideFront = 0,
        SideTop = 1,
        SideLeft = 2,
        SideRight = 3,
        SideBack = 4,
        SideBottom = 5,
    };

    // Indexed by side number: the outward direction in the volume's frame and the debug colour.
    extern const GenericVec3 SideDirection[6];
    extern const uint32_t SideColour[6];

    // How many candidates one sample point may take before the volume is treated as having no
    // interior (a sphere of radius 0, a flat box, an empty polyhedron). A thin shape that fills 5%
    // of its bounds misses 64 times in a row for one point in 27, so 16 points often failed at
    // 64 tries; at 1024 a shape filling 1% still misses only once in 30,000 points.
    constexpr int SampleTries = 1024;
    constexpr int SampleCount = 16;

    struct TraceHit
    {
        GenericVec3 entryNormal;
        GenericVec3 exitNormal;
        float entry = 0.0f;
        float exit = 0.0f;
        float length = 0.0f;
        int32_t entrySide = 0;
        int32_t exitSide = 0;
    };

    struct ProbeResult
    {
        GenericVec3 point;
        GenericVec3 direction;
        float depth = 0.0f;
    };

    enum eKind : int
    {
        KindSphere = 1,
        KindCylinder = 2,
        KindBox = 3,
        KindPolyhedron = 4,
    };

    class eObject : public eReferenced
    {
    public:
        virtual ~eObject() = default;

        // 0: the line origin + t·direction (t >= 0) misses; 1: the origin is inside (exit only);
        // 2: the line enters ahead of the origin. A zero direction is refused with 0.
        virtual int Trace(const VolumeTransform& transform, const GenericVec3& origin, const GenericVec3& direction,
                          TraceHit& hit) const = 0;
        // 1 when the point is inside (positive depth), 0 otherwise.
        virtual int Probe(const VolumeTransform& transform, const GenericVec3& point, ProbeResult& result) const = 0;
        virtual void AppendSurfacePoints(const Matrix4x3& placement, std::vector<GenericVec3>& points) const = 0;
        // Lines go to the given sink, or to the default debug sink when none is given.
        virtual void DebugPaint(const Matrix4x3& placement, eDebugLineSink* lines, uint32_t colour) const;
        virtual int Kind() const = 0;

        // Built on first use; exactly 16 points after that.
        const std::vector<GenericVec3>& SamplePoints() const;
        GenericVec3 RandomInteriorPoint() const;

        float Volume() const { return volume; }
        const eBoundingBox3& LocalBounds() const { return localBounds; }

    protected:
        // Fills the sample points now (the polyhedron loader needs them before it centres).
        void BuildSamplePoints() const;
        // One candidate from three draws (z, then y, then x); true when a probe accepts it.
        bool DrawCandidate(GenericVec3& out) const;
        void PaintCommon(const Matrix4x3& placement, eDebugLineSink* lines) const;
        // Once per volume: a volume without interior is a data fault worth one line, not a flood.
        void WarnNoInterior() const;

        float volume = 0.0f;
        eBoundingBox3 localBounds;
        mutable std::vector<GenericVec3> samplePoints;

    private:
        mutable std::once_flag sampleOnce;
        mutable std::atomic<bool> warnedNoInterior{false};
    };

    class eConvex : public eObject, public DT_Convex
    {
    };

    class eSphere : public eConvex
    {
    public:
        explicit eSphere(float radius);

        int Trace(const VolumeTransform& transform, const GenericVec3& origin, const GenericVec3& direction,
                  TraceHit& hit) const override;
        int Probe(const VolumeTransform& transform, const GenericVec3& point, ProbeResult& result) const override;
        void AppendSurfacePoints(const Matrix4x3& placement, std::vector<GenericVec3>& points) const override;
        void DebugPaint(const Matrix4x3& placement, eDebugLineSink* lines, uint32_t colour) const override;
        int Kind() const override { return KindSphere; }
        GenericVec3 Support(const GenericVec3& v) const override;

        float Radius() const { return radius; }

    private:
        float radius;
    };

    class eCylinder : public eConvex
    {
    public:
        // Axis along local z; the half height is height / 2.
        eCylinder(float radius, float height);

        int Trace(const VolumeTransform& transform, const GenericVec3& origin, const GenericVec3& direction,
                  TraceHit& hit) const override;
        int Probe(const VolumeTransform& transform, const GenericVec3& point, ProbeResult& result) const override;
        void AppendSurfacePoints(const Matrix4x3& placement, std::vector<GenericVec3>& points) const override;
        void DebugPaint(const Matrix4x3& placement, eDebugLineSink* lines, uint32_t colour) const override;
        int Kind() const override { return KindCylinder; }
        GenericVec3 Support(const GenericVec3& v) const override;

        float HalfHeight() const { return halfHeight; }
        float Radius() const { return radius; }

    private:
        float halfHeight;
        float radius;
    };

    class eBox : public eConvex
    {
    public:
        // Full sizes; the half extents are half of them.
        eBox(float sx, float sy, float sz);

        int Trace(const VolumeTransform& transform, const GenericVec3& origin, const GenericVec3& direction,
                  TraceHit& hit) const override;
        int Probe(const VolumeTransform& transform, const GenericVec3& point, ProbeResult& result) const override;
        void AppendSurfacePoints(const Matrix4x3& placement, std::vector<GenericVec3>& points) const override;
        void DebugPaint(const Matrix4x3& placement, eDebugLineSink* lines, uint32_t colour) const override;
        int Kind() const override { return KindBox; }
        GenericVec3 Support(const GenericVec3& v) const override;

        // Where a point on a side face meets the face's edge when moved straight up (world z).
        GenericVec3 FaceEdgeAbove(const VolumeTransform& transform, const GenericVec3& point) const;

        const GenericVec3& HalfExtents() const { return half; }

    private:
        GenericVec3 half;
    };

    // Shared by the kinds: direction and depth of a probe from its world surface point.
    int FinishProbe(const VolumeTransform& transform, const GenericVec3& point, const GenericVec3& localSurface,
                    bool inside, ProbeResult& result);
    // Whether "v_volumeSides" asks for faces coloured by side.
    bool VolumeSidesShown();
    // A local normal rotated to the world and normalised.
    GenericVec3 WorldNormal(const VolumeTransform& transform, const GenericVec3& localNormal);
}
