#include "core/debug_print.h"
#include "io/io_init.h"
#include "io/repository.h"
#include "l10n/localization_manager.h"
#include "scene/loading_tips.h"
#include "scene/scene_test_support.h"
#include "support/temp_tree.h"
#include "text/randomizer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace KvLoadingTipsTest
{
    eTags TagsOf(const char* text)
    {
        eTags tags;
        tags.Parse(text, ' ');
        return tags;
    }

    TEST(LoadingTips, PicksFollowTagsAndWeightsAndNeverRepeatTheLastTip)
    {
        Scene::eTipTable table;
        table.LoadText(R"({tips {"single" "tip/a" 3} {"single multi" "tip/b"} {"multi" "tip/c" 5000} {"multi" "tip/never" 0}
                          {"coop" "tip/minus" -4}})");
        ASSERT_EQ(table.Tips().size(), 5u);
        EXPECT_EQ(table.Tips()[2].weight, 1000) << "weights are held to 0 ... 1000";
        EXPECT_EQ(table.Tips()[4].weight, 0);

        XRnd::ThreadRandomizer().SetSeed(99);
        const uint32_t synced = XRnd::SyncedGlobalRandomizer().Count();
        std::map<std::string, int> firsts;
        for (int i = 0; i < 400; ++i)
        {
            Scene::eTipTable fresh;
            fresh.LoadText(R"({tips {"single" "tip/a" 3} {"single" "tip/b"}})");
            firsts[fresh.PickTip(TagsOf("single"))]++;
        }
        EXPECT_NEAR(firsts["tip/a"], 300, 45) << "weight 3 against 1";
        EXPECT_EQ(XRnd::SyncedGlobalRandomizer().Count(), synced) << "the synchronised generator is untouched";

        std::string previous;
        for (int i = 0; i < 20; ++i)
        {
            const std::string tip = table.PickTip(TagsOf("single"));
            EXPECT_NE(tip, previous) << "the tip shown last is excluded";
            EXPECT_TRUE(tip == "tip/a" || tip == "tip/b") << tip;
            previous = tip;
        }
        for (int i = 0; i < 20; ++i)
        {
            const std::string tip = table.PickTip(TagsOf("multi"));
            EXPECT_TRUE(tip == "tip/b" || tip == "tip/c") << "only tips carrying multi; " << tip;
        }
        std::map<std::string, int> any;
        for (int i = 0; i < 50; ++i)
            any[table.PickTip(eTags())]++;
        EXPECT_EQ(any.count("tip/never") + any.count("tip/minus"), 0u) << "weight 0 never enters";
        EXPECT_EQ(any.size(), 3u) << "no tags: every tip with a weight qualifies";

        Scene::eTipTable single;
        single.LoadText(R"({tips {"single" "tip/only"}})");
        EXPECT_EQ(single.PickTip(TagsOf("single")), "tip/only");
        EXPECT_EQ(single.PickTip(TagsOf("single")), "") << "the only tip was shown last";
        EXPECT_EQ(single.Last(), "");
        EXPECT_EQ(single.PickTip(TagsOf("single")), "tip/only") << "and comes again after the empty pick";
    }

    TEST(LoadingTips, ATopLevelBlockOtherThanTipsIsADataError)
    {
        const std::string fatal = KvSceneTest::FatalMessage([] {
            Scene::eTipTable table;
            table.LoadText(R"({tips {"single" "a"}} {hints {"single" "b"}})");
        });
        EXPECT_NE(fatal.find("unexpected token"), std::string::npos) << fatal;
    }

    TEST(LoadingTips, ABrokenTipsFileFromAModIsLeftOutWithAWarning)
    {
        KvTest::eTempTree tree;
        tree.Write("base/localizations/default/localization.info", "");
        tree.Write("mod/set/tips.set", R"({tips {"single" "tip/mod"}} {hints {"single" "b"}})");
        IO::SetRoots(tree.Base().string() + "/", tree.User().string() + "/");
        IO::Repository::Clear();
        IO::Init();
        IO::Repository::MountFolder(eResourceName(tree.Root().string() + "/mod/set/"), "resource/set/");
        Scene::eTipTable& table = Scene::TipTable();
        table.Clear();
        table.LoadText(R"({tips {"single" "tip/ours"}})");
        Debug::eOutputCapture capture;
        const std::string fatal = KvSceneTest::FatalMessage([] { Scene::LoadTips(); });
        EXPECT_EQ(fatal, "") << "a mod's file is outside input, not a reason to stop the program";
        EXPECT_NE(capture.Text().find("Loading tips not loaded"), std::string::npos) << capture.Text();
        ASSERT_EQ(table.Tips().size(), 1u) << "the tips the broken file added are taken back";
        EXPECT_EQ(table.Tips()[0].text, "tip/ours");
        table.Clear();
        IO::Repository::Clear();
    }

    TEST(LoadingTips, DialogTextsSplitAtTheFirstHashAndTheShippedTipsLoad)
    {
        KvTest::eTempTree tree;
        tree.Write("base/localizations/default/localization.info", "");
        IO::SetRoots(tree.Base().string() + "/", tree.User().string() + "/");
        IO::Repository::Clear();
        IO::Init();
        Scene::TipTable().Clear();
        Scene::LoadTips();
        EXPECT_TRUE(Scene::TipTable().Tips().empty()) << "a tree without tips starts without them";

        IO::SetRoots(KvTest::GameData().string() + "/", tree.User().string() + "/");
        IO::Repository::Clear();
        IO::Init();
        Text::LoadLocalization();
        std::string title, body;
        Scene::SplitTipText("frontlines#Hold the line#now", title, body);
        EXPECT_EQ(title, "FRONTLINES");
        EXPECT_EQ(body, "Hold the line#now");
        Scene::SplitTipText("Just a tip", title, body);
        EXPECT_EQ(title, "");
        EXPECT_EQ(body, "Just a tip");
        EXPECT_EQ(Scene::TipDialogTop(1080, 100), 1080 - 100 - 184);
        EXPECT_EQ(Scene::ObjectiveDialogTop(), 184);

        Scene::eTipTable& table = Scene::TipTable();
        table.Clear();
        Scene::LoadTips();
        int single = 0, multi = 0;
        for (const Scene::eTip& tip : table.Tips())
        {
            single += tip.tags.Contains(eTag("single"));
            multi += tip.tags.Contains(eTag("multi"));
            EXPECT_TRUE(FindLocalizedText(tip.text)) << "every shipped tip has its text: " << tip.text;
        }
        EXPECT_GT(single, 1);
        EXPECT_GT(multi, 1);
        const std::string picked = Scene::PickTip(TagsOf("multi"));
        EXPECT_FALSE(picked.empty());
        EXPECT_EQ(picked.find("tips/"), std::string::npos) << "the localised text, not its key";
        table.Clear();
        Text::UnloadLocalization();
        IO::Repository::Clear();
    }
}
