#include "actor/pather/collision_resolver.h"

#include "text/hash.h"

#include "actor/actor.h"
#include "actor/pather/pather_profiles.h"
#include "base/quant_control.h"
#include "core/report.h"
#include "geometry/bounding_object.h"
#include "geometry/primitive_distance.h"
#include "text/format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Pather
{
    eCollisionResolver& CollisionResolver()
    {
        static eCollisionResolver resolver;
        return resolver;
    }

    int32_t eCollisionResolver::SampleStep()
    {
        static const int32_t step = Core::SecondsToQuants(0.2f);
        return step;
    }

    eCollisionTrack::eCollisionTrack(const eActor& actor, int32_t trackStep, bool right)
        : owner(&actor), mid(actor.actorId), startQuant(uint32_t(Core::CurrentQuant())), step(trackStep),
          rightOfWay(right ? 1 : 0), chassisKind(actor.chassisKind), ownerPosition(XY(actor.position))
    {
        profileIndex = actor.PatherId();
        const ePatherProfile& profile = PatherProfileAt(profileIndex);
        priority = profile.priority;
        radius = profile.radius;
        float front = 0.0f, back = 0.0f;
        if (const eBoundingObject* shape = actor.areaShape.get())
        {
            float extent = 0.0f;
            GenericVec2 centre;
            bool reaches = true;
            if (shape->TypeCode() == kBoundingCircle2)
            {
                const auto& circle = static_cast<const eBoundingCircle2&>(*shape);
                extent = circle.radius;
                centre = circle.center;
            }
            else if (shape->TypeCode() == kBoundingObb2)
            {
                const auto& box = static_cast<const eBoundingObb2&>(*shape);
                extent = box.extent.x;
                centre = box.center;
            }
            else
                reaches = false;
            if (reaches)
            {
                GenericVec3 local{centre.x, centre.y, 0.0f};
                Matrix4x3 inverse;
                if ((actor.areaFlags & 0xE0) == 0 && InvertAffineMatrix(inverse, actor.placement))
                    local = TransformPoint(local, inverse);
                front = local.x + extent;
                back = extent - local.x;
            }
        }
        backReach = back - radius > 0.0f ? back - radius : 0.0f;
        frontReach = front - radius > 0.0f ? front - radius : 0.0f;
    }

    bool eCollisionTrack::PlannedPosition(uint32_t quant, GenericVec2& out) const
    {
        const int32_t dt = int32_t(quant - startQuant);
        if (dt <= -1)
        {
            out = owner ? XY(owner->position) : ownerPosition;
            return true;
        }
        if (step <= 0)
            return false;
        const int32_t i = int32_t(float(dt) / float(step));
        if (i < 0 || size_t(i) + 1 >= points.size())
            return false;
        const float fraction = float(dt - int32_t(float(step) * float(i))) / float(step);
        out = points[size_t(i)] + (points[size_t(i) + 1] - points[size_t(i)]) * fraction;
        return true;
    }

    void eCollisionTrack::ExtendSegment(Segment2& s) const
    {
        s.start -= s.direction * backReach;
        s.end += s.direction * frontReach;
        s.length += backReach + frontReach;
    }

    // The map wins over the chassis flag; a disagreement is the caller's fault, worth a line.
    static void WarnInconsistent(uint16_t mid, size_t count, bool registered)
    {
        KV_WARNING(eFormat("Inconsistent collision resolver track state: MID %1%, %2% track(s) stored, flag %3%")
                           .Arg(int32_t(mid))
                           .Arg(int32_t(count))
                           .Arg(registered)
                           .Text());
    }

    void eCollisionResolver::Erase(uint16_t mid, bool registered)
    {
        const size_t count = tracks.erase(mid);
        DropSummary(mid);
        if (count != (registered ? 1u : 0u))
            WarnInconsistent(mid, count, registered);
    }

    void eCollisionResolver::SetTrack(const eCollisionTrack& track, bool registered)
    {
        // A moving actor renews its track several times a second: overwrite it where it stands, so
        // neither the map node nor the summaries are moved, and the points reuse their memory.
        auto it = tracks.find(track.mid);
        const bool found = it != tracks.end();
        if (found != registered)
            WarnInconsistent(track.mid, found ? 1u : 0u, registered);
        if (!found)
            it = tracks.emplace(track.mid, eCollisionTrack{}).first;
        eCollisionTrack& stored = it->second = track;
        if (!stored.points.empty())
        {
            Box2 box{stored.points[0], stored.points[0]};
            for (const GenericVec2& p : stored.points)
            {
                box.min = Min(box.min, p);
                box.max = Max(box.max, p);
            }
            box.min -= GenericVec2(stored.radius, stored.radius);
            box.max += GenericVec2(stored.radius, stored.radius);
            stored.bounds = box;
        }
        Summarise(stored);
    }

    void eCollisionResolver::Summarise(const eCollisionTrack& stored)
    {
        const eTrackSummary summary{stored.owner, &stored, stored.chassisKind, stored.mid};
        auto at = std::lower_bound(summaries.begin(), summaries.end(), stored.mid,
                                   [](const eTrackSummary& s, uint16_t mid) { return s.mid < mid; });
        const auto index = at - summaries.begin();
        grid.Place(stored.mid, stored.bounds);
        if (at != summaries.end() && at->mid == stored.mid)
        {
            *at = summary;
            summaryBounds.Set(size_t(index), stored.bounds);
        }
        else
        {
            summaries.insert(at, summary);
            summaryBounds.Insert(size_t(index), stored.bounds);
        }
    }

    void eCollisionResolver::DropSummary(uint16_t mid)
    {
        auto at = std::lower_bound(summaries.begin(), summaries.end(), mid, [](const eTrackSummary& s, uint16_t m) { return s.mid < m; });
        grid.Remove(mid);
        if (at != summaries.end() && at->mid == mid)
        {
            summaryBounds.Erase(size_t(at - summaries.begin()));
            summaries.erase(at);
        }
    }

    void eCollisionResolver::eBoundsColumns::Insert(size_t index, const Box2& box)
    {
        minX.insert(minX.begin() + std::ptrdiff_t(index), box.min.x);
        minY.insert(minY.begin() + std::ptrdiff_t(index), box.min.y);
        maxX.insert(maxX.begin() + std::ptrdiff_t(index), box.max.x);
        maxY.insert(maxY.begin() + std::ptrdiff_t(index), box.max.y);
    }

    void eCollisionResolver::eBoundsColumns::Set(size_t index, const Box2& box)
    {
        minX[index] = box.min.x;
        minY[index] = box.min.y;
        maxX[index] = box.max.x;
        maxY[index] = box.max.y;
    }

    void eCollisionResolver::eBoundsColumns::Erase(size_t index)
    {
        minX.erase(minX.begin() + std::ptrdiff_t(index));
        minY.erase(minY.begin() + std::ptrdiff_t(index));
        maxX.erase(maxX.begin() + std::ptrdiff_t(index));
        maxY.erase(maxY.begin() + std::ptrdiff_t(index));
    }

    void eCollisionResolver::eBoundsColumns::Resize(size_t count)
    {
        minX.resize(count);
        minY.resize(count);
        maxX.resize(count);
        maxY.resize(count);
    }

    namespace
    {
        // A soldier's track (a few seconds of walking) covers one or two cells a side, a fast
        // vehicle's a handful.
        constexpr float kGridCell = 256.0f;
        constexpr int64_t kMostCells = 64;

        int32_t GridCell(float v) { return int32_t(std::floor(std::clamp(v / kGridCell, -1.0e6f, 1.0e6f))); }
        uint64_t GridKey(int32_t x, int32_t y) { return (uint64_t(uint32_t(x)) << 32) | uint32_t(y); }
    }

    eCollisionResolver::eTrackGrid::eCells eCollisionResolver::eTrackGrid::CellsOf(const Box2& b)
    {
        eCells c;
        if (!(std::isfinite(b.min.x) && std::isfinite(b.min.y) && std::isfinite(b.max.x) && std::isfinite(b.max.y)) ||
            b.min.x > b.max.x || b.min.y > b.max.y)
            return c;
        c.x0 = GridCell(b.min.x);
        c.y0 = GridCell(b.min.y);
        c.x1 = GridCell(b.max.x);
        c.y1 = GridCell(b.max.y);
        c.wide = int64_t(c.x1 - c.x0 + 1) * int64_t(c.y1 - c.y0 + 1) > kMostCells;
        return c;
    }

    void eCollisionResolver::eTrackGrid::Place(uint16_t mid, const Box2& bounds)
    {
        const eCells next = CellsOf(bounds);
        auto it = placed.find(mid);
        if (it != placed.end())
        {
            if (it->second == next)
                return;
            Remove(mid);
        }
        placed.emplace(mid, next);
        if (next.wide)
        {
            wide.insert(std::lower_bound(wide.begin(), wide.end(), mid), mid);
            return;
        }
        for (int32_t y = next.y0; y <= next.y1; ++y)
            for (int32_t x = next.x0; x <= next.x1; ++x)
                cells[GridKey(x, y)].push_back(mid);
    }

    void eCollisionResolver::eTrackGrid::Remove(uint16_t mid)
    {
        auto it = placed.find(mid);
        if (it == placed.end())
            return;
        const eCells c = it->second;
        placed.erase(it);
        if (c.wide)
        {
            auto at = std::lower_bound(wide.begin(), wide.end(), mid);
            if (at != wide.end() && *at == mid)
                wide.erase(at);
            return;
        }
        for (int32_t y = c.y0; y <= c.y1; ++y)
            for (int32_t x = c.x0; x <= c.x1; ++x)
            {
                auto cell = cells.find(GridKey(x, y));
                if (cell == cells.end())
                    continue;
                std::vector<uint16_t>& mids = cell->second;
                auto at = std::find(mids.begin(), mids.end(), mid);
                if (at != mids.end())
                {
                    *at = mids.back();
                    mids.pop_back();
                }
                if (mids.empty())
                    cells.erase(cell);
            }
    }

    void eCollisionResolver::eTrackGrid::Clear()
    {
        cells.clear();
        placed.clear();
        wide.clear();
    }

    bool eCollisionResolver::eTrackGrid::Near(const Box2& box, std::vector<uint16_t>& out) const
    {
        const eCells c = CellsOf(box);
        if (c.wide)
            return false;
        out.assign(wide.begin(), wide.end());
        for (int32_t y = c.y0; y <= c.y1; ++y)
            for (int32_t x = c.x0; x <= c.x1; ++x)
            {
                auto cell = cells.find(GridKey(x, y));
                if (cell != cells.end())
                    out.insert(out.end(), cell->second.begin(), cell->second.end());
            }
        std::sort(out.begin(), out.end());
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return true;
    }

    void eCollisionResolver::RemoveTrack(const eActor& actor, bool registered) { Erase(actor.actorId, registered); }

    void eCollisionResolver::RebaseTrack(const eActor& actor)
    {
        auto it = tracks.find(actor.actorId);
        const uint32_t now = uint32_t(Core::CurrentQuant());
        if (it != tracks.end() && int32_t(it->second.startQuant - now) < 0)
            it->second.startQuant = now;
    }

    const eCollisionTrack* eCollisionResolver::FindTrack(const eActor& actor) const
    {
        auto it = tracks.find(actor.actorId);
        return it == tracks.end() ? nullptr : &it->second;
    }

    void eCollisionResolver::RemoveBlockers(const void* entity)
    {
        for (auto it = tracks.begin(); it != tracks.end();)
            it = it->second.owner == entity ? tracks.erase(it) : std::next(it);
        size_t kept = 0;
        for (size_t i = 0; i < summaries.size(); ++i)
            if (summaries[i].owner == entity)
                grid.Remove(summaries[i].mid);
            else
            {
                summaries[kept] = summaries[i];
                summaryBounds.Set(kept++, {{summaryBounds.minX[i], summaryBounds.minY[i]}, {summaryBounds.maxX[i], summaryBounds.maxY[i]}});
            }
        summaries.resize(kept);
        summaryBounds.Resize(kept);
    }

    bool eCollisionResolver::TracksConflict(const eCollisionTrack& a, const eCollisionTrack& b, uint32_t& quant) const
    {
        const int32_t window = a.step < b.step ? a.step : b.step;
        const uint32_t now = uint32_t(Core::CurrentQuant());
        uint32_t t = now;
        GenericVec2 pa0, pa1, pb0, pb1;
        if (!a.PlannedPosition(t, pa0))
            return false;
        const float reach = (a.radius + b.radius) * (a.radius + b.radius);
        // Each window either conflicts or moves on; a track's span is finite, so the walk ends.
        for (uint32_t n = 0;; )
        {
            if (!a.PlannedPosition(t + uint32_t(window), pa1) || !b.PlannedPosition(t, pb0) ||
                !b.PlannedPosition(t + uint32_t(window), pb1))
                return false;
            Segment2 sa, sb;
            MakeSegment2(sa, pa0, pa1);
            MakeSegment2(sb, pb0, pb1);
            a.ExtendSegment(sa);
            b.ExtendSegment(sb);
            if (!(reach < DistanceSegment2Segment2(sa, sb)))
            {
                quant = t;
                return true;
            }
            ++n;
            t = now + uint32_t(int32_t(float(SampleStep()) * float(n)));
            if (!a.PlannedPosition(t, pa0))
                return false;
        }
    }

    int32_t eCollisionResolver::MustYield(const eActor& actor) const
    {
        const eCollisionTrack* mine = FindTrack(actor);
        if (!mine)
            return 0;
        const eCollisionTrack* chosen = nullptr;
        uint32_t earliest = 0;
        const Box2 near = mine->bounds;
        const int32_t ka = mine->chassisKind;
        const size_t count = summaries.size();
        const float* minX = summaryBounds.minX.data();
        const float* minY = summaryBounds.minY.data();
        const float* maxX = summaryBounds.maxX.data();
        const float* maxY = summaryBounds.maxY.data();
        const auto overlaps = [&](size_t i) {
            return uint8_t(!((maxX[i] < near.min.x) | (minX[i] > near.max.x) | (maxY[i] < near.min.y) | (minY[i] > near.max.y)));
        };
        // Called for the tracks whose bounds meet mine, in MID order.
        const auto consider = [&](const eTrackSummary& other) {
            if (other.owner == mine->owner || other.track == mine)
                return;
            const int32_t kb = other.chassisKind;
            if (ka == kb && (ka == 1 || ka == 4))
                return;
            if ((ka == 7) != (kb == 7))
                return;
            uint32_t quant = 0;
            if (TracksConflict(*mine, *other.track, quant) && (!chosen || quant < earliest))
            {
                chosen = other.track;
                earliest = quant;
            }
        };
        if (grid.Near(near, nearScratch))
        {
            for (const uint16_t mid : nearScratch)
            {
                auto at = std::lower_bound(summaries.begin(), summaries.end(), mid,
                                           [](const eTrackSummary& s, uint16_t m) { return s.mid < m; });
                if (at == summaries.end() || at->mid != mid)
                    continue;
                if (overlaps(size_t(at - summaries.begin())))
                    consider(*at);
            }
        }
        else
        {
            // Too wide for the grid: every track, a block of eight dismissed by their bounds in a
            // few vector compares.
            constexpr size_t kBlock = 8;
            for (size_t first = 0; first < count; first += kBlock)
            {
                const size_t n = std::min(kBlock, count - first);
                uint8_t isNear[kBlock] = {};
                // The full block's fixed trip count is what lets the compiler vectorise it.
                if (n == kBlock)
                    for (size_t j = 0; j < kBlock; ++j)
                        isNear[j] = overlaps(first + j);
                else
                    for (size_t j = 0; j < n; ++j)
                        isNear[j] = overlaps(first + j);
                uint64_t any = 0;
                std::memcpy(&any, isNear, sizeof any);
                if (!any)
                    continue;
                for (size_t j = 0; j < n; ++j)
                    if (isNear[j])
                        consider(summaries[first + j]);
            }
        }
        if (!chosen)
            return 0;
        if (chosen->rightOfWay)
            return 1;
        if (chosen->priority != mine->priority)
            return chosen->priority > mine->priority ? 1 : 0;
        return actor.actorId < chosen->mid ? 1 : 0;
    }

    uint32_t eCollisionResolver::Checksum() const
    {
        uint32_t crc = 0;
        for (const auto& [mid, track] : tracks)
        {
            crc = Crc32(&mid, sizeof mid, crc);
            crc = Crc32(&track.startQuant, sizeof track.startQuant, crc);
            crc = Crc32(&track.rightOfWay, sizeof track.rightOfWay, crc);
            if (!track.points.empty())
                crc = Crc32(track.points.data(), uint32_t(track.points.size() * sizeof(GenericVec2)), crc);
        }
        return crc;
    }
}
