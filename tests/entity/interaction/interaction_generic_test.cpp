#include "interaction_test_support.h"

#include <string>
#include <vector>

#include "base/quant_control.h"
#include "entity/entity_raw.h"
#include "entity/interaction/interaction_conditions.h"
#include "entity/interaction/interaction_generic.h"
#include "io/stream.h"

namespace KvInteractionTest
{
    using Interaction::eEntityHandler;
    using Interaction::eInfo;
    using Strings = std::vector<std::string>;

    // Notes where the entity it runs on stands and its id.
    class eNotePlace : public Interaction::eAction
    {
    public:
        void Do(eInfo& info) override
        {
            const GenericVec3& at = info.entity->placement.o;
            Log().push_back("at " + std::to_string(int(at.x)) + " " + std::to_string(int(at.y)) + " " + std::to_string(int(at.z)));
        }
    };
    const Interaction::eActionRegistration kNotePlace("note_place", &Make<eNotePlace>);

    struct eSoundTrace
    {
        static Strings& Calls()
        {
            static Strings calls;
            return calls;
        }
        static int32_t Play(const eResourceName& sound, const GenericVec3&, eGameEntity*, const eInfo*)
        {
            Calls().push_back("play " + sound.Path());
            return int32_t(Calls().size());
        }
        static int32_t Loop(const eResourceName& sound, const GenericVec3&, eGameEntity*)
        {
            Calls().push_back("loop " + sound.Path());
            return int32_t(Calls().size());
        }
        static void Ambient(const eResourceName& sound) { Calls().push_back("ambient " + sound.Path()); }
        static void Stop(int32_t handle) { Calls().push_back("stop " + std::to_string(handle)); }
    };

    class InteractionGeneric : public eInteractionFixture
    {
    protected:
        void SetUp() override
        {
            eInteractionFixture::SetUp();
            Core::QuantControl().SetCounter(1000);
            eSoundTrace::Calls().clear();
            Interaction::SoundServices() = {nullptr, &eSoundTrace::Play, &eSoundTrace::Loop, &eSoundTrace::Ambient,
                                            &eSoundTrace::Stop};
        }
        void TearDown() override
        {
            Interaction::SoundServices() = {};
            Interaction::CraterBlockQuery() = nullptr;
            Core::QuantControl().SetCounter(0);
            XRnd::SyncedGlobalRandomizer().SetSeed(0);
            eInteractionFixture::TearDown();
        }

        Strings Raise(eGameEntity* entity, const char* effect)
        {
            eInfo(entity).Raise(eTag(effect));
            return Take();
        }

        static Strings StepTo(eGameEntity* entity, int32_t quant)
        {
            Core::QuantControl().SetCounter(quant);
            if (eEntityHandler* handler = entity->InteractionHandler(); handler && handler->IsActive())
                handler->Quant();
            return Take();
        }
    };

    TEST_F(InteractionGeneric, DelaysRestartUnlessUniqueAndCopyTheInfoOnlyForDelayEx)
    {
        ASSERT_TRUE(Load(R"({"generic"
            {on "plain" {delay 1 "d" {tally "plain"}}}
            {on "uniq" {delay 1 "u" uniq {tally "uniq"}}}
            {on "ex" {delay_ex 0.5 {tally_seq "ex"} {tally "after"}}}
        })"));
        eGameEntity* entity = Make("x");
        Raise(entity, "plain");
        StepTo(entity, 1500);
        Raise(entity, "plain");
        Raise(entity, "uniq");
        Raise(entity, "uniq");
        // The plain delay restarted at 1500: due at 2500, once; both unique entries at 2500.
        EXPECT_EQ(StepTo(entity, 2000), Strings{});
        EXPECT_EQ(StepTo(entity, 2500), (Strings{"plain@0", "uniq@0", "uniq@0"}));
        EXPECT_EQ(StepTo(entity, 4000), Strings{});

        eInfo info(entity);
        info.SetName(eTag("kept"));
        info.Raise(eTag("ex"));
        EXPECT_EQ(StepTo(entity, 4500), (Strings{"ex{", "after@0"}));
    }

    TEST_F(InteractionGeneric, ASpreadBelowItsThresholdDrawsNothing)
    {
        ASSERT_TRUE(Load(R"({"generic" {on "tiny" {delay 1 0.000005 {tally "t"}}} {on "spread" {delay 1 0.00001 {tally "s"}}}
                                       {on "effect" {delay_effect 1 0.5 "boom"}} {on "boom" {tally "boom"}}})"));
        eGameEntity* entity = Make("x");
        XRnd::eRandomizer& generator = XRnd::SyncedGlobalRandomizer();
        const uint32_t start = generator.Count();
        Raise(entity, "tiny");
        EXPECT_EQ(generator.Count(), start);
        Raise(entity, "spread");
        EXPECT_EQ(generator.Count(), start + 1);
        Raise(entity, "effect");
        EXPECT_EQ(generator.Count(), start + 2);
        // The timer falls due within 1 +- 0.5 seconds and raises the effect (timers run first).
        EXPECT_EQ(StepTo(entity, 2600), (Strings{"boom@0", "t@0", "s@0"}));
    }

    TEST_F(InteractionGeneric, KillDelayRemovesTheFirstTimerAndEntryOfItsName)
    {
        ASSERT_TRUE(Load(R"({"generic"
            {on "arm" {delay 1 "n" uniq {tally "first"}} {delay 1 "n" uniq {tally "second"}} {delay_effect 1 "n"}}
            {on "n" {tally "timer"}}
            {on "kill" {kill_delay "n"}}
        })"));
        eGameEntity* entity = Make("x");
        Raise(entity, "arm");
        Raise(entity, "kill");
        EXPECT_EQ(StepTo(entity, 2000), (Strings{"second@0"}));

        Interaction::eAction_If holder;
        EXPECT_NE(ReadError(holder, R"(true {kill_delay ""})").find("delay must have a name"), std::string::npos);
    }

    TEST_F(InteractionGeneric, CallRunsTheEventAtOnceAndWithEffectorSwapsTheParties)
    {
        ASSERT_TRUE(Load(R"({"generic"
            {on "outer" {tally "before"} {call "inner"} {call "missing"} {tally "after"}}
            {on "inner" {tally "inner"}}
            {on "swap" {with_effector {if tagged "gun" {tally "effector now"} else {tally "no effector"}}} {if tagged "me" {tally "back"}}}
            {on "flag" {set "generic_test_flag"} {if "generic_test_flag" {tally "set"}} {set "generic_test_flag" 0}
                       {if "generic_test_flag" {tally "still"} else {tally "cleared"}}}
        })"));
        eGameEntity* entity = Make("x");
        entity->tags = eTags("me", ' ');
        EXPECT_EQ(Raise(entity, "outer"), (Strings{"before@0", "inner@0", "after@0"}));
        EXPECT_EQ(Raise(entity, "swap"), (Strings{"no effector@0", "back@0"}));
        eGameEntity* gun = Make("gun", 9);
        gun->tags = eTags("gun", ' ');
        eInfo info(entity);
        info.SetEffector(gun);
        info.Raise(eTag("swap"));
        EXPECT_EQ(Take(), (Strings{"effector now@0", "back@0"}));
        EXPECT_EQ(info.entity, entity);
        EXPECT_EQ(info.effector, gun);
        EXPECT_EQ(Raise(entity, "flag"), (Strings{"set@0", "cleared@0"}));
    }

    TEST_F(InteractionGeneric, LinkedSoundsPlayTheFirstLinkOfTheirName)
    {
        ASSERT_TRUE(Load(R"({"generic"
            {on "link" {link_sound "engine" "sounds/engine_a"} {link_sound "engine" "sounds/engine_b"} {link_sound "mute"}}
            {on "play" {play_sound "engine" 1} {play_sound "never_linked"}}
            {on "stop" {stop_sound "engine"}}
            {on "once" {start_sound "bang" ambient} {start_sound "bang" 3 use_position ambient} {start_sound "pop" 0 other}}
        })"));
        eGameEntity* entity = Make("x");
        Raise(entity, "link");
        ASSERT_NE(entity->InteractionHandler(), nullptr);
        EXPECT_EQ(entity->InteractionHandler()->soundLinks.size(), 2u);
        Raise(entity, "play");
        Raise(entity, "play");
        Raise(entity, "stop");
        Raise(entity, "once");
        // "ambient" alone is the position word: that sound plays positioned.
        EXPECT_EQ(eSoundTrace::Calls(), (Strings{"loop sounds/engine_a", "stop 1", "loop sounds/engine_a", "stop 3",
                                                 "play bang", "ambient bang", "play pop"}));

        Interaction::eAction_If holder;
        EXPECT_NE(ReadError(holder, R"(true {start_sound "x" 1 use_position loud})").find("unexpected token"), std::string::npos);
    }

    TEST_F(InteractionGeneric, SpawnsRunTheirActionsOnTheNewEntity)
    {
        Define("props/smoke.def", R"({game_entity {Props "smoke"}})");
        Define("props/crater.def", R"({game_entity {Props "crater"}})");
        ASSERT_TRUE(Load(R"({"generic"
            {on "at_point" {spawn "smoke" offset 1 2 3 {note_place}}}
            {on "around" {spawn "smoke" no_position random_position 0 offset 0 0 5 {note_place}}}
            {on "local" {spawn "smoke" no_position local_offset 10 0 0 {note_place}}}
            {on "missing" {spawn "nothing_of_the_kind" {note_place}}}
            {on "bone" {spawn "smoke" "no_such_bone" x {note_place}}}
            {on "crater" {spawn "crater" {note_place}}}
        })"));
        eGameEntity* entity = Make("x");
        entity->placement.o = {100, 200, 0};
        eInfo info(entity);
        info.SetPosition({5, 5, 0});
        info.Raise(eTag("at_point"));
        EXPECT_EQ(Take(), (Strings{"at 6 7 3"}));
        EXPECT_EQ(Raise(entity, "around"), (Strings{"at 100 200 5"}));
        EXPECT_EQ(Raise(entity, "local"), (Strings{"at 110 200 0"}));
        EXPECT_EQ(Raise(entity, "missing"), Strings{});
        EXPECT_EQ(Raise(entity, "bone"), Strings{});
        EXPECT_EQ(Raise(entity, "crater"), (Strings{"at 100 200 0"}));
        Interaction::CraterBlockQuery() = [](const GenericVec3&, float) { return true; };
        EXPECT_EQ(Raise(entity, "crater"), Strings{});

        Interaction::eAction_If holder;
        EXPECT_NE(ReadError(holder, R"(true {spawn "smoke" sideways})").find("invalid parameter"), std::string::npos);
    }

    TEST_F(InteractionGeneric, TheMastersSpawnReachesClientsUnderItsIdAndBadSpawnsAreRefused)
    {
        Define("props/smoke.def", R"({game_entity {Props "smoke"}})");
        ASSERT_TRUE(Load(R"({"generic" {on "puff" {spawn "smoke" {tally "nested"}}}})"));
        Scene::SetSceneStage(Scene::Running);
        Entity::NetworkRole().serverProcessMaster = true;
        eGameEntity* entity = Make("x");
        Entity::RegisterEntity(entity, false);
        EXPECT_EQ(Raise(entity, "puff"), (Strings{"nested@0"}));
        std::vector<Entity::eCommand> spawns;
        for (const Entity::eCommand& command : KvEntityTest::SentCommands())
            if (command.id == Interaction::eIASpawnCommand::kId)
                spawns.push_back(command);
        ASSERT_EQ(spawns.size(), 1u);
        Entity::UnregisterEntity(entity);

        // A client makes it again and runs the nested actions there.
        Entity::NetworkRole() = {};
        Entity::NetworkRole().serverProcessClient = true;
        Entity::RegisterEntity(entity, false);
        EXPECT_TRUE(Entity::ExecuteReceivedCommand(spawns[0], true));
        EXPECT_EQ(Take(), (Strings{"nested@0"}));

        // Payload edits: the definition name sits after the 4-byte source id behind its length byte.
        struct eCase
        {
            const char* why;
            std::vector<uint8_t> payload;
        };
        std::vector<uint8_t> truncated(spawns[0].payload.begin(), spawns[0].payload.end() - 3);
        std::vector<uint8_t> trailing = spawns[0].payload;
        trailing.push_back(0);
        std::vector<uint8_t> renamed = spawns[0].payload;
        renamed[5] = '.';
        renamed[6] = '.';
        std::vector<uint8_t> hugeName = spawns[0].payload;
        for (size_t i = 4; i < 8; ++i)
            hugeName[i] = 0xFF;
        const eCase cases[] = {{"truncated", truncated}, {"trailing", trailing}, {"traversal", renamed}, {"huge", hugeName}};
        for (const eCase& c : cases)
        {
            Entity::eCommand command{Interaction::eIASpawnCommand::kId, c.payload};
            EXPECT_FALSE(Entity::ExecuteReceivedCommand(command, true)) << c.why;
        }
        EXPECT_EQ(Take(), Strings{});
        Entity::UnregisterEntity(entity);
    }

    TEST_F(InteractionGeneric, RtFuncOnlyWarns)
    {
        ASSERT_TRUE(Load(R"({"generic" {on "f" {rtfunc "a/b" "c"} {log "text"} {con "console words"}}})"));
        Raise(Make("x"), "f");
        EXPECT_EQ(KvEntityTest::CountLines("Interaction rt_func does not work"), 1);
        EXPECT_EQ(KvEntityTest::CountLines("console words"), 1);
    }
}
