#include "interaction_test_support.h"

#include "data/active_template.h"
#include "io/repository.h"
#include "support/temp_tree.h"

#include <string>
#include <vector>

namespace KvInteractionTest
{
    using Interaction::eEntityTable;
    using Interaction::eInfo;
    using Strings = std::vector<std::string>;

    class InteractionTable : public eInteractionFixture
    {
    protected:
        // The log of raising an effect on a new entity of these tags.
        Strings RaiseOn(const char* tags, const char* effect)
        {
            eInfo info(Make(tags));
            info.Raise(eTag(effect));
            return Take();
        }

        // The error a definition file gives ("" when it loads).
        std::string LoadError(const std::string& blocks)
        {
            return Load(blocks) ? "" : Interaction::LastLoadError();
        }
    };

    TEST_F(InteractionTable, LevelsRunLowerFirstUnlessOverloaded)
    {
        struct eCase
        {
            const char* a;
            const char* b;
            const char* c;
            Strings ran;
        };
        // Three blocks matching one entity are levels 0, 1 and 2 of its table.
        const eCase cases[] = {
            {"", "", "", {"A@0", "B@1", "C@2"}},
            {"", "", "overload", {"C@2"}},
            {"", "overload", "", {"B@1", "C@2"}},
            {"", nullptr, "", {"A@0", "C@2"}},
            {"", nullptr, "overload", {"C@2"}},
            {nullptr, "inherit overload inherit", "sync", {"B@1", "C@2"}},
            {"", "inherit sync overload", nullptr, {"B@1"}},
        };
        for (const eCase& c : cases)
        {
            std::string blocks;
            const char* words[] = {c.a, c.b, c.c};
            const char* labels[] = {"A", "B", "C"};
            const char* tags[] = {"generic", "unit", "unit tank"};
            for (int i = 0; i < 3; ++i)
            {
                blocks += std::string("{\"") + tags[i] + "\"";
                if (words[i])
                    blocks += std::string(" {on \"hit\" ") + words[i] + " {tally \"" + labels[i] + "\"}}";
                blocks += "}\n";
            }
            ASSERT_TRUE(Load(blocks)) << blocks;
            EXPECT_EQ(RaiseOn("tank unit", "hit"), c.ran) << blocks;
        }
    }

    TEST_F(InteractionTable, BlocksApplyToDefinitionsCarryingAllTheirTags)
    {
        ASSERT_TRUE(Load(R"(
            {"" {on "e" {tally "any"}}}
            {"generic" {on "e" {tally "generic"}}}
            {"tank heavy" {on "e" {tally "heavy tank"}}}
            {"-ghost tank" {on "e" {tally "tank"}}}
        )"));
        EXPECT_EQ(RaiseOn("tank", "e"), (Strings{"any@0", "generic@1", "tank@2"}));
        EXPECT_EQ(RaiseOn("heavy", "e"), (Strings{"any@0", "generic@1"}));
        EXPECT_EQ(RaiseOn("heavy tank extra", "e"), (Strings{"any@0", "generic@1", "heavy tank@2", "tank@3"}));

        // Equal tag sets share one table, whatever their order; a reload replaces it.
        const eEntityTable* first = Interaction::TableOf(*Make("tank heavy"));
        EXPECT_EQ(first, Interaction::TableOf(*Make("heavy tank generic")));
        EXPECT_NE(first, Interaction::TableOf(*Make("tank")));
        eGameEntity* kept = Make("tank");
        const eEntityTable* before = Interaction::TableOf(*kept);
        ASSERT_TRUE(Load(R"({"tank" {on "other" {tally "x"}}})"));
        const eEntityTable* after = Interaction::TableOf(*kept);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->EffectColumn(eTag("e")), Interaction::kNoColumn);
        EXPECT_NE(after->EffectColumn(eTag("other")), Interaction::kNoColumn);
        (void)before;
    }

    TEST_F(InteractionTable, ColumnsBindTheirEventsOnce)
    {
        ASSERT_TRUE(Load(R"(
            {"generic"
                {on destroy {tally "d0"}}
                {on "boom" {tally "b0"}}
                {on board IN {tally "in"}}
                {on board out}
                {on blow {tally "blow"}}
                {on blow opponent}
                {on ik begin "door"}
                {on ik end "door"}
                {on animation_event "step"}
                {on fire "gun"}
                {inflammation_time 3}
            }
            {"tank" {on DESTROY {tally "d1"}} {on "BOOM" overload {tally "b1"}} {inflammation_time 5}}
        )"));
        eGameEntity* tank = Make("tank");
        const eEntityTable* table = Interaction::TableOf(*tank);
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->Columns(), 10u);
        EXPECT_EQ(table->Levels(), 2u);
        EXPECT_EQ(table->Fixed(eEntityTable::DESTROY), 0);
        EXPECT_EQ(table->EffectColumn(eTag("boom")), 1);
        EXPECT_EQ(table->Fixed(eEntityTable::BOARD_IN), 2);
        EXPECT_EQ(table->Fixed(eEntityTable::BOARD_OUT), 3);
        EXPECT_EQ(table->Fixed(eEntityTable::BLOW), 4);
        EXPECT_EQ(table->Fixed(eEntityTable::BLOW_OPPONENT), 5);
        ASSERT_EQ(table->BoneColumns().size(), 2u);
        EXPECT_EQ(table->BoneColumns()[0].begin, 6);
        EXPECT_EQ(table->BoneColumns()[0].end, Interaction::kNoColumn);
        EXPECT_EQ(table->BoneColumns()[1].end, 7);
        EXPECT_EQ(table->AnimationEventColumn(eTag("step")), 8);
        EXPECT_EQ(table->FireColumn(eTag("gun")), 9);
        EXPECT_EQ(table->Fixed(eEntityTable::SPAWN), Interaction::kNoColumn);
        // The last level that sets an inflammation time wins.
        EXPECT_EQ(table->InflammationTime(), 5000.0f);

        eInfo info(tank);
        info.RaiseId(table->Fixed(eEntityTable::DESTROY));
        info.Raise(eTag("BooM"));
        EXPECT_EQ(Take(), (Strings{"d0@0", "d1@1", "b1@1"}));

        // An event the table lacks does nothing at all, and neither does a column of 0xFFFF.
        info.Raise(eTag("missing"));
        info.RaiseId(Interaction::kNoColumn);
        info.RaiseId(uint16_t(table->Columns()));
        EXPECT_TRUE(Take().empty());
    }

    TEST_F(InteractionTable, TablesWithoutEventsNeverInflame)
    {
        ASSERT_TRUE(Load(R"({"tank" {inflammation_time 2}})"));
        EXPECT_EQ(Interaction::TableOf(*Make("tank"))->InflammationTime(), Interaction::kNeverInflames);
    }

    TEST_F(InteractionTable, InheritedRerunsTheLevelsBelow)
    {
        ASSERT_TRUE(Load(R"(
            {"generic" {on "e" {tally "A"}}}
            {"unit" {on "e" overload {tally "B"}}}
            {"unit tank" {on "e" overload {tally_inherited "C"} {tally "C2"}}}
        )"));
        eInfo info(Make("unit tank"));
        info.Raise(eTag("e"));
        // C's re-run runs B (overload: not A) and leaves the level at 2 for C's next action.
        EXPECT_EQ(Take(), (Strings{"C@2", "B@1", "C2@2"}));
        EXPECT_EQ(info.Level(), 2);

        ASSERT_TRUE(Load(R"({"generic" {on "e" {tally_inherited "A"}}})"));
        eInfo low(Make("x"));
        low.Raise(eTag("e"));
        EXPECT_EQ(Take(), (Strings{"A@0"}));
    }

    TEST_F(InteractionTable, RaisingDuringEntityDeletionDoesNothing)
    {
        ASSERT_TRUE(Load(R"({"generic" {on "e" {tally "A"}}})"));
        eGameEntity* entity = Make("x");
        Scene::SetDeletingEntities(true);
        eInfo(entity).Raise(eTag("e"));
        Scene::SetDeletingEntities(false);
        EXPECT_TRUE(Take().empty());
    }

    TEST_F(InteractionTable, ThousandsOfLevelsRunWithoutDeepRecursion)
    {
        std::string blocks;
        for (int i = 0; i < 3000; ++i)
            blocks += "{\"generic\" {on \"e\" {tally \"L\"}}}\n";
        ASSERT_TRUE(Load(blocks));
        const Strings ran = RaiseOn("x", "e");
        ASSERT_EQ(ran.size(), 3000u);
        EXPECT_EQ(ran.front(), "L@0");
        EXPECT_EQ(ran.back(), "L@2999");
    }

    TEST_F(InteractionTable, EffectsThatRaiseThemselvesStop)
    {
        ASSERT_TRUE(Load(R"({"generic" {on "loop" {tally "L"} {tally_raise "loop"}}})"));
        const Strings ran = RaiseOn("x", "loop");
        EXPECT_EQ(ran.size(), 32u);
        EXPECT_EQ(KvEntityTest::CountLines("nested too deeply"), 1);
    }

    // Each raise that raises its effect twice, or on every one of many levels, doubles the work
    // at every depth: bounded by depth alone that is billions of runs from one event.
    TEST_F(InteractionTable, RaisesThatFanOutStopAtTheRunBudget)
    {
        std::string levels;
        for (int i = 0; i < 64; ++i)
            levels += "{\"generic\" {on \"loop\" {tally \"L\"} {tally_raise \"loop\"}}}\n";
        const std::string cases[] = {
            R"({"generic" {on "loop" {tally "L"} {tally_raise "loop"} {tally_raise "loop"}}})",
            levels,
        };
        for (const std::string& blocks : cases)
        {
            KvEntityTest::ConsoleLines().clear();
            ASSERT_TRUE(Load(blocks));
            const Strings ran = RaiseOn("x", "loop");
            EXPECT_LE(ran.size(), Interaction::kMaxEntryRunsPerRaise) << blocks.substr(0, 60);
            EXPECT_GT(ran.size(), 1000u);
            EXPECT_EQ(KvEntityTest::CountLines("too many runs"), 1);
            EXPECT_LE(KvEntityTest::CountLines("nested too deeply"), 1);
            // The budget is per outermost raise: the next one runs again.
            EXPECT_EQ(RaiseOn("x", "loop").size(), ran.size());
        }
    }

    TEST_F(InteractionTable, BadFilesLeaveNoDefinitions)
    {
        struct eCase
        {
            std::string blocks;
            const char* message;
        };
        std::string deep = "{\"generic\" {on \"e\" ";
        for (int i = 0; i < 200; ++i)
            deep += "{tally_seq \"x\" ";
        const eCase cases[] = {
            {R"({"a" {on "e" {frobnicate}}})", "unknown action 'frobnicate'"},
            {R"({"a" {on "e" {tally "x"}} {on "E"}})", "event already defined"},
            {R"({"a" {Inflammation_time 2}})", "unexpected token"},
            {R"({"a" {at "e"}})", "unexpected token"},
            {R"({"a" {on "e" later {tally "x"}}})", "unexpected token"},
            {R"({"a" {on effect "e"}})", "unexpected token"},
            {R"({"a" {inflammation_time 3e38}})", "unexpected token"},
            {deep, "actions nested too deeply"},
        };
        for (const eCase& c : cases)
        {
            ASSERT_TRUE(Load(R"({"generic" {on "kept" {tally "k"}}})"));
            const std::string error = LoadError(c.blocks);
            EXPECT_NE(error, "") << c.blocks;
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
            // Nothing of the bad file, and nothing of the file before it, stays.
            EXPECT_TRUE(Interaction::EntityInfos().empty());
            EXPECT_TRUE(Interaction::EventTable().empty());
            EXPECT_EQ(Interaction::ActionCount(), 0u);
            EXPECT_TRUE(RaiseOn("x", "kept").empty());
        }
    }

    TEST_F(InteractionTable, ATooLargeGridIsRefusedNotAllocated)
    {
        // 300 events in each of 20000 blocks would be six million cells; the block count is
        // bounded first.
        std::string events;
        for (int i = 0; i < 300; ++i)
            events += "{on \"e" + std::to_string(i) + "\"}";
        std::string blocks;
        for (int i = 0; i < 20; ++i)
            blocks += "{\"generic\" " + events + "}\n";
        ASSERT_TRUE(Load(blocks));
        const eEntityTable* table = Interaction::TableOf(*Make("x"));
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->Columns(), 300u);
        EXPECT_EQ(table->Levels(), 20u);

        std::string many;
        for (size_t i = 0; i <= Interaction::kMaxEntityInfos; ++i)
            many += "{\"generic\"}";
        EXPECT_NE(LoadError(many).find("too many interaction blocks"), std::string::npos);

        // Both bounds at once would be four million entries from a file of 20 kB: the events of
        // the whole file are bounded too.
        std::string full;
        for (size_t i = 0; i < Interaction::kMaxEntriesPerInfo; ++i)
            full += "{on \"e" + std::to_string(i) + "\"}";
        std::string repeated = "(define \"b\" {\"generic\" " + full + "})\n";
        for (size_t i = 0; i < Interaction::kMaxEntityInfos; ++i)
            repeated += "(\"b\")";
        EXPECT_NE(LoadError(repeated).find("too many events"), std::string::npos);
    }

    // 2048 blocks of one event each make a grid of four million cells for every definition: a
    // hundred definitions would hold gigabytes. Tables past the total bound are left empty.
    TEST_F(InteractionTable, TablesTogetherStayWithinTheirCellBound)
    {
        std::string blocks;
        for (int i = 0; i < 2048; ++i)
            blocks += "{\"generic\" {on \"e" + std::to_string(i) + "\"}}\n";
        ASSERT_TRUE(Load(blocks));
        size_t cells = 0, empty = 0;
        for (const char* tags : {"a", "b", "c", "d"})
        {
            const eEntityTable* table = Interaction::BuildEntityTable(eTags(tags, ' '));
            ASSERT_NE(table, nullptr);
            cells += table->Columns() * table->Levels();
            empty += table->Columns() == 0 ? 1 : 0;
        }
        EXPECT_LE(cells, Interaction::kMaxAllTableCells);
        EXPECT_EQ(empty, 2u);
        EXPECT_EQ(KvEntityTest::CountLines("interaction table too large"), 2);
        // A reload starts the count again.
        ASSERT_TRUE(Load(blocks));
        EXPECT_EQ(Interaction::BuildEntityTable(eTags("a", ' '))->Levels(), 2048u);
    }

    TEST_F(InteractionTable, TheConsoleReloadsTheDefinitions)
    {
        IO::Repository::MountFolder(eResourceName(KvTest::GameData().string() + "/resource/"), "resource/");
        ASSERT_TRUE(Load(R"({"generic" {on "e" {tally "old"}}})"));
        data.Resource("set/interaction_entity/entity.set", "{entities {\"generic\" {on \"e\" {tally \"new\"}}}}");
        ActiveTemplate::eContext context;
        ActiveTemplate::Execute(context, "ed_reloadInteractions");
        EXPECT_EQ(context.error, "");
        EXPECT_EQ(KvEntityTest::CountLines("interactions successfully reloaded"), 1);
        EXPECT_EQ(RaiseOn("x", "e"), (Strings{"new@0"}));
    }

    TEST_F(InteractionTable, ShippedDefinitionsLoad)
    {
        IO::Repository::MountFolder(eResourceName(KvTest::GameData().string() + "/resource/"), "resource/");
        EXPECT_TRUE(Interaction::LoadEntityInfos());
        const eEntityTable* barn = Interaction::TableOf(*Make("barn"));
        ASSERT_NE(barn, nullptr);
        EXPECT_EQ(barn->BoneColumns().size(), 2u);
        EXPECT_NE(barn->Fixed(eEntityTable::SPAWN), Interaction::kNoColumn);
    }
}
