#pragma once
// The line formation of a squad ordered by a drag: places at a fixed separation across the facing,
// filled outward from the centre alternately (c - s, c + s, c - 2s, ...). Far from its target the
// line forms around the commander and travels with the squad; once the squad is within reach it
// forms at the target, and it counts as settled when the smoothed total distance of the members to
// their places stops changing or every member stands within half a metre of its place.
//
// Members are matched to places by discarding the longest pairings first and committing a member
// (or a place) as soon as it has one option left, so nobody walks across the line.

#include <cstdint>
#include <vector>

#include "actor/squad/moving_average.h"
#include "actor/squad/squad.h"
#include "geometry/vector.h"

namespace Actor
{
    namespace Squad
    {
        // A member as the formation sees it: where it stands, then the place it gets; the word is
        // the squad's own and travels along untouched.
        struct eFormationMember
        {
            float x = 0.0f;
            float y = 0.0f;
            uint32_t word = 0;
        };

        struct eAssignment
        {
            float min = 0.0f;
            float max = 0.0f;
            float sum = 0.0f;
        };

        // Matches members to places and writes each member's place into it. At most 254 of each
        // ("Too many soldiers" beyond: a programming error, the squad never holds that many).
        eAssignment AssignToPlaces(std::vector<eFormationMember>& members, const std::vector<GenericVec2>& places);
        // The separation of a drag of that length (world units).
        float LineSeparationForDrag(float dragLength);

        class eLineFormation : public eFormation
        {
        public:
            explicit eLineFormation(float separation) : separation(separation) {}

            std::vector<GenericVec2> ComputePlaces(const GenericVec2& centre, const GenericVec2& direction, size_t count) const;
            float HalfWidth(size_t count) const;
            void Update(const GenericVec2& anchor, const GenericVec2& direction, std::vector<eFormationMember>& members);
            // False without a target or places.
            bool GetTargetPlaces(std::vector<GenericVec2>& out, size_t count) const;
            bool IsSettled() const;
            void MarkSettled() { settled = true; }
            bool IsAtTarget() const { return atTarget; }
            void SetTarget(const GenericVec2& position, const GenericVec2& direction);
            void SetMinPlaces(size_t count) { minPlaces = count; }

            // The squad's side: the members other than the commander get their places; at the
            // target they are absolute, and a settled formation is left alone.
            void Place(const ePlacerPoint& commander, const GenericVec2& direction, const GenericVec2& lookAhead,
                       std::vector<ePlacerPoint>& others) override;
            bool IsBusy() const override { return IsSettled(); }
            bool KeepsAbsolutePositions() const override { return atTarget; }
            void Sync(eSyncer& syncer) const override;

        private:
            float separation;
            bool settled = false;
            bool atTarget = false;
            GenericVec2 targetPosition;
            GenericVec2 targetDirection;
            size_t minPlaces = 0;
            eMovingAverage distances{5, 0.0f};
        };
    }
}
