// The render and quant executors driven by hand-sent frame events.
#include <gtest/gtest.h>

#include "base/app_events.h"
#include "base/frame_executor.h"
#include "base/main_thread.h"
#include "base/quant_control.h"
#include "text/randomizer.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

namespace FrameExecutorTest
{
    std::mutex recordLock;
    std::vector<std::string> record;
    bool skip = false;
    bool syncedInStep = false;

    void Note(const std::string& what)
    {
        std::lock_guard<std::mutex> hold(recordLock);
        record.push_back(what + "@" + Core::CurrentThreadName());
    }

    class eStepWatcher : public eEventable
    {
    public:
        eStepWatcher()
        {
            Subscribe(Events::Scene::cmQuant::kId);
            Subscribe(Events::Scene::cmNonPausedQuant::kId);
        }
        void OnEvent(eEvent& event) override
        {
            if (event.id == Events::Scene::cmQuant::kId)
            {
                syncedInStep = &XRnd::CurrentRandomizer() == static_cast<XRnd::eRandomizer*>(&XRnd::SyncedGlobalRandomizer());
                Note("quant");
            }
            else
                Note("nonPaused");
        }
    };

    class eFrameExecutorTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            record.clear();
            skip = false;
            Core::QuantControl().ResetAll();
            Core::eFrameWorkHooks hooks;
            hooks.skipDrawing = [] { return skip; };
            hooks.frameNotDrawn = [] { Note("notDrawn"); };
            hooks.beginFrame = [] { Note("begin"); };
            hooks.renderFrame = [](int32_t kind) { Note("render" + std::to_string(kind)); };
            hooks.commitDeferredUpdates = [] { Note("commit"); };
            hooks.updateSceneCamera = [] { Note("camera"); };
            hooks.flushQuantDrawing = [] { Note("flush"); };
            Core::SetFrameWorkHooks(hooks);
            Events::cmAppStarted started(true);
            SendEvent(started);
        }
        void TearDown() override
        {
            Events::cmAppStarted stopped(false);
            SendEvent(stopped);
            Core::SetFrameWorkHooks({});
            Core::QuantControl().ResetAll();
            Core::ExchangeFrameFlags(Core::kInitialFrameFlags);
        }
        void Frame(uint32_t flags)
        {
            Core::ExchangeFrameFlags(flags);
            Events::cmFrameStart start(flags);
            SendEvent(start);
            Events::cmFrameRoEnd roEnd(flags);
            SendEvent(roEnd);
            Events::cmFrameRwStart rw(flags);
            SendEvent(rw);
            Events::cmFrameEnd end(flags);
            SendEvent(end);
        }
        std::vector<std::string> Sorted()
        {
            std::lock_guard<std::mutex> hold(recordLock);
            return record;
        }
        Render::eRenderExecutor render;
        Scene::eQuantExecutor quant;
        eStepWatcher watcher;
    };

    TEST_F(eFrameExecutorTest, DrawnFrameRunsEachTaskOnItsThreadInItsPart)
    {
        Core::QuantControl().SetStep(40);
        Frame(Core::FRAME_RENDER | Core::FRAME_QUANT | Core::FRAME_SIMULATE);
        std::vector<std::string> seen = Sorted();
        // Read-only part first, in order; then the read-write part (two threads side by side).
        ASSERT_GE(seen.size(), 3u);
        EXPECT_EQ(seen[0], "begin@" + Core::CurrentThreadName());
        EXPECT_EQ(seen[1], "render2@render_scene");
        EXPECT_EQ(seen[2], "camera@" + Core::CurrentThreadName());
        std::vector<std::string> rest(seen.begin() + 3, seen.end());
        for (const char* expected : {"commit@render_context", "render8@render_context", "quant@quant", "nonPaused@quant"})
            EXPECT_NE(std::find(rest.begin(), rest.end(), expected), rest.end()) << expected;
        EXPECT_EQ(rest.back(), "flush@" + Core::CurrentThreadName());
        EXPECT_EQ(Core::QuantControl().Counter(), 40);
        EXPECT_TRUE(syncedInStep);
        EXPECT_FALSE(Core::QuantControl().InQuant());
    }

    TEST_F(eFrameExecutorTest, SkippedDrawingStillAppliesDeferredUpdates)
    {
        skip = true;
        Frame(Core::FRAME_RENDER);
        EXPECT_EQ(Sorted(), std::vector<std::string>({"notDrawn@" + Core::CurrentThreadName(), "commit@render_context"}));
    }

    TEST_F(eFrameExecutorTest, PausedOrHeldSimulationRunsNoStepButAnnouncesTheQuant)
    {
        int owner = 0;
        Core::QuantControl().Pause(&owner);
        Frame(Core::FRAME_QUANT | Core::FRAME_SIMULATE);
        Core::QuantControl().Unpause(&owner);
        Frame(Core::FRAME_QUANT);   // FRAME_SIMULATE clear: waiting for the next lockstep step
        const std::string main = Core::CurrentThreadName();
        // A frame without FRAME_RENDER is a frame not drawn.
        std::vector<std::string> once = {"notDrawn@" + main, "nonPaused@quant", "flush@" + main};
        std::vector<std::string> twice = once;
        twice.insert(twice.end(), once.begin(), once.end());
        EXPECT_EQ(Sorted(), twice);
        EXPECT_EQ(Core::QuantControl().Counter(), 0);
        Frame(0);   // neither flag: no thread runs at all
        twice.push_back("notDrawn@" + main);
        EXPECT_EQ(Sorted(), twice);
    }

    // A loading screen that redraws from inside the read-write part, after "render_context" started.
    class eRedrawDuringTheFrame : public eEventable
    {
    public:
        eRedrawDuringTheFrame() { Subscribe(Events::cmFrameRwStart::kId); }
        void OnEvent(eEvent&) override
        {
            if (!redrawn)
            {
                redrawn = true;
                Core::RunOneFrame();
            }
        }
        bool redrawn = false;
    };

    TEST_F(eFrameExecutorTest, ReducedFrameWaitsForTheContextDrawingUnderWay)
    {
        Core::eFrameWorkHooks hooks = Core::FrameWorkHooks();
        hooks.renderFrame = [](int32_t kind) {
            Note("render" + std::to_string(kind));
            if (kind == 8)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(30));
                Note("presented");
            }
        };
        Core::SetFrameWorkHooks(hooks);
        eRedrawDuringTheFrame loading;
        Frame(Core::FRAME_RENDER);
        const std::string main = Core::CurrentThreadName();
        const std::vector<std::string> drawn = {"begin@" + main, "render2@render_scene", "camera@" + main, "commit@render_context",
                                                "render8@render_context", "presented@render_context"};
        std::vector<std::string> expected = drawn;
        expected.insert(expected.end(), drawn.begin(), drawn.end());
        EXPECT_EQ(Sorted(), expected) << "the outer frame's picture, then the reduced frame's, never overlapping";
        EXPECT_EQ(Core::FrameFlags(), Core::FRAME_RENDER);
    }

    TEST_F(eFrameExecutorTest, RenderThreadLimitIsClampedAtTheNextDrawnFrame)
    {
        struct
        {
            int32_t set, stored;
        } cases[] = {{0, 1}, {20, 8}, {4, 4}};
        for (const auto& c : cases)
        {
            Core::r_maxRenderThreads.value = c.set;
            Frame(Core::FRAME_RENDER);
            EXPECT_EQ(Core::r_maxRenderThreads.value, c.stored);
            EXPECT_EQ(Core::PaintWorkerCount(), std::min(Core::ProcessorCount() / 2 + 1, c.stored));
        }
        Core::r_maxRenderThreads.value = 4;
    }
}
