#include "actor/perception/calcmap.h"

#include "actor/perception/visibility_heightmap.h"
#include "actor/perception/vision.h"
#include "core/thread_storage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

namespace Visibility
{
    namespace
    {
        constexpr float kCell = eVisibilityHeightmap::kCellSize;
        constexpr float kPi = std::numbers::pi_v<float>;

        // The cell whose sample point is nearest; -1 for a coordinate that is no number or lies
        // before the grid (such a point is outside, not in the first cell).
        int32_t NearestCell(float v, float origin)
        {
            const float f = std::floor((v + kCell * 0.5f - origin) / kCell);
            if (!(f >= 0.0f) || f > 1e9f)
                return -1;
            return int32_t(f);
        }

        // An eye that is no number lies far outside the map, as does one beyond any map; the cell
        // is then still a number the window arithmetic can hold.
        int32_t EyeCell(float v, float origin)
        {
            const float f = (2.5f + v - origin) / kCell;
            return f == f ? int32_t(std::floor(std::clamp(f, -1e8f, 1e8f))) : int32_t(-1e8f);
        }

        bool InsideMap(const eVisibilityHeightmap& map, int32_t x, int32_t y)
        {
            return x >= 0 && y >= 0 && x < map.Width() && y < map.Height();
        }

        float Units(const eVisibilityHeightmap& map, float z) { return (z - map.minHeight - map.origin.z) * map.heightScale; }

        float Obstacle(const eVisibilityHeightmap& map, const eCellWalk& walk, float uncoverCells)
        {
            const eVisibilityLayer& layer = map.Layer();
            if (uncoverCells > float(walk.step) * walk.stepLength && layer.flagGrid.At(walk.x, walk.y) == 2)
                return map.TerrainUnits(walk.x, walk.y);
            return float(layer.heightGrid.At(walk.x, walk.y));
        }
    }

    void eCellWalk::Start(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
    {
        const int32_t dx = x1 - x0, dy = y1 - y0;
        step = 0;
        steps = std::max(std::abs(dx), std::abs(dy));
        stepLength = steps > 0 ? std::sqrt(float(dx) * float(dx) + float(dy) * float(dy)) / float(steps) : 0.0f;
        majorAxis = std::abs(dy) >= std::abs(dx) ? 1 : 0;
        error = 0;
        minorDelta = std::min(std::abs(dx), std::abs(dy));
        signX = dx < 0 ? -1 : 1;
        signY = dy < 0 ? -1 : 1;
        x = x0;
        y = y0;
    }

    void eCellWalk::Advance()
    {
        ++step;
        if (majorAxis)
            y += signY;
        else
            x += signX;
        error += minorDelta;
        if (error > steps)
        {
            error -= steps;
            if (majorAxis)
                x += signX;
            else
                y += signY;
        }
    }

    void eCalcmap::Setup(const GenericVec3& eye, const GenericVec3& direction, const Actor::eVision& seeing, float range)
    {
        const eVisibilityHeightmap& map = VisibilityHeightmap();
        const float reach = std::isfinite(range) ? std::max(range, 0.0f) : 0.0f;
        const int32_t radius = std::max(2, int32_t(std::min(reach / kCell, 1e6f)));
        windowSize = 2 * radius + 1;
        eyeCellX = eyeCellY = radius;
        heading = std::atan2(direction.y, direction.x);
        headingCos = std::cos(heading);
        headingSin = std::sin(heading);
        const float elevation = kPi * 0.5f - std::acos(std::clamp(direction.z, -1.0f, 1.0f));
        lowerEdgeSlope = std::tan(std::clamp(elevation - seeing.v_fov * 0.5f, -kPi * 0.5f + 1e-5f, kPi * 0.5f - 1e-5f));
        halfFov = seeing.h_fov * 0.5f;
        const float r = reach / kCell;
        rangeCells2 = r * r;
        uncoverCells = seeing.uncover / kCell;
        wide = seeing.wide;
        curvePower = seeing.curvePower;
        const float side = std::pow(std::fabs(r * std::sin(halfFov)), curvePower);
        curveScale = side > 0.0f ? std::fabs(r * std::cos(halfFov)) / side : 0.0f;
        const int32_t cx = EyeCell(eye.x, map.origin.x), cy = EyeCell(eye.y, map.origin.y);
        eyeX = float(cx) * kCell + map.origin.x;
        eyeY = float(cy) * kCell + map.origin.y;
        eyeZ = eye.z;
        windowX0 = cx - radius;
        windowY0 = cy - radius;
        clipX0 = std::max(0, -windowX0);
        clipY0 = std::max(0, -windowY0);
        clipX1 = int32_t(std::min<int64_t>(int64_t(windowX0) + windowSize, map.Width()) - windowX0);
        clipY1 = int32_t(std::min<int64_t>(int64_t(windowY0) + windowSize, map.Height()) - windowY0);
        eyeHeight = Units(map, eyeZ);
        eyeDirection = direction;
        vision = &seeing;
    }

    bool eCalcmap::EyeInside() const { return eyeCellX >= clipX0 && eyeCellX < clipX1 && eyeCellY >= clipY0 && eyeCellY < clipY1; }

    bool eCalcmap::InField(int32_t windowX, int32_t windowY) const
    {
        const float dx = float(windowX - eyeCellX), dy = float(windowY - eyeCellY);
        if (!(rangeCells2 > dx * dx + dy * dy))
            return false;
        if (wide)
        {
            const float forward = dx * headingCos + dy * headingSin;
            const float side = std::fabs(dx * headingSin - dy * headingCos);
            return forward >= std::pow(side, curvePower) * curveScale;
        }
        float delta = heading - std::atan2(dy, dx);
        if (delta > kPi)
            delta -= 2.0f * kPi;
        else if (delta < -kPi)
            delta += 2.0f * kPi;
        return std::fabs(delta) < halfFov;
    }

    float eCalcmap::LowerViewLimit(int32_t column, int32_t row) const
    {
        const eVisibilityHeightmap& map = VisibilityHeightmap();
        const float cx = map.origin.x + kCell * float(column) - eyeX, cy = map.origin.y + kCell * float(row) - eyeY;
        const float d2 = cx * cx + cy * cy;
        const float d = d2 <= 1e-6f ? 0.0f : std::sqrt(d2);
        return Units(map, eyeZ + d * lowerEdgeSlope);
    }

    bool eCalcmap::CanSeePoint(const GenericVec3& point) const
    {
        const eVisibilityHeightmap& map = VisibilityHeightmap();
        const int32_t col = NearestCell(point.x, map.origin.x), row = NearestCell(point.y, map.origin.y);
        // An eye outside the map has no cells to walk from.
        if (!vision || !InsideMap(map, col, row) || !EyeInside())
            return false;
        if (!InField(col - windowX0, row - windowY0))
            return false;
        const int32_t ex = windowX0 + eyeCellX, ey = windowY0 + eyeCellY;
        if (col == ex && row == ey)
            return true;
        eCellWalk walk;
        walk.Start(ex, ey, col, row);
        walk.eyeHeight = eyeHeight;
        walk.targetHeight = Units(map, point.z) + 1.0f;
        walk.Advance();
        const auto sight = [&walk] { return walk.eyeHeight + (walk.targetHeight - walk.eyeHeight) * float(walk.step) / float(walk.steps); };
        if (LowerViewLimit(walk.x, walk.y) >= sight())
            return false;
        for (;;)
        {
            if (sight() <= Obstacle(map, walk, uncoverCells))
                return false;
            if (walk.step >= walk.steps)
                return true;
            walk.Advance();
        }
    }

    float eCalcmap::MinVisibleHeight(const GenericVec3& point) const
    {
        constexpr float kNever = 1e38f;
        const eVisibilityHeightmap& map = VisibilityHeightmap();
        const int32_t col = NearestCell(point.x, map.origin.x), row = NearestCell(point.y, map.origin.y);
        if (!vision || !EyeInside() || !InsideMap(map, col, row) || !InField(col - windowX0, row - windowY0))
            return kNever;
        const int32_t ex = windowX0 + eyeCellX, ey = windowY0 + eyeCellY;
        float result = eyeHeight;
        if (col != ex || row != ey)
        {
            eCellWalk walk;
            walk.Start(ex, ey, col, row);
            walk.Advance();
            const float steps = float(walk.steps);
            float required = (LowerViewLimit(walk.x, walk.y) - eyeHeight) * steps / float(walk.step) + eyeHeight;
            for (;;)
            {
                float sight = eyeHeight + (required - eyeHeight) * float(walk.step) / steps;
                const float obstacle = Obstacle(map, walk, uncoverCells);
                if (sight <= obstacle)
                {
                    required = (obstacle - eyeHeight) * steps / float(walk.step) + eyeHeight;
                    sight = obstacle;
                }
                if (walk.step >= walk.steps)
                {
                    result = sight;
                    break;
                }
                walk.Advance();
            }
        }
        const int32_t groundCol = NearestCell(point.x - kCell * 0.5f, map.origin.x), groundRow = NearestCell(point.y - kCell * 0.5f, map.origin.y);
        return result / map.heightScale + map.minHeight - map.TerrainHeight(groundCol, groundRow);
    }

    eCalcmap& ThreadCalcmap()
    {
        static eThreadStorage<eCalcmap> storage;
        return *storage.Get();
    }

    bool LineOfSight(const GenericVec3& from, const GenericVec3& to, float uncover)
    {
        const eVisibilityHeightmap& map = VisibilityHeightmap();
        const int32_t ax = NearestCell(from.x, map.origin.x), ay = NearestCell(from.y, map.origin.y);
        const int32_t bx = NearestCell(to.x, map.origin.x), by = NearestCell(to.y, map.origin.y);
        if (!InsideMap(map, ax, ay) || !InsideMap(map, bx, by) || (ax == bx && ay == by))
            return true;
        const float hA = Units(map, from.z), hB = Units(map, to.z);
        eCellWalk walk;
        walk.Start(ax, ay, bx, by);
        while (walk.step < walk.steps)
        {
            walk.Advance();
            const float sight = hA + (hB - hA) * float(walk.step) / float(walk.steps);
            if (sight <= Obstacle(map, walk, uncover / kCell))
                return false;
        }
        return true;
    }
}
