#pragma once
// Crews: the places of an entity whose occupants work its weapons (gunners, chargers, a
// commander), and the placer ("placer" extender) that knows who sits where and which crew tasks
// hold which places. A weapon place names its crews; each step the weaponry engages the gunners
// of the weapons that want them and releases the others.
//
// This is as much of the placer as the weapons need: the places are declared by the definition
// ({Extender placer {place "gunner"} ...}) and seated directly (Seat); boarding, walking to a place
// and leaving it belong to the placement code, which takes this over. An entity without a placer
// has no crew rules, and its crews are always present.
//
// Simulation ("quant") thread only.

#include <cstdint>
#include <string>
#include <vector>

#include "entity/extender.h"
#include "text/tag.h"

class eBone;
class eGameEntity;

namespace Entity
{
    // The names of the places whose occupants work one crew task, and how many must be there.
    struct eCrewPlaces
    {
        std::vector<eTag> names;
        int32_t minWorkers = 1;
        // The place names, then optionally "minworkers" n (0 to the number of names).
        void Read(eSDLReader& reader);
        bool Names(const eTag& placeName) const;
    };

    class ePlacer : public eExtender
    {
    public:
        struct ePlace
        {
            eTag name;
            bool occupied = false;
            bool leaving = false;
            bool emptying = false;
            int32_t engaged = 0;   // crew tasks holding the place
        };
        struct eTask
        {
            const eCrewPlaces* crew = nullptr;
            int32_t mode = 0;
            int32_t id = 0;
        };

        ePlacer();

        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t mode) override;
        void Sync(eSyncer& syncer) const override;

        bool HasCrewRules() const { return !places.empty(); }
        ePlace* GetPlace(const eTag& placeName);
        // Puts an occupant into the named place (or takes him out); leaving marks one on his way out.
        void Seat(const eTag& placeName, bool occupied, bool leaving = false);

        bool IsCrewPresent(const eCrewPlaces& crew) const;
        // Present, or at least "minworkers" occupants of the placer could be gathered for it.
        bool HasCrew(const eCrewPlaces& crew) const;
        int32_t AddCrewTask(const eCrewPlaces& crew, int32_t mode);
        // False when the placer is locked or the crew is short; a crew already engaged stays so.
        bool EngageCrew(const eCrewPlaces& crew, int32_t mode);
        void ReleaseCrew(const eCrewPlaces& crew);
        bool IsCrewEngaged(const eCrewPlaces& crew) const;
        bool CrewAvailable(const eCrewPlaces& crew) const;
        bool IsGunnerPlaceEmptying(const eCrewPlaces& crew) const;
        void SetEmptying(const eCrewPlaces& crew, bool on);
        size_t TaskCount() const { return tasks.size(); }

        bool locked = false;
        std::vector<ePlace> places;

        // More places than any vehicle has is a mod gone wrong.
        static constexpr size_t kMaxPlaces = 64;

    private:
        int32_t PresentCount(const eCrewPlaces& crew) const;
        std::vector<eTask> tasks;
        int32_t nextTaskId = 1;
    };

    // The entity's placer; none for an entity without one (no crew rules).
    ePlacer* PlacerOf(const eGameEntity* entity);

    // An entity carried on a bone of its host (a weapon in the hands). What is kept until the
    // linker joins is the linked state, which switches the entity's own simulation off; the
    // entity does not follow the bone yet.
    void LinkToBone(eGameEntity& entity, eBone& hostBone, eBone* ownBone);
    void UnlinkFromBone(eGameEntity& entity);
}
