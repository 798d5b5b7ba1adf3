// The frame loop: the fixed order of the frame events, one flags word per frame, the pacing with
// "g_fps_lock", quitting after the current frame, the quit request with its veto, and the reduced
// frame. The main thread's task runs on the test's thread with hooks that record what it calls.
#include <gtest/gtest.h>

#include "base/app_events.h"
#include "base/app_main.h"
#include "base/event_router.h"
#include "base/main_thread.h"
#include "core/referenced.h"
#include "base/timers.h"
#include "support/forked_child.h"

#include <chrono>
#include <functional>
#include <thread>

namespace KvMainThreadTest
{
    struct eRecord
    {
        uint32_t id;
        uint32_t flags;
    };

    class eFrameRecorder : public eEventable
    {
    public:
        eFrameRecorder()
        {
            for (uint32_t id : {19u, 2022u, 22u, 23u, 26u, 29u, 32u, 35u, 38u, 41u, 9u, 14u, 15u})
                Subscribe(id);
        }
        void OnEvent(eEvent& event) override
        {
            uint32_t flags = 0;
            if (auto* e = EventAs<Events::cmFrameStart>(event))
                flags = e->Get<0>();
            else if (auto* e = EventAs<Events::cmFrameRoEnd>(event))
                flags = e->Get<0>();
            else if (auto* e = EventAs<Events::cmFrameRwStart>(event))
                flags = e->Get<0>();
            else if (auto* e = EventAs<Events::cmFrameEnd>(event))
                flags = e->Get<0>();
            else if (auto* e = EventAs<Events::cmFrameFinallyRender>(event))
                flags = e->Get<0>();
            else if (auto* e = EventAs<Events::cmFrameFinallyQuant>(event))
                flags = e->Get<0>();
            else if (auto* e = EventAs<Events::cmFrameUpdateStats>(event))
                flags = e->Get<0>();
            if (event.id == 29)
                rwPhaseSeen = Core::InFrameRwPhase();
            if (event.id == 38)
                frameEndSeen = Core::FrameEndReached();
            records.push_back({event.id, flags});
            if (onEvent)
                onEvent(event);
        }
        std::vector<eRecord> records;
        std::function<void(eEvent&)> onEvent;
        bool rwPhaseSeen = false;
        bool frameEndSeen = false;
    };

    class eRecordingHooks : public Core::eMainLoopHooks
    {
    public:
        void CoreInit() override
        {
            calls.push_back("core:init");
            eMainLoopHooks::CoreInit();
        }
        void CoreDone() override
        {
            calls.push_back("core:done");
            eMainLoopHooks::CoreDone();
        }
        void OpenFirstPage(const char* name) override { calls.push_back(std::string("page:") + name); }
        void ExecuteQueuedCommands() override { ++frames; }
        bool FramesPacedByPresent() override { return pacedByPresent; }
        void SetQuantStep(int32_t ms) override { steps.push_back(ms); }
        float QuantSlowdown() override { return slowdown; }
        void ExecuteConsoleLine(const std::string& line) override
        {
            calls.push_back("console:" + line);
            eMainLoopHooks::ExecuteConsoleLine(line);
        }
        std::vector<std::string> calls;
        std::vector<int32_t> steps;
        int frames = 0;
        float slowdown = 1.0f;
        bool pacedByPresent = false;
    };

    struct eMainThreadTest : testing::Test
    {
        eMainThreadTest()
        {
            Core::CreateQuitEvent();
            Core::SetMainLoopHooks(&hooks);
            Core::ExchangeFrameFlags(Core::kInitialFrameFlags);
            savedFpsLock = Core::g_fps_lock;
        }
        ~eMainThreadTest() override
        {
            Core::SetMainLoopHooks(nullptr);
            Core::CloseQuitEvent();
            Core::g_fps_lock = savedFpsLock;
            Core::ExchangeFrameFlags(Core::kInitialFrameFlags);
            ResumeDeferredRelease();
        }
        eRecordingHooks hooks;
        int32_t savedFpsLock;
    };

    // cmSteamProcessCallbacks first, then cmFramePrepare and the frame events.
    const std::vector<uint32_t> kFrameOrder = {2022, 22, 23, 26, 29, 32, 38, 35, 41};


TEST_F(eMainThreadTest, FramesSendTheirEventsInOrderWithOneFlagsWord)
{
    Core::g_fps_lock = 0;
    eFrameRecorder recorder;
    int framesSeen = 0;
    recorder.onEvent = [&](eEvent& event) {
        if (event.id == 41 && ++framesSeen == 3)
            Core::SetQuitEvent();
    };
    Core::eMainThread task;
    task.Run(0);

    ASSERT_FALSE(recorder.records.empty());
    EXPECT_EQ(recorder.records.front().id, 19u);
    EXPECT_EQ(recorder.records.back().id, 19u);
    std::vector<uint32_t> ids;
    for (const eRecord& record : recorder.records)
        ids.push_back(record.id);
    std::vector<uint32_t> expected = {19};
    for (int frame = 0; frame < 3; ++frame)
        expected.insert(expected.end(), kFrameOrder.begin(), kFrameOrder.end());
    expected.push_back(19);
    EXPECT_EQ(ids, expected);

    // With "g_fps_lock" 0 every frame draws and steps; all events of a frame carry one word.
    for (size_t i = 1; i + 1 < recorder.records.size(); ++i)
    {
        const eRecord& record = recorder.records[i];
        if (record.id == 22 || record.id == 2022)
            continue;
        EXPECT_EQ(record.flags, 0xFFu) << "event " << record.id;
    }
    EXPECT_TRUE(recorder.rwPhaseSeen);
    EXPECT_TRUE(recorder.frameEndSeen);
    EXPECT_FALSE(Core::InFrameRwPhase());
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"core:init", "page:start", "core:done"}));
    EXPECT_EQ(hooks.frames, 3);
    ASSERT_EQ(hooks.steps.size(), 3u);
    EXPECT_EQ(hooks.steps[0], 1) << "no quant tick before the first frame: the step is clamped to 1";
}

TEST_F(eMainThreadTest, PacingClearsRenderAndQuantBetweenTicks)
{
    Core::g_fps_lock = 4;  // T = 200 ms
    hooks.pacedByPresent = true;   // a present paces the frames: the loop itself never waits
    eFrameRecorder recorder;
    int frames = 0;
    recorder.onEvent = [&](eEvent& event) {
        if (event.id == 41 && ++frames == 5)
            Core::SetQuitEvent();
    };
    Core::eMainThread task;
    task.Run(0);
    std::vector<uint32_t> startFlags;
    for (const eRecord& record : recorder.records)
        if (record.id == 23)
            startFlags.push_back(record.flags);
    ASSERT_EQ(startFlags.size(), 5u);
    EXPECT_EQ(startFlags[0], 0xFFu) << "the first frame ticks at once";
    for (size_t i = 1; i < startFlags.size(); ++i)
        EXPECT_EQ(startFlags[i], 0xFFu & ~(Core::FRAME_RENDER | Core::FRAME_QUANT)) << "frame " << i;
}

TEST_F(eMainThreadTest, AnIdleLoopWaitsForItsNextTickInsteadOfSpinning)
{
    Core::g_fps_lock = 240;   // headless: nothing presents, so nothing else paces the frames
    eFrameRecorder recorder;
    int frames = 0;
    recorder.onEvent = [&](eEvent& event) {
        if (event.id == 23)
            ++frames;
    };
    std::thread quitter([] {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        Core::SetQuitEvent();
    });
    Core::eMainThread task;
    task.Run(0);
    quitter.join();
    // About 241 ticks in the second, plus a frame for a wake-up a little early now and then;
    // a spinning loop makes hundreds of thousands.
    EXPECT_GT(frames, 20);
    EXPECT_LT(frames, 1000);
}

TEST_F(eMainThreadTest, APostedEventWakesTheIdleLoopAtOnce)
{
    Core::g_fps_lock = 1;   // T = 500 ms: a tick would come late
    eFrameRecorder recorder;
    std::chrono::steady_clock::time_point posted, delivered;
    class eWakeReceiver : public eEventable
    {
    public:
        void OnEvent(eEvent&) override
        {
            *delivered = std::chrono::steady_clock::now();
            Core::SetQuitEvent();
        }
        std::chrono::steady_clock::time_point* delivered = nullptr;
    } receiver;
    receiver.delivered = &delivered;
    int frames = 0;
    recorder.onEvent = [&](eEvent& event) {
        if (event.id == 41 && ++frames == 2)
        {
            posted = std::chrono::steady_clock::now();
            PostEvent(Events::cmQuitQuery(false), &receiver);
        }
    };
    Core::eMainThread task;
    task.Run(0);
    EXPECT_LT(delivered - posted, std::chrono::milliseconds(250)) << "not held until the next tick";
}

TEST_F(eMainThreadTest, StepLengthFollowsSlowdownAndClamps)
{
    // Movie frames give a known real time per step: 1000 / fps ms (40 ms for 25).
    struct
    {
        int32_t fps;
        float slowdown;
        int32_t step;
        const char* why;
    } cases[] = {
        {25, 2.0f, 20, "40 ms movie frames halved"},
        {25, 0.5f, 80, "doubled"},
        {5, 1.0f, 100, "200 ms clamped to 100"},
        {2000, 1.0f, 1, "0 ms raised to 1"},
        {25, 1e-30f, 100, "a tiny factor overflows the float: still the longest step"},
    };
    Core::g_fps_lock = 0;
    Core::g_shot_movie = true;
    for (const auto& c : cases)
    {
        Core::g_shot_movie_fps = c.fps;
        hooks.slowdown = c.slowdown;
        hooks.steps.clear();
        eFrameRecorder recorder;
        int frames = 0;
        recorder.onEvent = [&](eEvent& event) {
            if (event.id == 41 && ++frames == 2)
                Core::SetQuitEvent();
        };
        Core::eMainThread task;
        task.Run(0);
        Core::CreateQuitEvent();
        ResumeDeferredRelease();
        EXPECT_EQ(hooks.steps, (std::vector<int32_t>{c.step, c.step})) << c.why;
    }
    Core::g_shot_movie = false;
    Core::g_shot_movie_fps = 0;
}

TEST_F(eMainThreadTest, ForcedStepIsUsedAndQuantFlagLeftAlone)
{
    Core::g_fps_lock = 0;
    Core::SetForcedQuantStep(50);
    Core::SetFrameFlags(Core::FRAME_QUANT, false);
    eFrameRecorder recorder;
    int frames = 0;
    recorder.onEvent = [&](eEvent& event) {
        if (event.id == 41 && ++frames == 3)
            Core::SetQuitEvent();
    };
    Core::eMainThread task;
    task.Run(0);
    Core::SetForcedQuantStep(0);
    EXPECT_EQ(hooks.steps, (std::vector<int32_t>{50, 50, 50}));
    for (const eRecord& record : recorder.records)
    {
        if (record.id == 23)
        {
            EXPECT_EQ(record.flags & Core::FRAME_QUANT, 0u) << "the multiplayer code owns the quant flag";
        }
    }
}

TEST_F(eMainThreadTest, QuitBeforeTheLoopRunsNoFrame)
{
    eFrameRecorder recorder;
    Core::SetQuitEvent();
    Core::eMainThread task;
    task.Run(0);
    ASSERT_EQ(recorder.records.size(), 2u);
    EXPECT_EQ(recorder.records[0].id, 19u);
    EXPECT_EQ(recorder.records[1].id, 19u);
}

TEST_F(eMainThreadTest, PostedEventsAndTimersAreDeliveredOnTheLoop)
{
    Core::g_fps_lock = 0;
    eFrameRecorder recorder;
    class eTimer : public eEventable
    {
    public:
        void OnScheduled(uint32_t id) override { Core::SetQuitEvent(); }
    } timer;
    bool scheduled = false;
    recorder.onEvent = [&](eEvent& event) {
        if (event.id == 22 && !scheduled)
        {
            scheduled = true;
            PostEvent(Events::cmShutdownStart());
            timer.Schedule(1, 30);
        }
    };
    Core::eMainThread task;
    task.Run(0);
    size_t shutdownStarts = 0;
    for (const eRecord& record : recorder.records)
        shutdownStarts += record.id == 14;
    EXPECT_EQ(shutdownStarts, 1u);
    EXPECT_TRUE(Core::IsQuitRequested()) << "the timer ended the loop";
}

TEST_F(eMainThreadTest, QuitRequestHonoursTheVetoUnlessForced)
{
    eFrameRecorder recorder;
    bool veto = true;
    recorder.onEvent = [&](eEvent& event) {
        if (auto* query = EventAs<Events::cmQuitQuery>(event))
            query->Get<0>() = veto;
    };
    recorder.Subscribe(Events::cmQuitQuery::kId);
    Core::RequestQuit(false);
    EXPECT_TRUE(hooks.calls.empty()) << "vetoed: nothing further";
    Core::RequestQuit(true);
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"console:q"}));
    veto = false;
    Core::RequestQuit(false);
    EXPECT_EQ(hooks.calls.size(), 2u);
    size_t quits = 0;
    for (const eRecord& record : recorder.records)
        quits += record.id == Events::cmQuit::kId;
    EXPECT_EQ(quits, 2u) << "\"q\" sends cmQuit";
}

TEST_F(eMainThreadTest, ReducedFrameRestoresFlagsAndPhases)
{
    eFrameRecorder recorder;
    Core::ExchangeFrameFlags(0xF3);
    Core::RunOneFrame();
    EXPECT_EQ(Core::FrameFlags(), 0xF3u);
    EXPECT_FALSE(Core::InFrameRwPhase());
    std::vector<uint32_t> ids;
    for (const eRecord& record : recorder.records)
    {
        ids.push_back(record.id);
        EXPECT_EQ(record.flags, Core::FRAME_RENDER);
    }
    EXPECT_EQ(ids, (std::vector<uint32_t>{23, 26, 29, 32}));
    EXPECT_TRUE(recorder.rwPhaseSeen);
}

TEST(FrameFlags, SetAndClearBits)
{
    Core::ExchangeFrameFlags(0xFF);
    Core::SetFrameFlags(Core::FRAME_SIMULATE, false);
    EXPECT_EQ(Core::FrameFlags(), 0xFBu);
    Core::SetFrameFlags(Core::FRAME_SIMULATE, true);
    EXPECT_EQ(Core::ExchangeFrameFlags(0), 0xFFu);
    EXPECT_EQ(Core::FrameFlags(), 0u);
    Core::ExchangeFrameFlags(0xFF);
}
}  // namespace KvMainThreadTest
