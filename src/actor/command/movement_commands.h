#pragma once
// The movement commands: the master's move and rotate orders (their starts, path changes,
// states and synchronisations), the chassis settings that shape movement and the foot chassis's
// synchronised mode, carried to the other machines. Each is aimed at an actor; the master sends,
// the receivers decode in Read and act in Execute (commands 9 and 24 on the actor's orders,
// through the orders' hooks; 25-32 on the actor's chassis, forced). An actor whose chassis is
// the shared generic one has nothing to drive.
//
// Sending: the orders call the Send* functions on the master (elsewhere they do nothing); an
// order synchronises when more than kOrderSyncInterval quants passed since its last
// synchronisation (eOrderSyncClock) and, when it stops, sends a last synchronisation and then
// the drop (SendOrderDrop).

#include <cstdint>
#include <optional>
#include <vector>

#include "actor/locomotion/locomotion_path.h"
#include "entity/command/entity_command.h"
#include "actor/target.h"
#include "geometry/vector.h"

class eActor;

namespace Entity
{
    template <>
    eActor* CommandTargetCast<eActor>(eEntity* entity);
}

namespace Actor
{
    constexpr uint16_t kOrderDropCommand = 1;
    constexpr uint16_t kOrderMoveCommand = 9;
    constexpr uint16_t kOrderRotateCommand = 24;
    constexpr uint16_t kSetMovementModeCommand = 25;
    constexpr uint16_t kSetMovementModeLimitCommand = 26;
    constexpr uint16_t kSetStaminaMovementModeLimitCommand = 27;
    constexpr uint16_t kSetMovementTypeCommand = 28;
    constexpr uint16_t kSetMovementSpeedCommand = 29;
    constexpr uint16_t kChassisFootSetModeCommand = 30;
    constexpr uint16_t kChassisFootOnMovementTypeChangeCommand = 31;
    constexpr uint16_t kSetTerrainTypeCommand = 32;

    constexpr int32_t kOrderSyncInterval = 150;
    // Bounds of what a peer may send: path points, and the chassis state that ends a sync.
    constexpr uint32_t kMaxPathPoints = 8192;
    constexpr uint32_t kMaxChassisState = 256;

    enum eMoveMode : uint8_t
    {
        MOVE_START = 0,
        MOVE_STATE = 1,
        MOVE_SYNC = 2,
        MOVE_REPATH = 3,
    };
    enum eRotateMode : uint8_t
    {
        ROTATE_START = 0,
        ROTATE_RETARGET = 1,
        ROTATE_SYNC = 2,
    };

    // The path of a move order as it travels: its length, whether the planner found it, the flag
    // the move task reads after the move, and its points from start to end, each with the distance
    // that remains from it to the end.
    struct ePathPoint
    {
        float remaining = 0.0f;
        float x = 0.0f;
        float y = 0.0f;
    };
    struct eMovePath
    {
        float length = 0.0f;
        uint8_t found = 0;
        uint8_t followUpFlag = 0;
        std::vector<ePathPoint> points;
    };

    // What the move, rotate and drop commands do with an actor's orders on a receiver. The orders
    // install theirs; without it the commands change nothing.
    class eMovementOrders
    {
    public:
        virtual ~eMovementOrders() = default;
        // Whether the brain's current order is a move / rotate order.
        virtual bool HasMoveOrder(eActor& actor) { return false; }
        virtual bool HasRotateOrder(eActor& actor) { return false; }
        // A new move order from the master's path and plan, added with order flags 1.
        virtual void StartMove(eActor& actor, eMovePath& path, Locomotion::ePath& plan, int32_t moveFlags) {}
        // The current move order's path and plan replaced.
        virtual void ReplacePath(eActor& actor, eMovePath& path, Locomotion::ePath& plan, int32_t moveFlags) {}
        virtual void SetMoveState(eActor& actor, uint8_t state) {}
        // The master's steering vector and travelled distance, for the current move order.
        virtual void SetMasterProgress(eActor& actor, const GenericVec2& steer, float distance) {}
        virtual void StartRotate(eActor& actor, const eTarget& target, float value) {}
        virtual void Retarget(eActor& actor, const eTarget& target) {}
        // Stops the brain's current single order, whatever it is.
        virtual void DropCurrent(eActor& actor) {}
    };
    void SetMovementOrders(eMovementOrders* orders);
    // The hooks in force while none were set (the orders install theirs at start-up).
    void SetDefaultMovementOrders(eMovementOrders* orders);
    eMovementOrders& MovementOrders();

    // The moment of an order's last synchronisation; Due restarts the interval when it answers true.
    struct eOrderSyncClock
    {
        void Start(int32_t now) { last = now; }
        bool Due(int32_t now)
        {
            if (now - last <= kOrderSyncInterval)
                return false;
            last = now;
            return true;
        }
        int32_t last = 0;
    };

    // The sending side (master only; elsewhere nothing is sent). A plan of more tasks than its
    // record holds is not sent.
    void SendMoveStart(eActor& actor, const eMovePath& path, const Locomotion::ePath& plan, int32_t moveFlags);
    void SendMoveRepath(eActor& actor, const eMovePath& path, const Locomotion::ePath& plan, int32_t moveFlags, uint8_t moveState);
    void SendMoveState(eActor& actor, uint8_t moveState, const GenericVec2& steer, float distance);
    void SendMoveSync(eActor& actor, const GenericVec2& steer, float distance);
    void SendRotateStart(eActor& actor, const eTarget& target, float rotateValue);
    void SendRotateRetarget(eActor& actor, const eTarget& target, float rotateValue);
    void SendRotateSync(eActor& actor);
    void SendOrderDrop(eActor& actor);
    // Commands 25-29 and 31: the value is the chassis's at the moment of sending.
    void SendChassisSetting(eActor& actor, uint16_t commandId);
    void SendFootMode(eActor& actor, uint8_t mode, float speed, float parameter);
    void SendTerrainType(eActor& actor, uint16_t terrainType);

    class eOrderDropCommand : public Entity::eEntityCommand<eActor, kOrderDropCommand>
    {
    protected:
        bool ExecuteOn(eActor& actor) override;
    };

    class eOrderMoveCommand : public Entity::eEntityCommand<eActor, kOrderMoveCommand>
    {
    public:
        uint8_t mode = MOVE_START;
        uint8_t moveState = 0;
        int32_t sentAt = 0;
        int32_t moveFlags = 0;
        GenericVec2 steer;
        float distance = 0.0f;
        // Sending: the order's path and plan. Receiving: what was read.
        const eMovePath* sendPath = nullptr;
        const Locomotion::ePath* sendPlan = nullptr;
        eMovePath path;
        // Only starts and new paths carry a plan; the syncs, most of the traffic, build none.
        std::optional<Locomotion::ePath> plan;
        std::vector<uint8_t> chassisState;

    protected:
        void WriteFields(IO::eStream& stream) const override;
        bool ReadFields(IO::eStream& stream) override;
        bool ExecuteOn(eActor& actor) override;
    };

    class eOrderRotateCommand : public Entity::eEntityCommand<eActor, kOrderRotateCommand>
    {
    public:
        uint8_t mode = ROTATE_START;
        eTarget rotateTarget;
        float rotateValue = 0.0f;
        std::vector<uint8_t> chassisState;

    protected:
        void WriteFields(IO::eStream& stream) const override;
        bool ReadFields(IO::eStream& stream) override;
        bool ExecuteOn(eActor& actor) override;
    };

    // 25-29 and 31: one chassis value, read from the chassis when written.
    template <uint16_t Id>
    class eChassisSettingCommand : public Entity::eEntityCommand<eActor, Id>
    {
    public:
        int32_t value = 0;
        float speed = 0.0f;

    protected:
        void WriteFields(IO::eStream& stream) const override;
        bool ReadFields(IO::eStream& stream) override;
        bool ExecuteOn(eActor& actor) override;
    };
    using eSetMovementModeCommand = eChassisSettingCommand<kSetMovementModeCommand>;
    using eSetMovementModeLimitCommand = eChassisSettingCommand<kSetMovementModeLimitCommand>;
    using eSetStaminaMovementModeLimitCommand = eChassisSettingCommand<kSetStaminaMovementModeLimitCommand>;
    using eSetMovementTypeCommand = eChassisSettingCommand<kSetMovementTypeCommand>;
    using eSetMovementSpeedCommand = eChassisSettingCommand<kSetMovementSpeedCommand>;
    using eChassisFootOnMovementTypeChangeCommand = eChassisSettingCommand<kChassisFootOnMovementTypeChangeCommand>;

    class eChassisFootSetModeCommand : public Entity::eEntityCommand<eActor, kChassisFootSetModeCommand>
    {
    public:
        uint8_t movementMode = 0;
        float speed = 0.0f;
        float parameter = 0.0f;

    protected:
        void WriteFields(IO::eStream& stream) const override;
        bool ReadFields(IO::eStream& stream) override;
        bool ExecuteOn(eActor& actor) override;
    };

    class eSetTerrainTypeCommand : public Entity::eEntityCommand<eActor, kSetTerrainTypeCommand>
    {
    public:
        uint16_t terrainType = 0;

    protected:
        void WriteFields(IO::eStream& stream) const override;
        bool ReadFields(IO::eStream& stream) override;
        bool ExecuteOn(eActor& actor) override;
    };
}
