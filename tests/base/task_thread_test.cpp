// Task threads and pools: one run per start, full thread names (the system keeps 15 bytes), roles,
// stopping after the running task, pool worker names and the last-in-first-out hand-out.
#include <gtest/gtest.h>

#include "base/task_thread.h"
#include "support/forked_child.h"
#include "platform/thread.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

namespace
{
    class eCountingTask : public Core::eTaskThread::eTask
    {
    public:
        void Run(uint64_t argument) override
        {
            ++runs;
            lastArgument = argument;
            name = Core::CurrentThreadName();
            systemName = Platform::CurrentThreadSystemName();
            role = Core::CurrentThreadRole();
        }
        std::atomic<int> runs{0};
        uint64_t lastArgument = 0;
        std::string name, systemName;
        int32_t role = -1;
    };

    // Records the order in which a pool starts its pairs; each run waits until released.
    class eGatedTask : public Core::eTaskThread::eTask
    {
    public:
        void Run(uint64_t argument) override
        {
            {
                std::lock_guard guard(lock);
                started.push_back(argument);
                workers.push_back(Core::CurrentThreadName());
            }
            while (!open)
                Platform::SleepMs(1);
        }
        std::mutex lock;
        std::vector<uint64_t> started;
        std::vector<std::string> workers;
        std::atomic<bool> open{false};
    };
}

TEST(TaskThread, RunsTheTaskOncePerStartUnderItsFullName)
{
    eCountingTask task;
    Core::eTaskThread thread("scene_paint_job_12", &task, 7, Core::THREAD_ROLE_PAINT_JOB);
    EXPECT_TRUE(thread.IsDone()) << "idle from its construction";
    EXPECT_EQ(Core::ThreadRole(thread.ThreadId()), Core::THREAD_ROLE_PAINT_JOB);
    thread.Start();
    thread.Wait();
    thread.Start(nullptr, 99);  // a bound thread ignores the arguments
    thread.Wait();
    EXPECT_EQ(task.runs.load(), 2);
    EXPECT_EQ(task.lastArgument, 7u);
    EXPECT_EQ(task.name, "scene_paint_job_12");
    EXPECT_EQ(task.systemName, "scene_paint_job") << "the system keeps 15 bytes; the engine keeps the name";
    EXPECT_EQ(task.role, Core::THREAD_ROLE_PAINT_JOB);
    const Platform::eThreadId id = thread.ThreadId();
    thread.Stop();
    EXPECT_FALSE(thread.Running());
    EXPECT_EQ(Core::ThreadRole(id), Core::THREAD_ROLE_NONE) << "Stop clears the role";
    thread.Stop();  // nothing runs: nothing happens
}

TEST(TaskThread, NamesRolesAndNativeThreads)
{
    EXPECT_EQ(Core::CurrentThreadName(), "Native-" + std::to_string(Platform::CurrentThreadId()));
    EXPECT_EQ(Core::CurrentThreadRole(), Core::THREAD_ROLE_NONE);
    EXPECT_FALSE(Core::IsMainLoopThread());

    eCountingTask task;
    Core::eTaskThread unnamed("", &task);
    unnamed.Start();
    unnamed.Wait();
    EXPECT_EQ(task.name, "eTaskThread");
    EXPECT_EQ(task.role, Core::THREAD_ROLE_NONE);

    struct Case
    {
        int32_t role;
        bool (*check)();
    };
    const Case cases[] = {
        {Core::THREAD_ROLE_MAIN_LOOP, Core::IsMainLoopThread},  {Core::THREAD_ROLE_QUANT, Core::IsQuantThread},
        {Core::THREAD_ROLE_QUANT_JOB, Core::IsQuantJobThread},  {Core::THREAD_ROLE_RENDER_SCENE, Core::IsRenderThread},
        {Core::THREAD_ROLE_RENDER_CONTEXT, Core::IsRenderThread}, {Core::THREAD_ROLE_PAINT_JOB, Core::IsPaintJobThread},
    };
    for (const Case& c : cases)
    {
        bool result = false;
        std::thread probe([&] {
            Core::SetThreadRole(c.role);
            Core::SetThreadRole(Core::THREAD_ROLE_NONE);  // role 0 leaves the role as it is
            result = c.check();
            Core::ClearThreadRole(c.role);
            result = result && Core::CurrentThreadRole() == Core::THREAD_ROLE_NONE;
        });
        probe.join();
        EXPECT_TRUE(result) << c.role;
    }
    EXPECT_GE(Core::ProcessorCount(), 1);
}

TEST(TaskThread, StopWaitsForTheRunningTask)
{
    class eSlowTask : public Core::eTaskThread::eTask
    {
    public:
        void Run(uint64_t) override
        {
            started = true;
            Platform::SleepMs(100);
            finished = true;
        }
        std::atomic<bool> started{false};
        std::atomic<bool> finished{false};
    } task;
    std::atomic<int> exits{0};
    Core::eTaskThread thread("slow", nullptr);
    thread.SetExitCallback([&] { ++exits; });
    thread.Start(&task, 0);
    // A loaded machine may start the thread late: stop only once the task really runs.
    while (!task.started)
        Platform::SleepMs(1);
    thread.Stop();
    EXPECT_TRUE(task.finished.load());
    EXPECT_EQ(exits.load(), 1) << "the exit callback ran on the thread as it ended";
}

TEST(TaskExecutor, WorkersAreNamedAfterThePoolWithItsRole)
{
    eTaskExecutor pool(3, "scene_paint_job", Core::THREAD_ROLE_PAINT_JOB);
    EXPECT_EQ(pool.WorkerNames(), (std::vector<std::string>{"scene_paint_job_0", "scene_paint_job_1", "scene_paint_job_2"}));
    eCountingTask task;
    pool.Post(&task, 0);
    pool.WaitAll();
    EXPECT_EQ(task.role, Core::THREAD_ROLE_PAINT_JOB);
    EXPECT_EQ(task.name, "scene_paint_job_2") << "the last idle worker is handed out first";

    eTaskExecutor anonymous(1, nullptr);
    EXPECT_EQ(anonymous.WorkerNames(), (std::vector<std::string>{"eTaskThread"}));
}

TEST(TaskExecutor, PendingPairsAndIdleWorkersAreUsedLastInFirstOut)
{
    // Five pairs queued before two idle workers exist (a deferred pool): the fifth and the fourth
    // start first, on the last and then the first worker; the rest wait for workers to finish.
    eTaskExecutor pool(2, "job", Core::THREAD_ROLE_NONE, true);
    eGatedTask task;
    for (uint64_t pair = 1; pair <= 5; ++pair)
        pool.Post(&task, pair);
    pool.CreateThreads();
    EXPECT_FALSE(pool.Dispatch()) << "workers are busy";
    // A loaded machine may start the workers late: wait until both have taken their pair.
    for (int waited = 0; waited < 10'000; ++waited)
    {
        {
            std::lock_guard guard(task.lock);
            if (task.started.size() >= 2)
                break;
        }
        Platform::SleepMs(1);
    }
    Platform::SleepMs(5);   // a third start, which would be a fault, has time to show
    {
        // The two workers run side by side, so only the pairing shows the hand-out order.
        std::lock_guard guard(task.lock);
        std::map<uint64_t, std::string> handedOut;
        for (size_t i = 0; i < task.started.size(); ++i)
            handedOut[task.started[i]] = task.workers[i];
        EXPECT_EQ(handedOut, (std::map<uint64_t, std::string>{{5, "job_1"}, {4, "job_0"}}));
    }
    EXPECT_EQ(pool.PendingCount(), 3u);
    task.open = true;
    pool.WaitAll();
    EXPECT_EQ(pool.PendingCount(), 0u);
    std::lock_guard guard(task.lock);
    std::vector<uint64_t> all = task.started;
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<uint64_t>{1, 2, 3, 4, 5})) << "the rest ran inside WaitAll, each once";

    // With idle workers a posted pair starts at once, on the last idle worker.
    eGatedTask immediate;
    immediate.open = true;
    pool.Post(&immediate, 9);
    pool.WaitAll();
    EXPECT_EQ(immediate.started, (std::vector<uint64_t>{9}));
}

TEST(TaskExecutor, DeferredPoolsAndThreadCounts)
{
    eTaskExecutor pool(2, "deferred", Core::THREAD_ROLE_NONE, true);
    EXPECT_TRUE(pool.WorkerNames().empty());
    eCountingTask task;
    pool.Post(&task, 1);
    pool.WaitAll();
    EXPECT_EQ(pool.PendingCount(), 1u) << "without threads WaitAll returns with the pair pending";
    pool.SetThreadCount(2);
    EXPECT_TRUE(pool.WorkerNames().empty()) << "the stored count creates no threads";
    pool.SetThreadCount(3);
    EXPECT_EQ(pool.WorkerNames().size(), 3u);
    pool.WaitAll();
    EXPECT_EQ(task.runs.load(), 1) << "the pending pair ran once threads existed";
}

TEST(TaskExecutor, MisuseIsFatal)
{
    KvBaseTest::eForkedResult zero = KvBaseTest::RunForked([] { eTaskExecutor pool(0, "none"); });
    EXPECT_EQ(zero.exitCode, 1);
    EXPECT_NE(zero.output.find("eTaskExecutor: thread count must be grater than 0 (task_executor:27)"), std::string::npos)
        << zero.output;

    KvBaseTest::eForkedResult late = KvBaseTest::RunForked([] {
        eTaskExecutor pool(1, "late");
        pool.SetExitCallback([] {});
    });
    EXPECT_EQ(late.exitCode, 1);
    EXPECT_NE(late.output.find("can not be called when threads are already created (task_executor:63)"), std::string::npos)
        << late.output;
}

TEST(TaskThread, AThreadThatCannotBeCreatedIsFatalWithTheSystemText)
{
    KvBaseTest::eForkedResult result = KvBaseTest::RunForked([] {
        // No further process or thread is allowed for this user (root first becomes nobody, since
        // root is not held to the limit).
        if (getuid() == 0 && setuid(65534) != 0)
            _exit(20);
        rlimit limit{0, 0};
        setrlimit(RLIMIT_NPROC, &limit);
        class eNothing : public Core::eTaskThread::eTask
        {
            void Run(uint64_t) override {}
        } task;
        Core::eTaskThread thread("doomed", &task);
        _exit(0);
    });
    EXPECT_EQ(result.exitCode, 1) << result.output;
    EXPECT_NE(result.output.find("Failed to create thread \"doomed\": Resource temporarily unavailable"), std::string::npos)
        << result.output;
}
