// Thread managers: the stack and its restore order, execution of the manager below first, deletion
// requested from inside Execute, and managers deleted out of order.
#include <gtest/gtest.h>

#include "base/thread_manager.h"

#include "core/console_variable.h"
#include "base/log_channel.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
    std::vector<std::string> executed;
    int deletedCount = 0;

    class eRecordingManager : public Core::eThreadManager
    {
    public:
        explicit eRecordingManager(const char* name) : eThreadManager(name) {}
        ~eRecordingManager() override { ++deletedCount; }
        void Execute() override
        {
            eThreadManager::Execute();
            executed.push_back(Name());
            if (deleteSelf)
                RequestDelete();
        }
        bool deleteSelf = false;
    };
}

TEST(ThreadManager, StackExecutesBelowFirstAndRestoresInReverseOrder)
{
    executed.clear();
    ASSERT_EQ(Core::eThreadManager::Current(), nullptr);
    auto* general = new eRecordingManager("general");
    auto* special = new eRecordingManager("special");
    EXPECT_EQ(Core::eThreadManager::Current(), special);
    EXPECT_EQ(special->Below(), general);
    special->Execute();
    EXPECT_EQ(executed, (std::vector<std::string>{"general", "special"}));
    delete special;
    EXPECT_EQ(Core::eThreadManager::Current(), general);
    delete general;
    EXPECT_EQ(Core::eThreadManager::Current(), nullptr);
}

TEST(ThreadManager, DeleteRequestedInsideExecuteHappensAfterItOnce)
{
    executed.clear();
    deletedCount = 0;
    auto* general = new eRecordingManager("general");
    auto* special = new eRecordingManager("special");
    general->deleteSelf = true;
    special->RunGuarded();
    EXPECT_EQ(executed, (std::vector<std::string>{"general", "special"}));
    EXPECT_EQ(deletedCount, 1) << "the manager below survived its own Execute, then went once";
    EXPECT_EQ(special->Below(), nullptr);
    special->RequestDelete();  // not executing: at once
    EXPECT_EQ(deletedCount, 2);
    EXPECT_EQ(Core::eThreadManager::Current(), nullptr);
}

TEST(ThreadManager, OutOfOrderDeletionLeavesNoDanglingManager)
{
    auto* a = new eRecordingManager("a");
    auto* b = new eRecordingManager("b");
    auto* c = new eRecordingManager("c");
    delete b;  // from the middle
    EXPECT_EQ(Core::eThreadManager::Current(), c);
    EXPECT_EQ(c->Below(), a);
    delete a;  // from the bottom
    EXPECT_EQ(c->Below(), nullptr);
    EXPECT_EQ(Core::eThreadManager::Current(), c);
    executed.clear();
    c->Execute();
    EXPECT_EQ(executed, (std::vector<std::string>{"c"}));
    delete c;
    EXPECT_EQ(Core::eThreadManager::Current(), nullptr);
}

TEST(ThreadManager, MpLogNamesStartedAndRestoredManagersOnlyWhileLoggingIsOn)
{
    auto* level = static_cast<int*>(Core::ConsoleVariable::Find("log_mp")->Value());
    const int keepLevel = *level, keepOn = Log::logsOn, keepStop = Log::logsStop, keepTime = Log::logsTime,
              keepThread = Log::logsThread;
    Log::logsStop = 0;
    Log::logsTime = 0;
    Log::logsThread = 0;
    auto lines = [] {
        Log::mp.Flush();
        std::ifstream in(Log::mp.FilePath(0));
        std::vector<std::string> found;
        for (std::string line; std::getline(in, line);)
            found.push_back(line.substr(line.find('\t') + 1));  // after the quant prefix
        return found;
    };
    struct Case
    {
        int logsOn, level;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {1, 1,
         {"ThreadManager a started", "ThreadManager b started", "ThreadManager c started",
          // b deleted from the middle restores nothing; c from the top restores a.
          "ThreadManager a restored"}},
        {0, 1, {}},
        {1, 0, {}},
    };
    for (const Case& c : cases)
    {
        std::remove(Log::mp.FilePath(0).c_str());
        Log::mp.Reset();
        Log::logsOn = c.logsOn;
        *level = c.level;
        auto* a = new eRecordingManager("a");
        auto* b = new eRecordingManager("b");
        auto* c2 = new eRecordingManager("c");
        delete b;
        delete c2;
        delete a;
        Log::logsOn = 1;
        *level = 1;
        EXPECT_EQ(lines(), c.expected) << c.logsOn << c.level;
    }
    *level = keepLevel;
    Log::logsOn = keepOn;
    Log::logsStop = keepStop;
    Log::logsTime = keepTime;
    Log::logsThread = keepThread;
}
