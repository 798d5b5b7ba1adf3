#include "interaction_test_support.h"

#include <string>
#include <vector>

#include "base/quant_control.h"
#include "base/syncer.h"
#include "data/dda/browse.h"
#include "entity/entity_network.h"
#include "entity/interaction/revolute_bone.h"

namespace KvInteractionTest
{
    using Interaction::eEntityHandler;
    using Interaction::eInfo;
    using Strings = std::vector<std::string>;

    class InteractionHandler : public eInteractionFixture
    {
    protected:
        void SetUp() override
        {
            eInteractionFixture::SetUp();
            Core::QuantControl().SetCounter(1000);
            ASSERT_TRUE(Load(R"(
                {"generic"
                    {on "later" {tally_delay "d" 1.5}}
                    {on "once" {tally_delay "u" 1.5 unique}}
                    {on "tick" {tally "tick"}}
                    {on "again" {tally "again"} {tally_timer "again" 1}}
                    {on "count" {tally_count}}
                    {on ik begin "hatch" {tally "opens"}}
                    {on ik end "hatch" {tally "stops"}}
                }
            )"));
        }
        void TearDown() override
        {
            Core::QuantControl().SetCounter(0);
            eInteractionFixture::TearDown();
        }

        // Steps the handler at a quant.
        static void StepAt(eEntityHandler& handler, int32_t quant)
        {
            Core::QuantControl().SetCounter(quant);
            if (handler.IsActive())
                handler.Quant();
        }

        static Interaction::eAction* ActionOf(const char* keyword)
        {
            for (uint32_t i = 0; i < Interaction::ActionCount(); ++i)
                if (Interaction::ActionByIndex(i)->Keyword() == keyword)
                    return Interaction::ActionByIndex(i);
            return nullptr;
        }
    };

    TEST_F(InteractionHandler, TimersFireOnceDueAndByName)
    {
        eEntityHandler& handler = Make("x")->CreateInteractionHandler();
        EXPECT_FALSE(handler.IsActive());
        handler.ScheduleTimer(eTag("tick"), 0.0f);
        EXPECT_TRUE(handler.IsActive());
        StepAt(handler, 1000);
        EXPECT_EQ(Take(), (Strings{"tick@0"}));
        EXPECT_FALSE(handler.IsActive());

        // The second schedule moves the first; a negative delay counts as none.
        handler.ScheduleTimer(eTag("tick"), 5.0f);
        handler.ScheduleTimer(eTag("tick"), 2.0f);
        ASSERT_EQ(handler.Timers().size(), 1u);
        EXPECT_EQ(handler.Timers()[0].due, 3000u);
        handler.ScheduleTimer(eTag("tick"), -4.0f);
        EXPECT_EQ(handler.Timers()[0].due, 1000u);

        // An effect that schedules its own timer again fires again at the new quant.
        handler.ScheduleTimer(eTag("again"), 0.5f);
        StepAt(handler, 1500);
        EXPECT_EQ(Take(), (Strings{"tick@0", "again@0"}));
        StepAt(handler, 2400);
        EXPECT_TRUE(Take().empty());
        StepAt(handler, 2500);
        EXPECT_EQ(Take(), (Strings{"again@0"}));

        // A due quant of 0 never comes.
        Core::QuantControl().SetCounter(0);
        handler.KillDelayed(eTag("again"));
        handler.ScheduleTimer(eTag("tick"), 0.0f);
        StepAt(handler, 100000);
        EXPECT_TRUE(Take().empty());
        EXPECT_NE(handler.FindTimer(eTag("tick")), nullptr);
    }

    TEST_F(InteractionHandler, DelayedEntriesRestartUnlessUnique)
    {
        eGameEntity* entity = Make("x");
        eInfo first(entity);
        first.SetName(eTag("first"));
        first.Raise(eTag("later"));
        Core::QuantControl().SetCounter(1200);
        eInfo second(entity);
        second.SetName(eTag("second"));
        second.Raise(eTag("later"));
        eEntityHandler& handler = *entity->InteractionHandler();
        ASSERT_EQ(handler.DelayedEntries().size(), 1u);
        EXPECT_EQ(handler.DelayedEntries()[0].due, 2700u);

        eInfo(entity).Raise(eTag("once"));
        eInfo(entity).Raise(eTag("once"));
        eInfo(entity).Raise(eTag("later"));
        EXPECT_EQ(handler.DelayedEntries().size(), 3u);

        // The entry runs with its own reattached record.
        StepAt(handler, 2699);
        EXPECT_TRUE(Take().empty());
        StepAt(handler, 2700);
        EXPECT_EQ(Take(), (Strings{"resume:d", "resume:u", "resume:u"}));
        EXPECT_FALSE(handler.IsActive());

        second.Raise(eTag("later"));
        StepAt(handler, 5000);
        EXPECT_EQ(Take(), (Strings{"resume:d second"}));

        // Killing by name takes the first timer and the first entry of that name only.
        eInfo(entity).Raise(eTag("once"));
        eInfo(entity).Raise(eTag("once"));
        handler.ScheduleTimer(eTag("u"), 9.0f);
        handler.KillDelayed(eTag("u"));
        EXPECT_EQ(handler.DelayedEntries().size(), 1u);
        EXPECT_TRUE(handler.Timers().empty());
    }

    TEST_F(InteractionHandler, ClearKeepsFlagsAndResetDropsPendingWork)
    {
        eGameEntity* entity = Make("x");
        eEntityHandler& handler = entity->CreateInteractionHandler();
        handler.flags.Set(eInteractionFlags::BitIndex(eTag("burning")));
        eInfo(entity).Raise(eTag("later"));
        handler.ScheduleTimer(eTag("tick"), 1.0f);
        eInfo(entity).Raise(eTag("count"));
        handler.AddListener(3, 0);
        handler.AddListener(Interaction::kNoColumn, 0);
        EXPECT_EQ(handler.Listeners().size(), 1u);

        // A reload deletes the actions, so their data goes too (it is keyed by their addresses).
        handler.Reset();
        EXPECT_TRUE(handler.DelayedEntries().empty() && handler.Timers().empty());
        EXPECT_EQ(handler.Size(), 0u);
        eInfo(entity).Raise(eTag("count"));
        EXPECT_EQ(handler.Size(), 1u);
        StepAt(handler, 9000);
        EXPECT_TRUE(Take().empty());

        handler.Clear();
        EXPECT_EQ(handler.Size(), 0u);
        EXPECT_TRUE(handler.Listeners().empty());
        EXPECT_TRUE(handler.flags.Test(eInteractionFlags::BitIndex(eTag("burning"))));
    }

    TEST_F(InteractionHandler, SavedStateComesBackWithItsRemainingDelays)
    {
        eGameEntity* entity = Make("x");
        eInfo named(entity);
        named.SetName(eTag("kept"));
        named.SetPosition({1, 2, 3});
        named.Raise(eTag("later"));
        eInfo(entity).Raise(eTag("once"));
        eInfo(entity).Raise(eTag("count"));
        eInfo(entity).Raise(eTag("count"));
        eEntityHandler& handler = *entity->InteractionHandler();
        handler.ScheduleTimer(eTag("tick"), 4.0f);
        handler.ScheduleTimer(eTag("never"), 0.0f);
        const_cast<eEntityHandler::eTimer&>(handler.Timers()[1]).due = 0;
        handler.flags.Set(eInteractionFlags::BitIndex(eTag("wet")));
        const std::string saved = Written(handler);

        // Loaded later: remaining delays count from the quant of loading.
        Core::QuantControl().SetCounter(60000);
        eGameEntity* loaded = Make("x", 8);
        eEntityHandler& back = loaded->CreateInteractionHandler();
        ReadText(back, saved);
        EXPECT_EQ(Written(back), saved);
        ASSERT_EQ(back.DelayedEntries().size(), 2u);
        EXPECT_EQ(back.DelayedEntries()[0].due, 61500u);
        EXPECT_TRUE(back.DelayedEntries()[1].unique);
        ASSERT_EQ(back.Timers().size(), 2u);
        EXPECT_EQ(back.Timers()[0].due, 64000u);
        EXPECT_EQ(back.Timers()[1].due, 0u);
        EXPECT_TRUE(back.flags.Test(eInteractionFlags::BitIndex(eTag("wet"))));
        EXPECT_TRUE(back.IsActive());
        StepAt(back, 61500);
        EXPECT_EQ(Take(), (Strings{"resume:d kept", "resume:u"}));
    }

    TEST_F(InteractionHandler, BrokenSavesSkipWhatIsGoneAndRefuseTheRest)
    {
        const std::string tally = std::to_string(Interaction::ActionIndex(ActionOf("tally_delay")));
        struct eCase
        {
            std::string text;
            const char* error;
            size_t entries;
            int warnings;
        };
        const eCase cases[] = {
            // An entry whose action is gone, or renumbered to another keyword, is skipped alone.
            {"{Calls {\"a\" 9999 1 {Info 0}} {\"b\" " + tally + " \"tally_delay\" 1}}", "", 1, 1},
            {"{Calls {\"a\" " + tally + " \"tally\" 1 {Uniq}} {" + tally + " 2}}", "", 1, 1},
            {"{Datas {\"tally\" 0 \"no_such_kind\" 5} {\"tally_count\" 9999 \"tally_count\" 5}}", "", 0, 2},
            {"{Effects \"t\" 1e38}", "", 0, 0},
            {"{Calls {" + tally + " 1 {Later}}}", "unexpected token", 0, 0},
            // A stray byte inside a skipped entry is an error, not an endless skip.
            {"{Calls {\"a\" 9999 1 \x7f}}", "Block terminator expected!", 0, 0},
            {"{Timers \"t\" 1}", "unexpected token", 0, 0},
            {"{Effects \"t\"}", "Number expected!", 0, 0},
        };
        for (const eCase& c : cases)
        {
            KvEntityTest::ConsoleLines().clear();
            eGameEntity* entity = Make("x");
            eEntityHandler& handler = entity->CreateInteractionHandler();
            EXPECT_EQ(ReadError(handler, c.text), c.error) << c.text;
            if (*c.error)
                continue;
            EXPECT_EQ(handler.DelayedEntries().size(), c.entries) << c.text;
            EXPECT_EQ(KvEntityTest::CountLines("Unknown "), c.warnings) << c.text;
        }

        std::string many = "{Effects";
        for (int i = 0; i < 5000; ++i)
            many += " \"t" + std::to_string(i) + "\" 1";
        eEntityHandler& handler = Make("x")->CreateInteractionHandler();
        EXPECT_EQ(ReadError(handler, many + "}"), "unexpected token");
    }

    TEST_F(InteractionHandler, RaisedEffectsTravelAsCommand102)
    {
        eGameEntity* entity = Make("x");
        Entity::RegisterEntity(entity, false);
        eInfo info(entity);
        info.SetName(eTag("n"));
        const Entity::eCommand good = Interaction::eInteractionProcessCommand::Encode(eTag("tick"), info);
        EXPECT_TRUE(Entity::ExecuteReceivedCommand(good, true));
        EXPECT_EQ(Take(), (Strings{"tick@0"}));

        const Entity::eCommand missing = Interaction::eInteractionProcessCommand::Encode(eTag("nothing"), info);
        EXPECT_EQ(missing.payload[0], 0xFF);
        EXPECT_TRUE(Entity::ExecuteReceivedCommand(missing, true));
        EXPECT_TRUE(Take().empty());

        Entity::eCommand outside = Interaction::eInteractionProcessCommand::Encode(uint16_t(500), info);
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(outside, true));
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(good, false));
        for (size_t n = 0; n < good.payload.size(); ++n)
        {
            Entity::eCommand cut = good;
            cut.payload.resize(n);
            // Two bytes are a column with an empty record: well formed, and it raises nothing.
            EXPECT_EQ(Entity::ExecuteReceivedCommand(cut, true), n == 2) << n;
        }
        Entity::eCommand longer = good;
        longer.payload.push_back(1);
        EXPECT_FALSE(Entity::ExecuteReceivedCommand(longer, true));
        EXPECT_TRUE(Take().empty());
        Entity::UnregisterEntity(entity);
    }

    TEST_F(InteractionHandler, BoneWatchesRaiseWhenABoneStartsAndStops)
    {
        class eOperatable : public eGameEntity
        {
        public:
            bool IsOperatable() const override { return operatable; }
            bool operatable = true;
        };
        auto* entity = eReferenced::New<eOperatable>();
        entity->generic = eReferenced::New<eGameEntity::eGeneric>();
        entities.push_back(entity);
        auto* hatch = eReferenced::New<eRevoluteBone>();
        hatch->name = eTag("hatch");
        eBone::AttachTo(hatch, entity->EnsureSkeleton());

        // One watch per "ik" column: the begin one and the end one, each with the other side 0xFFFF.
        eEntityHandler& handler = entity->CreateInteractionHandler();
        ASSERT_EQ(handler.BoneWatches().size(), 2u);
        EXPECT_TRUE(handler.IsActive());
        hatch->remainingTime = 300;
        hatch->angle = 1.0f;
        StepAt(handler, 1100);
        StepAt(handler, 1200);
        hatch->remainingTime = 0;
        StepAt(handler, 1300);
        EXPECT_EQ(Take(), (Strings{"opens@0", "stops@0"}));

        // An actor that cannot be operated and has nothing pending sleeps.
        entity->classBits |= eEntity::CLASS_ACTOR;
        entity->operatable = false;
        handler.UpdateActiveState();
        EXPECT_FALSE(handler.IsActive());
    }
}

namespace KvInteractionTest
{
    TEST_F(InteractionHandler, PendingWorkAndFlagsEnterTheEntitysSync)
    {
        auto crc = [](const eGameEntity& entity) {
            eSyncer syncer(nullptr);
            entity.Sync(syncer);
            return syncer.Value();
        };
        eGameEntity* entity = Make("x");
        const uint32_t bare = crc(*entity);
        eEntityHandler& handler = entity->CreateInteractionHandler();
        EXPECT_EQ(crc(*entity), bare);

        handler.ScheduleTimer(eTag("tick"), 1.0f);
        const uint32_t timer = crc(*entity);
        EXPECT_NE(timer, bare);
        handler.ScheduleTimer(eTag("tick"), 2.0f);
        const uint32_t later = crc(*entity);
        EXPECT_NE(later, timer);
        eInfo(entity).Raise(eTag("later"));
        const uint32_t entry = crc(*entity);
        EXPECT_NE(entry, later);
        handler.flags.Set(eInteractionFlags::BitIndex(eTag("wet")));
        EXPECT_NE(crc(*entity), entry);
    }
}

namespace KvInteractionTest
{
    TEST_F(InteractionHandler, SetFlagsAreTheEntitysInteractionProperties)
    {
        eGameEntity* entity = Make("x");
        EXPECT_FALSE(DDA::SetPropertyFromText(*entity, DDA::eParameterPath("interaction/wet"), "0"));
        eEntityHandler& handler = entity->CreateInteractionHandler();
        const int32_t wet = eInteractionFlags::BitIndex(eTag("wet"));
        const int32_t dry = eInteractionFlags::BitIndex(eTag("dry"));
        handler.flags.Set(wet);
        // Only set flags are properties; setting one false clears it.
        EXPECT_FALSE(DDA::SetPropertyFromText(*entity, DDA::eParameterPath("interaction/dry"), "1"));
        EXPECT_TRUE(DDA::SetPropertyFromText(*entity, DDA::eParameterPath("interaction/wet"), "0"));
        EXPECT_FALSE(handler.flags.Test(wet) || handler.flags.Test(dry));
    }
}
