#include "base/call_stack.h"

#include "core/debug_print.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace CallStackTest
{
    __attribute__((noinline)) int DeepCapture(int depth, Debug::eCapturedStack& stack, int maxFrames)
    {
        int result = depth > 0 ? DeepCapture(depth - 1, stack, maxFrames) : Debug::CaptureStack(stack, maxFrames, 0);
        asm volatile("" ::: "memory");  // keeps the call from becoming a jump
        return result;
    }

    __attribute__((noinline)) std::string NamedFrameText()
    {
        std::string text = Debug::StackText(4, 0);
        asm volatile("" ::: "memory");
        return text;
    }

    __attribute__((noinline)) void CaptureHere(Debug::eCapturedStack& stack)
    {
        Debug::CaptureStack(stack, 6, 0);
        asm volatile("" ::: "memory");
    }
}

TEST(CallStack, CapturesAtMostTwelveFramesWithNamesFilesAndLines)
{
    Debug::eCapturedStack stack;
    EXPECT_EQ(CallStackTest::DeepCapture(30, stack, 20), 12);
    EXPECT_EQ(stack.frames, 12);
    EXPECT_EQ(CallStackTest::DeepCapture(30, stack, 3), 3);

    std::string text = CallStackTest::NamedFrameText();
    std::istringstream lines(text);
    std::string header, first;
    std::getline(lines, header);
    std::getline(lines, first);
    EXPECT_EQ(header.rfind("  0x", 0), 0u) << text;
    EXPECT_EQ(first.rfind("    at 0x", 0), 0u) << text;
    EXPECT_NE(first.find("CallStackTest::NamedFrameText[abi:cxx11]() (call_stack_test.cpp:"), std::string::npos) << text;
}

TEST(CallStack, UnknownAddressesAndZeroFrames)
{
    Debug::eCapturedStack stack;
    stack.frames = 3;
    stack.addresses[0] = 0x10;
    stack.addresses[1] = 0;
    stack.addresses[2] = 0x20;
    stack.threadId = 0x4d2;
    std::string text;
    Debug::FormatStack(&Debug::eDebugSymbolData::Instance(), stack, text);
    EXPECT_EQ(text, "  0x00000000\n    at 0x00000010 (unknown)\n    at 0x00000020 (unknown)\n") << "the header names no thread";
    std::string withoutSymbols;
    Debug::FormatStack(nullptr, stack, withoutSymbols);
    EXPECT_EQ(withoutSymbols, text);
}

TEST(CallStack, StackLogWritesEachDistinctStackOnce)
{
    Debug::eCapturedStack a, b;
    CallStackTest::CaptureHere(a);
    CallStackTest::DeepCapture(2, b, 6);
    ASSERT_NE(a.hash, b.hash);
    std::string path;
    {
        Debug::StackLog log("stacks_test.log");
        path = log.Path();
        log.Write(a);
        log.Write(b);
        log.Write(a);
    }
    std::ifstream in(path);
    std::ostringstream content;
    content << in.rdbuf();
    std::string text = content.str();
    size_t count = 0;
    for (size_t at = text.find("CaptureHere"); at != std::string::npos; at = text.find("CaptureHere", at + 1))
        ++count;
    EXPECT_EQ(count, 1u) << text;
    EXPECT_NE(text.find("DeepCapture"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");

    Debug::eOutputCapture capture;
    Debug::PrintStackToDebugger(a);
    EXPECT_NE(capture.Text().find("CaptureHere"), std::string::npos);
}
