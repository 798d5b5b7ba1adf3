// A guarded value: re-entrant locking by its holder, exclusion of other threads until the
// outermost unlock.
#include <gtest/gtest.h>

#include "core/critical_resource.h"
#include "platform/thread.h"

#include <atomic>
#include <thread>

TEST(CriticalResource, NestedLockKeepsTheValueHeldUntilTheOutermostUnlock)
{
    eCriticalResource<std::vector<int>> resource;
    EXPECT_EQ(resource.Current(), nullptr);
    resource.Lock().push_back(1);
    std::vector<int>& again = resource.Lock();
    EXPECT_EQ(again.size(), 1u);
    resource.Unlock();
    EXPECT_NE(resource.Current(), nullptr) << "still held after the inner unlock";
    EXPECT_EQ(resource.Depth(), 1);

    std::atomic<bool> otherGotIt{false};
    std::thread other([&] {
        resource.Lock().push_back(2);
        otherGotIt = true;
        resource.Unlock();
    });
    Platform::SleepMs(50);
    EXPECT_FALSE(otherGotIt.load()) << "another thread waits for the outermost unlock";
    resource.Unlock();
    other.join();
    EXPECT_TRUE(otherGotIt.load());
    EXPECT_EQ(resource.Current(), nullptr);
    eCriticalResourceLock<std::vector<int>> held(resource);
    EXPECT_EQ(*held, (std::vector<int>{1, 2}));
}
