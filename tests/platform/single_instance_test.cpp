// The single-instance name: the second opener is told another instance runs, activation reaches
// the first, and the name is free again as soon as the first lets go.
#include <gtest/gtest.h>

#include "platform/single_instance.h"

#include <unistd.h>

namespace
{
    std::string TestInstanceName(const char* what)
    {
        return std::string("kolvarn-platform-test-") + what + "-" + std::to_string(getpid());
    }
}

TEST(SingleInstance, SecondOpenerSeesTheFirstAndCanActivateIt)
{
    const std::string name = TestInstanceName("second");
    Platform::eSingleInstance first, second;
    ASSERT_EQ(first.Open(name), Platform::eSingleInstance::eOpenResult::First);
    EXPECT_TRUE(first.IsFirst());
    EXPECT_FALSE(first.PollActivation()) << "nobody asked yet";
    EXPECT_EQ(second.Open(name), Platform::eSingleInstance::eOpenResult::Another);
    EXPECT_FALSE(second.IsFirst());
    EXPECT_TRUE(second.NotifyFirst());
    EXPECT_TRUE(first.PollActivation());
    EXPECT_FALSE(first.PollActivation()) << "one request, one activation";

    first.Close();
    EXPECT_EQ(second.Open(name), Platform::eSingleInstance::eOpenResult::First) << "nothing stale is left";
    Platform::eSingleInstance nobody;
    EXPECT_EQ(nobody.Open(TestInstanceName("other")), Platform::eSingleInstance::eOpenResult::First);
}

TEST(SingleInstance, NotifyWithoutAFirstInstanceFails)
{
    Platform::eSingleInstance lonely;
    ASSERT_EQ(lonely.Open(TestInstanceName("lonely")), Platform::eSingleInstance::eOpenResult::First);
    lonely.Close();
    EXPECT_FALSE(lonely.NotifyFirst());
    EXPECT_EQ(Platform::eSingleInstance::DefaultName(), "kolvarn-" + std::to_string(getuid()) + "-instance");
}
