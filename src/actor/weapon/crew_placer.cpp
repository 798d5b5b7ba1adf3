#include "actor/weapon/crew_placer.h"

#include <algorithm>

#include "base/syncer.h"
#include "data/sdl_reader.h"
#include "entity/game_entity.h"

namespace CrewPlacerDetail
{
    Entity::eExtender* CreatePlacer() { return eReferenced::New<Entity::ePlacer>(); }

    Entity::eExtenderRegistration registration("placer", &CreatePlacer);

    constexpr const char* kPlacerSource = "ePlacer";
    // A crew naming more places than any placer has is a mod gone wrong.
    constexpr size_t kMaxCrewNames = 64;
}

using namespace CrewPlacerDetail;

namespace Entity
{
    void eCrewPlaces::Read(eSDLReader& reader)
    {
        names.clear();
        while (reader.Peek(TOKEN_STRING))
        {
            if (names.size() >= kMaxCrewNames)
                reader.ReportError(kPlacerSource, 0, "too many crew places");
            names.emplace_back(reader.ReadString());
        }
        minWorkers = 1;
        if (reader.Peek(TOKEN_IDENTIFIER))
        {
            if (reader.ReadIdentifier(true) != "minworkers")
                reader.ReportError(kPlacerSource, 0, "unexpected token");
            minWorkers = reader.ReadInteger();
            if (minWorkers < 0 || size_t(minWorkers) > names.size())
                reader.ReportError(kPlacerSource, 0, "bad minworkers");
        }
    }

    bool eCrewPlaces::Names(const eTag& placeName) const
    {
        return std::find(names.begin(), names.end(), placeName) != names.end();
    }

    ePlacer::ePlacer() { name = eTag("placer"); }

    eResource* ePlacer::CreateSameClass() const { return eReferenced::New<ePlacer>(); }

    void ePlacer::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        if (phase < 0)
            return;
        // {place "name" [occupied]}
        if (reader.ReadIdentifier(true) != "place")
            reader.ReportError(kPlacerSource, 0, "unexpected token");
        const eTag placeName(reader.ReadString());
        if (!GetPlace(placeName))
        {
            if (places.size() >= kMaxPlaces)
                reader.ReportError(kPlacerSource, 0, "too many places");
            places.push_back({placeName});
        }
        if (reader.Peek(TOKEN_IDENTIFIER))
        {
            if (reader.ReadIdentifier(true) != "occupied")
                reader.ReportError(kPlacerSource, 0, "unexpected token");
            GetPlace(placeName)->occupied = true;
        }
    }

    void ePlacer::CopyFrom(const eResource& source, uint32_t mode)
    {
        eExtender::CopyFrom(source, mode);
        const auto* other = dynamic_cast<const ePlacer*>(&source);
        if (!other || other == this)
            return;
        // The seats and who sits in them; tasks belong to the weapons of the copy, which bind anew.
        places = other->places;
        for (ePlace& place : places)
            place.engaged = 0;
        locked = other->locked;
        tasks.clear();
    }

    void ePlacer::Sync(eSyncer& syncer) const
    {
        const uint32_t count = uint32_t(tasks.size());
        syncer.SyncUInt("crew_tasks", &count, kPlacerSource, 1);
        for (const ePlace& place : places)
        {
            const int32_t word = (place.occupied ? 1 : 0) | (place.leaving ? 2 : 0) | (place.emptying ? 4 : 0) | (place.engaged << 3);
            syncer.SyncInt("place", &word, kPlacerSource, 2);
        }
    }

    ePlacer::ePlace* ePlacer::GetPlace(const eTag& placeName)
    {
        for (ePlace& place : places)
            if (place.name == placeName)
                return &place;
        return nullptr;
    }

    void ePlacer::Seat(const eTag& placeName, bool occupied, bool leaving)
    {
        if (ePlace* place = GetPlace(placeName))
        {
            place->occupied = occupied;
            place->leaving = occupied && leaving;
        }
    }

    int32_t ePlacer::PresentCount(const eCrewPlaces& crew) const
    {
        int32_t present = 0;
        for (const ePlace& place : places)
            present += place.occupied && !place.leaving && crew.Names(place.name) ? 1 : 0;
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
            gatherable += place.occupied && !place.leaving ? 1 : 0;
        return gatherable >= crew.minWorkers;
    }

    int32_t ePlacer::AddCrewTask(const eCrewPlaces& crew, int32_t mode)
    {
        for (const eTask& task : tasks)
            if (task.crew == &crew)
                return task.id;
        tasks.push_back({&crew, mode, nextTaskId++});
        for (ePlace& place : places)
            if (crew.Names(place.name))
                ++place.engaged;
        return tasks.back().id;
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
        const auto it = std::find_if(tasks.begin(), tasks.end(), [&crew](const eTask& task) { return task.crew == &crew; });
        if (it == tasks.end())
            return;
        tasks.erase(it);
        for (ePlace& place : places)
            if (crew.Names(place.name) && place.engaged > 0)
                --place.engaged;
    }

    bool ePlacer::IsCrewEngaged(const eCrewPlaces& crew) const
    {
        return std::any_of(tasks.begin(), tasks.end(), [&crew](const eTask& task) { return task.crew == &crew; });
    }

    bool ePlacer::CrewAvailable(const eCrewPlaces& crew) const
    {
        if (!HasCrewRules())
            return true;
        // Available: enough of its places are manned and not held by another crew's task.
        int32_t free = 0;
        for (const ePlace& place : places)
            if (crew.Names(place.name) && place.occupied && !place.leaving)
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
            if (crew.Names(place.name) && (place.emptying || on) && place.occupied)
                place.emptying = on;
    }

    ePlacer* PlacerOf(const eGameEntity* entity)
    {
        static const eTag kName("placer");
        return entity ? dynamic_cast<ePlacer*>(entity->FindExtender(kName)) : nullptr;
    }

    void LinkToBone(eGameEntity& entity, eBone& hostBone, eBone* ownBone) { entity.state |= eGameEntity::LINKED; }

    void UnlinkFromBone(eGameEntity& entity) { entity.state &= ~eGameEntity::LINKED; }
}
