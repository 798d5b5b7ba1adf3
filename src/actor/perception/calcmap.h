#pragma once
// The calc map: the working context of one eye's line-of-sight tests over the visibility heightmap.
// Setup fixes the eye cell, the window of cells the eye can reach, the shape of its field and the
// heights in the heightmap's own units, so that the many tests from one eye (one per candidate
// subject, one per cover candidate) share the work. Each thread that runs sight tests owns one
// calc map (ThreadCalcmap), kept for the life of the process; nothing is allocated per test.
//
// Walks step from the eye cell toward the target cell along the major axis; the minor coordinate
// moves only when the accumulated error passes the step count, so every walk ends one cell short
// of its target on the minor axis (the target cell is tested only on straight rows and columns).
// Only the lower edge of the vertical field takes part: a target below it is hidden, a target
// above the upper edge is seen when the line is clear.
//
//     Visibility::eCalcmap& map = Visibility::ThreadCalcmap();
//     map.Setup(eye, direction, vision, vision.maxRange);
//     bool seen = map.CanSeePoint(target);
//     map.Release();

#include <cstdint>

#include "geometry/vector.h"

namespace Actor
{
    class eVision;
}

namespace Visibility
{
    struct eCellWalk
    {
        int32_t step = 0;
        int32_t steps = 0;
        float stepLength = 0.0f;
        float eyeHeight = 0.0f;
        float targetHeight = 0.0f;
        int32_t majorAxis = 0;
        int32_t error = 0;
        int32_t minorDelta = 0;
        int32_t signX = 1;
        int32_t signY = 1;
        int32_t x = 0;
        int32_t y = 0;

        // From the cell (x0, y0) toward (x1, y1).
        void Start(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
        void Advance();
    };

    class eCalcmap
    {
    public:
        // The eye, its direction (not normalised) and its vision; range in world units.
        void Setup(const GenericVec3& eye, const GenericVec3& direction, const Actor::eVision& vision, float range);
        void Release() { vision = nullptr; }
        bool InField(int32_t windowX, int32_t windowY) const;
        bool CanSeePoint(const GenericVec3& point) const;
        // The lowest height above the ground at which a target standing at the point is seen, in
        // world units; 1e38 when the eye or the point is outside the heightmap or the point outside
        // the field.
        float MinVisibleHeight(const GenericVec3& point) const;
        // The lower edge of the vertical field above a heightmap cell's sample point, in height units.
        float LowerViewLimit(int32_t column, int32_t row) const;

        float eyeX = 0.0f;
        float eyeY = 0.0f;
        float eyeZ = 0.0f;
        float heading = 0.0f;
        // The heading's cosine and sine and the slope of the field's lower edge, fixed by Setup
        // because every cell test of one eye asks for them.
        float headingCos = 1.0f;
        float headingSin = 0.0f;
        float lowerEdgeSlope = 0.0f;
        float halfFov = 0.0f;
        float rangeCells2 = 0.0f;
        float uncoverCells = 0.0f;
        float eyeHeight = 0.0f;
        int32_t clipX0 = 0;
        int32_t clipY0 = 0;
        int32_t clipX1 = 0;
        int32_t clipY1 = 0;
        int32_t eyeCellX = 0;
        int32_t eyeCellY = 0;
        int32_t windowSize = 0;
        bool wide = false;
        float curvePower = 0.0f;
        float curveScale = 0.0f;
        int32_t windowX0 = 0;
        int32_t windowY0 = 0;
        const Actor::eVision* vision = nullptr;
        GenericVec3 eyeDirection;

    private:
        bool EyeInside() const;
    };

    // The calling thread's calc map, made on first use.
    eCalcmap& ThreadCalcmap();
    // Whether nothing in the heightmap hides B from A; soft cover within uncover (world units) of A
    // hides nothing. An end outside the heightmap, or both in one cell, is a clear line.
    bool LineOfSight(const GenericVec3& from, const GenericVec3& to, float uncover);
}
