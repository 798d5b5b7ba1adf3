#pragma once
// The placer: the named places of a host entity (seats, hatches, mounting points, inner
// compartments) and who sits in them. A host's definition declares its places in a "Placer"
// block; a spawned host copies them, fills them with the entities they name when it finishes
// spawning, and empties them (deleting the occupants) when it goes away.
//
// Two primitives move occupants: Include puts an entity into a place (linked to the place's bone
// and active, or, for an inner place, linked to the skeleton root and inactive) and Exclude takes
// it out again without unlinking it; everything else (collecting, emitting, swapping, sealing)
// is built from them. Every change is told to the occupant and the host by notification and to
// the HUD by the broadcast cmCP_UpdateStates.
//
// Places are addressed by their int16 index in declaration order (-1: no place). An index outside
// the list is refused with a warning by every operation, whoever asks: commands and scripts reach
// these calls with indices from outside. Occupants, reservations and the crew's marks are soft
// links, so a destroyed entity never leaves a dangling place behind.
//
// Every game entity points at a placer: the shared empty one (no host, no places) until its
// definition has a "Placer" block. Simulation thread only; no lock of its own.

#include <cstdint>
#include <string>
#include <vector>

#include "core/soft_link.h"
#include "data/resource.h"
#include "text/tag.h"

class eBone;
class eGameEntity;
class eSyncer;

namespace Entity
{
    // "dbg_boarding": the trace lines of places and boarding.
    bool BoardingTraceOn();

    // Broadcast after every Include and Exclude; the HUD and crew views refresh on it.
    constexpr uint32_t cmCP_UpdateStates = 4173;

    // Entity notifications of places.
    constexpr int32_t NOTIFY_PLACES_CHANGED = 24;
    constexpr int32_t NOTIFY_ENTERED_INSIDE = 29;
    constexpr int32_t NOTIFY_LEFT_INSIDE = 30;
    constexpr int32_t NOTIFY_UNABLE_LEFT = 31;
    constexpr int32_t NOTIFY_ENTERED_ATTACHED = 34;
    constexpr int32_t NOTIFY_LEFT_ATTACHED = 35;

    // The names of the places whose occupants work one crew task, and how many must be there.
    struct eCrewPlaces
    {
        std::vector<eTag> names;
        int32_t minWorkers = 1;
        // The place names, then optionally "minworkers" n (0 to the number of names).
        void Read(eSDLReader& reader);
        bool Names(const eTag& placeName) const;
    };

    struct ePlace
    {
        // Flags.
        static constexpr uint32_t TURN_OFF_SENSOR = 0x1;
        static constexpr uint32_t TURN_OFF_SHADOW = 0x2;
        static constexpr uint32_t TURN_OFF_VISIBLE = 0x4;
        static constexpr uint32_t TURN_OFF_TARGETABLE = 0x8;
        static constexpr uint32_t DISABLED = 0x10;
        static constexpr uint32_t UNLINKED = 0x20;
        static constexpr uint32_t FLEXIBLE = 0x40;
        static constexpr uint32_t OBSTACLE_MASK = 0x180;
        static constexpr uint32_t OBSTACLE_AUTO = 0;
        static constexpr uint32_t OBSTACLE_DISABLE = 0x80;
        static constexpr uint32_t OBSTACLE_ENABLE = 0x100;
        static constexpr uint32_t OBSTACLE_EXTERNAL = 0x180;
        static constexpr uint32_t ATTACHED = 0x200;
        static constexpr uint32_t USE_VISION = 0x400;
        static constexpr uint32_t OPEN_FOR_CRUSH = 0x800;
        static constexpr uint32_t CREW_TASK = 0x1000;
        static constexpr uint32_t CREW_PICKED = 0x2000;
        static constexpr uint32_t NO_COLLECT_WHEN_SPAWN = 0x4000;
        static constexpr uint32_t NO_COLLECT = 0x8000;
        static constexpr uint32_t STEALTH = 0x10000;
        static constexpr uint32_t STORED_TOUCH = 0x20000;
        static constexpr uint32_t CAMERA_VIEW = 0x40000;
        static constexpr uint32_t SEALABLE = 0x80000;
        static constexpr uint32_t SEALED = 0x100000;

        eTag name;
        eTag group;
        eTag visor;
        eTag linkBoneName;
        eTag handleBoneName;
        eTag pose;
        eBone* linkBone = nullptr;
        uint32_t flags = 0;
        int32_t coverType = 0;
        int32_t occupantId = -1;
        std::string entity;
        Core::SoftLink<eGameEntity> occupant;
        Core::SoftLink<eGameEntity> reservedBy;
        // The crew's marks until crew moves arrive: manned without an occupant entity (a crew
        // seated by its weapon's owner), on the way out, being emptied, and the crew tasks
        // holding the place.
        bool manned = false;
        bool leaving = false;
        bool emptying = false;
        int32_t engaged = 0;

        bool Has(uint32_t bit) const { return (flags & bit) != 0; }
        bool IsOccupied() const { return !occupant.Empty(); }
        bool IsManned() const { return manned || IsOccupied(); }
        bool IsAttached() const { return Has(ATTACHED); }
        bool IsBroken() const { return !linkBoneName.IsEmpty() && !linkBone; }
        bool IsReserved() const { return !reservedBy.Empty(); }
        bool IsFree() const;
        void SetReserved(eGameEntity* entity, const eGameEntity* host, int16_t index, const char* reason);
    };

    // Answers of the actor side that the placer asks about occupants and hosts; the actors
    // install them, and until then an occupant has no vision, sensor, cover or able flag to
    // change.
    struct ePlacerHooks
    {
        // An actor entering (on) or leaving a place of an actor host: the visor's count, the
        // borrowed vision, the targetable flag, the sensor and the cover position.
        void (*seatActor)(eGameEntity& host, eGameEntity& actor, const ePlace& place, bool on) = nullptr;
        // A sealed place's actor stops manning its visor (sealed) or mans it again.
        void (*sealActor)(eGameEntity& host, eGameEntity& actor, const ePlace& place, bool sealed) = nullptr;
        // The actor's able flag; an actor that is not able tells its host with notification 31.
        bool (*isAble)(const eGameEntity& actor) = nullptr;
        // A place naming a visor of an actor host: the visor's count of declared places rises.
        void (*declareVisor)(eGameEntity& host, const ePlace& place) = nullptr;
    };
    ePlacerHooks& PlacerHooks();

    class ePlacer : public eResource
    {
    public:
        // More places than any host has is a mod gone wrong.
        static constexpr size_t kMaxPlaces = 64;
        static constexpr int16_t kNoPlace = -1;
        static constexpr int16_t kAnyPlace = -2;

        ePlacer() = default;
        ~ePlacer() override;

        // The "Placer" block: places, their run-time "State", "Crew" and "Sealed".
        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        // The places against the prototype's, then "Sealed" when any place is sealed.
        void Write(eSDLWriter& writer, const eResource* prototype) override;
        eResource* CreateSameClass() const override;
        // The declarations of the prototype's places and its crew rules; occupants, reservations,
        // crew tasks and the order list start afresh.
        void CopyFrom(const eResource& source, uint32_t requestFlags) override;
        void Sync(eSyncer& syncer) const;

        size_t Count() const { return host ? places.size() : 0; }
        bool HasIndex(int32_t index) const { return index >= 0 && size_t(index) < Count(); }
        ePlace* At(int32_t index) { return HasIndex(index) ? &places[size_t(index)] : nullptr; }

        int16_t PlaceOfEntity(uint32_t id) const;
        int16_t FindPlace(const std::string& placeName, bool onlyFree, bool byPrefix) const;
        int16_t IndexOfPlace(const eTag& placeName) const;
        ePlace* GetPlace(const eTag& placeName);
        bool IsSealed() const;
        bool CanSeal() const;

        // The primitives. Include refuses an occupied place with a warning; Exclude leaves the
        // occupant linked.
        bool Include(eGameEntity* entity, int32_t index);
        void Exclude(int32_t index);
        bool Collect(eGameEntity* entity, int32_t index);
        eGameEntity* EmitInstant(int32_t index);
        void FreePlace(int32_t index);
        void SwapPlaces(int32_t a, int32_t b);
        void MoveOccupant(int32_t from, int32_t to);
        int16_t AddPlace(const ePlace& record);
        void Seal(bool on);
        void SetCameraView(ePlace& place, bool on);

        void ResolveLinkBones();
        void FillPlace(int32_t index);
        void FillAll();
        void EmptyAll();
        void RefreshPlaces();

        // Crews (the placer's crew rules).
        bool HasCrewRules() const { return crewRules && Count() != 0; }
        // Marks a place manned (or not) without an occupant entity; leaving marks one on his way
        // out.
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
        size_t TaskCount() const { return crewTasks.size(); }

        struct eCrewTask
        {
            const eCrewPlaces* crew = nullptr;
            int32_t mode = 0;
            int32_t id = 0;
        };

        std::vector<int16_t> order;
        std::vector<ePlace> places;
        eGameEntity* host = nullptr;   // not counted
        bool crewRules = false;
        bool sealedAtSpawn = false;
        bool locked = false;
        std::vector<eCrewTask> crewTasks;
        uint32_t nextCrewTaskId = 0;

    private:
        // A warning for an index outside the list; false then.
        bool Check(int32_t index, const char* operation) const;
        void SealStep(int16_t index);
        void ReadPlace(eSDLReader& reader);
        void ReadState(eSDLReader& reader);
        int32_t PresentCount(const eCrewPlaces& crew) const;
    };

    // The placer of every entity whose definition declares none.
    ePlacer& EmptyPlacer();
    // The entity's own placer; none for an entity without one (no crew rules).
    ePlacer* PlacerOf(const eGameEntity* entity);
}
