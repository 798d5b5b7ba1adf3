// The single-instance name: the second opener is told another instance runs, activation reaches
// the first, and the name is free again as soon as the first lets go.
#include <gtest/gtest.h>

#include "platform/single_instance.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <vector>

namespace
{
    std::string TestInstanceName(const char* what)
    {
        return std::string("kolvarn-platform-test-") + what + "-" + std::to_string(getpid());
    }

    // Runs the body in a child that has become another user ("nobody"); the body's result is the
    // child's exit status. The parent's part runs once the child said it is ready.
    int AsAnotherUser(const std::function<int(int ready)>& child, const std::function<void()>& parent)
    {
        int ready[2];
        if (pipe(ready) != 0)
            return -1;
        pid_t pid = fork();
        if (pid == 0)
        {
            close(ready[0]);
            if (setgid(65534) != 0 || setuid(65534) != 0)
                _exit(99);
            _exit(child(ready[1]));
        }
        close(ready[1]);
        char byte = 0;
        if (read(ready[0], &byte, 1) == 1)
            parent();
        close(ready[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    void Ready(int fd)
    {
        char byte = 1;
        (void)!write(fd, &byte, 1);
        close(fd);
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

TEST(SingleInstance, OnlyAnInstanceOfTheSameUserCounts)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to become another user";
    using eResult = Platform::eSingleInstance::eOpenResult;

    // Another user holds our name: we are not "another instance" of anything, we run alone.
    const std::string squatted = TestInstanceName("squatted");
    int childStatus = AsAnotherUser(
        [&squatted](int ready) {
            Platform::eSingleInstance squatter;
            if (squatter.Open(squatted) != eResult::First)
                return 1;
            Ready(ready);
            usleep(300000);
            return 0;
        },
        [&squatted] {
            Platform::eSingleInstance game;
            EXPECT_EQ(game.Open(squatted), eResult::Failed);
        });
    EXPECT_EQ(childStatus, 0);

    // Another user knocks at our instance: no activation for them, and we are no instance of theirs.
    const std::string ours = TestInstanceName("ours");
    Platform::eSingleInstance game;
    ASSERT_EQ(game.Open(ours), eResult::First);
    childStatus = AsAnotherUser(
        [&ours](int ready) {
            Platform::eSingleInstance stranger;
            int status = stranger.Open(ours) == eResult::Failed ? 0 : 2;
            stranger.NotifyFirst();
            Ready(ready);
            return status;
        },
        [] {});
    EXPECT_EQ(childStatus, 0);
    EXPECT_FALSE(game.PollActivation());
}

TEST(SingleInstance, SilentConnectionsNeverHoldUpThePoll)
{
    const std::string name = TestInstanceName("silent");
    Platform::eSingleInstance first;
    ASSERT_EQ(first.Open(name), Platform::eSingleInstance::eOpenResult::First);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    std::vector<int> silent;
    for (int i = 0; i < 5; ++i)
    {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), length), 0) << "the name is the abstract one";
        silent.push_back(fd);
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(first.PollActivation());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50)) << "five peers that say nothing";

    // One of them writes its request only now: the next poll still hears it.
    ASSERT_EQ(send(silent[2], "activate", 8, MSG_NOSIGNAL), 8);
    EXPECT_TRUE(first.PollActivation());
    EXPECT_FALSE(first.PollActivation());
    for (int fd : silent)
        close(fd);
}
