// Per-thread instances: one per thread, kept after the thread ends, destroyed with the storage in
// creation order; a factory that yields nothing records nothing.
#include <gtest/gtest.h>

#include "base/thread_storage.h"

#include <thread>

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
