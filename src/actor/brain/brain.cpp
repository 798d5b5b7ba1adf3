// The brain's core: taking orders, the step that runs the state order or the stack, the pending
// queue, resets, the situation update that walks the state tree, and the brain's small setters.

#include "actor/brain/brain.h"

#include <cmath>

#include "actor/actor.h"
#include "actor/brain/brain_state.h"
#include "actor/squad/squad.h"
#include "base/debug_stack.h"
#include "base/quant_control.h"
#include "core/console_variable.h"
#include "core/report.h"
#include "text/format.h"

namespace Actor
{
    namespace
    {
        Core::eConsoleInt dbg_ai("dbg_ai", 0);

        eBrainRegistration actorBrain("actor", []() -> eBrain* { return eReferenced::New<eBrain>(); });

        uint32_t Now() { return uint32_t(Core::CurrentQuant()); }

        void StopAndDelete(Order::eOrder* order) { Order::Discard(order); }
    }

    int32_t& SyncDetailLevel()
    {
        static int32_t level = 0;
        return level;
    }

    eBrain::eBrain() { moveControl.mode = eMoveControl::ENABLE; }

    eBrain::~eBrain()
    {
        flags |= FLAG_DESTROYING;
        orderStack.PopAbove(0);
        for (ePending& entry : pending)
            StopAndDelete(entry.order);
        pending.clear();
        Order::eOrder* state = stateOrder;
        stateOrder = nullptr;
        StopAndDelete(state);
        delete loadedOrder;
        loadedOrder = nullptr;
        delete root;
        root = current = nullptr;
    }

    eResource* eBrain::CreateSameClass() const
    {
        eBrain* brain = MakeBrain(ClassName());
        return brain ? brain : eReferenced::New<eBrain>();
    }

    void eBrain::CopyFrom(const eResource& source, uint32_t requestFlags)
    {
        ePart::CopyFrom(source, requestFlags);
        if (const auto* other = dynamic_cast<const eBrain*>(&source))
            CopySettingsFrom(*other);
    }

    void eBrain::CopySettingsFrom(const eBrain& other)
    {
        if (&other != this)
            constants = other.constants;
        startStateName = other.startStateName;
        settings = other.settings;
        moveControl = other.moveControl;
    }

    // ---- Orders ----

    void eBrain::StopOrders()
    {
        if (!(flags & FLAG_RUNNING_STATE_ORDER) && stateOrder)
            SetStateOrder(nullptr);
        orderStack.Stop();
    }

    void eBrain::SetStateOrder(Order::eOrder* order)
    {
        if (stateOrder)
        {
            if (flags & FLAG_RUNNING_STATE_ORDER)
                stateOrder->flags |= Order::eOrder::DROP_AFTER_RUN;
            else
                StopAndDelete(stateOrder);
            stateOrder = nullptr;
        }
        orderCheckPoint = nullptr;
        if (!order)
        {
            flags |= FLAG_STACK_RUNS;
            return;
        }
        orderCheckPoint = lastCheckPoint;
        stateOrder = order;
        if (flags & FLAG_STACK_RUNS)
        {
            flags &= ~FLAG_STACK_RUNS;
            orderStack.Stop();
        }
        order->SetOwner(owner);
    }

    void eBrain::ApplyNow(Order::eOrder* order, uint32_t orderFlags)
    {
        if (orderFlags & Order::eOrderFlags::REPLACE)
            Reset(0x405);
        if (orderFlags & Order::eOrderFlags::BOTTOM)
            orderStack.Push(order, 0, true);
        else if (orderFlags & Order::eOrderFlags::TOP)
            orderStack.Push(order, int32_t(orderStack.Size()), false);
        else
            StopAndDelete(order);
    }

    void eBrain::AddOrder(Order::eOrder* order, const Order::eOrderFlags& orderFlags)
    {
        if (!order)
            return;
        const uint32_t bits = orderFlags.flags;
        if (bits & Order::eOrderFlags::REPLACE)
        {
            if (orderStack.Size() == 1 && orderStack.Top()->CanUpdateFrom(*order))
            {
                orderStack.Top()->UpdateFrom(*order);
                StopAndDelete(order);
                return;
            }
            Reset(0x407);
            ApplyNow(order, bits);
            return;
        }
        if (orderFlags.delay < 1)
        {
            ApplyNow(order, bits);
            return;
        }
        // A delayed order waits for its quant even when nothing else is pending: group orders
        // spread a squad's reactions this way.
        pending.push_back({Now() + orderFlags.delay, bits, order});
    }

    void eBrain::Reset(uint32_t resetBits)
    {
        if (resetBits & RESET_ORDERS)
        {
            orderStack.PopAbove(0);
            if (stateOrder)
                SetStateOrder(nullptr);
        }
        if (resetBits & RESET_PENDING)
        {
            std::vector<ePending> dropped;
            dropped.swap(pending);
            for (ePending& entry : dropped)
                StopAndDelete(entry.order);
        }
        if (resetBits & RESET_WAYPOINT)
        {
            waypoints.Stop();
            ClearRoute();
        }
        if (resetBits & RESET_TASK)
        {
            CancelTask();
            ClearSquadMove();
            if (IsSquadLeader())
                squad->ClearSquadOrder();
        }
        if (resetBits & RESET_SUBJECTS)
            if (owner)
                owner->Sensor().Stimulus(-1, nullptr);
        if ((resetBits & RESET_STATE_EVENT) && root)
            root->SendEvent({7, 0, 0});
        if ((resetBits & RESET_STATE_CHILD) && root && root->activeChild)
        {
            root->activeChild->Leave(0);
            root->activeChild = nullptr;
        }
    }

    void eBrain::Quant()
    {
        if (stateOrder)
        {
            Core::eScope scope(std::string("scene:quant:brain:beo(") + stateOrder->Name() + ")");
            Order::eOrder* running = stateOrder;
            flags |= FLAG_RUNNING_STATE_ORDER;
            const int32_t code = running->Process();
            flags &= ~FLAG_RUNNING_STATE_ORDER;
            if (running->flags & Order::eOrder::DROP_AFTER_RUN)
                StopAndDelete(running);
            if (code != 0 || (flags & FLAG_PAUSED))
                SetStateOrder(nullptr);
        }
        const uint32_t now = Now();
        while (!pending.empty())
        {
            const ePending& front = pending.front();
            if (int32_t(front.due - now) > 0)
                break;
            if (!orderStack.Empty() && !(front.orderFlags & (Order::eOrderFlags::TOP | Order::eOrderFlags::REPLACE)))
                break;
            const ePending entry = front;
            pending.erase(pending.begin());
            ApplyNow(entry.order, entry.orderFlags);
        }
        if (!(flags & FLAG_PAUSED) && (flags & FLAG_STACK_RUNS))
        {
            orderStack.Process();
            if (!orderStack.Empty())
                SetHoldPointHere();
        }
    }

    Order::eOrder* eBrain::ActiveOrder() const
    {
        if (flags & FLAG_STACK_RUNS)
            return orderStack.Empty() ? nullptr : const_cast<Order::eComplexOrder*>(&orderStack);
        return stateOrder;
    }

    void eBrain::OnActiveChanged(bool active)
    {
        if (active)
            return;
        orderStack.Stop();
        if (stateOrder)
            stateOrder->Stop();
    }

    // ---- The state tree ----

    void eBrain::SetRootState(eBrainState* state)
    {
        delete root;
        root = current = nullptr;
        if (stateOrder)
            SetStateOrder(nullptr);
        root = current = state;
        if (!state)
            return;
        state->brain = this;
        state->parent = nullptr;
        state->OnEvent({1, 0, 0});
    }

    void eBrain::CreateRootState() { SetRootState(MakeBrainState(startStateName)); }

    void eBrain::SendRootEvent(int32_t type, int64_t argument, int64_t flag)
    {
        if (root)
            root->SendEvent({type, argument, flag});
    }

    void eBrain::Refresh()
    {
        flags &= ~FLAG_SITUATION;
        UpdateSituation();
    }

    void eBrain::UpdateSituation()
    {
        flags &= ~(FLAG_ENEMY_IN_SIGHT | FLAG_CLOSE_FIRE | FLAG_HIT | FLAG_SENSED);
        if (owner)
        {
            const eSensor& sensor = owner->Sensor();
            if (sensor.SecondsSinceIncomingFire() < 10.0f)
                flags |= FLAG_UNDER_FIRE;
            else
                flags &= ~FLAG_UNDER_FIRE;
            for (const eSensor::eSubject& subject : sensor.Subjects(1))
            {
                // A subject's state bits 0-10 sit in bits 32-42 of its word.
                const uint64_t state = subject.state >> 32;
                if (state & (1u << 8))
                    flags |= FLAG_CLOSE_FIRE;
                if (state & (1u << 7))
                    flags |= FLAG_SENSED;
                if (state & (1u << 9))
                    flags |= FLAG_HIT;
                if ((state & 0x2) && !(state & 0x10))
                    flags |= FLAG_ENEMY_IN_SIGHT;
            }
        }
        if (moveControl.mode == eMoveControl::DISABLE &&
            (((flags & FLAG_HIT) && (moveControl.enableOn & eMoveControl::ON_INJURE)) ||
             ((flags & FLAG_ENEMY_IN_SIGHT) && (moveControl.enableOn & eMoveControl::ON_ENEMY))))
        {
            moveControl.Reset();
            moveControl.mode = eMoveControl::ENABLE;
            SendRootEvent(8, 0, 1);
        }
        if (owner && (flags & (FLAG_ENEMY_IN_SIGHT | FLAG_SENSED)))
            owner->Sensor().RefreshLists();
        // Without a squad (none joins yet) the danger is being under fire.
        if (flags & FLAG_UNDER_FIRE)
            flags |= FLAG_DANGER;
        else
            flags &= ~FLAG_DANGER;
        if (flags & (FLAG_RETURN | FLAG_TASK_POINT))
            SetHoldPointHere();
        if (SuspensionCount() != 0 || (flags & FLAG_PAUSED) || !root)
            return;

        std::vector<eBrainState*> chain;
        for (eBrainState* state = current; state; state = state->parent)
            chain.push_back(state);
        lastCheckPoint = nullptr;
        flags &= ~(FLAG_STATE_SWITCHED | FLAG_CHECK_POINT_PASSED);
        bool switched = false;
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        {
            eBrainState* state = *it;
            state->Interrupt();
            if (flags & FLAG_STATE_SWITCHED)
            {
                state->OnEvent({5, 0, 0});
                flags |= FLAG_SITUATION;
                switched = true;
                break;
            }
        }
        lastCheckPoint = nullptr;
        if (!switched && !stateOrder && orderStack.Empty() && current)
            current->Idle();
    }

    void eBrain::AfterLoad()
    {
        if (!startStateName.empty())
        {
            // A name from a mod or save that no state registered is skipped, not fatal.
            if (FindBrainStateRecord(startStateName))
                CreateRootState();
            else
                WarningString(eReportPlace{"eBrain", 0},
                              eFormat("Unknown brain state \"%1%\" skipped").Arg(startStateName).Text());
        }
        // A route read from a save knows its waypoints by name; the actor comes from the brain.
        if (!waypoints.IsIdle())
            waypoints.BindActor(owner);
        if (loadedOrder)
        {
            Order::eOrder* order = loadedOrder;
            loadedOrder = nullptr;
            if (order != stateOrder)
                SetStateOrder(order);
        }
        if (std::fabs(zonePoint[0]) <= 1e-5f && std::fabs(zonePoint[1]) <= 1e-5f)
            SetHoldPointHere();
    }

    void eBrain::BindActor()
    {
        orderStack.SetOwner(owner);
        if (owner && !owner->Weaponry().HasWeapons())
            SetFireMode(FIRE_HOLD);
    }

    void eBrain::OnSpawned()
    {
        BindActor();
        AfterLoad();
    }

    void eBrain::TickWeaponRange()
    {
        if (!weaponRangeTask.Check(1.0f, 1.0f))
            return;
        weaponRange = WeaponRange();
    }

    void eBrain::ApplySuspend()
    {
        const uint32_t before = SuspensionCount();
        const uint32_t count = (flags & FLAG_SUSPEND_REQUEST) ? before + 1 : before - 1;
        flags = (flags & ~SUSPENSION_MASK) | (count & SUSPENSION_MASK);
        if (owner && (flags & FLAG_SUSPEND_REQUEST))
            owner->OnSelectionChanged();
        if (before == 0 && SuspensionCount() != 0)
            flags |= FLAG_STACK_RUNS;
    }

    void eBrain::AddDisable(bool on)
    {
        const uint32_t before = SuspensionCount();
        const uint32_t count = on ? before + 1 : before - 1;
        flags = (flags & ~SUSPENSION_MASK) | (count & SUSPENSION_MASK);
        if (SuspensionCount() != 0)
            flags |= FLAG_STACK_RUNS;
    }

    void eBrain::RunStackWhileSuspended()
    {
        if (SuspensionCount() != 0)
            flags |= FLAG_STACK_RUNS;
    }

    // ---- Settings and small setters ----

    bool eBrain::MayFire() const
    {
        switch (FireMode())
        {
        case FIRE_OPEN: return true;
        case FIRE_RETURN: return (flags & FLAG_DANGER) != 0;
        default: return false;
        }
    }

    bool eBrain::IsUserDriven() const
    {
        return Control() == CONTROL_USER && owner && owner->HasActorState(eActor::SELECTED);
    }

    void eBrain::SetHoldMode(uint32_t mode)
    {
        mode &= 3;
        if (mode == HoldMode())
            return;
        settings = (settings & ~(3u << HOLD_SHIFT)) | (mode << HOLD_SHIFT);
        if (mode == MOVE_ZONE)
            SetHoldPointHere();
        if (root && root->activeChild)
        {
            root->activeChild->Leave(0);
            root->activeChild = nullptr;
        }
    }

    void eBrain::SetMoveSpeed(bool slow)
    {
        settings = slow ? (settings | MOVE_SPEED_SLOW) : (settings & ~MOVE_SPEED_SLOW);
    }

    bool eBrain::IsOutsideHoldRadius() const
    {
        if (HoldMode() != MOVE_ZONE || !owner)
            return false;
        const float dx = owner->position.x - zonePoint[0];
        const float dy = owner->position.y - zonePoint[1];
        return dx * dx + dy * dy > holdZoneRadius * holdZoneRadius;
    }

    void eBrain::SetHoldPointHere()
    {
        if (!owner)
            return;
        zonePoint[0] = owner->position.x;
        zonePoint[1] = owner->position.y;
    }

    void eBrain::SetTaskPoint(float x, float y)
    {
        SetStateOrder(nullptr);
        flags &= ~(FLAG_APPLY_MOVEMENT | FLAG_RETURN | FLAG_COME_BACK | FLAG_LOOK_POINT);
        lookPoint[0] = lookPoint[1] = lookPoint[2] = 0.0f;
        flags |= FLAG_TASK_POINT | FLAG_TASK_STARTED | FLAG_SITUATION;
        movePosition[0] = x;
        movePosition[1] = y;
    }

    void eBrain::CancelTask()
    {
        flags &= ~(FLAG_TASK_POINT | FLAG_APPLY_MOVEMENT | FLAG_RETURN | FLAG_COME_BACK | FLAG_LOOK_POINT);
        lookPoint[0] = lookPoint[1] = lookPoint[2] = 0.0f;
    }

    void eBrain::SetLookPoint(float x, float y, float z)
    {
        lookPoint[0] = x;
        lookPoint[1] = y;
        lookPoint[2] = z;
        flags |= FLAG_LOOK_POINT;
    }

    void eBrain::ClearLookPoint()
    {
        lookPoint[0] = lookPoint[1] = lookPoint[2] = 0.0f;
        flags &= ~FLAG_LOOK_POINT;
    }

    void eBrain::RequestUpdate()
    {
        SetStateOrder(nullptr);
        flags |= FLAG_SITUATION;
    }

    void eBrain::SetComeBack(bool on)
    {
        if (on && Control() == CONTROL_USER)
            return;
        flags = on ? (flags | FLAG_COME_BACK) : (flags & ~FLAG_COME_BACK);
    }

    void eBrain::SetReturnFlag(bool on)
    {
        if (!on)
            flags &= ~FLAG_RETURN;
        else if (flags & FLAG_FOLLOW_COMMANDER)
            flags |= FLAG_RETURN | FLAG_REJOIN;
    }

    void eBrain::SetMoveControl(const eMoveControl& control)
    {
        moveControl = control;
        NotifyMoveControl();
    }

    void eBrain::ResetMoveControl()
    {
        moveControl.Reset();
        NotifyMoveControl();
    }

    void eBrain::NotifyMoveControl() { SendRootEvent(8, 0, moveControl.mode == eMoveControl::ENABLE ? 1 : 0); }

    float eBrain::GetConst(const char* name, float defaultValue) const
    {
        auto it = constants.find(eTag(name));
        if (it != constants.end())
            return it->second;
        if (defaultValue == 1e38f)
        {
            WarningString(eReportPlace{"eBrain", 0}, eFormat("constant '%1%' not declared in brain").Arg(name).Text());
            return 0.0f;
        }
        return defaultValue;
    }

    int32_t eBrain::GetConstTime(const char* name, float defaultSeconds) const
    {
        const float value = GetConst(name, defaultSeconds);
        return value < 0.0f ? -1 : int32_t(value * 1000.0f);
    }

    float eBrain::GetConstDistance(const char* name, float defaultMetres) const
    {
        return GetConst(name, defaultMetres) * 20.0f;
    }

    void eBrain::SetConst(const std::string& name, float value) { constants[eTag(name.c_str())] = value; }

    void eBrain::LogStateHistory(const std::string& text)
    {
        if (dbg_ai == 0)
            return;
        if (history.size() >= kHistoryLines)
            history.erase(history.begin(), history.begin() + std::ptrdiff_t(history.size() - kHistoryLines + 1));
        history.push_back({Now(), text});
    }
}

namespace Actor
{
    void eBrain::SetWaypoint(const eTag& name, bool startReached)
    {
        Reset(RESET_ORDERS | RESET_PENDING | RESET_WAYPOINT | RESET_STATE_EVENT);
        waypoints.Start(name, owner, startReached);
        SendRootEvent(6, 0, 1);
    }

    void eBrain::ClearWaypoint()
    {
        waypoints.Stop();
        SendRootEvent(6, 0, 0);
    }

    Order::eOrder* eBrain::NextWaypointOrder() { return owner ? waypoints.NextOrder(*owner) : nullptr; }

    std::string eBrain::WaypointText() const
    {
        const eWaypointRecord* current = waypoints.Route().Current();
        return current ? eFormat("waypoint [%1%]").Arg(current->name.ToString()).Text() : std::string("waypoint [??]");
    }

    void eBrain::SetWaypointMode(int32_t mode) { waypoints.SetMode(mode); }

    bool eBrain::HasWaypoint() const { return waypoints.HasWaypoint() || (squad && squad->route); }

    bool eBrain::HasWaypointTask() const { return waypoints.Paused() || (squad && squad->route && squad->routeCommander); }
}
