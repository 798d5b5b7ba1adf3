#include "actor/human/fsm_handler.h"

#include <cmath>

#include "actor/actor.h"
#include "actor/actor_actions.h"
#include "actor/fsm/fsm.h"
#include "actor/human/human.h"
#include "actor/human/human_vocabulary.h"
#include "actor/item/holder.h"
#include "actor/item/inventory_box.h"
#include "actor/item/inventory_item.h"
#include "actor/item/inventory_manager.h"
#include "actor/item/stuff.h"
#include "actor/locomotion/chassis.h"
#include "actor/locomotion/chassis_foot.h"
#include "actor/vitality.h"
#include "actor/weapon/weapon.h"
#include "actor/weapon/weaponry.h"
#include "base/console_writer.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "entity/animation.h"
#include "entity/bone.h"
#include "entity/command/entity_command.h"
#include "entity/entity_network.h"
#include "entity/interaction/interaction_info.h"
#include "entity/interaction/interaction_table.h"
#include "entity/skeleton.h"
#include "text/randomizer.h"

namespace Human
{
    namespace
    {
        eAnimationPort actorPort;
        eAnimationPort* currentPort = &actorPort;

        constexpr float kPi = 3.14159265358979323846f;

        float Wrap(float angle)
        {
            while (angle > kPi)
                angle -= 2.0f * kPi;
            while (angle < -kPi)
                angle += 2.0f * kPi;
            return angle;
        }

        float GroundAngle(float x, float y)
        {
            const float length = x * x + y * y;
            if (length <= 1e-5f)
                return 0.0f;
            const float inverse = 1.0f / std::sqrt(length);
            return std::atan2(y * inverse, x * inverse);
        }

        Bone::eAnimationSystem& System(eActor& actor) { return actor.Animations(); }

        // Asks the master's idle request of the same actor on the other machines.
        class eFsmRequestIdleCommand final : public Entity::eEntityCommand<eActor, 45>
        {
        protected:
            bool ExecuteOn(eActor& actor) override
            {
                if (eFsmHandler* handler = HandlerOf(actor))
                    handler->RequestIdle();
                return true;
            }
        };
        KV_ENTITY_COMMAND(eFsmRequestIdleCommand);

        Actor::Fsm::eHandlerRecord humanRecord("human", &CreateHumanFsmHandler);

        void InstallActionHooks()
        {
            Actor::eActorActionServices& services = Actor::ActorActionServices();
            if (!services.setIdleAnimation)
                services.setIdleAnimation = [](eActor& human, const std::string& animation) {
                    if (eFsmHandler* handler = HandlerOf(human))
                        handler->SetIdleAnimation(eTag(animation));
                };
            if (!services.startSmoking)
                services.startSmoking = [](eActor& human) {
                    if (eFsmHandler* handler = HandlerOf(human))
                        handler->OnSmoke();
                };
        }
    }

    // The port.

    void eAnimationPort::Play(eActor& actor, const eTag& name, uint32_t flags, float rate, int32_t endCode, uint32_t variant)
    {
        System(actor).Command(name, flags, rate, endCode, variant);
    }

    void eAnimationPort::Stop(eActor& actor, const eTag& name) { System(actor).Stop(name); }

    void eAnimationPort::JumpToEnd(eActor& actor, const eTag& name, uint32_t flags) { System(actor).JumpToEnd(name, flags); }

    void eAnimationPort::SetSpeed(eActor& actor, const eTag& name, float speed) { System(actor).SetSpeed(name, speed); }

    bool eAnimationPort::RunningVariant(eActor& actor, const eTag& name, uint32_t& variant)
    {
        const Bone::eAnimator* animator = System(actor).Find(name);
        if (!animator || !animator->IsActive())
            return false;
        variant = animator->Variant();
        return true;
    }

    bool eAnimationPort::Parameter(eActor& actor, const eTag& name, int32_t index, float& value)
    {
        const Bone::eAnimator* animator = System(actor).Find(name);
        if (!animator || !animator->IsActive())
            return false;
        value = animator->Parameter(index);
        return true;
    }

    void eAnimationPort::SetParameter(eActor& actor, const eTag& name, int32_t index, float value)
    {
        if (Bone::eAnimator* animator = System(actor).Find(name))
            animator->SetParameter(index, value);
    }

    bool eAnimationPort::ApplyAtOnce(eActor& actor, const eTag& name)
    {
        Bone::eAnimationSystem& system = System(actor);
        Bone::eAnimation* definition = system.FindAnimation(name);
        if (!definition)
            return false;
        std::unique_ptr<Bone::eAnimator> animator(definition->CreateAnimator(system.Bone(), ANM_ANY_VARIANT));
        if (!animator)
            return false;
        animator->Command(ANM_START | ANM_NO_SMOOTH, 1.0f);
        animator->Step();
        return true;
    }

    eAnimationPort& AnimationPort() { return *currentPort; }
    void SetAnimationPort(eAnimationPort* port) { currentPort = port ? port : &actorPort; }

    // Lists.

    void eAnimationList::Play(const eTag& name, float rate, uint32_t flags, int32_t endCode, const eTag& syncName)
    {
        PlayScaled(name, rate, flags, endCode, 0.0f, syncName);
        // The factor is recorded as given: 0 marks an animation whose speed the chassis leaves alone.
    }

    void eAnimationList::PlayScaled(const eTag& name, float rate, uint32_t flags, int32_t endCode, float speedFactor, const eTag& syncName)
    {
        entries.push_back({name, speedFactor});
        if (!owner)
            return;
        uint32_t variant = ANM_ANY_VARIANT;
        if (!syncName.IsEmpty() && !AnimationPort().RunningVariant(*owner, syncName, variant))
            variant = ANM_ANY_VARIANT;
        const float scaled = speedFactor != 0.0f ? rate * speedFactor : rate;
        AnimationPort().Play(*owner, name, flags, scaled, endCode, variant);
    }

    void eAnimationList::StopAll()
    {
        if (owner)
            for (const eEntry& entry : entries)
                AnimationPort().Stop(*owner, entry.name);
        entries.clear();
    }

    // The handler.

    Actor::Fsm::eHandler* CreateHumanFsmHandler() { return new eFsmHandler; }

    eFsmHandler* HandlerOf(const eActor& actor)
    {
        return actor.Fsm() ? dynamic_cast<eFsmHandler*>(&actor.Fsm()->Handler()) : nullptr;
    }

    eFsmHandler::eFsmHandler() { InstallActionHooks(); }

    eActor* eFsmHandler::Actor() const { return dynamic_cast<eActor*>(Owner()); }

    eHuman* eFsmHandler::HumanOwner() const { return AsHuman(Actor()); }

    eAnimationList& eFsmHandler::List(int32_t list)
    {
        return list == 0 ? stateList : (list == 1 ? movementList : splitList);
    }

    void eFsmHandler::OnActorChanged()
    {
        eActor* actor = Actor();
        stateList.owner = movementList.owner = splitList.owner = actor;
        FindBasisBone();
    }

    void eFsmHandler::FindBasisBone()
    {
        const eActor* actor = Actor();
        basisBone = actor && actor->skeleton ? actor->skeleton->FindBone(eTag("basis")) : nullptr;
    }

    void eFsmHandler::OnSpawn()
    {
        flags |= POSE_PENDING | POSE_REFRESH;
        UpdateStrapFlag();
        SelectSubset();
    }

    void eFsmHandler::SetHandsItem(const eTags& tags)
    {
        flags |= POSE_REFRESH;
        requestedHandsKind = 0;
        announcedHandsKind = 0;
        handsKind = HandsKind(tags);
        smallItem = SmallItem(tags);
        UpdateStrapFlag();
        SelectSubset();
        PlayFingerPose();
    }

    bool eFsmHandler::HasSlungItem() const
    {
        const eActor* actor = Actor();
        if (handsKind != 0 || !actor)
            return false;
        const Inventory::eBox* box = GetInventoryBox(actor);
        if (!box)
            return false;
        for (const Inventory::eItem* item : box->Items())
            if (item && item->Box() == box)
                if (const auto* holder = dynamic_cast<const Inventory::eHolder*>(item->Holder()); holder && holder->owner == actor)
                    return true;
        return false;
    }

    void eFsmHandler::UpdateStrapFlag() { flags = HasSlungItem() ? (flags | HOLD_STRAP) : (flags & ~HOLD_STRAP); }

    void eFsmHandler::SelectSubset()
    {
        eActor* actor = Actor();
        if (!actor || !actor->Fsm())
            return;
        const char* subset = "default";
        bool resetType = false;
        switch (handsKind)
        {
        case 1: subset = "with_bazooka"; break;
        case 2: case 3: case 4: case 5: case 6: case 7: subset = "with_weapon"; break;
        case 9: case 10: case 11: case 12: subset = "with_item"; resetType = true; break;
        default: subset = smallItem == 0 ? "default" : "with_weapon"; break;
        }
        if (resetType)
            actor->Chassis().OnMovementTypeRequestReset();
        actor->Fsm()->SetSubset(eTag(subset));
        if (handsKind == 11 || handsKind == 12)
            flags |= POSE_PENDING;
    }

    void eFsmHandler::PlayFingerPose()
    {
        const char* left = "fingers_bare_l";
        const char* right = "fingers_bare_r";
        switch (handsKind)
        {
        case 2: case 3: case 4: case 5: return;
        case 6: left = "fingers_pistol_l"; right = "fingers_pistol_r"; break;
        case 7: case 8: case 9: right = "fingers_item_r"; break;
        case 10: left = "fingers_box_l"; right = "fingers_box_r"; break;
        default: break;
        }
        PlayState(eTag(left), 1.0f);
        PlayState(eTag(right), 1.0f);
    }

    void eFsmHandler::OnNotify(int32_t type, uint64_t a, uint64_t b)
    {
        eActor* actor = Actor();
        switch (type)
        {
        case 6:
        {
            const int32_t code = int32_t(a);
            const eTag* name = reinterpret_cast<const eTag*>(b);
            Actor::eFsm* machine = actor ? actor->Fsm() : nullptr;
            if (code == END_BLEND)
                --pendingBlends;
            if ((code == END_STATE || code == END_BLEND) && machine && name)
                machine->RemoveWait(*name);
            else if (code == END_IDLE && IdleMode() != 0)
                nextIdleTime = Core::CurrentQuant();
            else if (code == END_REPAIR && (flags & REPAIR))
                nextRepairTime = Core::CurrentQuant();
            break;
        }
        case 12:
            if (actor && (actor->Chassis().reportedState & Actor::eChassis::StateMoving))
                ForwardToChassis(eTag());
            break;
        case 17:
        {
            const uint32_t was = flags & HOLD_STRAP;
            UpdateStrapFlag();
            // The pose of the strap follows the sling at once only while standing still.
            if ((flags & HOLD_STRAP) != was && actor && actor->Chassis().GetMovementType() == 0)
            {
                if (!idleAnimation.IsEmpty())
                    AnimationPort().Stop(*actor, idleAnimation);
                else
                    JumpToEnd(eTag((flags & HOLD_STRAP) ? "stand_idle_strap_1" : "stand_idle_empty"), 512);
            }
            break;
        }
        case 30: case 33: case 34: SelectSubset(); break;
        case 45:
        case 46:
        {
            const eStuff* stuff = reinterpret_cast<const eStuff*>(a);
            const int32_t kind = stuff ? HandsKind(stuff->allTags) : 0;
            (type == 45 ? announcedHandsKind : requestedHandsKind) = kind;
            break;
        }
        default: break;
        }
    }

    bool eFsmHandler::OnState(int32_t index, const eTag& name, bool entering)
    {
        if (!Actor())
            return false;
        // The other families (squat, lie, split, look and snipe, swim, board/die/inventory/bazooka)
        // follow here in that order once they exist.
        return OnStateStand(index, name, entering) || OnStateWalk(index, name, entering);
    }

    void eFsmHandler::PlayState(const eTag& name, float rate)
    {
        if (eActor* actor = Actor(); actor && actor->Fsm())
            actor->Fsm()->AddWait(name);
        stateList.Play(name, rate, ANM_START, END_STATE, eTag());
    }

    void eFsmHandler::PlaySplit(const eTag& name, float rate)
    {
        if (eActor* actor = Actor(); actor && actor->Fsm())
            actor->Fsm()->AddWait(name);
        splitList.Play(name, rate, ANM_START, END_STATE, eTag());
    }

    void eFsmHandler::BlendPose(const eTag& name)
    {
        eActor* actor = Actor();
        if (name.IsEmpty() || !actor)
            return;
        if (!(flags & INSTANT_POSE) && actor->Fsm() && actor->Fsm()->Running())
        {
            if (waitForBlends)
                actor->Fsm()->AddWait(name);
            ++pendingBlends;
            stateList.Play(name, kPoseBlendRate, ANM_START, END_BLEND, eTag());
        }
        else
            AnimationPort().ApplyAtOnce(*actor, name);
    }

    void eFsmHandler::BlendSplitPose(const eTag& name)
    {
        eActor* actor = Actor();
        if (waitForBlends && actor && actor->Fsm())
            actor->Fsm()->AddWait(name);
        ++pendingBlends;
        splitList.Play(name, kPoseBlendRate, ANM_START, END_BLEND, eTag());
    }

    void eFsmHandler::JumpToEnd(const eTag& name, uint32_t extraFlags)
    {
        if (eActor* actor = Actor())
            AnimationPort().JumpToEnd(*actor, name, extraFlags);
    }

    void eFsmHandler::StopList(int32_t list)
    {
        if (eHuman* human = HumanOwner())
            human->humanFlags &= ~eHuman::AIM_SETTLE;
        List(list).StopAll();
    }

    void eFsmHandler::CompleteInventoryOperations()
    {
        if (eHuman* human = HumanOwner())
            human->humanFlags |= eHuman::AIM_SETTLE;
    }

    void eFsmHandler::SetMovementType(int32_t type)
    {
        if (eActor* actor = Actor())
            actor->Chassis().OnMovementTypeChange(type);
        ForwardToChassis(eTag());
    }

    void eFsmHandler::ForwardToChassis(const eTag& value)
    {
        // The chassis learns of a finished gait change through its movement state update.
        if (eActor* actor = Actor())
            actor->Chassis().OnMovementStateUpdate();
    }

    void eFsmHandler::SetIdleMode(bool on)
    {
        if (on)
        {
            flags = (flags & ~IDLE_MODE_MASK) | (uint32_t((flags & LOW_HEALTH) ? 2 : 1) << 8);
            if (firstIdleDelay > 0.0f)
                nextIdleTime = Core::CurrentQuant() + Core::SecondsToQuants(firstIdleDelay);
            firstIdleDelay = 1.0f;
            return;
        }
        flags &= ~IDLE_MODE_MASK;
        nextIdleTime = 0;
        if (!idleAnimation.IsEmpty())
        {
            if (eActor* actor = Actor())
                AnimationPort().Stop(*actor, idleAnimation);
        }
        else
            idleRetryTime = 0;
    }

    void eFsmHandler::SelectIdle()
    {
        idleAnimation = eTag();
        eActor* actor = Actor();
        // A local debug switch must not change what the battle draws, so it is honoured only
        // where no other machine follows this one.
        if (!actor || (dbg_no_idle_animations().value && !Entity::IsServerProcessMaster() && !Entity::IsServerProcessClient()))
            return;
        if (const Interaction::eEntityTable* table = Interaction::TableOf(*actor))
        {
            const uint16_t column = table->EffectColumn(eTag("select_idle"));
            if (column != Interaction::kNoColumn)
            {
                Interaction::eInfo info(actor);
                info.stuff = GetRightHandStuff(actor);
                table->Dispatch(column, info);
                return;
            }
        }
        if (actor->Chassis().GetMovementType() != 0)
            return;
        const int32_t mode = IdleMode();
        if (mode == 2)
        {
            idleAnimation = eTag("stand_after_body-hit");
            return;
        }
        if (mode != 1)
            return;
        XRnd::eRandomizer& random = XRnd::CurrentRandomizer();
        const float r = random.Unit();
        const char* chosen = nullptr;
        switch (handsKind)
        {
        case 2: case 3: case 4: case 5: case 7:
            if (r < 0.1f)
                chosen = random.Unit() < 0.5f ? "stand_look_around_gun" : "stand_look_around_gun_1";
            break;
        case 8: chosen = r < 0.7f ? "stand_idle_empty" : nullptr; break;
        case 9: chosen = r < 0.1f ? "stand_idle_1hand" : nullptr; break;
        case 1: case 6: case 10: case 11: case 12: break;
        default:
            if (r >= 0.7f)
                break;
            if (!(flags & HOLD_STRAP))
                chosen = "stand_idle_empty";
            else
                chosen = r < 0.5f ? "stand_idle_strap_1" : (r < 0.65f ? "stand_idle_strap_2" : (r < 0.695f ? "stand_idle_strap_3" : "stand_idle_strap_4"));
            break;
        }
        if (chosen)
            idleAnimation = eTag(chosen);
    }

    void eFsmHandler::Quant()
    {
        eActor* actor = Actor();
        if (!actor)
            return;
        const int32_t now = Core::CurrentQuant();
        const Actor::eWeapon* weapon = actor->Weaponry().CurrentWeapon();
        flags = weapon && weapon->target.IsSet() ? (flags | HAS_TARGET) : (flags & ~HAS_TARGET);
        const Actor::eVitalityExtender* vitality = Actor::Vitality(*actor);
        const bool low = vitality && vitality->MaxHealth() > 0.0f && vitality->Health() / vitality->MaxHealth() < 0.3f;
        flags = low ? (flags | LOW_HEALTH) : (flags & ~LOW_HEALTH);

        if (nextRepairTime != 0 && now >= nextRepairTime)
        {
            nextRepairTime = 0;
            repairAnimation = eTag(XRnd::CurrentRandomizer().Unit() < 0.5f ? "squat_repair_1" : "squat_repair_2");
            AnimationPort().Play(*actor, repairAnimation, ANM_START, 1.0f, END_REPAIR, ANM_ANY_VARIANT);
        }
        if (nextIdleTime != 0 && now >= nextIdleTime)
        {
            nextIdleTime = 0;
            SelectIdle();
            if (!idleAnimation.IsEmpty())
            {
                if (eHuman* human = HumanOwner())
                    human->humanFlags |= eHuman::AIM_SETTLE;
                AnimationPort().Play(*actor, idleAnimation, ANM_START, 1.0f, (flags & LOW_HEALTH) ? END_NONE : END_IDLE, ANM_ANY_VARIANT);
            }
            else
            {
                const float r = XRnd::CurrentRandomizer().Unit();
                const float seconds = IdleMode() == 1 ? 3.0f + (2.0f * r - 1.0f) : 3.0f + 5.0f * r;
                idleRetryTime = now + Core::SecondsToQuants(seconds);
            }
        }
        if (idleRetryTime != 0 && now >= idleRetryTime)
        {
            idleRetryTime = 0;
            static const eTag retry;
            actor->Notify({6, uint64_t(END_IDLE), uint64_t(uintptr_t(&retry))});
        }
        StepMovementDirection();
    }

    void eFsmHandler::StepMovementDirection()
    {
        eActor* actor = Actor();
        if (!(actor->Chassis().reportedState & Actor::eChassis::StateMoving) || !basisBone)
            return;
        const GenericVec3& motion = actor->Chassis().motion;
        const GenericVec3& facing = basisBone->WorldMatrix().x;
        const float target = Wrap(GroundAngle(motion.x, motion.y) - GroundAngle(facing.x, facing.y));
        const float step = float(Core::QuantControl().Step()) * (2.0f * kPi) / 1000.0f;
        for (const eAnimationList::eEntry& entry : movementList.entries)
        {
            float degrees = 0.0f;
            if (!AnimationPort().Parameter(*actor, entry.name, 0, degrees))
                continue;
            float current = degrees * kPi / 180.0f;
            float difference = Wrap(target - current);
            if (std::fabs(std::fabs(difference) - kPi) <= step)
            {
                current = target;
                difference = 0.0f;
            }
            const float value = Wrap(current + std::clamp(difference, -step, step));
            AnimationPort().SetParameter(*actor, entry.name, 0, value * 180.0f / kPi);
        }
    }

    void eFsmHandler::RequestIdle()
    {
        eActor* actor = Actor();
        if (!actor || !actor->Fsm())
            return;
        Actor::eFsm& machine = *actor->Fsm();
        if (machine.StateHasTag(eTag("idle")))
            return;
        if (machine.StateHasTag(eTag("idle-prepare")))
        {
            if (pendingBlends > 0)
                return;
            machine.Request(Actor::Fsm::kSwitch, eTag("idle"), "eFsmHandler::RequestIdle", Actor::Fsm::kChainInside, "");
        }
        else
            machine.Request(Actor::Fsm::kSwitch, eTag("idle-prepare"), "eFsmHandler::RequestIdle", Actor::Fsm::kChainInside, "");
        if (Entity::IsServerProcessMaster())
        {
            eFsmRequestIdleCommand command;
            command.SetTarget(actor);
            command.Send();
        }
    }

    void eFsmHandler::UpdateMovementSpeed()
    {
        eActor* actor = Actor();
        if (!actor)
            return;
        if (const auto* foot = dynamic_cast<const Actor::eChassisFoot*>(&actor->Chassis()))
            speedFactor = foot->GetAnimationAdjustment();
        const eAnimationList& list = actor->Chassis().GetMovementType() != 0 ? stateList : movementList;
        for (const eAnimationList::eEntry& entry : list.entries)
            if (std::fabs(entry.speedFactor) >= 1e-5f)
                AnimationPort().SetSpeed(*actor, entry.name, speedFactor * entry.speedFactor);
    }

    void eFsmHandler::SetScriptedAnimation(bool clear, const eTag& name, float rate)
    {
        scriptedAnimation = eTag();
        scriptedRate = 1.0f;
        if (!clear)
        {
            scriptedAnimation = name;
            scriptedRate = rate;
        }
    }

    void eFsmHandler::OnSmoke()
    {
        Console::eWriter(1) << "Smoking kills";
        nextIdleTime = Core::CurrentQuant();
    }

    void eFsmHandler::Sync(eSyncer& syncer) const
    {
        const char* source = "eFsmHandler";
        syncer.SyncUInt("fsm_flags", &flags, source, 1);
        syncer.SyncInt("pose_counter", &poseCounter, source, 2);
        syncer.SyncInt("next_idle", &nextIdleTime, source, 3);
        syncer.SyncInt("idle_retry", &idleRetryTime, source, 4);
        syncer.SyncInt("next_repair", &nextRepairTime, source, 5);
        syncer.SyncInt("hands_kind", &handsKind, source, 6);
        syncer.SyncInt("pending_blends", &pendingBlends, source, 7);
        syncer.SyncText("idle_animation", idleAnimation.ToString(), source, 8);
    }
}
