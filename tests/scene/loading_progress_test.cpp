#include "base/event_router.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/io_init.h"
#include "io/repository.h"
#include "io/stream.h"
#include "scene/loading_progress.h"
#include "scene/message_history.h"
#include "scene/registered_entity.h"
#include "scene/scene_players.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KvLoadingProgressTest
{
    // Every progress event as "id:payload", in order.
    class eProgressLog : public eEventable
    {
    public:
        eProgressLog()
        {
            for (uint32_t id : {4129u, 4132u, 4133u, 4136u, 4086u})
                Subscribe(id);
        }
        void OnEvent(eEvent& event) override
        {
            std::string line = std::to_string(event.id);
            if (auto* begin = EventAs<Events::Scene::cmSC_IOProgressBegin>(event))
                line += ":" + std::to_string(begin->Get<0>());
            else if (auto* end = EventAs<Events::Scene::cmSC_IOProgressEnd>(event))
                line += ":" + std::to_string(end->Get<0>());
            else if (auto* update = EventAs<Events::Scene::cmSC_IOProgressUpdate>(event))
                line += ":" + update->Get<0>();
            log.push_back(line);
        }
        std::vector<std::string> log;
    };

    TEST(LoadingProgress, OnlyTheOutermostPairAnnouncesAndFractionsStayInRange)
    {
        Scene::eLoadingProgress progress;
        eProgressLog events;
        progress.Update("before", 5);
        EXPECT_EQ(progress.Done(), 0.0f) << "an update while idle changes nothing";

        progress.Begin(1);
        progress.Update("zero", 3);
        EXPECT_EQ(progress.Fraction(), 0.0f) << "nothing expected";
        progress.AddExpected(4);
        progress.Begin(2);
        progress.Update("half", -1);
        EXPECT_FLOAT_EQ(progress.Fraction(), 0.5f);
        progress.Update("over", 10);
        EXPECT_EQ(progress.Fraction(), 1.0f);
        progress.End();
        EXPECT_EQ(progress.Kind(), 1);
        progress.End();
        progress.End();
        EXPECT_EQ(progress.Depth(), 0) << "an End without its Begin does not wrap";
        EXPECT_EQ(events.log, (std::vector<std::string>{"4133:1", "4129:zero", "4129:half", "4129:over", "4136:1"}));
        EXPECT_EQ(progress.Expected(), 0.0f);
    }

    TEST(LoadingProgress, ThreadedUpdatesArePostedAndEveryFiftiethSendsNoThreadUpdate)
    {
        Scene::eLoadingProgress progress;
        progress.BeginLoad();
        progress.SetThreaded(true);
        eEventRouter::Instance().DispatchQueued();
        eProgressLog events;
        const uint32_t before = Scene::ThreadedUpdateCount();
        int threadUpdates = 0;
        for (int i = 0; i < 100; ++i)
            progress.Update("step", 1);
        for (const std::string& line : events.log)
            threadUpdates += line == "4132";
        const uint32_t passed = Scene::ThreadedUpdateCount() - before;
        uint32_t expected = 0;
        for (uint32_t n = before + 1; n <= before + passed; ++n)
            expected += n % 50 != 0;
        EXPECT_EQ(passed, 100u);
        EXPECT_EQ(threadUpdates, int(expected));
        EXPECT_EQ(expected, 98u) << "two of a hundred consecutive counts are multiples of 50";
        EXPECT_EQ(events.log.size(), expected) << "the update events wait in the posted queue";
        eEventRouter::Instance().DispatchQueued();
        EXPECT_EQ(events.log.size(), expected + 100);
        progress.End();
    }

    TEST(LoadingProgress, EstimateCountsEntityBlocksAsSixPointSix)
    {
        KvTest::eTempTree tree;
        tree.Write("base/localizations/default/localization.info", "");
        tree.Write("base/resource/map/e/map",
                   "{map {Entity \"a\" 1} {entity \"b\"} {ENTITY \"c\"} {Human \"d\"} {Players} {Clips {world 0 0 1 1}} {\"no word\"}}");
        tree.Write("base/resource/map/e/broken", "{map {Entity \"a\"} {Players");
        IO::SetRoots(tree.Base().string() + "/", tree.User().string() + "/");
        IO::Repository::Clear();
        IO::Init();
        Scene::eLoadingProgress progress;
        progress.EstimateScene(eResourceName("/map/e/map"));
        float expected = 0.0f;
        for (int i = 0; i < 4; ++i)
        {
            expected += 1.0f;
            expected += 1.0f;
            expected += 0.5f;
            expected += 0.1f;
            expected += 4.0f;
        }
        expected += 1.0f;
        expected += 1.0f;
        EXPECT_EQ(progress.Expected(), expected);
        EXPECT_NEAR(progress.Expected(), 28.4f, 1e-4f);

        Scene::eLoadingProgress partial;
        partial.EstimateScene(eResourceName("/map/e/broken"));
        EXPECT_NEAR(partial.Expected(), 7.6f, 1e-4f) << "a broken file counts the blocks begun before the error";
        IO::Repository::Clear();
    }

    struct eSpeaker : Scene::eRegisteredEntity
    {
        std::string Portrait() const override { return "/interface/scene/portrait/sergeant"; }
    };

    TEST(MessageHistory, AuthorsAreColouredByRelationAndTheBlockRoundTrips)
    {
        Scene::InitScenePlayers();
        Scene::SelectPlayer(1);
        Scene::Diplomacy().SetRelation(1, 2, 2);
        Scene::eMessageHistory history;
        eProgressLog events;
        eSpeaker ally;
        ally.isHuman = true;
        ally.player = 2;
        ally.displayName = "Sgt. Ames";
        eSpeaker enemy;
        enemy.isHuman = true;
        enemy.player = 3;
        enemy.displayName = "Jäger";
        eSpeaker crate;
        crate.player = 2;
        history.AddMessage(nullptr, "hint");
        history.AddMessage(&crate, "creak");
        history.AddMessage(&ally, "Move up!");
        history.AddMessage(&enemy, "Halt!");
        EXPECT_EQ(events.log, (std::vector<std::string>(4, "4086")));
        const auto& messages = history.Messages();
        ASSERT_EQ(messages.size(), 4u);
        EXPECT_EQ(messages[0].author, "");
        EXPECT_TRUE(messages[1].author.empty() && messages[1].portrait.empty()) << "not a human";
        EXPECT_EQ(messages[2].author, "<c(green)>Sgt. Ames");
        EXPECT_EQ(messages[2].portrait.Path(), "/interface/scene/portrait/sergeant");
        EXPECT_EQ(messages[3].author, "<c(ff8080ff)>Jäger");

        IO::eMemoryStream memory;
        {
            eSDLWriter writer(memory);
            writer.BeginBlock().WriteWord("MessageHistory").NewLine();
            history.Write(writer);
            writer.EndBlock().NewLine();
            writer.Close();
        }
        const std::string text = memory.Content();
        for (const char* group : {"message_0", "message_1", "message_2", "message_3"})
            EXPECT_NE(text.find(group), std::string::npos) << text;
        EXPECT_EQ(text.find("author \"\""), std::string::npos) << "empty values are not written";

        Scene::eMessageHistory restored;
        eSDLReader reader;
        reader.OpenText(text, "MessageHistory");
        restored.Read(reader);
        ASSERT_EQ(restored.Messages().size(), 4u);
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(restored.Messages()[i].text, messages[i].text);
            EXPECT_EQ(restored.Messages()[i].author, messages[i].author);
            EXPECT_EQ(restored.Messages()[i].portrait.Path(), messages[i].portrait.Path());
        }

        Scene::eMessageHistory skipped;
        eSDLReader gap;
        gap.OpenText("{h {message_1 {text \"late\"}} {message_0 {text \"first\"}}}", "h");
        skipped.Read(gap);
        ASSERT_EQ(skipped.Messages().size(), 1u) << "a group whose index is not the next one is not matched";
        EXPECT_EQ(skipped.Messages()[0].text, "first");
        Scene::InitScenePlayers();
    }

    TEST(MessageHistory, ALongSavedHistoryReadsBackInOrderAndStrayGroupsAreIgnored)
    {
        // Every group of a saved history used to declare the whole history again: a game file of
        // a few hundred kilobytes took minutes to read.
        constexpr size_t kMessages = 20000;
        std::string text = "{MessageHistory";
        for (size_t i = 0; i < kMessages; ++i)
            text += " {message_" + std::to_string(i) + " {text \"m" + std::to_string(i) + "\"}}";
        // Not the next index, a leading zero, a sign, no digits, a number beyond any index.
        text += " {message_20001 {text \"gap\"}} {message_0020000 {text \"zeros\"}} {message_-1 {text \"sign\"}}"
                " {message_ {text \"none\"}} {message_99999999999999999999 {text \"huge\"}}";
        text += " {message_5 {author \"<c(green)>late\"}}}";
        Scene::eMessageHistory restored;
        eSDLReader reader;
        reader.OpenText(text, "MessageHistory");
        restored.Read(reader);
        const auto& messages = restored.Messages();
        ASSERT_EQ(messages.size(), kMessages);
        for (size_t i : {size_t(0), size_t(1), size_t(9), size_t(10), kMessages - 1})
            EXPECT_EQ(messages[i].text, "m" + std::to_string(i));
        EXPECT_EQ(messages[5].author, "<c(green)>late") << "a group of an existing message adds to it";
        EXPECT_EQ(messages[5].text, "m5");
    }
}
