// The reporting hook below the kernel: the plain standard-error reports of a program without the
// kernel, the exit codes that do not depend on the reporter, and a reporter taking over.
#include <gtest/gtest.h>

#include "core/debug_print.h"
#include "core/report.h"
#include "support/forked_child.h"

#include <cstdio>
#include <functional>
#include <string>

namespace
{
    void TestFatal(const char* file, uint32_t line, const char* message, uint32_t code)
    {
        std::fprintf(stderr, "fatal[%s|%u|%s|%x]\n", file, line, message, code);
    }
    void TestWarning(const char* file, uint32_t line, const char* message)
    {
        std::fprintf(stderr, "warning[%s|%u|%s]\n", file, line, message);
    }
    std::string TestThreadName() { return "the-test-thread"; }
}

TEST(Report, PlainDefaultAndInstalledReporterWithTheSameExitCodes)
{
    const Core::eReporter installed{&TestFatal, &TestWarning, &TestThreadName};
    struct Case
    {
        const char* what;
        bool install;
        std::function<void()> report;
        int exitCode;
        std::string output;
    };
    const Case cases[] = {
        {"warning", false, [] { Warning("/src/text/color.cpp", 97, "Bad colour"); }, 0, "Bad colour (color.cpp:97)\n"},
        {"fatal", false, [] { FatalError("C:\\src\\tag.cpp", 3, "Broken", APP_ERROR); }, 1, "Broken (tag.cpp:3)\n"},
        {"out of memory", false, [] { FatalError("a.cpp", 1, "No memory", APP_ERROR_OUT_OF_MEMORY); }, 2,
         "No memory (a.cpp:1)\n"},
        {"device", false, [] { KV_FATAL_CODE(std::string("Device lost"), APP_DX_ERROR); }, 2, "Device lost (report_test.cpp:"},
        {"named place", false, [] { FatalError(eReportPlace{"eShape", 296}, "Bad shape", APP_ERROR); }, 1,
         "Bad shape (eShape:296)\n"},
        {"installed warning", true, [] { Warning("w.cpp", 5, "careful"); }, 0, "warning[w.cpp|5|careful]\n"},
        {"installed fatal", true, [] { FatalError("f.cpp", 6, "gone", APP_SDL_ERROR); }, 1, "fatal[f.cpp|6|gone|bad0003]\n"},
        {"installed out of memory", true, [] { FatalError("m.cpp", 7, "full", APP_ERROR_OUT_OF_MEMORY); }, 2,
         "fatal[m.cpp|7|full|bad0004]\n"},
    };
    for (const Case& c : cases)
    {
        KvBaseTest::eForkedResult result = KvBaseTest::RunForked([&] {
            if (c.install)
                Core::SetReporter(installed);
            c.report();
        });
        EXPECT_TRUE(result.exited) << c.what;
        EXPECT_EQ(result.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(result.output.substr(0, c.output.size()), c.output) << c.what << ": " << result.output;
    }
}

TEST(Report, ThreadNameAndRaisedFatalsFollowTheHook)
{
    EXPECT_EQ(Core::ReporterThreadName().rfind("Native-", 0), 0u) << Core::ReporterThreadName();
    EXPECT_EQ(Debug::ContextThreadName(), Core::ReporterThreadName());
    Core::SetReporter({nullptr, nullptr, &TestThreadName});
    EXPECT_EQ(Debug::ContextThreadName(), "the-test-thread");
    Core::SetReporter({});

    // The crash handler's takeover (here: the test's own) sees the fatal error of the plain default.
    KvBaseTest::eForkedResult result = KvBaseTest::RunForked([] {
        Core::SetFatalExceptionHandler([](const char*, uint32_t line, const char* message, uint32_t) {
            std::fprintf(stderr, "handled %s at %u\n", message, line);
            std::fflush(stderr);
            _exit(7);
        });
        FatalError("x.cpp", 11, "Unusable", APP_ERROR);
    });
    EXPECT_EQ(result.exitCode, 7);
    EXPECT_EQ(result.output, "Unusable (x.cpp:11)\nhandled Unusable at 11\n");
}
