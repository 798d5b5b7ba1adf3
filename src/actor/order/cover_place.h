#pragma once
// Cover places as the orders see them: a place (a sector of the perception's cover map), the
// reservations that keep two actors out of one place, and the search around a point that the hide
// order picks its places from.
//
// The cover map itself belongs to perception; until it joins, the finder hooks below are empty and
// no place is ever found. The reservation index is complete: one for the whole battle, keyed by the
// place's position, so a place reserved by one actor is taken for every other.
//
// Simulation thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include "geometry/vector.h"

class eActor;

namespace Cover
{
    struct eSector
    {
        // 0: no place of the map, only a position to stand on.
        int32_t type = 0;
        GenericVec2 position;
        int32_t reservedBy = -1;
        int32_t slot = 0;
        uint32_t flags = 0;
        uint32_t extra = 0;

        // Reserves the position for the actor (its registered id).
        void Reserve(const eActor& actor);
        // Gives the reservation up when it is the actor's.
        void Release(const eActor& actor);
    };

    // A position reserved by another actor than this one.
    bool IsCoverPlaceTaken(const eSector& place, const eActor& actor);
    void ClearCoverReservations();

    // The perception's answers: the nearest place to a point, and the places around a centre for an
    // actor (best first). Empty hooks answer none.
    struct ePlaceFinder
    {
        std::function<bool(const GenericVec2& near, eSector& out)> nearest;
        std::function<void(const eActor& actor, const GenericVec2& centre, float radius, int32_t flags,
                           std::vector<eSector>& out)>
            around;
    };
    ePlaceFinder& PlaceFinder();

    bool FindCoverPlace(const GenericVec2& near, eSector& out);

    // The places around a centre, from which an actor and its squad take theirs one by one.
    class eSearch
    {
    public:
        eSearch(const eActor& actor, const GenericVec2& centre, float radius, int32_t flags)
            : actor(actor), centre(centre), radius(radius), flags(flags)
        {
        }
        // False when no place was found.
        bool Run();
        // The best place with probability p, else the next with p, and so on; the last when every
        // draw passed. Draws from the synchronised generator. -1 when none is left.
        int32_t PickRandom(float p) const;
        // Any place, uniformly. -1 when none is left.
        int32_t PickAny() const;
        void Remove(int32_t index);

        const std::vector<eSector>& Places() const { return places; }

    private:
        const eActor& actor;
        GenericVec2 centre;
        float radius;
        int32_t flags;
        std::vector<eSector> places;
    };
}
