// Per-thread instances: one per thread, kept after the thread ends, destroyed with the storage in
// creation order; a factory that yields nothing records nothing.
#include <gtest/gtest.h>

#include "core/thread_storage.h"
#include "support/forked_child.h"

#include <atomic>
#include <cerrno>
#include <set>
#include <string>
#include <thread>
#include <vector>

TEST(ThreadStorage, OneInstancePerThreadKeptUntilTheStorageGoes)
{
    std::vector<int> destroyed;
    int next = 0;
    {
        eThreadStorage<int> storage([&] { return new int(next++); },
                                    [&](int* value) {
                                        destroyed.push_back(*value);
                                        delete value;
                                    });
        int* mine = storage.Get();
        EXPECT_EQ(storage.Get(), mine) << "a second Get on the same thread returns the first instance";
        int* theirs = nullptr;
        std::thread other([&] { theirs = storage.Get(); });
        other.join();
        EXPECT_NE(theirs, mine);
        EXPECT_EQ(storage.InstanceCount(), 2u) << "the ended thread's instance stays listed";
        std::thread third([&] { storage.Get(); });
        third.join();
    }
    EXPECT_EQ(destroyed, (std::vector<int>{0, 1, 2})) << "destroyed once each, in creation order";
}

TEST(ThreadStorage, NullFactoryGivesNullAndRecordsNothing)
{
    int calls = 0;
    eThreadStorage<int> storage([&]() -> int* {
        ++calls;
        return nullptr;
    });
    EXPECT_EQ(storage.Get(), nullptr);
    EXPECT_EQ(storage.Get(), nullptr);
    EXPECT_EQ(calls, 2) << "the next Get tries again";
    EXPECT_EQ(storage.InstanceCount(), 0u);
}

TEST(ThreadStorage, ThreadsStartingTogetherEachGetTheirOwnListedInstance)
{
    constexpr int kThreads = 8;
    std::atomic<int> made{0};
    std::vector<int*> first(kThreads), second(kThreads);
    {
        eThreadStorage<int> storage([&] { return new int(made++); });
        std::atomic<int> waiting{kThreads};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                --waiting;
                while (waiting.load() != 0)
                    std::this_thread::yield();
                first[t] = storage.Get();
                second[t] = storage.Get();
            });
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(storage.InstanceCount(), size_t(kThreads));
    }
    EXPECT_EQ(first, second);
    EXPECT_EQ(std::set<int*>(first.begin(), first.end()).size(), size_t(kThreads));
    EXPECT_EQ(made.load(), kThreads);
}

TEST(ThreadStorage, RunningOutOfSlotsIsFatalWithTheSystemCode)
{
    KvBaseTest::eForkedResult result = KvBaseTest::RunForked([] {
        for (int i = 0; i < 4096; ++i)
            new eThreadStorage<int>();
        _exit(0);
    });
    EXPECT_EQ(result.exitCode, 1);
    const std::string expected = "Thread Storage Overflow : " + std::to_string(EAGAIN) + " (eThreadLocal:15)\n";
    EXPECT_NE(result.output.find(expected), std::string::npos) << result.output;
}
