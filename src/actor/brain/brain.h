#pragma once
// The brain: what decides and carries out what an actor does. It holds the actor's order stack
// (orders from the player, the squad and mission logic), the state order its own brain states chose
// (while one exists the stack does not run), a queue of orders waiting for their quant, the tree of
// brain states, the settings word designers and players set, and a few cached values.
//
// The actor owns its brain (a counted resource made by name through the brain registry when the
// actor reads its "Brain" block) and drives it on the "quant" thread: after its sensor step it calls
// Refresh when the picture changed or a re-evaluation was asked for, then Quant. Orders reach the
// brain only through eActor::AddOrder. The weapon range job may run on the scene's job pool and
// writes only weaponRange.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "actor/actor_parts.h"
#include "actor/brain/waypoint_mover.h"
#include "actor/order/order.h"
#include "actor/order/order_registry.h"
#include "base/quant_task.h"
#include "data/dda/server.h"
#include "geometry/vector.h"
#include "text/tag.h"

class eSDLReader;
class eSDLWriter;
class eSyncer;
struct eSDLKeyword;

namespace Actor
{
    class eBrainState;
    class eSquad;

    // The AI movement switch: while the mode is "disable" the brain turns it back on by itself
    // when one of the enable_on situations arises.
    struct eMoveControl
    {
        enum eMode : int32_t { NOT_SET = -1, DISABLE = 0, ENABLE = 1 };
        enum eEnableFlag : uint8_t { ON_INJURE = 0x1, ON_ENEMY = 0x2 };
        int32_t mode = ENABLE;
        uint8_t enableOn = 0;
        void Reset()
        {
            mode = NOT_SET;
            enableOn = 0;
        }
    };

    class eBrain : public ePart, public DDA::eServer
    {
    public:
        // Settings word.
        static constexpr uint32_t SETTINGS_DEFAULT = 0x80C0;
        static constexpr uint32_t CONTROL_MASK = 0x3;
        static constexpr uint32_t IDLE_TYPE_SHIFT = 2;
        static constexpr uint32_t IDLE_MODE_SHIFT = 6;
        static constexpr uint32_t FIRE_SHIFT = 10;
        static constexpr uint32_t HOLD_SHIFT = 12;
        static constexpr uint32_t MOVE_SPEED_SLOW = 1u << 14;
        static constexpr uint32_t OUTSIDE = 1u << 15;
        // Control modes.
        static constexpr uint32_t CONTROL_AI = 0;
        static constexpr uint32_t CONTROL_USER = 1;
        enum eFireMode : uint32_t { FIRE_OPEN = 0, FIRE_HOLD = 1, FIRE_RETURN = 2 };
        enum eHoldMode : uint32_t { MOVE_FREE = 0, MOVE_HOLD = 1, MOVE_ZONE = 2 };

        // Flags word.
        static constexpr uint32_t SUSPENSION_MASK = 0x3F;
        static constexpr uint32_t FLAG_TASK_POINT = 1u << 6;
        static constexpr uint32_t FLAG_APPLY_MOVEMENT = 1u << 7;
        static constexpr uint32_t FLAG_TASK_STARTED = 1u << 8;
        static constexpr uint32_t FLAG_RETURN = 1u << 9;
        static constexpr uint32_t FLAG_REJOIN = 1u << 10;
        static constexpr uint32_t FLAG_COME_BACK = 1u << 11;
        static constexpr uint32_t FLAG_STACK_RUNS = 1u << 12;
        static constexpr uint32_t FLAG_ENEMY_IN_SIGHT = 1u << 13;
        static constexpr uint32_t FLAG_CLOSE_FIRE = 1u << 14;
        static constexpr uint32_t FLAG_HIT = 1u << 15;
        static constexpr uint32_t FLAG_SENSED = 1u << 16;
        static constexpr uint32_t FLAG_UNDER_FIRE = 1u << 17;
        static constexpr uint32_t FLAG_DANGER = 1u << 18;
        static constexpr uint32_t FLAG_SUSPEND_REQUEST = 1u << 19;
        static constexpr uint32_t FLAG_PAUSED = 1u << 20;
        static constexpr uint32_t FLAG_STATE_SWITCHED = 1u << 21;
        static constexpr uint32_t FLAG_CHECK_POINT_PASSED = 1u << 22;
        static constexpr uint32_t FLAG_DESTROYING = 1u << 23;
        static constexpr uint32_t FLAG_RUNNING_STATE_ORDER = 1u << 24;
        static constexpr uint32_t FLAG_SITUATION = 1u << 25;
        static constexpr uint32_t FLAG_ORDER_FIRE = 1u << 26;
        static constexpr uint32_t FLAG_FOLLOW_COMMANDER = 1u << 27;
        static constexpr uint32_t FLAG_STAY_IN_COVER = 1u << 28;
        static constexpr uint32_t FLAG_LOOK_POINT = 1u << 29;
        static constexpr uint32_t FLAGS_DEFAULT = FLAG_STACK_RUNS | FLAG_FOLLOW_COMMANDER;
        // The actor's capability mask reads these two.
        static constexpr uint32_t FLAG_CAPABILITY0 = FLAG_TASK_POINT;
        static constexpr uint32_t FLAG_CAPABILITY1 = FLAG_UNDER_FIRE;

        // Reset bits.
        static constexpr uint32_t RESET_ORDERS = 0x1;
        static constexpr uint32_t RESET_PENDING = 0x2;
        static constexpr uint32_t RESET_WAYPOINT = 0x4;
        static constexpr uint32_t RESET_SUBJECTS = 0x40;
        static constexpr uint32_t RESET_STATE_EVENT = 0x100;
        static constexpr uint32_t RESET_STATE_CHILD = 0x200;
        static constexpr uint32_t RESET_TASK = 0x400;

        // The event history keeps this many lines (the oldest go first).
        static constexpr size_t kHistoryLines = 256;

        struct ePending
        {
            uint32_t due = 0;
            uint32_t orderFlags = 0;
            Order::eOrder* order = nullptr;
        };
        struct eHistoryLine
        {
            uint32_t quant = 0;
            std::string text;
        };

        eBrain();
        ~eBrain() override;

        // eResource.
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t requestFlags) override;
        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        // The resource's block reading (the reflected properties read inside "Properties").
        void Read(eSDLReader& reader) override { ePart::Read(reader); }
        void Write(eSDLWriter& writer, const eResource* prototype) override;
        // DDA::eServer: the reflected settings ("control", "fire_mode", "move_mode", ...).
        const char* GetClassName() const override { return "brain"; }
        void Properties() override;

        virtual const char* ClassName() const { return "actor"; }
        virtual void StopOrders();
        virtual void SetRootState(eBrainState* state);
        virtual void SetStateOrder(Order::eOrder* order);
        virtual void BindActor();
        virtual void ApplySuspend();
        virtual void CreateRootState();
        // Leaves the old squad first (its RemoveMember), then points to the new one.
        virtual void SetSquad(eSquad* newSquad);
        virtual void AddOrder(Order::eOrder* order, const Order::eOrderFlags& orderFlags);
        virtual void Reset(uint32_t resetBits);
        virtual float WeaponRange() const { return 1e38f; }
        virtual void AfterLoad();
        virtual void TickWeaponRange();
        virtual void Quant();
        virtual void OnActiveChanged(bool active);
        virtual void DumpState(eSyncer& syncer) const;
        virtual void UpdateSituation();
        // The actor's hooks around its own life.
        virtual void PreQuant() {}
        virtual void OnOperatableChanged(bool operatable) {}
        // Bound to the actor and restored once it is in the world.
        virtual void OnSpawned();

        void Refresh();
        Order::eOrder* ActiveOrder() const;
        Order::eComplexOrder* OrderStack() { return orderStack.Empty() ? nullptr : &orderStack; }
        const Order::eComplexOrder& Stack() const { return orderStack; }
        Order::eOrder* StateOrder() const { return stateOrder; }
        const std::vector<ePending>& Pending() const { return pending; }
        void ApplyNow(Order::eOrder* order, uint32_t orderFlags);
        bool MayFire() const;

        uint32_t Control() const { return settings & CONTROL_MASK; }
        void SetControl(uint32_t control) { settings = (settings & ~CONTROL_MASK) | (control & CONTROL_MASK); }
        uint32_t FireMode() const { return (settings >> FIRE_SHIFT) & 3; }
        void SetFireMode(uint32_t mode) { settings = (settings & ~(3u << FIRE_SHIFT)) | ((mode & 3) << FIRE_SHIFT); }
        uint32_t HoldMode() const { return (settings >> HOLD_SHIFT) & 3; }
        bool HoldPosition() const { return HoldMode() == MOVE_HOLD; }
        void SetHoldMode(uint32_t mode);
        void SetMoveSpeed(bool slow);
        uint32_t IdleMovementType() const { return (settings >> IDLE_TYPE_SHIFT) & 0xF; }
        uint32_t IdleMovementMode() const { return (settings >> IDLE_MODE_SHIFT) & 0xF; }
        uint32_t SuspensionCount() const { return flags & SUSPENSION_MASK; }
        bool IsUserDriven() const;
        bool IsOutsideHoldRadius() const;
        void SetHoldPointHere();
        void SetTaskPoint(float x, float y);
        void CancelTask();
        void SetLookPoint(float x, float y, float z);
        void ClearLookPoint();
        void RequestUpdate();
        void AddDisable(bool on);
        void RunStackWhileSuspended();
        void SetComeBack(bool on);
        void SetReturnFlag(bool on);
        void SetMoveControl(const eMoveControl& control);
        void ResetMoveControl();
        void NotifyMoveControl();
        eSquad* Squad() const { return squad; }

        // The squad side (the squad drives these flags and goals; the brain's steps act on them).
        static constexpr uint32_t SQUAD_STAY_HERE = 0x1;
        static constexpr uint32_t SQUAD_STAY_IN_COVER = 0x2;
        static constexpr uint32_t SQUAD_MOVE = 0x4;
        static constexpr uint32_t SQUAD_ROUTE_LEG = 0x8;
        static constexpr uint32_t SQUAD_REGROUP = 0x10;
        bool IsSquadLeader() const;
        void SetSquadMoveGoal(const GenericVec2& goal);
        void ClearSquadMove();
        virtual void ClearRoute() {}
        void RequestRegroup(bool on);
        // The order stack's running order (the first held), or null.
        Order::eOrder* CurrentOrder() const { return orderStack.Top(); }
        bool HasPendingOrders() const { return !pending.empty(); }
        bool HasSquadMove() const { return (squadFlags & SQUAD_MOVE) != 0; }

        // The route of waypoints mission logic sends the actor along.
        void SetWaypoint(const eTag& name, bool startReached);
        void ClearWaypoint();
        // What a brain state's idle step runs next on the route, or null.
        Order::eOrder* NextWaypointOrder();
        std::string WaypointText() const;
        void SetWaypointMode(int32_t mode);
        bool HasWaypoint() const;
        bool HasWaypointTask() const;
        eWaypointMover& Waypoints() { return waypoints; }

        float GetConst(const char* name, float defaultValue) const;
        int32_t GetConstTime(const char* name, float defaultSeconds) const;
        float GetConstDistance(const char* name, float defaultMetres) const;
        void SetConst(const std::string& name, float value);
        const std::map<eTag, float>& Constants() const { return constants; }
        void CopySettingsFrom(const eBrain& other);

        void LogStateHistory(const std::string& text);
        const std::vector<eHistoryLine>& History() const { return history; }

        // The brain state tree.
        eBrainState* RootState() const { return root; }
        eBrainState* CurrentState() const { return current; }
        const char* OrderCheckPoint() const { return orderCheckPoint; }

        uint32_t settings = SETTINGS_DEFAULT;
        uint32_t flags = FLAGS_DEFAULT;
        std::string startStateName;
        float idleMovementSpeed = 0.0f;
        uint32_t seenCorpseMask = 0;
        uint32_t spottedQuant = 0;
        float holdZoneRadius = 7.0f * 20.0f;
        float zonePoint[2] = {0.0f, 0.0f};
        float movePosition[2] = {0.0f, 0.0f};
        float lookPoint[3] = {0.0f, 0.0f, 0.0f};
        float weaponRange = 0.0f;
        Core::eQuantScheduledTask weaponRangeTask{"weaponRangeQuantor", -1};
        eMoveControl moveControl;
        eSquad* squad = nullptr;
        uint32_t squadFlags = 0;
        GenericVec2 squadGoal{};
        // The place the squad's formation gives this member.
        GenericVec2 formationSlot{};
        // The squad's movement type and mode for this member (4 bits each; 0xF none).
        uint8_t movementType = 0xF;
        uint8_t movementMode = 0xF;

    protected:
        friend class eBrainState;
        void WriteBrainBlocks(eSDLWriter& writer) const;
        void ReadBrainBlock(int32_t id, eSDLReader& reader);
        void ReadConst(eSDLReader& reader, const std::string& prefix, int32_t depth);
        void SendRootEvent(int32_t type, int64_t argument, int64_t flag);

        std::vector<eHistoryLine> history;
        eWaypointMover waypoints;
        Order::eComplexOrder orderStack;
        std::vector<ePending> pending;
        std::map<eTag, float> constants;
        eBrainState* root = nullptr;
        eBrainState* current = nullptr;
        Order::eOrder* stateOrder = nullptr;
        Order::eOrder* loadedOrder = nullptr;
        const char* orderCheckPoint = nullptr;
        const char* lastCheckPoint = nullptr;
    };

    using eBrainRegistry = Order::eRegistry<eBrain>;
    using eBrainRegistration = eBrainRegistry::eRegistration;
    inline const eBrainRegistry::eRecord* FindBrainRecord(std::string_view name) { return eBrainRegistry::Find(name); }
    inline eBrain* MakeBrain(std::string_view name) { return eBrainRegistry::Make(name); }

    // The detail of a brain's entry in the out-of-sync dump (0 by default; the multiplayer game
    // settings set it).
    int32_t& SyncDetailLevel();
    // The keyword list of the brain's blocks.
    const eSDLKeyword* BrainKeywords();
}
