#pragma once
// The collision resolver: moving actors publish their planned positions for the next moments
// (a collision track sampled every `step` quants), and a mover asks whether it must yield. The
// earliest moment at which its swept body comes within reach of another track's decides, by right
// of way, then by the "Priority" of the pather profiles, then by the lower MID, which one waits.
// One track per MID; tracks are walked in ascending MID, so every machine decides alike.
//
// The chassis mirrors "track stored" in a flag of its own; a disagreement between flag and map is
// a fault of the caller, logged and repaired (the map wins). The tracks live for one battle: the
// scene's tear-down drops them all, and RemoveBlockers drops an entity's own.
//
// No lock: the simulation side alone uses the resolver.

#include "geometry/box.h"
#include "geometry/vector.h"

#include <cstdint>
#include <map>
#include <vector>

class eActor;

namespace Pather
{
    class eCollisionTrack
    {
    public:
        eCollisionTrack() = default;
        eCollisionTrack(const eActor& owner, int32_t step, bool rightOfWay);

        // False when the quant lies beyond the planned span (or the track has fewer than two points).
        bool PlannedPosition(uint32_t quant, GenericVec2& out) const;
        void ExtendSegment(Segment2& segment) const;

        const eActor* owner = nullptr;
        uint16_t mid = 0;
        int32_t priority = 0;
        uint8_t profileIndex = 0;
        uint32_t startQuant = 0;
        int32_t step = 200;
        std::vector<GenericVec2> points;
        uint8_t rightOfWay = 0;
        int32_t chassisKind = 0;
        float radius = 0.0f;
        float backReach = 0.0f;
        float frontReach = 0.0f;
        Box2 bounds{};
        // The owner's position for moments before the track starts.
        GenericVec2 ownerPosition;
    };

    class eCollisionResolver
    {
    public:
        eCollisionResolver() = default;
        // The summaries point into the map's nodes.
        eCollisionResolver(const eCollisionResolver&) = delete;
        eCollisionResolver& operator=(const eCollisionResolver&) = delete;

        // The quants between two windows of the conflict search (0.2 s).
        static int32_t SampleStep();

        void SetTrack(const eCollisionTrack& track, bool registered);
        void RemoveTrack(const eActor& actor, bool registered);
        void RebaseTrack(const eActor& actor);
        int32_t MustYield(const eActor& actor) const;
        const eCollisionTrack* FindTrack(const eActor& actor) const;
        bool TracksConflict(const eCollisionTrack& a, const eCollisionTrack& b, uint32_t& quant) const;
        // Drops the tracks the entity owns.
        void RemoveBlockers(const void* entity);
        void Clear()
        {
            tracks.clear();
            summaries.clear();
            summaryBounds.Clear();
            grid.Clear();
        }
        size_t Count() const { return tracks.size(); }
        // Every track in MID order, folded into one number for the scene's check sum.
        uint32_t Checksum() const;

    private:
        // Removes the MID's tracks and repairs a flag that disagrees.
        void Erase(uint16_t mid, bool registered);

        // What the conflict search reads of every track, in MID order like the map. The bounds
        // stand apart in a run of their own, index for index: most tracks are dismissed by them
        // alone, and the scan reads as little memory as it can.
        struct eTrackSummary
        {
            const eActor* owner = nullptr;
            const eCollisionTrack* track = nullptr;
            int32_t chassisKind = 0;
            uint16_t mid = 0;
        };
        void Summarise(const eCollisionTrack& stored);
        void DropSummary(uint16_t mid);

        std::map<uint16_t, eCollisionTrack> tracks;
        std::vector<eTrackSummary> summaries;
        // The summaries' bounds by column, index for index, so that the scan tests eight tracks at
        // a time.
        struct eBoundsColumns
        {
            void Insert(size_t index, const Box2& box);
            void Set(size_t index, const Box2& box);
            void Erase(size_t index);
            void Resize(size_t count);
            void Clear() { Resize(0); }
            std::vector<float> minX, minY, maxX, maxY;
        };
        eBoundsColumns summaryBounds;

        // The tracks by the cells of a coarse grid their bounds cover, so that the yield check
        // looks only at its own neighbourhood. Tracks too wide for it (or with bounds that are no
        // numbers) are always looked at. Which cells a track is in never decides anything: the
        // near ones are then taken in MID order and tested by their bounds as before.
        class eTrackGrid
        {
        public:
            void Place(uint16_t mid, const Box2& bounds);
            void Remove(uint16_t mid);
            void Clear();
            // The MIDs of the cells the box covers and the wide ones, sorted, each once; false
            // when the box itself is too wide to ask cell by cell.
            bool Near(const Box2& box, std::vector<uint16_t>& out) const;

        private:
            struct eCells
            {
                int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
                bool wide = true;
                bool operator==(const eCells&) const = default;
            };
            static eCells CellsOf(const Box2& bounds);
            std::map<uint64_t, std::vector<uint16_t>> cells;
            std::map<uint16_t, eCells> placed;
            std::vector<uint16_t> wide;
        };
        eTrackGrid grid;
        mutable std::vector<uint16_t> nearScratch;
    };

    eCollisionResolver& CollisionResolver();
}
