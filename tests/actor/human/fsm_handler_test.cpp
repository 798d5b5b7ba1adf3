// The soldier's animation handler against a recording animation port: hands kinds and subsets,
// finger poses, the end codes, idle choice, the idle request, the standing entry and the walking
// cycles.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "actor/actor_test_support.h"
#include "actor/fsm/fsm.h"
#include "actor/human/fsm_handler.h"
#include "actor/human/human.h"
#include "actor/locomotion/chassis_foot.h"
#include "actor/vitality.h"
#include "base/quant_control.h"
#include "entity/animation.h"
#include "text/randomizer.h"

namespace
{
    using KvActorTest::eActorFixture;
    using KvEntityTest::eHeld;
    using Human::eFsmHandler;

    // Records every command as one line; an animation not in `known` ends at once, as the animation
    // system reports a name the skeleton lacks.
    class eRecordingPort : public Human::eAnimationPort
    {
    public:
        void Play(eActor& actor, const eTag& name, uint32_t flags, float rate, int32_t endCode, uint32_t variant) override
        {
            lines.push_back("play " + name.ToString() + " " + Hex(flags) + " " + std::to_string(int(rate)) + " " + std::to_string(endCode));
            if (endAtOnce && endCode != 0)
                actor.Notify({6, uint64_t(endCode), uint64_t(uintptr_t(&name))});
        }
        void Stop(eActor&, const eTag& name) override { lines.push_back("stop " + name.ToString()); }
        void JumpToEnd(eActor&, const eTag& name, uint32_t flags) override { lines.push_back("jump " + name.ToString() + " " + Hex(flags)); }
        void SetSpeed(eActor&, const eTag& name, float speed) override {}
        bool RunningVariant(eActor&, const eTag&, uint32_t&) override { return false; }
        bool Parameter(eActor&, const eTag&, int32_t, float&) override { return false; }
        void SetParameter(eActor&, const eTag&, int32_t, float) override {}
        bool ApplyAtOnce(eActor&, const eTag& name) override
        {
            lines.push_back("apply " + name.ToString());
            return true;
        }
        static std::string Hex(uint32_t v)
        {
            char text[16];
            std::snprintf(text, sizeof text, "0x%x", v);
            return text;
        }
        std::string Joined() const
        {
            std::string out;
            for (const std::string& line : lines)
                out += line + "|";
            return out;
        }
        std::vector<std::string> lines;
        bool endAtOnce = false;
    };

    class HumanFsmHandler : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            Define("humans/rifleman.def", R"({human {Volume "body" {Box 4 4 18}} {Extender vitality {Health {max 100} {current 100}}}
                {Extender inventory {hand_right} {hand_left}}
                {Fsm "human" {start "stand"}
                     {state "stand" {tag "stand"} {to "prepare"}} {state "prepare" {tag "idle-prepare"} {to "idle"} {to "stand"}}
                     {state "idle" {tag "idle"} {to "stand"}}
                     {request "idle"} {request "idle-prepare"}
                     {subset "default"} {subset "with_weapon"} {subset "with_bazooka"} {subset "with_item"}}
                {Chassis "foot" {Run {Slow 6 6 200} {Normal 12 12 250} {Fast 20 20 400} {Walk 4 4 200}}}})");
            Human::SetAnimationPort(&port);
            // Quant 0 means "not scheduled" to the handler's timers.
            Core::QuantControl().SetCounter(1000);
            human.reset(dynamic_cast<eHuman*>(Copy("rifleman")));
            ASSERT_NE(human.get(), nullptr);
            human->Fsm()->SetActor(human.get());
            handler = Human::HandlerOf(*human);
            ASSERT_NE(handler, nullptr);
            port.lines.clear();
        }
        void TearDown() override
        {
            human.reset(nullptr);
            Human::SetAnimationPort(nullptr);
            Core::QuantControl().SetCounter(0);
            eActorFixture::TearDown();
        }
        std::string Subset() const
        {
            const Actor::eFsm& machine = *human->Fsm();
            return machine.CurrentSubset() < 0 ? "" : machine.Subsets()[size_t(machine.CurrentSubset())].name.ToString();
        }

        eRecordingPort port;
        eHeld<eHuman> human;
        eFsmHandler* handler = nullptr;
    };

    TEST_F(HumanFsmHandler, IsMadeByNameForTheHumanMachine)
    {
        ASSERT_NE(Actor::Fsm::FindFsmHandler("Human"), nullptr);
        EXPECT_EQ(handler->Name(), "human");
        EXPECT_EQ(handler->Actor(), human.get());
    }

    TEST_F(HumanFsmHandler, TheHandsChooseKindSubsetAndFingerPoses)
    {
        struct Case
        {
            const char* tags;
            int32_t kind;
            const char* subset;
            const char* fingers;
        };
        const Case cases[] = {
            {"", 0, "default", "fingers_bare_l fingers_bare_r"},
            {"smallitemin1hand grenade", 8, "with_weapon", "fingers_bare_l fingers_item_r"},
            {"smallitemin1hand", 8, "default", "fingers_bare_l fingers_item_r"},
            {"rocketlauncher", 0, "default", "fingers_bare_l fingers_bare_r"},
            {"rocketlauncher weapon", 1, "with_bazooka", "fingers_bare_l fingers_bare_r"},
            {"rifle weapon", 5, "with_weapon", ""},
            {"pistol weapon", 6, "with_weapon", "fingers_pistol_l fingers_pistol_r"},
            {"flame_thrower weapon", 7, "with_weapon", "fingers_bare_l fingers_item_r"},
            {"itemin2hands", 10, "with_item", "fingers_box_l fingers_box_r"},
            {"human", 11, "with_item", "fingers_bare_l fingers_bare_r"},
        };
        for (const Case& c : cases)
        {
            port.lines.clear();
            handler->flags = 0;
            handler->SetHandsItem(eTags(c.tags, ' '));
            EXPECT_EQ(handler->handsKind, c.kind) << c.tags;
            EXPECT_EQ(Subset(), c.subset) << c.tags;
            std::string fingers;
            for (const std::string& line : port.lines)
                fingers += (fingers.empty() ? "" : " ") + line.substr(5, line.find(' ', 5) - 5);
            EXPECT_EQ(fingers, c.fingers) << c.tags;
            EXPECT_TRUE(handler->flags & eFsmHandler::POSE_REFRESH) << c.tags;
            EXPECT_EQ((handler->flags & eFsmHandler::POSE_PENDING) != 0, c.kind == 11) << c.tags;
        }
    }

    // End codes: 3 and 6 release the machine's wait (6 also counts the blend down), 4 makes the idle
    // choice due only while idling, 0 does nothing.
    TEST_F(HumanFsmHandler, AnimationEndsReleaseWaitsAndScheduleIdles)
    {
        Actor::eFsm& machine = *human->Fsm();
        handler->waitForBlends = true;
        handler->PlayState(eTag("stand_pick_small_end"), 1.0f);
        handler->BlendSplitPose(eTag("pose_stand_down"));
        EXPECT_TRUE(machine.WaitSet().Contains(eTag("stand_pick_small_end")));
        EXPECT_EQ(handler->pendingBlends, 1);
        const eTag state("stand_pick_small_end"), blend("pose_stand_down");
        human->Notify({6, 3, uint64_t(uintptr_t(&state))});
        human->Notify({6, 6, uint64_t(uintptr_t(&blend))});
        EXPECT_FALSE(machine.WaitSet().Contains(state));
        EXPECT_FALSE(machine.WaitSet().Contains(blend));
        EXPECT_EQ(handler->pendingBlends, 0);

        human->Notify({6, 4, uint64_t(uintptr_t(&state))});
        EXPECT_EQ(handler->nextIdleTime, 0);
        handler->SetIdleMode(true);
        human->Notify({6, 4, uint64_t(uintptr_t(&state))});
        EXPECT_EQ(handler->nextIdleTime, Core::CurrentQuant());

        // A name the skeleton lacks ends at once, so the state does not wait for it.
        port.endAtOnce = true;
        handler->PlayState(eTag("no_such_animation"), 1.0f);
        EXPECT_FALSE(machine.WaitSet().Contains(eTag("no_such_animation")));
    }

    TEST_F(HumanFsmHandler, IdleChoiceByModeAndHands)
    {
        handler->SetHandsItem(eTags("rocketlauncher weapon", ' '));
        handler->flags = (handler->flags & ~eFsmHandler::IDLE_MODE_MASK) | 0x100;
        XRnd::eRandomizer random(1234);
        XRnd::eRandomizer& previous = XRnd::SetCurrentRandomizer(random);
        for (int i = 0; i < 20; ++i)
        {
            handler->SelectIdle();
            EXPECT_TRUE(handler->idleAnimation.IsEmpty());
        }
        handler->SetHandsItem(eTags());
        int32_t chosen = 0;
        for (int i = 0; i < 50; ++i)
        {
            handler->SelectIdle();
            if (!handler->idleAnimation.IsEmpty())
            {
                ++chosen;
                EXPECT_EQ(handler->idleAnimation, eTag("stand_idle_empty"));
            }
        }
        EXPECT_GT(chosen, 20);
        EXPECT_LT(chosen, 50);
        // Low health: the hit pose, started without an end code so no choice follows it.
        handler->flags = (handler->flags & ~eFsmHandler::IDLE_MODE_MASK) | 0x200 | eFsmHandler::LOW_HEALTH;
        handler->nextIdleTime = Core::CurrentQuant();
        Actor::Vitality(*human)->SetHealth(10.0f);
        port.lines.clear();
        handler->Quant();
        EXPECT_EQ(port.Joined(), "play stand_after_body-hit 0x1 1 0|");
        XRnd::SetCurrentRandomizer(previous);
    }

    // With idles switched off in a single-player battle the choice fails and is retried 2 to 4 s
    // later; a failed retry comes back as an idle end notification.
    TEST_F(HumanFsmHandler, AFailedIdleChoiceIsRetriedWithinTwoToFourSeconds)
    {
        Human::dbg_no_idle_animations().value = true;
        handler->SetIdleMode(true);
        for (int i = 0; i < 10; ++i)
        {
            handler->nextIdleTime = Core::CurrentQuant();
            handler->Quant();
            const int32_t wait = handler->idleRetryTime - Core::CurrentQuant();
            EXPECT_GE(wait, 2000);
            EXPECT_LE(wait, 4000);
            EXPECT_TRUE(handler->idleAnimation.IsEmpty());
        }
        Human::dbg_no_idle_animations().value = false;
        handler->nextIdleTime = 0;
        handler->idleRetryTime = Core::CurrentQuant();
        handler->Quant();
        EXPECT_EQ(handler->idleRetryTime, 0);
        EXPECT_EQ(handler->nextIdleTime, Core::CurrentQuant());
    }

    TEST_F(HumanFsmHandler, IdleRequestsGoThroughThePreparingState)
    {
        Actor::eFsm& machine = *human->Fsm();
        handler->RequestIdle();
        EXPECT_GE(machine.RequestStatus(eTag("idle-prepare")), 2);
        machine.DropAllRequests();
        machine.SwitchState(eTag("prepare"));
        handler->pendingBlends = 1;
        handler->RequestIdle();
        EXPECT_EQ(machine.RequestStatus(eTag("idle")), 1);
        handler->pendingBlends = 0;
        handler->RequestIdle();
        EXPECT_GE(machine.RequestStatus(eTag("idle")), 2);
    }

    TEST_F(HumanFsmHandler, StandingEntryBlendsThePoseSetOrTheHitPose)
    {
        handler->SetHandsItem(eTags("rifle weapon", ' '));
        handler->flags |= eFsmHandler::POSE_PENDING;
        port.lines.clear();
        EXPECT_TRUE(handler->OnState(-1, eTag("stand_noaim"), true));
        EXPECT_EQ(port.Joined(), "jump walk_down 0x1400|jump run_down 0x1400|jump walk_gun_down 0x1400|"
                                 "play pose_stand_fire_rifle_up 0x1 200 6|play pose_stand_fire_rifle_down 0x1 200 6|");
        EXPECT_EQ(handler->poseSet[eFsmHandler::FIRE_DOWN], eTag("stand_fire_rifle_down"));

        // Below 30 % without a target the hit pose is started directly and the first idle is skipped.
        handler->flags |= eFsmHandler::POSE_PENDING | eFsmHandler::POSE_REFRESH | eFsmHandler::LOW_HEALTH;
        port.lines.clear();
        handler->OnState(-1, eTag("stand"), true);
        EXPECT_NE(port.Joined().find("play stand_after_body-hit 0x1 1 0|"), std::string::npos) << port.Joined();
        EXPECT_EQ(handler->firstIdleDelay, 0.0f);
        handler->SetIdleMode(true);
        EXPECT_EQ(handler->nextIdleTime, 0);
        EXPECT_FALSE(handler->OnState(-1, eTag("no_state_of_ours"), true));
    }

    TEST_F(HumanFsmHandler, PistolPosesAlternateWithTheCounter)
    {
        handler->SetHandsItem(eTags("pistol weapon", ' '));
        std::vector<std::string> rests;
        for (int i = 0; i < 3; ++i)
        {
            Human::eFsmHandler::ePoseSet set;
            handler->FillStandPoseSet(set);
            rests.push_back(set[eFsmHandler::REST_UP].ToString());
        }
        EXPECT_EQ(rests, (std::vector<std::string>{"pose_stand_fire_pistol_up_2", "pose_stand_empty_1", "pose_stand_fire_pistol_up"}));
        handler->flags |= eFsmHandler::HAS_TARGET;
        for (int i = 0; i < 3; ++i)
        {
            Human::eFsmHandler::ePoseSet set;
            handler->FillStandPoseSet(set);
            EXPECT_NE(set[eFsmHandler::REST_UP], eTag("pose_stand_empty_1"));
        }
    }

    TEST_F(HumanFsmHandler, WalkingCyclesFollowModeAndHands)
    {
        auto& foot = dynamic_cast<Actor::eChassisFoot&>(human->Chassis());
        struct Case
        {
            const char* tags;
            int32_t mode;
            const char* up;
            const char* down;
            bool direct, split;
        };
        const Case cases[] = {
            {"", 1, "run_empty_up", "run_down", false, false},
            {"", 0, "run_slow_empty_up", "run_slow_down", false, false},
            {"rocketlauncher weapon", 3, "pose_stand_bazooka", "walk_down", true, false},
            {"rifle weapon", 5, "run_bow_gun_up", "run_bow_gun_down", false, false},
            {"mgun weapon", 6, "walk_spot_mgun_up", "walk_spot_mgun_down", false, false},
            {"pistol weapon", 7, "walk_spot_pistol_up", "walk_spot_pistol_down", false, false},
            {"human", 2, "walk_corpse", "", false, true},
            {"flag", 5, "run_flag_up", "run_flag_down", false, false},
        };
        for (const Case& c : cases)
        {
            handler->SetHandsItem(eTags(c.tags, ' '));
            foot.selectedMode = c.mode;
            Human::eMovementChoice choice;
            handler->SelectRunAnimations(choice);
            EXPECT_EQ(choice.up.ToString(), c.up) << c.tags << " " << c.mode;
            EXPECT_EQ(choice.down.ToString(), c.down) << c.tags << " " << c.mode;
            EXPECT_EQ(choice.direct, c.direct) << c.tags << " " << c.mode;
            EXPECT_EQ(choice.split, c.split) << c.tags << " " << c.mode;
        }

        // The same choice twice resumes the running cycles; a bazooka holds its pose at rate 200.
        handler->SetHandsItem(eTags());
        foot.selectedMode = 1;
        port.lines.clear();
        handler->OnState(0, eTag("walk_all"), true);
        handler->OnState(0, eTag("walk_all"), true);
        EXPECT_EQ(port.lines.size(), 4u);
        EXPECT_EQ(port.lines[0].rfind("play run_empty_up 0x101", 0), 0u) << port.Joined();
        EXPECT_EQ(port.lines[2].rfind("play run_empty_up 0x102", 0), 0u) << port.Joined();
        handler->SetHandsItem(eTags("rocketlauncher weapon", ' '));
        foot.selectedMode = 3;
        port.lines.clear();
        handler->OnState(0, eTag("walk_all"), true);
        EXPECT_EQ(port.lines.front(), "play pose_stand_bazooka 0x1 200 0") << port.Joined();

        // Starting to carry a corpse plays its one cycle's start.
        handler->SetHandsItem(eTags("human", ' '));
        port.lines.clear();
        handler->OnState(-1, eTag("walk_start"), true);
        EXPECT_EQ(port.Joined(), "play walk_corpse_start 0x1 1 3|");
    }
}
