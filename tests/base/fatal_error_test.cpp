// Fatal errors and warnings: the exact report, the exit code by error code, and the scope stack
// and loading context they print.
#include <gtest/gtest.h>

#include "base/debug_stack.h"
#include "base/fatal_error.h"
#include "base/task_thread.h"
#include "core/debug_print.h"
#include "support/fatal_trap.h"
#include "support/forked_child.h"

namespace
{
    std::string BuildLines()
    {
        std::string lines;
        AppendBuildLine(lines);
        return lines;
    }

    const std::string kDashes(66, '-');

    // A data file being read, as the block text reader presents itself to the scope stack.
    class eFakeScopeFile : public Core::eScopeFile
    {
    public:
        eFakeScopeFile(std::string path, int32_t line) : path(std::move(path)), line(line) {}
        std::string ScopePath() const override { return path; }
        bool ScopeHasPath() const override { return !path.empty(); }
        int32_t ScopeLine() const override { return line; }
        std::string ScopePositionText() const override { return std::to_string(line) + ":\t{ x \xC2\xAB}"; }

    private:
        std::string path;
        int32_t line;
    };

    struct eStackGuard
    {
        ~eStackGuard()
        {
            while (ThreadDebugStack().Size() > 0)
                ThreadDebugStack().Pop();
        }
    };
}

TEST(FatalError, ReportLayoutWithNestedScopes)
{
    eStackGuard guard;
    ThreadDebugStack().Push("main");
    ThreadDebugStack().Push(std::string("core:init"));
    ThreadDebugStack().Push("entity:raw");
    const std::string thread = Core::CurrentThreadName();
    EXPECT_EQ(FatalErrorReport("C:\\work\\src\\base\\loader.cpp", 42, "Something broke"),
              "Something broke (loader.cpp:42) @ [" + thread + "]\n" + kDashes + "\n" +
                  ">>> main\n>> core:init\n> entity:raw\n" + "\n" + BuildLines());
}

TEST(FatalError, ReportWithEmptyStackHasDashesThenEmptyLine)
{
    eStackGuard guard;
    EXPECT_EQ(FatalErrorReport("/src/base/x.cpp", 7, "m"),
              "m (x.cpp:7) @ [" + Core::CurrentThreadName() + "]\n" + kDashes + "\n\n" + BuildLines());
}

TEST(FatalError, ProcessEndsByCodeAfterWritingBannerAndReport)
{
    struct Case
    {
        uint32_t code;
        int exitCode;
        bool box;   // the "Error" box; headless its title and text go to standard error
    };
    const Case cases[] = {
        {APP_ERROR, 1, false},
        {APP_SDL_ERROR, 1, false},
        {APP_OOS_ERROR, 1, false},
        {0x12345678, 1, false},
        {APP_ERROR_OUT_OF_MEMORY, 2, true},
        {APP_DX_ERROR, 2, false},
    };
    for (const Case& c : cases)
    {
        std::string expectedReport;
        KvBaseTest::eForkedResult result = KvBaseTest::RunForked([&] {
            ThreadDebugStack().Push("main");
            ThreadDebugStack().Push("core:init");
            FatalError("/work/src/base/registry.cpp", 311, "Registry broken", c.code);
        });
        ASSERT_TRUE(result.exited) << std::hex << c.code << " signal " << result.signal;
        EXPECT_EQ(result.exitCode, c.exitCode) << std::hex << c.code;
        // Two console lines of the exception kind: the banner, then the report. The child's main
        // thread is a native thread named after its own id, which differs from ours.
        const size_t banner = result.output.find("[CON] \n***************** Exception *****************\n");
        ASSERT_NE(banner, std::string::npos) << result.output;
        const size_t at = result.output.find("[CON] Registry broken (registry.cpp:311) @ [Native-", banner);
        ASSERT_NE(at, std::string::npos) << result.output;
        const size_t close = result.output.find("]\n", at);
        ASSERT_NE(close, std::string::npos);
        const std::string tail = "]\n" + kDashes + "\n>> main\n> core:init\n\n" + BuildLines();
        const size_t box = result.output.find("Error\nRegistry broken (registry.cpp:311) @ [Native-", close);
        ASSERT_EQ(box != std::string::npos, c.box) << std::hex << c.code << "\n" << result.output;
        EXPECT_EQ(result.output.substr(close, c.box ? box - close : std::string::npos), tail);
        if (c.box)
        {
            EXPECT_EQ(result.output.substr(result.output.find("]\n", box)), tail + "\n");
        }
    }
}

TEST(FatalError, NamesTheTaskThreadInTheReport)
{
    KvBaseTest::eForkedResult result = KvBaseTest::RunForked([] {
        struct eFailingTask : Core::eTaskThread::eTask
        {
            void Run(uint64_t) override { KV_FATAL("worker failed"); }
        } task;
        Core::eTaskThread thread("scene_paint_job_0", &task);
        thread.Start();
        thread.Wait();
    });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("worker failed (fatal_error_test.cpp:"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find(") @ [scene_paint_job_0]\n"), std::string::npos) << result.output;
}

TEST(FatalError, TheKernelReporterIsInPlaceWithoutBeingCalled)
{
    // Nothing in this program installs it: linking the kernel is enough. Reports and the debugger
    // output then name task threads by the kernel's names, not the plain "Native-<id>".
    std::string named;
    struct eNamingTask : Core::eTaskThread::eTask
    {
        std::string* named = nullptr;
        void Run(uint64_t) override { *named = Core::ReporterThreadName() + "|" + Debug::ContextThreadName(); }
    } task;
    task.named = &named;
    Core::eTaskThread thread("scene_paint_job_1", &task);
    thread.Start();
    thread.Wait();
    EXPECT_EQ(named, "scene_paint_job_1|scene_paint_job_1");

    KvBaseTest::eForkedResult result = KvBaseTest::RunForked([] { FatalError("/src/text/tag.cpp", 3, "Broken", APP_ERROR); });
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.output.find("***************** Exception *****************"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("[CON] Broken (tag.cpp:3) @ [Native-"), std::string::npos) << result.output;
}

TEST(FatalError, FlagsAndSourceFileName)
{
    EXPECT_FALSE(IsInCrash());
    SetInCrash();
    EXPECT_TRUE(IsInCrash());
    EXPECT_TRUE(IsInFatalError());
    ResetErrorFlags();
    EXPECT_FALSE(IsInCrash());
    EXPECT_FALSE(IsInFatalError());

    EXPECT_STREQ(SourceFileName("C:\\a\\b.cpp"), "b.cpp");
    EXPECT_STREQ(SourceFileName("/a/b/c.cpp"), "c.cpp");
    EXPECT_STREQ(SourceFileName("c.cpp"), "c.cpp");
}

TEST(Warning, NamesTheSourceOutsideFilesAndTheFilesInside)
{
    KvBaseTest::eForkedResult outside = KvBaseTest::RunForked([] { Warning("/src/io/stream.cpp", 97, "Failed to copy"); });
    EXPECT_EQ(outside.exitCode, 0);
    // The debugger output line: its prefix, then the warning text.
    const size_t at = outside.output.find("Failed to copy (stream.cpp:97) @ [Native-");
    ASSERT_NE(at, std::string::npos) << outside.output;
    EXPECT_EQ(outside.output.find('\n', at), outside.output.size() - 1) << "one line, ended by the thread's name";
    EXPECT_EQ(outside.output.substr(outside.output.size() - 2), "]\n");

    KvBaseTest::eForkedResult inside = KvBaseTest::RunForked([] {
        eFakeScopeFile registry("/set/registry.reg", 12);
        ThreadDebugStack().PushFile(&registry);
        Warning("/src/data/registry.cpp", 5, "Registry node 'x' not found");
        ThreadDebugStack().Pop();
    });
    const std::string expected = "Registry node 'x' not found (/set/registry.reg, 12)\n";
    ASSERT_GE(inside.output.size(), expected.size()) << inside.output;
    EXPECT_EQ(inside.output.substr(inside.output.size() - expected.size()), expected);
}

TEST(DebugStack, TextAndLoadingContext)
{
    eStackGuard guard;
    eDebugStack& stack = ThreadDebugStack();
    EXPECT_EQ(stack.Text(), "");
    stack.Pop();  // nothing on an empty stack
    EXPECT_EQ(stack.Size(), 0u);

    stack.Push("main");
    EXPECT_EQ(stack.Text(), "> main\n");

    eFakeScopeFile unnamed("", 3);
    eFakeScopeFile a("/a.set", 1);
    eFakeScopeFile b("b.inc", 17);
    eFakeScopeFile c("/c.set", 5);

    stack.PushFile(&unnamed);
    EXPECT_EQ(stack.LoadingContext(), "") << "a file without a path contributes nothing";
    stack.PushFile(&a);
    stack.PushFile(&b);
    EXPECT_EQ(stack.LoadingContext(), "/a.set/b.inc, 17");
    EXPECT_EQ(stack.Text(), ">>>> main\n>>> file \"\"\n>> file \"/a.set\"\n> file \"b.inc\"\n\n17:\t{ x \xC2\xAB}\n");
    stack.PushFile(&c);
    EXPECT_EQ(stack.LoadingContext(), "/c.set, 5") << "an absolute path replaces what came before";
    stack.Pop();
    stack.PushFile(&unnamed);
    EXPECT_EQ(stack.LoadingContext(), "/a.set/b.inc, 3") << "the topmost file gives the line even without a path";
}

TEST(DebugStack, EachThreadHasItsOwnStack)
{
    eStackGuard guard;
    ThreadDebugStack().Push("main");
    size_t otherSize = 99;
    std::thread other([&] {
        otherSize = ThreadDebugStack().Size();
        Core::eScope scope("quantThread:quant");
    });
    other.join();
    EXPECT_EQ(otherSize, 0u);
    EXPECT_EQ(ThreadDebugStack().Text(), "> main\n");
}

TEST(ErrorCustom, CarriesTheLoadingContext)
{
    eStackGuard guard;
    eFakeScopeFile registry("/set/registry.reg", 12);
    ThreadDebugStack().PushFile(&registry);
    Error::eCustom error("connection refused");
    EXPECT_EQ(error.Message(), "connection refused");
    EXPECT_EQ(error.Context(), "/set/registry.reg, 12");
}

TEST(ErrorCodeName, NamesCodesWithTheirDetailsAndRegisters)
{
    Core::eRegisterContext registers;
    registers.rax = 1;
    registers.rbx = 0x22;
    registers.rcx = 0x333;
    registers.rdx = 0x123456789ull;
    registers.rsi = 5;
    registers.rdi = 6;
    registers.rsp = 0x7ffc0000;
    registers.rbp = 8;
    const std::string thread = Core::CurrentThreadName();
    const std::string tail = "\n\nRIP=4010a0 [" + thread + "]" +
                             "\nRAX=00000001\tRBX=00000022\t\nRCX=00000333\tRDX=123456789" +
                             "\nRSI=00000005\tRDI=00000006\t\nRSP=7ffc0000\tRBP=00000008";

    const char* file = "C:\\src\\base\\registry.cpp";
    const char* message = "Registry broken";
    struct Case
    {
        uint32_t code;
        std::vector<uint64_t> parameters;
        std::string head;
    };
    const Case cases[] = {
        {APP_ERROR, {reinterpret_cast<uint64_t>(file), 311, reinterpret_cast<uint64_t>(message), 0},
         "APP_ERROR: Registry broken (C:\\src\\base\\registry.cpp:311)"},
        {APP_SDL_ERROR, {reinterpret_cast<uint64_t>(file), 311, reinterpret_cast<uint64_t>(message), 0}, "APP_SDL_ERROR"},
        {APP_ERROR, {1, 2}, "APP_ERROR"},
        {0xC0000005u, {1, 0x10}, "EXCEPTION_ACCESS_VIOLATION write at 0x00000010"},
        {0xC0000005u, {0, 0xdeadbeef0}, "EXCEPTION_ACCESS_VIOLATION read at 0xdeadbeef0"},
        {0xC0000005u, {0}, "EXCEPTION_ACCESS_VIOLATION"},
        {0xC00000FDu, {}, "EXCEPTION_STACK_OVERFLOW"},
        {0x80000003u, {}, "0x80000003"},
        {0xABCu, {}, "0xabc"},
    };
    for (const Case& c : cases)
    {
        Core::eExceptionRecord record;
        record.code = c.code;
        record.parameterCount = static_cast<uint32_t>(c.parameters.size());
        for (size_t i = 0; i < c.parameters.size(); ++i)
            record.parameters[i] = c.parameters[i];
        record.address = 0x4010a0;
        EXPECT_EQ(ErrorCodeName(record, registers), c.head + tail) << std::hex << c.code;
    }
}

// On in the debug, sanitizer and fuzz builds (a fatal error naming the condition), compiled out of
// release builds, where the condition is not even evaluated.
TEST(Assertion, ChecksInvariantsOnlyInBuildsThatAskForIt)
{
    int evaluated = 0;
    const auto holds = [&evaluated] { return ++evaluated > 0; };
    const auto breaks = [&evaluated] { return ++evaluated < 0; };
    EXPECT_EQ(KvTest::FatalMessage([&] { KV_ASSERT(holds()); }), "");
#if defined(KOLVARN_ASSERTS)
    EXPECT_EQ(evaluated, 1);
    const std::string message = KvTest::FatalMessage([&] { KV_ASSERT(breaks()); });
    EXPECT_NE(message.find("Assertion failed: breaks()"), std::string::npos) << message;
    EXPECT_EQ(evaluated, 2);
#else
    EXPECT_EQ(KvTest::FatalMessage([&] { KV_ASSERT(breaks()); }), "");
    EXPECT_EQ(evaluated, 0);
#endif
}
