#include "actor/command/movement_commands.h"

#include <cmath>

#include "actor/actor.h"
#include "actor/locomotion/chassis_foot.h"
#include "base/quant_control.h"
#include "core/report.h"
#include "entity/command/command_encoding.h"
#include "entity/entity_network.h"
#include "io/stream.h"
#include "text/format.h"

namespace MovementCommandDetail
{
    Actor::eMovementOrders& NoOrders()
    {
        static Actor::eMovementOrders none;
        return none;
    }
    Actor::eMovementOrders* orders = nullptr;
    Actor::eMovementOrders* defaultOrders = nullptr;

    bool Finite(float v) { return std::isfinite(v); }

    void WritePath(IO::eStream& stream, const Actor::eMovePath& path)
    {
        stream.WriteValue(path.length);
        stream.WriteValue(path.found);
        stream.WriteValue(path.followUpFlag);
        stream.WriteValue<uint16_t>(uint16_t(path.points.size()));
        for (const Actor::ePathPoint& point : path.points)
        {
            stream.WriteValue(point.remaining);
            stream.WriteValue(point.x);
            stream.WriteValue(point.y);
        }
    }

    bool ReadPath(IO::eStream& stream, Actor::eMovePath& path)
    {
        uint16_t count = 0;
        if (!Entity::ReadPlain(stream, path.length) || !Entity::ReadPlain(stream, path.found) ||
            !Entity::ReadPlain(stream, path.followUpFlag) || !Finite(path.length) ||
            !Entity::ReadCount16(stream, count, 12, Actor::kMaxPathPoints))
            return false;
        path.points.resize(count);
        for (Actor::ePathPoint& point : path.points)
        {
            point.remaining = stream.ReadValue<float>();
            point.x = stream.ReadValue<float>();
            point.y = stream.ReadValue<float>();
            if (!Finite(point.remaining) || !Finite(point.x) || !Finite(point.y))
                return false;
        }
        return true;
    }

    // The chassis state ends the payload: what remains, within the bound, and of the size the
    // target's chassis reads (the rest of a command for a missing actor is not looked at).
    bool ReadChassisState(IO::eStream& stream, std::vector<uint8_t>& state, const eActor* target)
    {
        const int64_t left = stream.Remaining();
        if (left > int64_t(Actor::kMaxChassisState))
            return false;
        if (target && left != int64_t(target->HasRealChassis() ? target->Chassis().StateSize() : 0))
            return false;
        state.resize(size_t(left));
        if (left > 0)
            stream.Read(state.data(), uint32_t(left));
        return true;
    }

    bool LoadChassisState(eActor& actor, const std::vector<uint8_t>& state, uint16_t id)
    {
        if (!actor.HasRealChassis())
            return state.empty();
        IO::eBufferStream stream(state.data(), state.size());
        stream.ClearFlags(IO_FATAL);
        stream.AddFlags(IO_QUIET);
        if (!actor.Chassis().LoadState(stream) || stream.Failed() || stream.Remaining() != 0)
        {
            KV_WARNING(eFormat("Entity command %1% refused: chassis state of %2% bytes does not fit").Arg(int32_t(id)).Arg(int32_t(state.size())).Text());
            return false;
        }
        return true;
    }

    bool Master() { return Entity::IsServerProcessMaster(); }

    // Movement modes -1..7 and types -1..3 travel sign-extended to 32 bits.
    bool SmallValue(int32_t value, int32_t highest) { return value >= -1 && value <= highest; }
}

namespace Entity
{
    template <>
    eActor* CommandTargetCast<eActor>(eEntity* entity)
    {
        return entity && (entity->ClassBits() & eEntity::CLASS_ACTOR) ? static_cast<eActor*>(entity) : nullptr;
    }
}

namespace Actor
{
    using namespace MovementCommandDetail;

    void SetMovementOrders(eMovementOrders* value) { MovementCommandDetail::orders = value; }
    void SetDefaultMovementOrders(eMovementOrders* value) { MovementCommandDetail::defaultOrders = value; }
    eMovementOrders& MovementOrders()
    {
        if (MovementCommandDetail::orders)
            return *MovementCommandDetail::orders;
        return MovementCommandDetail::defaultOrders ? *MovementCommandDetail::defaultOrders : NoOrders();
    }

    // --- 1 ---------------------------------------------------------------------------------------

    bool eOrderDropCommand::ExecuteOn(eActor& actor)
    {
        MovementOrders().DropCurrent(actor);
        return true;
    }

    // --- 9 ---------------------------------------------------------------------------------------

    void eOrderMoveCommand::WriteFields(IO::eStream& stream) const
    {
        stream.WriteValue(mode);
        stream.WriteValue(sentAt);
        if (mode == MOVE_START || mode == MOVE_REPATH)
        {
            stream.WriteValue(moveFlags);
            WritePath(stream, sendPath ? *sendPath : path);
            static const Locomotion::ePath noPlan;
            (sendPlan ? *sendPlan : plan ? *plan : noPlan).Write(stream);
            if (mode == MOVE_REPATH)
                stream.WriteValue(moveState);
            return;
        }
        if (mode == MOVE_STATE)
            stream.WriteValue(moveState);
        Entity::WriteVec2(stream, steer);
        stream.WriteValue(distance);
        if (target)
            target->Chassis().SaveState(stream);
    }

    bool eOrderMoveCommand::ReadFields(IO::eStream& stream)
    {
        if (!Entity::ReadPlain(stream, mode) || mode > MOVE_REPATH || !Entity::ReadPlain(stream, sentAt))
            return false;
        if (mode == MOVE_START || mode == MOVE_REPATH)
        {
            plan.emplace();
            return Entity::ReadPlain(stream, moveFlags) && ReadPath(stream, path) && plan->Read(stream) &&
                   (mode == MOVE_START || Entity::ReadPlain(stream, moveState));
        }
        if (mode == MOVE_STATE && !Entity::ReadPlain(stream, moveState))
            return false;
        return Entity::ReadVec2(stream, steer) && Entity::ReadPlain(stream, distance) && Finite(steer.x) && Finite(steer.y) &&
               Finite(distance) && ReadChassisState(stream, chassisState, target);
    }

    bool eOrderMoveCommand::ExecuteOn(eActor& actor)
    {
        eMovementOrders& hooks = MovementOrders();
        if ((mode == MOVE_START || mode == MOVE_REPATH) && !plan)
            plan.emplace();
        switch (mode)
        {
        case MOVE_START:
            hooks.StartMove(actor, path, *plan, moveFlags);
            return true;
        case MOVE_REPATH:
            // Without a running move order the new path has nothing to replace.
            if (hooks.HasMoveOrder(actor))
            {
                hooks.ReplacePath(actor, path, *plan, moveFlags);
                hooks.SetMoveState(actor, moveState);
            }
            return true;
        default:
            if (!hooks.HasMoveOrder(actor))
                return true;
            if (mode == MOVE_STATE)
                hooks.SetMoveState(actor, moveState);
            hooks.SetMasterProgress(actor, steer, distance);
            return LoadChassisState(actor, chassisState, id);
        }
    }

    // --- 24 --------------------------------------------------------------------------------------

    void eOrderRotateCommand::WriteFields(IO::eStream& stream) const
    {
        stream.WriteValue(mode);
        if (mode == ROTATE_SYNC)
        {
            if (target)
                target->Chassis().SaveState(stream);
            return;
        }
        rotateTarget.WriteTo(stream);
        stream.WriteValue(rotateValue);
    }

    bool eOrderRotateCommand::ReadFields(IO::eStream& stream)
    {
        if (!Entity::ReadPlain(stream, mode) || mode > ROTATE_SYNC)
            return false;
        if (mode == ROTATE_SYNC)
            return ReadChassisState(stream, chassisState, target);
        rotateTarget = eTarget();
        return rotateTarget.ReadFrom(stream) && Entity::ReadPlain(stream, rotateValue) && Finite(rotateValue);
    }

    bool eOrderRotateCommand::ExecuteOn(eActor& actor)
    {
        eMovementOrders& hooks = MovementOrders();
        if (mode == ROTATE_SYNC)
            return !hooks.HasRotateOrder(actor) || LoadChassisState(actor, chassisState, id);
        if (hooks.HasRotateOrder(actor))
            hooks.Retarget(actor, rotateTarget);
        else
            hooks.StartRotate(actor, rotateTarget, rotateValue);
        return true;
    }

    // --- 25-29, 31 -------------------------------------------------------------------------------

    template <uint16_t Id>
    void eChassisSettingCommand<Id>::WriteFields(IO::eStream& stream) const
    {
        if (Id == kSetMovementSpeedCommand)
        {
            stream.WriteValue(speed);
            return;
        }
        stream.WriteValue(value);
    }

    template <uint16_t Id>
    bool eChassisSettingCommand<Id>::ReadFields(IO::eStream& stream)
    {
        if (Id == kSetMovementSpeedCommand)
            return Entity::ReadPlain(stream, speed) && Finite(speed);
        const bool type = Id == kSetMovementTypeCommand || Id == kChassisFootOnMovementTypeChangeCommand;
        return Entity::ReadPlain(stream, value) && SmallValue(value, type ? 3 : 7);
    }

    template <uint16_t Id>
    bool eChassisSettingCommand<Id>::ExecuteOn(eActor& actor)
    {
        if (!actor.HasRealChassis())
            return true;
        eChassis& chassis = actor.Chassis();
        switch (Id)
        {
        case kSetMovementModeCommand:
            chassis.SetMovementMode(value, true);
            break;
        case kSetMovementModeLimitCommand:
            chassis.SetMovementModeLimit(value, true);
            break;
        case kSetStaminaMovementModeLimitCommand:
            if (auto* foot = dynamic_cast<eChassisFoot*>(&chassis))
                foot->SetStaminaMovementModeLimit(value, true);
            break;
        case kSetMovementTypeCommand:
            chassis.SetMovementType(value, true);
            break;
        case kSetMovementSpeedCommand:
            chassis.SetMovementSpeed(speed, true);
            break;
        case kChassisFootOnMovementTypeChangeCommand:
            chassis.OnMovementTypeChange(value);
            break;
        }
        return true;
    }

    template class eChassisSettingCommand<kSetMovementModeCommand>;
    template class eChassisSettingCommand<kSetMovementModeLimitCommand>;
    template class eChassisSettingCommand<kSetStaminaMovementModeLimitCommand>;
    template class eChassisSettingCommand<kSetMovementTypeCommand>;
    template class eChassisSettingCommand<kSetMovementSpeedCommand>;
    template class eChassisSettingCommand<kChassisFootOnMovementTypeChangeCommand>;

    // --- 30 --------------------------------------------------------------------------------------

    void eChassisFootSetModeCommand::WriteFields(IO::eStream& stream) const
    {
        stream.WriteValue(movementMode);
        stream.WriteValue(speed);
        stream.WriteValue(parameter);
    }

    bool eChassisFootSetModeCommand::ReadFields(IO::eStream& stream)
    {
        return Entity::ReadPlain(stream, movementMode) && movementMode <= 7 && Entity::ReadPlain(stream, speed) &&
               Entity::ReadPlain(stream, parameter) && Finite(speed) && Finite(parameter);
    }

    bool eChassisFootSetModeCommand::ExecuteOn(eActor& actor)
    {
        if (auto* foot = dynamic_cast<eChassisFoot*>(&actor.Chassis()))
            foot->SetModeSynced(movementMode, speed, parameter);
        return true;
    }

    // --- 32 --------------------------------------------------------------------------------------

    void eSetTerrainTypeCommand::WriteFields(IO::eStream& stream) const { stream.WriteValue(terrainType); }

    bool eSetTerrainTypeCommand::ReadFields(IO::eStream& stream)
    {
        // The low four bits name the terrain type, 0 "undef" to 11 "slope".
        return Entity::ReadPlain(stream, terrainType) && (terrainType & 0xF) <= 11;
    }

    bool eSetTerrainTypeCommand::ExecuteOn(eActor& actor)
    {
        if (actor.HasRealChassis())
            actor.Chassis().OnTerrainChanged(terrainType, true);
        return true;
    }

    // --- sending ---------------------------------------------------------------------------------

    namespace
    {
        bool PlanFits(const Locomotion::ePath& plan) { return plan.Size() <= Locomotion::ePath::kMaxRecordTasks; }
    }

    namespace
    {
        void SendMove(eActor& actor, uint8_t mode, const eMovePath* path, const Locomotion::ePath* plan, int32_t moveFlags,
                      uint8_t moveState, const GenericVec2& steer, float distance)
        {
            if (!Master() || (plan && !PlanFits(*plan)) || (path && path->points.size() > kMaxPathPoints))
                return;
            eOrderMoveCommand command;
            command.SetTarget(&actor);
            command.mode = mode;
            command.sentAt = Core::CurrentQuant();
            command.moveFlags = moveFlags;
            command.moveState = moveState;
            command.sendPath = path;
            command.sendPlan = plan;
            command.steer = steer;
            command.distance = distance;
            command.Send();
        }
    }

    void SendMoveStart(eActor& actor, const eMovePath& path, const Locomotion::ePath& plan, int32_t moveFlags)
    {
        SendMove(actor, MOVE_START, &path, &plan, moveFlags, 0, {}, 0.0f);
    }

    void SendMoveRepath(eActor& actor, const eMovePath& path, const Locomotion::ePath& plan, int32_t moveFlags, uint8_t moveState)
    {
        SendMove(actor, MOVE_REPATH, &path, &plan, moveFlags, moveState, {}, 0.0f);
    }

    void SendMoveState(eActor& actor, uint8_t moveState, const GenericVec2& steer, float distance)
    {
        SendMove(actor, MOVE_STATE, nullptr, nullptr, 0, moveState, steer, distance);
    }

    void SendMoveSync(eActor& actor, const GenericVec2& steer, float distance)
    {
        SendMove(actor, MOVE_SYNC, nullptr, nullptr, 0, 0, steer, distance);
    }

    namespace
    {
        void SendRotate(eActor& actor, uint8_t mode, const eTarget* target, float rotateValue)
        {
            if (!Master())
                return;
            eOrderRotateCommand command;
            command.SetTarget(&actor);
            command.mode = mode;
            if (target)
                command.rotateTarget = *target;
            command.rotateValue = rotateValue;
            command.Send();
        }
    }

    void SendRotateStart(eActor& actor, const eTarget& target, float rotateValue) { SendRotate(actor, ROTATE_START, &target, rotateValue); }
    void SendRotateRetarget(eActor& actor, const eTarget& target, float rotateValue)
    {
        SendRotate(actor, ROTATE_RETARGET, &target, rotateValue);
    }
    void SendRotateSync(eActor& actor) { SendRotate(actor, ROTATE_SYNC, nullptr, 0.0f); }

    void SendOrderDrop(eActor& actor)
    {
        if (!Master())
            return;
        eOrderDropCommand command;
        command.SetTarget(&actor);
        command.Send();
    }

    namespace
    {
        template <class Command>
        void SendSetting(eActor& actor, int32_t value, float speed)
        {
            Command command;
            command.SetTarget(&actor);
            command.value = value;
            command.speed = speed;
            command.Send();
        }
    }

    void SendChassisSetting(eActor& actor, uint16_t commandId)
    {
        if (!Master())
            return;
        const eChassis& chassis = actor.Chassis();
        switch (commandId)
        {
        case kSetMovementModeCommand:
            return SendSetting<eSetMovementModeCommand>(actor, chassis.GetMovementMode(), 0.0f);
        case kSetMovementModeLimitCommand:
            return SendSetting<eSetMovementModeLimitCommand>(actor, chassis.GetMovementModeLimit(), 0.0f);
        case kSetStaminaMovementModeLimitCommand:
        {
            const auto* foot = dynamic_cast<const eChassisFoot*>(&chassis);
            return SendSetting<eSetStaminaMovementModeLimitCommand>(actor, foot ? foot->staminaModeLimit : -1, 0.0f);
        }
        case kSetMovementTypeCommand:
            return SendSetting<eSetMovementTypeCommand>(actor, chassis.GetMovementType(), 0.0f);
        case kSetMovementSpeedCommand:
            return SendSetting<eSetMovementSpeedCommand>(actor, 0, chassis.GetMovementSpeed());
        case kChassisFootOnMovementTypeChangeCommand:
            return SendSetting<eChassisFootOnMovementTypeChangeCommand>(actor, chassis.GetMovementType(), 0.0f);
        default:
            KV_FATAL(eFormat("not a chassis setting command: %1%").Arg(int32_t(commandId)).Text());
        }
    }

    void SendFootMode(eActor& actor, uint8_t mode, float speed, float parameter)
    {
        if (!Master())
            return;
        eChassisFootSetModeCommand command;
        command.SetTarget(&actor);
        command.movementMode = mode;
        command.speed = speed;
        command.parameter = parameter;
        command.Send();
    }

    void SendTerrainType(eActor& actor, uint16_t terrainType)
    {
        if (!Master())
            return;
        eSetTerrainTypeCommand command;
        command.SetTarget(&actor);
        command.terrainType = terrainType;
        command.Send();
    }

    KV_ENTITY_COMMAND(eOrderDropCommand);
    KV_ENTITY_COMMAND(eOrderMoveCommand);
    KV_ENTITY_COMMAND(eOrderRotateCommand);
    KV_ENTITY_COMMAND(eSetMovementModeCommand);
    KV_ENTITY_COMMAND(eSetMovementModeLimitCommand);
    KV_ENTITY_COMMAND(eSetStaminaMovementModeLimitCommand);
    KV_ENTITY_COMMAND(eSetMovementTypeCommand);
    KV_ENTITY_COMMAND(eSetMovementSpeedCommand);
    KV_ENTITY_COMMAND(eChassisFootSetModeCommand);
    KV_ENTITY_COMMAND(eChassisFootOnMovementTypeChangeCommand);
    KV_ENTITY_COMMAND(eSetTerrainTypeCommand);
}
