#include "base/app_events.h"
#include "base/task_thread.h"
#include "core/console_variable.h"
#include "io/io_init.h"
#include "io/repository.h"
#include "scene/loading_progress.h"
#include "scene/mission_records.h"
#include "scene/scene_file_events.h"
#include "scene/scene_files.h"
#include "scene/scene_loading_thread.h"
#include "scene/scene_manager.h"
#include "scene/scene_players.h"
#include "scene/scene_test_support.h"
#include "scene/terrain_type.h"
#include "support/temp_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace KvSceneLoadingThreadTest
{
    // Contexts are numbered; the log names what happened on which thread.
    class eFakeRenderer : public Scene::eLoadingRenderer
    {
    public:
        uint64_t CreateContext() override { return Note("create", ++made); }
        void DeleteContext(uint64_t context) override
        {
            if (context)
                Note("delete", context);
        }
        uint64_t BindContext(uint64_t context) override
        {
            Note("bind", context);
            return context + 100;
        }
        void DeleteBinding(uint64_t binding, bool restore) override { Note(restore ? "restore" : "replace", binding - 100); }
        void MergeIntoMain(uint64_t context) override { Note("merge", context); }

        uint64_t Note(const char* what, uint64_t context)
        {
            std::lock_guard<std::mutex> guard(lock);
            log.push_back(std::string(what) + " " + std::to_string(context) + " @" + Core::CurrentThreadName());
            return context;
        }
        std::vector<std::string> Log()
        {
            std::lock_guard<std::mutex> guard(lock);
            return log;
        }

    private:
        std::mutex lock;
        uint64_t made = 0;
        std::vector<std::string> log;
    };

    // Where the body of the load ran, and whether the loading flag was up meanwhile.
    class eLoadWatcher : public eEventable
    {
    public:
        eLoadWatcher() { Subscribe(Events::Scene::cmScenePreload::kId); }
        void OnEvent(eEvent&) override
        {
            thread = Core::CurrentThreadName();
            activeDuringLoad = Scene::SceneLoadingActive();
            threaded = Scene::LoadingProgress().Threaded();
        }
        std::string thread;
        bool activeDuringLoad = false;
        bool threaded = false;
    };

    class SceneLoadingThread : public KvSceneTest::eSceneFixture
    {
    protected:
        void SetUp() override
        {
            eSceneFixture::SetUp();
            tree.Write("base/localizations/default/localization.info", "");
            tree.Write("base/resource/set/interaction_terrain/terrains.set", "{terrains}");
            tree.Write("base/resource/set/interaction_terrain/textures.set", "{textures}");
            tree.Write("base/resource/map/t/map", "{map {Entity \"/e/a\" 0x20} {Entity \"/e/b\" 0x21}}");
            tree.Write("base/resource/map/t/m.mi", "{mission {Timer 900 \"hold\"} {Fog 0} {GameProgress 0 4}}");
            IO::SetRoots(tree.Base().string() + "/", tree.User().string() + "/");
            IO::Repository::Clear();
            IO::Init();
            Scene::InstallSceneFileServices();
            Scene::SetLoadingRenderer(&renderer);
        }
        void TearDown() override
        {
            SetThreadDisabled(true);
            Scene::SetLoadingRenderer(nullptr);
            if (Scene::SceneManager())
                Scene::SceneManager()->Unload();
            Scene::SetSceneManager(nullptr);
            Scene::ClearTerrainTypes();
            Scene::InitScenePlayers();
            IO::Repository::Clear();
            eSceneFixture::TearDown();
        }
        static void SetThreadDisabled(bool on)
        {
            *static_cast<bool*>(Core::ConsoleVariable::Find("dbg_disable_scene_loading_thread")->Value()) = on;
        }
        uint32_t LoadAndCrc(bool useThread)
        {
            Scene::eManager* manager = Scene::CreateSceneManager("default", true);
            manager->useLoadingThread = useThread;
            ScenePath path;
            path.Parse("t:m");
            manager->Load(path, false);
            const uint32_t crc = KvTest::SyncedSceneCrc();
            EXPECT_EQ(Scene::MissionTimer().End(), 900u);
            EXPECT_EQ(Scene::FogOfWarState().Bottom(), 0);
            manager->Unload();
            return crc;
        }

        KvTest::eTempTree tree;
        eFakeRenderer renderer;
    };

    TEST_F(SceneLoadingThread, TheDisabledThreadLoadsOnTheCallersThreadWithoutTask)
    {
        eLoadWatcher watcher;
        SetThreadDisabled(true);
        LoadAndCrc(true);
        EXPECT_EQ(watcher.thread, Core::CurrentThreadName());
        EXPECT_FALSE(watcher.activeDuringLoad);
        EXPECT_TRUE(renderer.Log().empty());
    }

    TEST_F(SceneLoadingThread, ALoadOnTheLoadingThreadGivesTheSameBattleAndMergesItsLastRecording)
    {
        SetThreadDisabled(true);
        const uint32_t inline_ = LoadAndCrc(true);
        eLoadWatcher watcher;
        SetThreadDisabled(false);
        const uint32_t threaded = LoadAndCrc(true);
        EXPECT_EQ(watcher.thread, "loading");
        EXPECT_TRUE(watcher.activeDuringLoad);
        EXPECT_TRUE(watcher.threaded);
        EXPECT_FALSE(Scene::SceneLoadingActive());
        EXPECT_FALSE(Scene::LoadingProgress().Active());
        EXPECT_EQ(threaded, inline_) << "the thread that loads does not change the battle";

        const std::vector<std::string> log = renderer.Log();
        ASSERT_GE(log.size(), 5u);
        EXPECT_EQ(log[0], "create 1 @loading");
        EXPECT_EQ(log[1], "create 2 @loading");
        EXPECT_EQ(log[2], "bind 1 @loading");
        // The last recording becomes ready at the end of Run and is merged by the task's own frame
        // end on main_loop before the contexts go.
        const std::string main = "@" + Core::CurrentThreadName();
        size_t lastMerge = 0;
        size_t firstDelete = log.size();
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i].rfind("merge ", 0) == 0)
            {
                EXPECT_NE(log[i].find(main), std::string::npos) << log[i];
                lastMerge = i;
            }
            else if (log[i].rfind("delete ", 0) == 0 && firstDelete == log.size())
                firstDelete = i;
        EXPECT_GT(lastMerge, 2u);
        EXPECT_LT(lastMerge, firstDelete) << "merged before the contexts are deleted";
        EXPECT_EQ(std::count(log.begin(), log.end(), "delete 1 " + main) + std::count(log.begin(), log.end(), "delete 2 " + main), 2);

        // The loading thread is a second run too: a reload on it gives the same battle again.
        EXPECT_EQ(LoadAndCrc(true), inline_);
        SetThreadDisabled(true);
        EXPECT_EQ(LoadAndCrc(false), inline_) << "a launcher that does not ask for the thread loads inline";
    }

    TEST_F(SceneLoadingThread, OnlyTheTasksOwnThreadSwapsAndTheFlagsFallWithTheTask)
    {
        Scene::SceneLoadRequest request;
        Scene::eManager* manager = Scene::CreateSceneManager("default", true);
        {
            Scene::eSceneLoadTask task(manager, &request);
            // Swaps are made on the loading thread; this one runs a stand-in body there.
            struct eSwapper : Core::eTaskThread::eTask
            {
                Scene::eSceneLoadTask* task = nullptr;
                void Run(uint64_t) override
                {
                    for (int i = 0; i < 2; ++i)
                    {
                        Events::Scene::cmSC_IOLoadingThreadUpdate update;
                        SendEvent(update, task);
                    }
                }
            } swapper;
            swapper.task = &task;
            EXPECT_TRUE(Scene::SceneLoadingActive());
            // Foreign threads do not swap: only the task's own thread may.
            Core::eTaskThread other("other", &swapper);
            other.Start();
            other.Wait();
            EXPECT_EQ(task.Swaps(), 0u);
        }
        EXPECT_FALSE(Scene::SceneLoadingActive());
        EXPECT_EQ(Scene::LoadingProgress().Depth(), 0);
    }
}
