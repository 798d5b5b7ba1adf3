// Reports whose text names a fixed place (a class name and a number, eReportPlace) print exactly
// the text they always printed: players quote these lines in their reports, and log readers look
// for them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "base/event_scheduler.h"
#include "base/task_thread.h"
#include "data/registry.h"
#include "data/sdl_writer.h"
#include "io/stream.h"
#include "io/resource_name.h"
#include "support/forked_child.h"

TEST(ReportPlaces, FixedPlacesPrintAsTheyAlwaysDid)
{
    struct Case
    {
        const char* what;
        std::function<void()> report;
        int exitCode;
        std::string line;   // the report's text up to the thread name
    };
    const Case cases[] = {
        {"warning, class and zero", [] { eResourceName("/a/b.set").TrimRoot(eResourceName("/c/")); }, 0,
         "Cannot trim root \"/c/\" from path \"/a/b.set\" (eResourceName:0)"},
        {"warning from a writer",
         [] {
             IO::eMemoryStream target(64);
             eSDLWriter writer(target);
             writer.WriteFloat(NAN);
         },
         0, "Saving invalid floating number nan. It was truncated to 0 (eSDLWriter:0)"},
        {"fatal, class and number",
         [] { eEventScheduler().AddTask(nullptr, 1, 0, 0, nullptr); }, 1,
         "Attempted to add task to null object (eEventScheduler:85)"},
        {"fatal, a folder in the name", [] { eTaskExecutor(0, "none", Core::THREAD_ROLE_NONE, true).CreateThreads(); }, 1,
         "eTaskExecutor: thread count must be grater than 0 (task_executor:27)"},
        {"fatal with a built text", [] { eRegistryKey::FromString("nowhere/at_all").Node(); }, 1,
         "Registry node 'nowhere/at_all' not found (eRegistry:0)"},
    };
    for (const Case& c : cases)
    {
        KvBaseTest::eForkedResult result = KvBaseTest::RunForked(c.report);
        EXPECT_TRUE(result.exited) << c.what;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
        // The line starts the output line it is on (after the console's or the debugger output's
        // own prefix, which ends in a space) and goes on with the thread's name.
        const size_t at = result.output.find(" " + c.line + " @ [");
        EXPECT_NE(at, std::string::npos) << c.what << ":\n" << result.output;
    }
}
