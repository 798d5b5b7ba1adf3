#pragma once
// Binding orders: bring an actor to a spot defined relative to a target and end when it stands
// there, turned as the spot asks. The target is an entity, one of its bones or volumes, one of its
// boarding places, or a fixed point. Other orders run them as children before they act (collect,
// examine, cover, boarding, item, attack, fight, mine and repair orders).
//
// eBind is the driver: it walks into a circle around the target (a move task), then computes the
// candidate spots, escapes a blocked standing place with growing escape moves, approaches the
// spots with an order of its subclass, and once a spot is reached runs the subclass's final order
// (a turn) or ends bound. Every child's end and every move of the target beyond a limit plans
// again; an approach that left the actor where it was fails the order instead of looping.
//
// All distances are world units on the ground plane. Runs on the "quant" thread inside the brain's
// step; the door and place reservations of eBindForBoard go through the boarding places service.

#include <cstdint>
#include <vector>

#include "actor/order/order.h"
#include "entity/volume_target.h"
#include "geometry/bounding_object.h"
#include "geometry/vector.h"
#include "text/tag.h"

class eActor;
class eBone;
class eGameEntity;

namespace Order
{
    class eBind : public eSingleOrder
    {
    public:
        enum : int32_t { STATE_PLANNING = 0, STATE_CIRCLE = 1, STATE_ESCAPE = 2, STATE_APPROACH = 3, STATE_FINAL = 4 };
        // Escape moves before the order gives up on a blocked standing place.
        static constexpr int32_t kMaxEscapes = 20;
        // Added to every approach radius.
        static constexpr float kRadiusMargin = 200.0f;

        const char* Name() const override { return "eBind"; }
        void BindOwner(eOrdered* newOwner) override;
        int32_t Exec(int32_t mode) override;
        void Read(eSDLReader& reader) override;
        void Write(eSDLWriter& writer) const override;
        bool Query(eQuery& query) const override;
        void DumpState(eSyncer& syncer) const override;

        virtual void Prepare() {}
        virtual eOrder* MakeApproachOrder() { return nullptr; }
        // The final order once spot `index` is reached, or null when nothing is left to do.
        virtual eOrder* MakeBindOrder(int32_t index);
        virtual void ComputePoints(float distanceSq, float radiusSq) {}
        virtual bool IsTargetLost() const;
        virtual bool IsPointReached(int32_t index) { return false; }
        virtual void Release();

        int32_t State() const { return state; }
        float Radius() const { return radius; }
        int32_t BoundIndex() const { return boundIndex; }
        int32_t Escapes() const { return escapes; }
        const std::vector<GenericVec2>& Points() const { return points; }
        const eVolumeTarget& Target() const { return target; }
        eActor* Actor() const { return actor; }

    protected:
        int32_t Update();
        GenericVec2 OwnerPosition() const;
        GenericVec2 TargetPosition() const;
        float OwnerRadius() const;
        float TargetRadius() const;
        // The owner's facing on the ground, (1, 0) when it has none.
        GenericVec2 Facing() const;
        // A move along a planned path to the point, or null when none is found.
        eOrder* PlannedMoveTo(const GenericVec2& point, int32_t moveFlags, float* cost = nullptr) const;

        eActor* actor = nullptr;
        int32_t state = STATE_PLANNING;
        eVolumeTarget target;
        float radius = 0.0f;
        GenericVec2 lastOwnerPos{1e38f, 1e38f};
        GenericVec2 lastTargetPos;
        std::vector<GenericVec2> points;
        int32_t boundIndex = 0;
        int32_t escapes = 0;
    };

    // Come close to an entity: along a straight way when one is cheap, else around it.
    class eBindTight : public eBind
    {
    public:
        eBindTight() = default;
        eBindTight(eGameEntity* entity, bool exact, float distance);
        const char* Name() const override { return "eBindTight"; }
        void Read(eSDLReader& reader) override;
        void Write(eSDLWriter& writer) const override;
        void Prepare() override;
        void ComputePoints(float distanceSq, float radiusSq) override;
        bool IsPointReached(int32_t index) override;
        eOrder* MakeApproachOrder() override;

        bool Direct() const { return direct; }
        float Distance() const { return distance; }
        bool Exact() const { return exact != 0; }

    private:
        bool direct = false;
        float pathCost = 0.0f;
        float distance = 0.0f;
        uint8_t exact = 0;
    };

    // Stand on the nearest bone of a name, turned along it.
    class eBindBone : public eBind
    {
    public:
        eBindBone() = default;
        eBindBone(eGameEntity* entity, const eTag& boneName, float tolerance);
        const char* Name() const override { return "eBindBone"; }
        void Read(eSDLReader& reader) override;
        void Write(eSDLWriter& writer) const override;
        void Prepare() override;
        void ComputePoints(float distanceSq, float radiusSq) override;
        bool IsPointReached(int32_t index) override;
        eOrder* MakeApproachOrder() override;
        eOrder* MakeBindOrder(int32_t index) override;

        const eTag& BoneName() const { return boneName; }

    private:
        eTag boneName;
        std::vector<eBone*> bones;
        float tolerance = 0.0f;
    };

    // Stand next to a named volume of an entity, a gap away from it.
    class eBindVolume : public eBind
    {
    public:
        eBindVolume() = default;
        eBindVolume(eGameEntity* entity, const eTag& volumeName, float gap);
        const char* Name() const override { return "eBindVolume"; }
        void Prepare() override;
        void ComputePoints(float distanceSq, float radiusSq) override;
        bool IsPointReached(int32_t index) override;
        bool IsTargetLost() const override;
        eOrder* MakeApproachOrder() override;

        float Gap() const { return gap; }

    private:
        eBoundingObb2 box;
        float gap = 0.0f;
        float reach = 0.0f;
        float step = 0.0f;
    };

    // What a binding to a boarding place needs of the placement subsystem: places reserved for an
    // actor, the doors that lead to a place and the entity that carries them, and the doors' users
    // and queues. Installed by the placement subsystem; without it no target has a door host and
    // eBindForBoard fails at once.
    class eBoardingPlaces
    {
    public:
        virtual ~eBoardingPlaces() = default;
        // The entity carrying the doors of the target's boarder, or null.
        virtual eGameEntity* DoorHost(eGameEntity& target) = 0;
        virtual bool ReservePlace(eGameEntity& target, const eTag& place, eActor& actor) = 0;
        virtual void ReleasePlace(eGameEntity& target, eActor& actor) = 0;
        // The doors leading to the place (in the boarder's order) and the entity that carries them.
        virtual eGameEntity* PlaceDoors(eGameEntity& target, const eTag& place, std::vector<eTag>& doors) = 0;
        // True when the door is free or already the actor's, and now the actor's.
        virtual bool TakeDoor(eGameEntity& host, const eTag& door, eActor& actor) = 0;
        virtual void ReleaseDoor(eGameEntity& host, eActor& actor) = 0;
        virtual void QueueAtDoor(eGameEntity& host, const eTag& door, eActor& actor) = 0;
        virtual void LeaveDoorQueues(eGameEntity& host, eActor& actor) = 0;
    };
    void SetBoardingPlaces(eBoardingPlaces* places);
    eBoardingPlaces* BoardingPlaces();

    // Stand in front of a free door that leads to a boarding place of the target.
    class eBindForBoard : public eBind
    {
    public:
        // Door bones tried per ring around a door: 1, 3, 5 and 7 points.
        static constexpr int32_t kRings = 4;

        eBindForBoard() = default;
        eBindForBoard(eGameEntity* entity, const eTag& placeName, bool flag);
        const char* Name() const override { return "eBindForBoard"; }
        void Read(eSDLReader& reader) override;
        void Write(eSDLWriter& writer) const override;
        void Prepare() override;
        void ComputePoints(float distanceSq, float radiusSq) override;
        bool IsPointReached(int32_t index) override;
        bool IsTargetLost() const override;
        eOrder* MakeApproachOrder() override;
        eOrder* MakeBindOrder(int32_t index) override;
        void Release() override;

        const eTag& PlaceName() const { return placeName; }
        const std::vector<eTag>& DoorNames() const { return doorNames; }
        eGameEntity* DoorHost() const;

    private:
        void LeaveDoors();

        Core::SoftLink<eGameEntity> doorHost;
        std::vector<eTag> doorNames;
        eTag placeName;
        bool creatorFlag = false;
    };

    // Stand on a point: within 1 at the first test after the start, within 16 afterwards.
    class eBindPosition : public eBind
    {
    public:
        eBindPosition() = default;
        explicit eBindPosition(const GenericVec3& point);
        const char* Name() const override { return "eBindPosition"; }
        void Prepare() override;
        void ComputePoints(float distanceSq, float radiusSq) override;
        bool IsPointReached(int32_t index) override;
        bool IsTargetLost() const override { return false; }
        eOrder* MakeApproachOrder() override;
        eOrder* MakeBindOrder(int32_t index) override { return nullptr; }

    private:
        bool firstTest = false;
    };

    // Come within hand reach of a point.
    class eBindHand : public eBind
    {
    public:
        eBindHand() = default;
        eBindHand(const GenericVec3& point, float range, float tolerance);
        const char* Name() const override { return "eBindHand"; }
        void Prepare() override;
        void ComputePoints(float distanceSq, float radiusSq) override;
        bool IsPointReached(int32_t index) override;
        bool IsTargetLost() const override { return false; }
        eOrder* MakeApproachOrder() override;

        float Reach() const { return reach; }

    private:
        float range = 0.0f;
        float tolerance = 0.0f;
        float reach = 0.0f;
    };

    eOrder* MakeBindTightOrder(eGameEntity* entity, bool exact, float distance);
    eOrder* MakeBindBoneOrder(eGameEntity* entity, const eTag& boneName, float tolerance);
    eOrder* MakeBindVolumeOrder(eGameEntity* entity, const eTag& volumeName, float gap);
    eOrder* MakeBindForBoardOrder(eGameEntity* entity, const eTag& placeName, bool flag);
    eOrder* MakeBindPositionOrder(const GenericVec3& point);
    eOrder* MakeBindHandOrder(const GenericVec3& point, float range, float tolerance);
    // A bone "examine" of the entity's skeleton: stand on it; else come close (20 short of an actor).
    eOrder* MakeExamineBindOrder(eGameEntity* entity);
}
