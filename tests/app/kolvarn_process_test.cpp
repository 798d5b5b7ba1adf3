// The game program as a whole: it starts on the shipped resource tree and ends cleanly, by
// itself or on SIGTERM.
#include <gtest/gtest.h>

#include "support/child_process.h"
#include "support/temp_tree.h"

#include <csignal>
#include <thread>

using namespace std::chrono_literals;

TEST(KolvarnProcess, StartsAndEndsCleanlyOnSigterm)
{
    KvTest::eChildProcess game(KOLVARN_EXECUTABLE, {}, KvTest::GameData());
    game.Start();
    std::this_thread::sleep_for(500ms);
    game.Signal(SIGTERM);
    KvTest::eChildResult result = game.Wait(30s);
    ASSERT_FALSE(result.timedOut) << result.output;
    ASSERT_TRUE(result.exited) << "signal " << result.signal << "\n" << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_NE(result.output.find("Kolvarn"), std::string::npos) << result.output;
}
