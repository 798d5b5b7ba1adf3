#pragma once
// Squads: actors of one player grouped under a commander. A squad keeps its members in the scene's
// squad list, chooses a new commander when the old one is lost, hands the commander's move order
// on, arranges the others in a formation behind the commander's look-ahead point, moves the group
// to a point or along a route, shares a target, and is saved with the scene files.
//
// The brains, the mission logic, the game control and the player actions create and change
// squads; the scene runs UpdateSquads once per step in its "squads" phase and announces changes of
// the list with cmSC_Squads. Distances of the settings and properties are in metres.
//
// Everything runs on the simulation thread during the scene update, or while the scene loads or
// saves (never at the same time); nothing here is locked.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "actor/target.h"
#include "data/dda/server.h"
#include "geometry/vector.h"
#include "text/tag.h"

class eActor;
class eGameEntity;
class eSDLReader;
class eSDLWriter;
class eSyncer;
namespace Order
{
    class eOrder;
}

namespace Actor
{
    namespace Squad
    {
        struct ePlacerPoint;
        class eRoute;

        // An explicit formation: places the members other than the commander.
        class eFormation
        {
        public:
            virtual ~eFormation() = default;
            // Moves `others` onto their slots, given the commander's point, the direction of
            // travel and the look-ahead point.
            virtual void Place(const ePlacerPoint& commander, const GenericVec2& direction, const GenericVec2& lookAhead,
                               std::vector<ePlacerPoint>& others) = 0;
            virtual void Invalidate() {}
            virtual bool IsBusy() const { return false; }
            // Place gives absolute positions, which the squad does not shift.
            virtual bool KeepsAbsolutePositions() const { return false; }
            // What the formation remembers between steps decides later places: it is synchronised.
            virtual void Sync(eSyncer&) const {}
        };
    }

    // Placer distances of a kind of game, in metres.
    struct eSquadPlacerSettings
    {
        float minGap = 0.0f;
        float maxGap = 0.0f;
        float radius = 0.0f;
        float commanderAhead = 0.0f;
    };

    // A periodic check: due when its next quant is unset or reached, then scheduled one period on.
    struct ePeriodicCheck
    {
        int32_t next = 0;
        const char* tag = "";
        bool Due(int32_t now, int32_t period);
    };

    class eSquad : public DDA::eServer
    {
    public:
        static constexpr uint64_t FLAG_MOVE = 0x1;
        static constexpr uint64_t VETERANCY_MASK = uint64_t(0xF) << 35;
        // Callers that fill squads on their own stop at this many members.
        static constexpr size_t kAutoMemberLimit = 12;
        static constexpr float kUnitsPerMetre = 20.0f;

        // A temporary squad takes no id and stays out of the list.
        explicit eSquad(bool temporary = false);
        ~eSquad() override;
        eSquad(const eSquad&) = delete;
        eSquad& operator=(const eSquad&) = delete;

        const char* GetClassName() const override { return "eSquad"; }
        void Properties() override;

        void AddMember(eActor* actor);
        void RemoveMember(eActor* actor);
        void RemoveAllMembers();
        void SetCommander(eActor* actor);
        void PickCommander();
        void Dissolve();
        uint8_t OwnerPlayer() const;
        void NotifyMembers();
        void ReleaseMembers();
        float RangeRadius() const { return kUnitsPerMetre * radius; }
        bool IsMember(const eActor* actor) const;

        void MoveTo(const GenericVec2& point);
        void MoveToPoint(const GenericVec2& point);
        void FollowWaypoints(const eTag& waypoint);
        void ResumeWaypoint();
        void StopMove();
        void Halt();
        void HaltAndRegroup();
        void SetMovement(int32_t type, int32_t mode);
        void SetHoldMode(uint32_t mode);
        void SaveCommanderOrder();
        void ClearSquadOrder();
        void SetTarget(const eTarget& description);
        void SetFormation(std::unique_ptr<Squad::eFormation> newFormation);
        bool HasFormation() const { return formation != nullptr; }
        void InvalidateFormation();
        void Replace();
        void CopyPlacerSettings(const eSquad* other);
        void UpdateLookAhead();
        void ArrangeFormation();

        // A member's message (kinds of Entity::Delivery).
        void OnDelivery(uint32_t kind, eActor* actor);
        // Once per step from UpdateSquads.
        void Update();

        void Write(eSDLWriter& writer) const;
        // The body of a Squad block, after its keyword.
        void ReadBody(eSDLReader& reader);
        void Sync(eSyncer& syncer) const;

        uint64_t flags = 0;
        eTag name;
        int32_t id = 0;
        std::vector<eActor*> members;
        bool membersChanged = false;
        int32_t userId = 0;
        eActor* representative = nullptr;
        eActor* commander = nullptr;
        eTarget target;
        int32_t targetExpiry = 0;
        GenericVec2 placementOrigin{};
        GenericVec2 lookAhead{};
        GenericVec2 lookAheadFar{};
        bool commanderLost = false;
        bool commanderWasSelected = false;
        ePeriodicCheck rangeCheck{0, "eSquad:checkSquadRange"};
        ePeriodicCheck commanderCheck{0, "eSquad:checkCommander"};
        bool replaceRequested = false;
        bool autoPlacer = true;
        float distanceMin = 0.0f;
        float distanceMax = 0.0f;
        float radius = 0.0f;
        float commanderAhead = 0.0f;
        std::unique_ptr<Squad::eFormation> formation;
        GenericVec2 movePosition{};
        GenericVec3 centre{};
        std::unique_ptr<Order::eOrder> squadOrder;
        bool waypointExecuted = false;
        std::unique_ptr<Squad::eRoute> route;
        eActor* routeCommander = nullptr;

    private:
        // The members' delivery registrations, parallel to `members`.
        std::vector<int32_t> receivers;
        bool temporary;
    };

    // The squad list.
    eSquad* FindSquadByName(const eTag& name);
    eSquad* FindSquadByCommander(const eActor* actor);
    eSquad* FindSquadByUserId(int32_t userId);
    eSquad* FindSquadById(int32_t id);
    eSquad* SquadAt(int32_t index);
    size_t SquadSlotCount();
    eSquad* FindUserSquadOfPlayer(uint8_t player);
    eSquad* SquadOfSelection(const std::vector<eActor*>& selection, bool singleLeader, size_t minCount);
    eSquad* FormSquadFromSelection(const std::vector<eActor*>& selection, bool singleLeader, size_t minCount);
    bool IsOrderableUnit(const eActor* actor);
    bool IsVehicleEntity(const eGameEntity* entity);
    eActor* ChooseCommander(const std::vector<eActor*>& members);
    void UpdateSquads();
    // Mode 1: every named squad; mode 2: every unnamed squad with members.
    void WriteSquads(eSDLWriter& writer, int32_t mode);
    // Inside the scene's Squads block, up to its end (not read).
    void ReadSquads(eSDLReader& reader);
    // Deletes every squad and resets the list, then reads the settings file.
    void LoadSquadSettings(const char* file);
    // The same from text (tests and fuzzing); a data error is reported through the reader's mode.
    void ReadSquadSettings(eSDLReader& reader);
    void ClearSquads();
    const eSquadPlacerSettings& PlacerSettings(bool competitive);
    int32_t NextSquadId();
    void SyncSquads(eSyncer& syncer);
    // Takes the actor out of its squad (an actor that changes player or goes away).
    void LeaveSquad(eActor* actor);
    // The scene's slots, the Squads block and the checksum.
    void InstallSquadServices();

    namespace SquadDetail
    {
        void ResetSquadList();
        eSquadPlacerSettings* MutablePlacerSettings();
        void SetNextSquadId(int32_t next);
    }
}
