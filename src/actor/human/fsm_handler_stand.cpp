// The standing, walking and running states of the soldier's handler, with the pose sets, movement
// cycles and throw choices the other pose families share.

#include <cmath>
#include <string>

#include "actor/actor.h"
#include "actor/fsm/fsm.h"
#include "actor/human/fsm_handler.h"
#include "actor/human/human.h"
#include "actor/item/inventory_item.h"
#include "actor/item/inventory_manager.h"
#include "actor/item/stuff.h"
#include "actor/locomotion/chassis.h"
#include "actor/locomotion/chassis_foot.h"
#include "actor/weapon/weapon.h"
#include "actor/weapon/weaponry.h"
#include "base/console_writer.h"
#include "entity/animation.h"
#include "entity/entity_debug_paint.h"
#include "text/randomizer.h"

namespace Human
{
    namespace
    {
        bool IsGun(int32_t kind) { return kind == 2 || kind == 3 || kind == 4 || kind == 5 || kind == 7; }

        const eStuff* CurrentWeaponStuff(const eActor& actor)
        {
            const Actor::eWeapon* weapon = actor.Weaponry().CurrentWeapon();
            return weapon && weapon->Item() ? weapon->Item()->Stuff() : nullptr;
        }

        // Whether the soldier may fire while walking; the weapon handling that decides it is not
        // on this engine yet, so the walking cycles are those of a soldier who may not.
        bool CanShootWalking(const eActor&) { return false; }

        void SetAimMode(eActor& actor, int32_t mode)
        {
            if (eHuman* human = AsHuman(&actor))
                human->SetAimMode(mode);
        }

        void SetAimSettle(eActor& actor)
        {
            if (eHuman* human = AsHuman(&actor))
                human->humanFlags |= eHuman::AIM_SETTLE;
        }

        bool SwitchedByRequest(const eActor& actor) { return actor.Fsm() && actor.Fsm()->Switched(); }
    }

    // Pose sets.

    void eFsmHandler::SelectPoseSet(int32_t kind)
    {
        if (!(flags & POSE_REFRESH) && kind == poseKind)
            return;
        poseKind = kind;
        flags &= ~POSE_REFRESH;
        FillPoseSet(kind, poseSet);
    }

    void eFsmHandler::ApplyPoseSet(int32_t kind)
    {
        SelectPoseSet(kind);
        if (poseSet[REST_DOWN] != eTag("stand_after_body-hit"))
        {
            BlendPose(poseSet[REST_UP]);
            BlendPose(poseSet[REST_DOWN]);
            return;
        }
        if (eHuman* human = HumanOwner())
            human->humanFlags |= eHuman::AIM_SETTLE;
        if (eActor* actor = Actor())
            AnimationPort().Play(*actor, poseSet[REST_DOWN], ANM_START, 1.0f, END_NONE, ANM_ANY_VARIANT);
        firstIdleDelay = 0.0f;
    }

    void eFsmHandler::BlendAimPoses(int32_t kind)
    {
        ePoseSet set;
        FillPoseSet(kind, set);
        BlendPose(set[AIM_UP]);
        BlendPose(set[AIM_DOWN]);
    }

    void eFsmHandler::FillPoseSet(int32_t kind, ePoseSet& set)
    {
        // The snipe, squat and lie sets come with their families.
        if (kind == 0)
            FillStandPoseSet(set);
    }

    void eFsmHandler::FillStandPoseSet(ePoseSet& set)
    {
        set = {};
        auto fill = [&set](const char* restUp, const char* restDown, const char* fireUp, const char* fireDown) {
            set[REST_UP] = set[AIM_UP] = eTag(restUp);
            set[REST_DOWN] = set[AIM_DOWN] = eTag(restDown);
            if (fireUp)
                set[FIRE_UP] = eTag(fireUp);
            if (fireDown)
                set[FIRE_DOWN] = eTag(fireDown);
        };
        switch (handsKind)
        {
        case 1: set[REST_DOWN] = eTag("pose_stand_bazooka"); break;
        case 2: fill("pose_stand_fire_mgun_up", "pose_stand_fire_mgun_down", "stand_fire_mgun_up", "stand_fire_mgun_down"); break;
        case 7: fill("pose_stand_fire_mgun_up", "pose_stand_fire_mgun_down", nullptr, nullptr); break;
        case 3: fill("pose_stand_fire_gun_short_up", "pose_stand_fire_gun_short_down", "stand_fire_gun_short_up", "stand_fire_gun_short_down"); break;
        case 4: fill("pose_stand_fire_gun_up", "pose_stand_fire_gun_down", "stand_fire_gun_up", "stand_fire_gun_down"); break;
        case 5: fill("pose_stand_fire_rifle_up", "pose_stand_fire_rifle_down", "stand_fire_rifle_up", "stand_fire_rifle_down"); break;
        case 6:
        {
            const int32_t c = ++poseCounter;
            auto setA = [&] { fill("pose_stand_fire_pistol_up", "pose_stand_fire_pistol_down", "stand_fire_pistol_up", "stand_fire_pistol_down"); };
            auto setB = [&] {
                fill("pose_stand_fire_pistol_up_2", "pose_stand_fire_pistol_down_2", "stand_fire_pistol_up_2", "stand_fire_pistol_down_2");
            };
            if (flags & HAS_TARGET)
            {
                if (c % 3 == 0)
                    setA();
                else
                    setB();
                break;
            }
            setA();
            if (c % 3 == 1)
                setB();
            else if (c % 3 == 2)
            {
                set[REST_UP] = eTag("pose_stand_empty_1");
                set[REST_DOWN] = eTag("pose_stand_down");
            }
            break;
        }
        case 9: set[REST_DOWN] = eTag("pose_stand_1hand"); break;
        case 10: set[REST_DOWN] = eTag("pose_stand_2hand"); break;
        case 11: set[REST_DOWN] = eTag("pose_stand_corpse"); break;
        case 12: set[REST_DOWN] = eTag("pose_stand_flag"); break;
        case 0:
        case 8:
            set[REST_UP] = set[AIM_UP] = eTag((flags & HOLD_STRAP) ? "pose_stand_strap_1" : "pose_stand_empty_1");
            set[REST_DOWN] = set[AIM_DOWN] = eTag("pose_stand_down");
            if (smallItem == 5)
            {
                set[AIM_UP] = eTag("pose_watch_binocular");
                set[AIM_DOWN] = eTag();
            }
            break;
        default: break;
        }
        if ((flags & LOW_HEALTH) && !(flags & HAS_TARGET))
            set[REST_DOWN] = eTag("stand_after_body-hit");
    }

    // Movement cycles.

    void eFsmHandler::SelectRunAnimations(eMovementChoice& c) const
    {
        const eActor* actor = Actor();
        if (!actor)
            return;
        const Actor::eChassis& chassis = actor->Chassis();
        const int32_t m = chassis.GetMovementMode();
        const int32_t k = handsKind;
        const bool strap = (flags & HOLD_STRAP) != 0;
        auto set = [&c](const char* up, const char* down, bool direct = false) {
            c.up = eTag(up);
            c.down = down ? eTag(down) : eTag();
            c.direct = direct;
        };
        if (k >= 9 && k <= 12)
        {
            if (k == 12)
                set("run_flag_up", "run_flag_down");
            else
            {
                set(k == 9 ? "walk_1hand" : (k == 10 ? "walk_2hand" : "walk_corpse"), nullptr);
                c.split = true;
            }
            return;
        }
        if (m < 0 || m > 7)
            return;
        if (k == 1)
        {
            switch (m)
            {
            case 0: set("run_slow_gun_up", "run_slow_down_1"); break;
            case 1:
                if (CanShootWalking(*actor))
                    set("pose_stand_bazooka", "walk_down", true);
                else
                    set("run_gun_up", "run_down");
                break;
            case 2: set("run_fast_gun_rhand_up", "run_fast_down"); break;
            case 3: set("pose_stand_bazooka", "walk_down", true); break;
            case 4: case 5: set("run_bow_gun_tocover_up", "run_bow_gun_tocover_down"); break;
            case 6: set("pose_stand_bazooka", "walk_spot_gun_down_1", true); break;
            default: set("pose_stand_bazooka", "walk_spot_gun_down", true); break;
            }
            return;
        }
        if (IsGun(k))
        {
            switch (m)
            {
            case 0: set("run_slow_gun_up", "run_slow_down_1"); break;
            case 1:
                if (!CanShootWalking(*actor))
                    set("run_gun_up", "run_down");
                else if (k == 2)
                    set("walk_normal_mgun_up", "walk_normal_mgun_down");
                else if (k == 3)
                    set("walk_normal_gun_short_up", "walk_normal_gun_short_down");
                else if (k == 5)
                    set("walk_normal_rifle_up", "walk_normal_rifle_down");
                else
                    set("walk_normal_gun_up", "walk_normal_gun_down");
                break;
            case 2: case 4: set("run_bow_gun_tocover_up", "run_bow_gun_tocover_down"); break;
            case 3: set("walk_gun_up", "walk_down"); break;
            case 5: set("run_bow_gun_up", "run_bow_gun_down"); break;
            case 6:
                if (k == 2)
                    set("walk_spot_mgun_up", "walk_spot_mgun_down");
                else if (poseCounter % 3 == 0)
                    set("walk_spot_gun_up", "walk_spot_gun_down");
                else if (poseCounter % 3 == 1)
                    set("walk_spot_gun_up_2", "walk_spot_gun_down_2");
                else
                    set("walk_spot_gun_half-mast_up", "walk_spot_gun_half-mast_down");
                break;
            default:
                if (!(chassis.manualInput & 0x80) && k != 2 && (poseCounter & 1))
                    set("walk_spot_gun_belt_up", "walk_spot_gun_belt_down");
                else
                    set("walk_spot_gun_up_1", "walk_spot_gun_down_1");
                break;
            }
            return;
        }
        if (k == 6)
        {
            switch (m)
            {
            case 0: set("run_slow_empty_up", "run_slow_down"); break;
            case 1:
                if (CanShootWalking(*actor))
                    set("walk_normal_pistol_up", "walk_normal_pistol_down");
                else
                    set("run_empty_up", "run_down");
                break;
            case 2: set("run_fast_empty_up", "run_fast_down"); break;
            case 3: set("walk_empty_up", "walk_down"); break;
            case 4: case 5: set("run_bow_tocover_up", "run_bow_tocover_down"); break;
            default: set("walk_spot_pistol_up", "walk_spot_pistol_down"); break;
            }
            return;
        }
        // Empty hands and small items (kinds 0 and 8).
        switch (m)
        {
        case 0:
            if (strap)
                set("run_slow_strap_up", "run_slow_down_1");
            else
                set("run_slow_empty_up", "run_slow_down");
            break;
        case 1: set(strap ? "run_strap_up" : "run_empty_up", "run_down"); break;
        case 2: set(strap ? "run_fast_strap_up" : "run_fast_empty_up", "run_fast_down"); break;
        case 4: case 5: set("run_bow_tocover_up", "run_bow_tocover_down"); break;
        default: set(strap ? "walk_strap_up" : "walk_empty_up", "walk_down"); break;
        }
    }

    // Throws.

    int32_t eFsmHandler::ChooseThrowVariant() const
    {
        const eActor* actor = Actor();
        if (!actor)
            return 1;
        // Without a weapon and target there is no distance; the side throw is the middle choice.
        const Actor::eWeapon* weapon = actor->Weaponry().CurrentWeapon();
        if (!weapon || !weapon->target.IsSet())
            return 1;
        const GenericVec3 to = weapon->target.Position();
        const GenericVec3& from = actor->placement.o;
        const float dx = to.x - from.x, dy = to.y - from.y, dz = to.z - from.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz) / 20.0f;
        const eStuff* stuff = GetRightHandStuff(actor);
        auto holdsAny = [stuff](std::initializer_list<const char*> names) {
            if (stuff)
                for (const char* name : names)
                    if (stuff->allTags.Contains(eTag(name)))
                        return true;
            return false;
        };
        if (holdsAny({"m24", "f1", "mk1", "m39", "m61"}))
        {
            if (d >= 0.0f && d <= 5.0f)
                return 0;
            if (d > 5.0f && d <= 10.0f)
                return 1;
            if (d > 10.0f && d <= 20.0f)
                return 2.0f * XRnd::CurrentRandomizer().Unit() - 1.0f < 0.0f ? 1 : 2;
            return 3;
        }
        if (holdsAny({"rpg40", "rpg43", "pwm1"}))
            return d >= 0.0f && d <= 10.0f ? 1 : 3;
        if (holdsAny({"m24x5"}))
            return d >= 0.0f && d <= 5.0f ? 1 : 3;
        return 1;
    }

    eTag eFsmHandler::ThrowBeginName()
    {
        if (handsKind != 8)
            return eTag("stand_throw_1hand_begin");
        switch (smallItem)
        {
        case 0: return eTag("stand_throw_small_begin");
        case 1:
        {
            const int32_t v = ChooseThrowVariant();
            SetPoseVariant(v);
            static const char* const names[] = {"stand_throw_grenade_1_begin", "stand_throw-side_grenade_begin",
                                                "stand_throw_grenade_2_begin", "stand_throw_grenade_begin"};
            return eTag(names[v & 3]);
        }
        case 3: return eTag("stand_throw_grenade_1_begin");
        case 2:
        case 4:
            if (XRnd::CurrentRandomizer().Unit() < 0.5f)
            {
                SetPoseVariant(0);
                return eTag("stand_front_throw_knife_1_begin");
            }
            SetPoseVariant(1);
            return eTag("stand_back_throw_knife_begin");
        default: return eTag();
        }
    }

    eTag eFsmHandler::ThrowEndName() const
    {
        if (handsKind != 8)
            return eTag("stand_throw_1hand_end");
        const int32_t v = PoseVariant();
        switch (smallItem)
        {
        case 0: return eTag("stand_throw_small_end");
        case 1:
        {
            static const char* const names[] = {"stand_throw_grenade_1_end", "stand_throw-side_grenade_end",
                                                "stand_throw_grenade_2_end", "stand_throw_grenade_end"};
            return v >= 0 && v <= 3 ? eTag(names[v]) : eTag();
        }
        case 3: return eTag("stand_throw_grenade_1_end");
        case 2:
        case 4: return v == 0 ? eTag("stand_front_throw_knife_1_end") : (v == 1 ? eTag("stand_back_throw_knife_end") : eTag());
        default: return eTag();
        }
    }

    void eFsmHandler::PlayThrowBegin() { PlayState(ThrowBeginName(), 1.0f); }
    void eFsmHandler::PlayThrowEnd() { PlayState(ThrowEndName(), 1.0f); }

    // Standing.

    bool eFsmHandler::OnStateStand(int32_t index, const eTag& name, bool entering)
    {
        if (index >= 0)
            return false;
        eActor& actor = *Actor();
        const std::string text = name.ToString();
        auto is = [&text](const char* candidate) { return text == candidate; };
        auto movementStart = [this](const char* animation, float rate) { movementList.Play(eTag(animation), rate, ANM_START, END_NONE, eTag()); };

        static const char* const handled[] = {
            "stand", "stand_noaim", "stand_animation", "stand_switch", "rush", "idle", "stand_inventory_in",
            "stand_inventory_out", "stand_aim_prepare", "stand_aim_prepare_noaim", "stand_pistol_in", "stand_pistol_out",
            "stand_item_in_begin", "stand_item_in_end", "stand_item_out_begin", "stand_item_out_end", "stand_recoil",
            "stand_holdback_in", "stand_holdback_out", "stand_step_aside_left_in", "stand_step_aside_left_out",
            "stand_step_aside_right_in", "stand_step_aside_right_out", "stand_throw_begin", "stand_throw_end",
            "stand_to_grenade_lie", "stand_to_grenade_cover"};
        bool known = false;
        for (const char* candidate : handled)
            known = known || is(candidate);
        if (!known)
            return false;
        if (!entering)
        {
            if (is("idle"))
                SetIdleMode(false);
            else
                StopList(0);
            return true;
        }

        if (is("stand") || is("stand_noaim"))
        {
            SetAimMode(actor, 0);
            SetMovementType(0);
            SelectPoseSet(0);
            if (flags & POSE_PENDING)
            {
                flags &= ~POSE_PENDING;
                JumpToEnd(eTag("walk_down"), 0x1400);
                JumpToEnd(eTag("run_down"), 0x1400);
                JumpToEnd(eTag("walk_gun_down"), 0x1400);
                waitForBlends = false;
                ApplyPoseSet(0);
            }
        }
        else if (is("stand_animation"))
        {
            flags |= POSE_PENDING;
            if (!scriptedAnimation.IsEmpty())
                PlayState(scriptedAnimation, scriptedRate);
        }
        else if (is("stand_switch"))
            flags |= POSE_PENDING;
        else if (is("rush"))
        {
            auto* foot = dynamic_cast<Actor::eChassisFoot*>(&actor.Chassis());
            if (foot && foot->strafeMotionCount > 0)
            {
                flags |= POSE_PENDING | POSE_REFRESH;
                const int32_t which = std::clamp(foot->currentStrafeMotion, 0, foot->strafeMotionCount - 1);
                const Actor::eChassisFoot::eStrafeMotion& m = foot->strafeMotions[size_t(which)];
                stateList.Play(m.first, 1.0f, ANM_START | ANM_LOOP, END_NONE, eTag());
                stateList.Play(m.second, 1.0f, ANM_START | ANM_LOOP, END_NONE, m.first);
            }
        }
        else if (is("idle"))
            SetIdleMode(true);
        else if (is("stand_inventory_in") || is("stand_inventory_out"))
        {
            SetAimMode(actor, 4);
            const bool in = is("stand_inventory_in");
            if (!SwitchedByRequest(actor))
                movementStart((in ? handsKind : announcedHandsKind) == 2 ? "stand_take_mgun_down" : "stand_take_gun_down", in ? -1.0f : 1.0f);
        }
        else if (is("stand_aim_prepare") || is("stand_aim_prepare_noaim"))
        {
            waitForBlends = true;
            SelectPoseSet(0);
            SetAimMode(actor, 0);
            if (handsKind >= 2 && handsKind <= 7)
                BlendPose(poseSet[AIM_DOWN]);
        }
        else if (is("stand_pistol_in") || is("stand_pistol_out"))
        {
        }
        else if (is("stand_item_in_begin"))
        {
            SetAimMode(actor, 4);
            PlayState(eTag(handsKind == 10 ? "stand_pick_2hand_end" : "stand_pick_small_end"), -1.0f);
        }
        else if (is("stand_item_in_end"))
        {
            SetAimMode(actor, 4);
            PlayState(eTag("stand_pick_small_end"), 1.0f);
        }
        else if (is("stand_item_out_begin"))
            PlayState(eTag(announcedHandsKind == 10 ? "stand_pick_2hand_begin" : "stand_pick_small_begin"), 1.0f);
        else if (is("stand_item_out_end"))
        {
            CompleteInventoryOperations();
            PlayState(eTag(announcedHandsKind == 10 ? "stand_pick_2hand_end" : "stand_pick_small_end"), 1.0f);
        }
        else if (is("stand_recoil"))
        {
            if (handsKind >= 2 && handsKind <= 5)
                PlayState(poseSet[FIRE_DOWN], 1.0f);
        }
        else if (is("stand_holdback_in") || is("stand_holdback_out"))
        {
            const float rate = is("stand_holdback_in") ? 1.0f : -1.0f;
            const char* animation = handsKind == 2 || handsKind == 7 ? "stand_holdback_mgun_down"
                                    : (handsKind >= 3 && handsKind <= 5) ? "stand_holdback_gun_down"
                                    : handsKind == 6                     ? "stand_holdback_pistol_down"
                                                                         : nullptr;
            if (animation && !SwitchedByRequest(actor))
                movementStart(animation, rate);
        }
        else if (is("stand_step_aside_left_in"))
            PlayState(eTag(IsGun(handsKind) ? "pose_step_aside_left_gun" : "pose_step_aside_left"), 350.0f);
        else if (is("stand_step_aside_left_out"))
            PlayState(eTag(IsGun(handsKind) ? "stand_step_aside_left_gun" : "stand_step_aside_left"), -1.0f);
        else if (is("stand_step_aside_right_in"))
            PlayState(eTag(IsGun(handsKind) ? "pose_step_aside_right_gun" : "pose_step_aside_right"), 350.0f);
        else if (is("stand_step_aside_right_out"))
            PlayState(eTag(IsGun(handsKind) ? "stand_step_aside_right_gun" : "stand_step_aside_right"), -1.0f);
        else if (is("stand_throw_begin"))
            PlayThrowBegin();
        else if (is("stand_throw_end"))
            PlayThrowEnd();
        else if (is("stand_to_grenade_lie"))
        {
            flags |= POSE_PENDING | POSE_REFRESH;
            PlayState(eTag("lie_grenade_alert"), 1.0f);
        }
        else if (is("stand_to_grenade_cover"))
        {
            flags |= POSE_PENDING | POSE_REFRESH;
            if (handsKind == 0 || handsKind == 6 || handsKind == 8)
                PlayState(eTag("cover_grenade_alert_left"), 1.0f);
            else if (IsGun(handsKind))
                PlayState(eTag((actor.id & 1) ? "cover_grenade_alert_left_gun" : "cover_grenade_alert_right_gun"), 1.0f);
        }
        return true;
    }

    // Walking and running.

    bool eFsmHandler::OnStateWalk(int32_t index, const eTag& name, bool entering)
    {
        eActor& actor = *Actor();
        const std::string text = name.ToString();
        auto is = [&text](const char* candidate) { return text == candidate; };
        auto log = [&](const char* which) {
            if (Actor::log_humanMovementChange)
                Console::eWriter(1) << "eFsmHandler::OnStateWalk: [" << which << "] mm " << actor.Chassis().GetMovementMode() << " ["
                                    << DescribeEntity(&actor) << "]";
        };
        if (index < 0)
        {
            if (is("walk"))
            {
                if (entering)
                {
                    SetAimMode(actor, 0);
                    flags |= POSE_REFRESH;
                }
                else
                    stateList.StopAll();
                return true;
            }
            if (is("walk_start") || is("walk_stop"))
            {
                if (!entering)
                    return true;
                const bool stop = is("walk_stop");
                if (stop)
                    ClearWalkMemory();
                eMovementChoice c;
                SelectRunAnimations(c);
                const std::string ending = stop ? "_stop" : "_start";
                if (!c.up.IsEmpty())
                    PlayState(eTag(c.up.ToString() + ending), 1.0f);
                if (!c.split && !c.down.IsEmpty())
                    PlayState(eTag(c.down.ToString() + ending), 1.0f);
                return true;
            }
            if (is("walk_switch_move") || is("walk_aim"))
            {
                if (!entering)
                    StopList(0);
                else if (is("walk_aim"))
                    SetAimSettle(actor);
                else
                    ForwardToChassis(name);
                return true;
            }
            return false;
        }
        if (index != 0)
            return false;
        const bool stand = is("stand"), standAim = is("stand_aim"), bolt = is("stand_bolt"), all = is("walk_all"), legs = is("walk");
        if (!(stand || standAim || bolt || all || legs))
            return false;
        if (!entering)
        {
            StopList(1);
            return true;
        }
        if (stand || standAim)
        {
            ClearWalkMemory();
            const Actor::eWeapon* weapon = actor.Weaponry().CurrentWeapon();
            if (actor.Chassis().IsManual() && (standAim || weapon))
            {
                flags &= ~(POSE_PENDING | SPLIT_POSE);
                return true;
            }
            if (flags & SPLIT_POSE)
            {
                SelectPoseSet(0);
                flags &= ~SPLIT_POSE;
                movementList.Play(poseSet[stand ? REST_DOWN : AIM_DOWN], kPoseBlendRate, ANM_START, END_NONE, eTag());
            }
            return true;
        }
        if (bolt)
        {
            const eStuff* stuff = CurrentWeaponStuff(actor);
            if (stuff && stuff->allTags.Contains(eTag("bolt_action")))
            {
                ClearWalkMemory();
                SelectPoseSet(0);
                movementList.Play(eTag("stand_bolt_rifle_down"), 1.0f, ANM_START, END_NONE, eTag());
            }
            return true;
        }
        flags |= POSE_PENDING | SPLIT_POSE;
        SetAimSettle(actor);
        eMovementChoice c;
        SelectRunAnimations(c);
        if (all)
        {
            const uint32_t cycle = c == walkMemory ? (ANM_RESUME | ANM_LOOP) : (ANM_START | ANM_LOOP);
            if (c.direct)
                movementList.Play(c.up, kPoseBlendRate, ANM_START, END_NONE, eTag());
            else
                movementList.PlayScaled(c.up, speedFactor, cycle, END_NONE, 1.0f, eTag());
            if (!c.split)
                movementList.PlayScaled(c.down, speedFactor, cycle, END_NONE, 1.0f, c.up);
            walkMemory = c;
            log("walk_all");
            return true;
        }
        if (!c.split)
            movementList.PlayScaled(c.down, speedFactor, ANM_RESUME | ANM_LOOP, END_NONE, 1.0f, c.up);
        ClearWalkMemory();
        log("walk");
        return true;
    }
}
