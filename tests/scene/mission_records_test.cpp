#include "base/quant_control.h"
#include "core/console_variable.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/stream.h"
#include "scene/mission_records.h"
#include "scene/scene_files.h"
#include "scene/scene_test_support.h"
#include "scene/scene_variables.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace KvMissionRecordsTest
{
    class eRecordEvents : public eEventable
    {
    public:
        eRecordEvents()
        {
            Subscribe(Events::Scene::cmSC_Timer::kId);
            Subscribe(Events::Scene::cmSC_ObjectiveProgress::kId);
        }
        void OnEvent(eEvent& event) override { heard.push_back(event.id); }
        std::vector<uint32_t> heard;
    };

    std::string Written(const std::function<void(eSDLWriter&)>& write)
    {
        IO::eMemoryStream memory;
        {
            eSDLWriter writer(memory);
            writer.PushKeywords(Scene::SceneFileKeywords());
            write(writer);
            writer.PopKeywords();
            writer.Close();
        }
        return memory.Content();
    }

    // Reads one keyword block of the text through the scene files' dispatch.
    void ReadBlock(const std::string& text)
    {
        eSDLReader reader;
        reader.OpenText("{game " + text + "}", "game");
        reader.PushKeywords(Scene::SceneFileKeywords());
        const int32_t keyword = reader.ReadKeywordBlock(0);
        Scene::ReadSceneBlocks(keyword, reader);
        reader.PopKeywords();
    }

    class MissionRecords : public KvSceneTest::eRunningSceneFixture
    {
    protected:
        void TearDown() override
        {
            SetOverlay(true);
            eRunningSceneFixture::TearDown();
        }
        static void SetOverlay(bool on)
        {
            if (Core::ConsoleVariable* overlay = Core::ConsoleVariable::Find("r_enableFogOfWarOverlay"))
                *static_cast<bool*>(overlay->Value()) = on;
        }
    };

    TEST_F(MissionRecords, TheTimerEndsOnceOnItsQuantAndAnUnsetTimerStaysQuiet)
    {
        eRecordEvents events;
        Scene::MissionTimer().ClearTimer();
        EXPECT_TRUE(events.heard.empty());
        Scene::MissionTimer().SetTimer(100, "countdown");
        EXPECT_EQ(Scene::MissionTimer().End(), 100u);
        std::vector<bool> set;
        for (int i = 0; i < 4; ++i)
        {
            Step(40);
            set.push_back(Scene::MissionTimer().IsSet());
        }
        EXPECT_EQ(set, (std::vector<bool>{true, true, false, false})) << "quants 40, 80, 120, 160";
        EXPECT_EQ(events.heard, (std::vector<uint32_t>{4140, 4140})) << "one for the set, one for the end";
        EXPECT_EQ(Scene::MissionTimer().Text(), "");

        events.heard.clear();
        Scene::ObjectiveProgress().SetObjectiveProgress("objective/bridges", 2);
        Scene::ObjectiveProgress().AddObjectiveProgress(0);
        Scene::ObjectiveProgress().AddObjectiveProgress(-5);
        EXPECT_EQ(Scene::ObjectiveProgress().Value(), -3);
        Scene::ObjectiveProgress().ClearObjectiveProgress();
        Scene::ObjectiveProgress().ClearObjectiveProgress();
        EXPECT_EQ(events.heard, (std::vector<uint32_t>{4141, 4141, 4141, 4141})) << "adding 0 still announces; clearing twice once";
        Scene::ObjectiveProgress().SetObjectiveProgress("%1% of 5 bridges", 4);
        EXPECT_EQ(Scene::ObjectiveProgress().ObjectiveProgressText(), "4 of 5 bridges");
    }

    TEST_F(MissionRecords, TheFogIsActiveOnlyWithTheOverlayTheRealisticModeAndATopOfOne)
    {
        Scene::eFogOfWarState& fog = Scene::FogOfWarState();
        fog.SetFogMode(1);
        EXPECT_TRUE(Scene::IsFogOfWarActive());
        fog.PushFog(0);
        EXPECT_FALSE(Scene::IsFogOfWarActive()) << "a pushed 0 turns it off until its pop";
        fog.PopFog();
        fog.PopFog();
        EXPECT_EQ(fog.Depth(), 1u) << "the last entry stays";
        EXPECT_TRUE(Scene::IsFogOfWarActive());
        if (Core::ConsoleVariable::Find("r_enableFogOfWarOverlay"))
        {
            SetOverlay(false);
            EXPECT_FALSE(Scene::IsFogOfWarActive()) << "the renderer's overlay switch is off";
            SetOverlay(true);
        }
        fog.SetFogMode(0);
        EXPECT_FALSE(Scene::IsFogOfWarActive());
    }

    TEST_F(MissionRecords, BlocksAreWrittenOnlyWhenSetAndReadBackSilently)
    {
        struct eCase
        {
            std::function<void()> set;
            std::function<void(eSDLWriter&)> write;
            const char* text;
        };
        const eCase cases[] = {
            {[] {}, [](eSDLWriter& w) { Scene::MissionTimer().WriteTimer(w); }, ""},
            {[] { Scene::MissionTimer().SetTimer(4000000000u, "t"); }, [](eSDLWriter& w) { Scene::MissionTimer().WriteTimer(w); },
             "{Timer 4000000000 \"t\"}"},
            {[] {}, [](eSDLWriter& w) { Scene::ObjectiveProgress().WriteObjectiveProgress(w); }, ""},
            {[] { Scene::ObjectiveProgress().SetObjectiveProgress("k", -7); },
             [](eSDLWriter& w) { Scene::ObjectiveProgress().WriteObjectiveProgress(w); }, "{ObjectiveProgress -7 \"k\"}"},
            {[] {}, [](eSDLWriter& w) { Scene::GameProgress().WriteGameProgress(w); }, ""},
            {[] { Scene::GameProgress().status = 3; }, [](eSDLWriter& w) { Scene::GameProgress().WriteGameProgress(w); },
             "{GameProgress 0 3}"},
            {[] { Scene::FogOfWarState().PushFog(1); Scene::FogOfWarState().SetFogBase(0); },
             [](eSDLWriter& w) { Scene::FogOfWarState().WriteFog(w); }, "{Fog 0}"},
        };
        for (const eCase& c : cases)
        {
            Scene::ResetMissionRecords(1);
            c.set();
            std::string text = Written(c.write);
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            EXPECT_EQ(text, c.text);
        }

        Scene::ResetMissionRecords(1);
        Scene::FogOfWarState().PushFog(0);
        eRecordEvents events;
        for (const char* block : {"{Timer 4000000000 \"t\"}", "{ObjectiveProgress -7 \"k\"}", "{GameProgress 2 9}", "{Fog 0}"})
            ReadBlock(block);
        EXPECT_TRUE(events.heard.empty()) << "reading sends no event";
        EXPECT_EQ(Scene::MissionTimer().End(), 4000000000u);
        EXPECT_EQ(Scene::MissionTimer().Text(), "t");
        EXPECT_EQ(Scene::ObjectiveProgress().Value(), -7);
        EXPECT_EQ(Scene::GameProgress().outcome, 2u);
        EXPECT_EQ(Scene::GameProgress().status, 9u);
        EXPECT_EQ(Scene::FogOfWarState().Depth(), 1u) << "the overrides of the session before are dropped";
        EXPECT_EQ(Scene::FogOfWarState().Bottom(), 0) << "the mission's fog setting comes back";
    }

    TEST_F(MissionRecords, TheChecksumFollowsTheMissionSettingNotTheLocalOverrides)
    {
        Scene::ResetMissionRecords(1);
        const uint32_t base = KvTest::SyncedSceneCrc();
        Scene::FogOfWarState().PushFog(0);
        EXPECT_EQ(KvTest::SyncedSceneCrc(), base) << "a local override (direct control, replay) is not synchronised";
        Scene::FogOfWarState().PopFog();
        struct eCase
        {
            const char* what;
            std::function<void()> change;
        };
        const eCase cases[] = {
            {"timer end", [] { Scene::MissionTimer().SetTimer(5, "t"); }},
            {"objective value", [] { Scene::ObjectiveProgress().AddObjectiveProgress(1); }},
            {"game outcome", [] { Scene::GameProgress().outcome = 1; }},
            {"game status", [] { Scene::GameProgress().status = 1; }},
            {"fog base", [] { Scene::FogOfWarState().SetFogBase(0); }},
        };
        for (const eCase& c : cases)
        {
            Scene::ResetMissionRecords(1);
            c.change();
            EXPECT_NE(KvTest::SyncedSceneCrc(), base) << c.what;
        }
        Scene::ResetMissionRecords(1);
        Scene::MissionTimer().SetTimer(5, "caption");
        const uint32_t withTimer = KvTest::SyncedSceneCrc();
        Scene::ResetMissionRecords(1);
        Scene::MissionTimer().SetTimer(5, "other caption");
        EXPECT_EQ(KvTest::SyncedSceneCrc(), withTimer) << "the caption is shown, not simulated";
    }
}
