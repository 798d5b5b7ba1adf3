#pragma once
// The orders that move actors: the move task (plans a route to a goal, escapes a blocked start,
// shifts an unreachable goal, runs a move along the route), the move (drives the chassis along a
// ready route, yields at crossings, probes ahead, keeps soldiers of a crowd apart), the rotate,
// the smooth move through up to three points and the movement change (stance and gait).
//
// Moves and rotates share eMoveRotateBase: it notes the machine's network role when the order
// starts, holds the chassis's order flag from start to stop and, on the master, sends the order's
// state every 150 ms and the drop at the stop. Receivers run what the master sends through the
// movement command hooks installed here (an ordinary client runs it as the brain's state order).
//
// The chassis answers each perform call with a code 0..6 that becomes the order's result through
// ChassisResult (6 done, 3 under way, 5 cannot go on).
//
// Everything runs on the "quant" thread inside the brain's step.

#include <cstdint>
#include <memory>

#include "actor/locomotion/chassis.h"
#include "actor/locomotion/locomotion_path.h"
#include "actor/order/order.h"
#include "actor/pather/path.h"
#include "actor/pather/path_task.h"
#include "actor/target.h"
#include "geometry/vector.h"

class eActor;
class ePathRequest;
class eBoundingArea;

namespace Actor
{
    struct eMovePath;
}

namespace Order
{
    // Move flags.
    enum eMoveFlags : int32_t
    {
        MOVE_DIRECT = 0x1,
        MOVE_ORDER_FLAG = 0x2,
        MOVE_NO_DESTINATION_CHECK = 0x4,
        MOVE_DISABLE_FORWARD = 0x8,
    };

    // A chassis of a kind that moves: the shared generic one and the base class have nothing to
    // drive (their perform operations are programming errors), whatever a peer asks.
    bool HasMovingChassis(const eActor* actor);

    // The chassis's perform code as an order result.
    int32_t ChassisResult(int32_t code);

    class eMoveRotateBase : public eSingleOrder
    {
    public:
        const char* Name() const override { return "eMoveRotateBase"; }
        void BindOwner(eOrdered* newOwner) override;
        virtual void SendState() {}

        eActor* Actor() const { return actor; }
        bool IsMaster() const { return isMaster; }
        bool IsClient() const { return isClient; }

    protected:
        // Exec's shares of the base: 0 start, 1 step (the periodic state), 2 stop.
        void BaseStart();
        void BaseStep();
        void BaseStop();

        eActor* actor = nullptr;
        int32_t lastStateQuant = 0;
        bool isMaster = false;
        bool isClient = false;
    };

    class eMove : public eMoveRotateBase
    {
    public:
        // Chassis move states (the chassis's patherState).
        enum : int32_t { STATE_IDLE = 0, STATE_ROTATING = 1, STATE_MOVING = 2, STATE_YIELD = 3, STATE_WAITING = 4 };

        eMove() = default;
        eMove(const Pather::ePath& route, int32_t moveFlags);
        ~eMove() override;

        const char* Name() const override { return "eMove"; }
        bool Query(eQuery& query) const override;
        bool CanUpdateFrom(const eOrder& order) const override;
        void UpdateFrom(eOrder& order) override;
        void Describe(std::string& text) const override;
        void DumpState(eSyncer& syncer) const override;
        int32_t Exec(int32_t mode) override;
        void SendState() override;

        // A peer's move: the route and the locomotion path the master built.
        void TakeSegments(Locomotion::ePath&& received) { segments = std::move(received); }
        // The master's new route and path for the running move.
        void ApplyRemotePath(const Pather::ePath& route, Locomotion::ePath&& received, int32_t moveFlags);
        void ApplyRemoteState(uint8_t state);
        void SetMasterProgress(const GenericVec2& offset, float distance);

        const Pather::ePath& Route() const { return path; }
        const Locomotion::ePath& Segments() const { return segments; }
        const Actor::eMoveProgress& Progress() const { return progress; }
        int32_t Flags() const { return flags_; }
        // The route as the move command carries it.
        void ToMovePath(Actor::eMovePath& out) const;

    private:
        int32_t Step(bool first);
        void Separate(const GenericVec2& before, const GenericVec2& after);
        void ClientStep();
        void SetState(Actor::eChassis& chassis, int32_t state);
        void BuildSegments(Actor::eChassis& chassis);

        Pather::ePath path;
        Locomotion::ePath segments;
        Actor::eMoveProgress progress;
        GenericVec2 targetOffset;
        int32_t nextCheckQuant = 0;
        int32_t waitQuant = 0;
        int32_t flags_ = 0;
        bool started = false;
    };

    class eMoveTask : public eSingleOrder
    {
    public:
        enum : int32_t { STAGE_START = 0, STAGE_ESCAPE = 1, STAGE_PLAN = 2, STAGE_MOVE = 3, STAGE_MOVE_PARTIAL = 4 };
        // Escapes from a blocked start and goal shifts of one plan before the task gives up.
        static constexpr int32_t kMaxEscapes = 20;
        static constexpr int32_t kMaxShifts = 10;

        eMoveTask() = default;
        eMoveTask(std::unique_ptr<Pather::Task::eGeneric> goal, int32_t moveFlags);
        ~eMoveTask() override;

        const char* Name() const override { return "eMoveTask"; }
        bool IsRegistered() const override;
        bool IsSquadOrder() const override { return true; }
        void Read(eSDLReader& reader) override;
        void Write(eSDLWriter& writer) const override;
        bool CanUpdateFrom(const eOrder& order) const override;
        void UpdateFrom(eOrder& order) override;
        void BindOwner(eOrdered* newOwner) override;
        void Describe(std::string& text) const override;
        void DumpState(eSyncer& syncer) const override;
        int32_t Exec(int32_t mode) override;

        int32_t Stage() const { return stage; }
        int32_t Tries() const { return tries; }
        const Pather::Task::eGeneric* Goal() const { return goal.get(); }

    private:
        int32_t StartPlanning();
        int32_t PlanStep();

        eActor* actor = nullptr;
        std::unique_ptr<Pather::Task::eGeneric> goal;
        std::shared_ptr<Pather::ePatherTaskResult> pending;
        GenericVec2 planOrigin;
        int32_t flags_ = 0;
        int32_t stage = STAGE_START;
        int32_t tries = 0;
    };

    class eRotate : public eMoveRotateBase
    {
    public:
        eRotate() = default;
        eRotate(const eTarget& target, float tolerance);

        const char* Name() const override { return "eRotate"; }
        void Read(eSDLReader& reader) override;
        void Write(eSDLWriter& writer) const override;
        void DumpState(eSyncer& syncer) const override;
        int32_t Exec(int32_t mode) override;
        void SendState() override;
        // A new target; a rotate already started on the master tells the others.
        void Retarget(const eTarget& target);

        const eTarget& Target() const { return target; }
        float Tolerance() const { return progress.tolerance; }

    private:
        eTarget target;
        Actor::eRotateProgress progress;
    };

    class eMoveSmooth : public eSingleOrder
    {
    public:
        eMoveSmooth(const GenericVec2& p1, const GenericVec2& p2, const GenericVec2& p3) : points{p1, p2, p3} {}
        const char* Name() const override { return "eMoveSmooth"; }
        void BindOwner(eOrdered* newOwner) override;
        int32_t Exec(int32_t mode) override;

        int32_t FirstLegSegments() const { return firstLeg; }

    private:
        eActor* actor = nullptr;
        GenericVec2 points[3];
        int32_t firstLeg = 0;
    };

    class eMovementChange : public eSingleOrder
    {
    public:
        eMovementChange() = default;
        eMovementChange(int32_t type, int32_t mode, bool wait) : type(type), mode(mode), wait(wait) {}
        const char* Name() const override { return "eMovementChange"; }
        void Read(eSDLReader& reader) override;
        void Write(eSDLWriter& writer) const override;
        void BindOwner(eOrdered* newOwner) override;
        void Describe(std::string& text) const override;
        int32_t Exec(int32_t mode) override;

    private:
        eActor* actor = nullptr;
        int32_t type = -1;
        int32_t mode = -1;
        bool wait = false;
    };

    eOrder* MakeMoveTaskOrder(const GenericVec2& point, int32_t moveFlags);
    eOrder* MakeMoveTaskAreaOrder(std::shared_ptr<const eBoundingArea> area, int32_t moveFlags);
    eMove* MakeMoveOrder(const Pather::ePath& route, int32_t moveFlags);
    eMove* MakeMoveOrderWithSegments(const Pather::ePath& route, Locomotion::ePath&& segments, int32_t moveFlags);
    // A direct move to a free point near the request's start (7 candidates), or null when none.
    eMove* MakeEscapeMoveOrder(const ePathRequest& request, int32_t attempt);
    eOrder* MakeRotateOrder(const eTarget& target, float tolerance);
    eOrder* MakeMoveSmoothOrder(const GenericVec2& p1, const GenericVec2& p2, const GenericVec2& p3);
    eOrder* MakeMovementChangeOrder(int32_t type, int32_t mode, bool wait);
}
