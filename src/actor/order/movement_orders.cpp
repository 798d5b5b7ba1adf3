// The rotate, the smooth move and the movement change, and the hooks through which receivers run
// the master's move, rotate and drop commands.

#include <algorithm>
#include <cmath>

#include "actor/actor.h"
#include "actor/brain/brain.h"
#include "actor/command/movement_commands.h"
#include "actor/order/move_orders.h"
#include "actor/order/order_registry.h"
#include "actor/pather/path_request.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/entity_network.h"
#include "text/format.h"

namespace Order
{
    namespace
    {
        eOrderRegistration rotateRegistration("eRotate", []() -> eOrder* { return new eRotate; });
        eOrderRegistration changeRegistration("eMovementChange", []() -> eOrder* { return new eMovementChange; });

        float ReadFinite(eSDLReader& reader, const char* what, float limit)
        {
            const float v = reader.ReadNumber();
            if (!std::isfinite(v) || std::fabs(v) > limit)
                reader.ReportError(what, reader.CurrentLine(), "number out of range");
            return v;
        }
    }

    // --- eRotate ------------------------------------------------------------------------------

    eRotate::eRotate(const eTarget& aim, float tolerance)
    {
        target.Assign(aim);
        progress.tolerance = tolerance;
    }

    void eRotate::Read(eSDLReader& reader)
    {
        // Saved as the point looked at: an entity's position at the time of saving.
        GenericVec3 at;
        at.x = ReadFinite(reader, "eRotate", 1e7f);
        at.y = ReadFinite(reader, "eRotate", 1e7f);
        at.z = ReadFinite(reader, "eRotate", 1e7f);
        target.SetPoint(at);
        progress.turnAnimation = reader.ReadBool() ? 1 : 0;
        progress.tolerance = std::clamp(ReadFinite(reader, "eRotate", 1e7f), 0.0f, 3.1415927f);
    }

    void eRotate::Write(eSDLWriter& writer) const
    {
        const GenericVec3 at = target.Position();
        writer.WriteFloat(at.x).WriteFloat(at.y).WriteFloat(at.z);
        writer.WriteInt32(progress.turnAnimation).WriteFloat(progress.tolerance);
    }

    void eRotate::DumpState(eSyncer& syncer) const
    {
        eMoveRotateBase::DumpState(syncer);
        target.Sync(syncer);
        syncer.SyncFloat("tolerance", &progress.tolerance, "eRotate", 1);
        syncer.SyncUInt8("turn", &progress.turnAnimation, "eRotate", 2);
    }

    int32_t eRotate::Exec(int32_t mode)
    {
        if (!HasMovingChassis(actor))
            return mode == 2 ? 1 : 2;
        Actor::eChassis& chassis = actor->Chassis();
        progress.target = target.Position();
        if (mode == 2)
        {
            chassis.patherState = eMove::STATE_IDLE;
            BaseStop();
            chassis.PerformRotate(progress, Actor::eChassis::PhaseStop);
            return 1;
        }
        if (mode == 0)
        {
            BaseStart();
            if (isMaster)
                Actor::SendRotateStart(*actor, target, progress.tolerance);
            chassis.patherState = eMove::STATE_ROTATING;
            return ChassisResult(chassis.PerformRotate(progress, Actor::eChassis::PhaseFirst));
        }
        BaseStep();
        return ChassisResult(chassis.PerformRotate(progress, Actor::eChassis::PhaseNext));
    }

    void eRotate::SendState()
    {
        if (!actor->Chassis().IsManual())
            Actor::SendRotateSync(*actor);
    }

    void eRotate::Retarget(const eTarget& aim)
    {
        target.Assign(aim);
        if (Has(STARTED) && isMaster && actor)
            Actor::SendRotateRetarget(*actor, target, progress.tolerance);
    }

    // --- eMoveSmooth --------------------------------------------------------------------------

    void eMoveSmooth::BindOwner(eOrdered* newOwner)
    {
        actor = dynamic_cast<eActor*>(newOwner);
        if (!actor)
            owner = nullptr;
    }

    namespace
    {
        // Puts the leg (planned from the route's goal) ahead of the route, its costs raised by the
        // route's; the joint point appears once.
        void JoinAhead(Pather::ePath& route, const Pather::ePath& leg)
        {
            const float base = route.waypoints.empty() ? 0.0f : route.waypoints.front().cost;
            std::vector<Pather::eWaypoint> joined;
            joined.reserve(leg.waypoints.size() + route.waypoints.size());
            for (const Pather::eWaypoint& w : leg.waypoints)
                joined.push_back({w.x, w.y, w.cost + base});
            joined.insert(joined.end(), route.waypoints.begin(), route.waypoints.end());
            route.waypoints = std::move(joined);
            route.RemoveRepeats();
        }
    }

    int32_t eMoveSmooth::Exec(int32_t mode)
    {
        if (mode == 2)
            return 1;
        if (mode == 0)
        {
            if (!HasMovingChassis(actor) || !actor->Chassis().CanDrive())
                return 2;
            const ePathRequest request = ePathRequest::FromActor(*actor);
            const GenericVec2 at{actor->placement.o.x, actor->placement.o.y};
            Pather::ePath route;
            if (!Pather::Task::ePoint(points[0]).PlanNow(request, at, route) || route.waypoints.empty())
                return 2;
            const bool doubled = route.waypoints.size() >= 2 && route.waypoints[route.waypoints.size() - 1].Point() ==
                                                                     route.waypoints[route.waypoints.size() - 2].Point();
            route.RemoveRepeats();
            firstLeg = int32_t(route.waypoints.size()) - (doubled ? 2 : 1);
            for (int32_t k = 1; k < 3; ++k)
            {
                Pather::ePath leg;
                if (!Pather::Task::ePoint(points[k]).PlanNow(request, route.waypoints.front().Point(), leg))
                    break;
                JoinAhead(route, leg);
            }
            SetChild(MakeMoveOrder(route, 0));
        }
        if (const int32_t r = RunChild(); r != 0)
            return r;
        const auto* move = dynamic_cast<const eMove*>(child);
        const Locomotion::ePathCursor& cursor = move->Progress().cursor;
        if (cursor.path && cursor.index >= 0 && size_t(cursor.index) < cursor.path->Size() &&
            ((*cursor.path)[size_t(cursor.index)].flags & Locomotion::Task::RouteIndexMask) >= firstLeg)
            return 1;
        return 0;
    }

    // --- eMovementChange ----------------------------------------------------------------------

    void eMovementChange::Read(eSDLReader& reader)
    {
        type = std::clamp(reader.ReadInteger(), -1, 3);
        mode = std::clamp(reader.ReadInteger(), -1, 7);
        wait = false;
    }

    void eMovementChange::Write(eSDLWriter& writer) const { writer.WriteInt32(type).WriteInt32(mode); }

    void eMovementChange::BindOwner(eOrdered* newOwner)
    {
        actor = dynamic_cast<eActor*>(newOwner);
        if (!actor)
            owner = nullptr;
    }

    void eMovementChange::Describe(std::string& text) const
    {
        text += eFormat("MT: %1% MM: %2%").Arg(type).Arg(mode).Text();
        if (wait)
            text += " wait_for_complete";
    }

    int32_t eMovementChange::Exec(int32_t step)
    {
        if (step == 2 || !actor || !actor->Chassis().owner)
            return 1;
        Actor::eChassis& chassis = actor->Chassis();
        if (step == 0)
        {
            if (type != -1)
                chassis.SetMovementType(type, false);
            if (mode != -1)
                chassis.SetMovementMode(mode, false);
        }
        if (!wait || type == -1)
            return 1;
        if (chassis.requestedMovementType != type)
            return 2;
        return chassis.movementType == type ? 1 : 0;
    }

    eOrder* MakeRotateOrder(const eTarget& target, float tolerance) { return new eRotate(target, tolerance); }
    eOrder* MakeMoveSmoothOrder(const GenericVec2& p1, const GenericVec2& p2, const GenericVec2& p3)
    {
        return new eMoveSmooth(p1, p2, p3);
    }
    eOrder* MakeMovementChangeOrder(int32_t type, int32_t mode, bool wait) { return new eMovementChange(type, mode, wait); }

    // --- the receivers' side of the movement commands -----------------------------------------

    namespace
    {
        // The order a received command acts on: the brain's state order (what a client runs),
        // else the running order of its stack.
        template <class T>
        T* Running(eActor& actor)
        {
            Actor::eBrain* brain = actor.Brain();
            if (!brain)
                return nullptr;
            if (auto* order = dynamic_cast<T*>(brain->StateOrder()))
                return order;
            return dynamic_cast<T*>(brain->CurrentOrder());
        }

        // A received order: an ordinary client runs it as its brain's state order, since it never
        // decides on its own; elsewhere it joins the stack at the bottom.
        void Give(eActor& actor, eOrder* order)
        {
            Actor::eBrain* brain = actor.Brain();
            if (brain && Entity::IsServerProcessClient())
            {
                brain->SetStateOrder(order);
                return;
            }
            eOrderFlags add;
            add.flags = eOrderFlags::BOTTOM;
            actor.AddOrder(order, add);
        }

        Pather::ePath RouteOf(const Actor::eMovePath& sent)
        {
            Pather::ePath route;
            route.found = sent.found != 0;
            for (size_t i = sent.points.size(); i-- > 0;)
            {
                const Actor::ePathPoint& p = sent.points[i];
                route.PushBack(p.x, p.y, std::max(sent.length - p.remaining, 0.0f));
            }
            return route;
        }

        class eOrderHooks : public Actor::eMovementOrders
        {
        public:
            bool HasMoveOrder(eActor& actor) override { return Running<eMove>(actor) != nullptr; }
            bool HasRotateOrder(eActor& actor) override { return Running<eRotate>(actor) != nullptr; }
            void StartMove(eActor& actor, Actor::eMovePath& path, Locomotion::ePath& plan, int32_t moveFlags) override
            {
                Give(actor, MakeMoveOrderWithSegments(RouteOf(path), std::move(plan), moveFlags));
            }
            void ReplacePath(eActor& actor, Actor::eMovePath& path, Locomotion::ePath& plan, int32_t moveFlags) override
            {
                if (eMove* move = Running<eMove>(actor))
                    move->ApplyRemotePath(RouteOf(path), std::move(plan), moveFlags);
            }
            void SetMoveState(eActor& actor, uint8_t state) override
            {
                if (eMove* move = Running<eMove>(actor))
                    move->ApplyRemoteState(state);
            }
            void SetMasterProgress(eActor& actor, const GenericVec2& steer, float distance) override
            {
                if (eMove* move = Running<eMove>(actor))
                    move->SetMasterProgress(steer, distance);
            }
            void StartRotate(eActor& actor, const eTarget& target, float value) override { Give(actor, MakeRotateOrder(target, value)); }
            void Retarget(eActor& actor, const eTarget& target) override
            {
                if (eRotate* rotate = Running<eRotate>(actor))
                    rotate->Retarget(target);
            }
            void DropCurrent(eActor& actor) override
            {
                if (Actor::eBrain* brain = actor.Brain())
                    brain->SetStateOrder(nullptr);
            }
        };
    }

    namespace
    {
        // Installed at start-up: the commands find the orders without the command area knowing them.
        struct eInstall
        {
            eInstall()
            {
                static eOrderHooks hooks;
                Actor::SetDefaultMovementOrders(&hooks);
            }
        } install;
    }
}
