#include "actor/order/cover_place.h"

#include <cmath>

#include "actor/actor.h"
#include "text/randomizer.h"

namespace Cover
{
    namespace
    {
        // Held by identity: actors that are not registered yet all have id 0.
        struct eReservation
        {
            GenericVec2 position;
            const eActor* actor = nullptr;
        };
        // Few places are held at once: a plain list keeps the order of reservations, which a
        // hash would not.
        std::vector<eReservation>& Reservations()
        {
            static std::vector<eReservation> list;
            return list;
        }

        bool SamePosition(const GenericVec2& a, const GenericVec2& b)
        {
            return std::fabs(a.x - b.x) <= 1e-3f && std::fabs(a.y - b.y) <= 1e-3f;
        }

        eReservation* Find(const GenericVec2& position)
        {
            for (eReservation& r : Reservations())
                if (SamePosition(r.position, position))
                    return &r;
            return nullptr;
        }
    }

    void eSector::Reserve(const eActor& actor)
    {
        reservedBy = int32_t(actor.id);
        if (eReservation* r = Find(position))
            r->actor = &actor;
        else
            Reservations().push_back({position, &actor});
    }

    void eSector::Release(const eActor& actor)
    {
        auto& list = Reservations();
        for (size_t i = 0; i < list.size(); ++i)
            if (SamePosition(list[i].position, position) && list[i].actor == &actor)
            {
                list.erase(list.begin() + std::ptrdiff_t(i));
                break;
            }
        reservedBy = -1;
    }

    bool IsCoverPlaceTaken(const eSector& place, const eActor& actor)
    {
        const eReservation* r = Find(place.position);
        return r && r->actor != &actor;
    }

    void ClearCoverReservations() { Reservations().clear(); }

    ePlaceFinder& PlaceFinder()
    {
        static ePlaceFinder finder;
        return finder;
    }

    bool FindCoverPlace(const GenericVec2& near, eSector& out)
    {
        return PlaceFinder().nearest && PlaceFinder().nearest(near, out);
    }

    bool eSearch::Run()
    {
        places.clear();
        if (PlaceFinder().around)
            PlaceFinder().around(actor, centre, radius, flags, places);
        return !places.empty();
    }

    int32_t eSearch::PickRandom(float p) const
    {
        const int32_t n = int32_t(places.size());
        if (n == 0)
            return -1;
        for (int32_t i = 0; i + 1 < n; ++i)
            if (XRnd::CurrentRandomizer().Unit() < p)
                return i;
        return n - 1;
    }

    int32_t eSearch::PickAny() const
    {
        if (places.empty())
            return -1;
        return int32_t(XRnd::CurrentRandomizer().Index(uint32_t(places.size())));
    }

    void eSearch::Remove(int32_t index)
    {
        if (index >= 0 && size_t(index) < places.size())
            places.erase(places.begin() + index);
    }
}
