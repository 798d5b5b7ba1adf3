// The crew rules of a placer: which places' occupants work a crew task (gunners, chargers, a
// commander), and whether enough of them are there and free of other tasks.

#include <algorithm>

#include "data/sdl_reader.h"
#include "entity/placer.h"

namespace PlacerCrewDetail
{
    constexpr const char* kSource = "ePlacer";
    // A crew naming more places than any placer has is a mod gone wrong.
    constexpr size_t kMaxCrewNames = 64;
}

namespace Entity
{
    void eCrewPlaces::Read(eSDLReader& reader)
    {
        names.clear();
        while (reader.Peek(TOKEN_STRING))
        {
            if (names.size() >= PlacerCrewDetail::kMaxCrewNames)
                reader.ReportError(PlacerCrewDetail::kSource, 0, "too many crew places");
            names.emplace_back(reader.ReadString());
        }
        minWorkers = 1;
        if (reader.Peek(TOKEN_IDENTIFIER))
        {
            if (reader.ReadIdentifier(true) != "minworkers")
                reader.ReportError(PlacerCrewDetail::kSource, 0, "unexpected token");
            minWorkers = reader.ReadInteger();
            if (minWorkers < 0 || size_t(minWorkers) > names.size())
                reader.ReportError(PlacerCrewDetail::kSource, 0, "bad minworkers");
        }
    }

    bool eCrewPlaces::Names(const eTag& placeName) const
    {
        return std::find(names.begin(), names.end(), placeName) != names.end();
    }

    void ePlacer::Seat(const eTag& placeName, bool occupied, bool leaving)
    {
        if (ePlace* place = GetPlace(placeName))
        {
            place->manned = occupied;
            place->leaving = place->IsManned() && leaving;
        }
    }

    int32_t ePlacer::PresentCount(const eCrewPlaces& crew) const
    {
        int32_t present = 0;
        for (const ePlace& place : places)
            present += place.IsManned() && !place.leaving && crew.Names(place.name) ? 1 : 0;
        return present;
    }

    bool ePlacer::IsCrewPresent(const eCrewPlaces& crew) const
    {
        if (!HasCrewRules())
            return true;
        if (locked)
            return false;
        return PresentCount(crew) >= crew.minWorkers;
    }

    bool ePlacer::HasCrew(const eCrewPlaces& crew) const
    {
        if (IsCrewPresent(crew))
            return true;
        if (locked)
            return false;
        // Anyone aboard who is not on his way out could be called over.
        int32_t gatherable = 0;
        for (const ePlace& place : places)
            gatherable += place.IsManned() && !place.leaving ? 1 : 0;
        return gatherable >= crew.minWorkers;
    }

    int32_t ePlacer::AddCrewTask(const eCrewPlaces& crew, int32_t mode)
    {
        for (const eCrewTask& task : crewTasks)
            if (task.crew == &crew)
                return task.id;
        crewTasks.push_back({&crew, mode, int32_t(++nextCrewTaskId)});
        for (ePlace& place : places)
            if (crew.Names(place.name))
                ++place.engaged;
        return crewTasks.back().id;
    }

    bool ePlacer::EngageCrew(const eCrewPlaces& crew, int32_t mode)
    {
        if (locked || !IsCrewPresent(crew))
            return false;
        AddCrewTask(crew, mode);
        return true;
    }

    void ePlacer::ReleaseCrew(const eCrewPlaces& crew)
    {
        const auto it = std::find_if(crewTasks.begin(), crewTasks.end(), [&crew](const eCrewTask& task) { return task.crew == &crew; });
        if (it == crewTasks.end())
            return;
        crewTasks.erase(it);
        for (ePlace& place : places)
            if (crew.Names(place.name) && place.engaged > 0)
                --place.engaged;
    }

    bool ePlacer::IsCrewEngaged(const eCrewPlaces& crew) const
    {
        return std::any_of(crewTasks.begin(), crewTasks.end(), [&crew](const eCrewTask& task) { return task.crew == &crew; });
    }

    bool ePlacer::CrewAvailable(const eCrewPlaces& crew) const
    {
        if (!HasCrewRules())
            return true;
        // Available: enough of its places are manned and not held by another crew's task.
        int32_t free = 0;
        for (const ePlace& place : places)
            if (crew.Names(place.name) && place.IsManned() && !place.leaving)
                free += place.engaged == 0 || IsCrewEngaged(crew) ? 1 : 0;
        return !locked && free >= crew.minWorkers;
    }

    bool ePlacer::IsGunnerPlaceEmptying(const eCrewPlaces& crew) const
    {
        return std::any_of(places.begin(), places.end(), [&crew](const ePlace& place) { return place.emptying && crew.Names(place.name); });
    }

    void ePlacer::SetEmptying(const eCrewPlaces& crew, bool on)
    {
        for (ePlace& place : places)
            if (crew.Names(place.name) && (place.emptying || on) && place.IsManned())
                place.emptying = on;
    }
}
