#pragma once
// Collects what the engine reported as warnings or debugger output while alive, whether it went
// through the debugger-output capture or straight to standard error.
#include "core/debug_print.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace TextTest
{
    class eReportCapture
    {
    public:
        eReportCapture() : capture(std::make_unique<Debug::eOutputCapture>()) { testing::internal::CaptureStderr(); }
        ~eReportCapture()
        {
            if (!done)
                Text();
        }
        std::string Text()
        {
            if (!done)
            {
                collected = capture->Text() + testing::internal::GetCapturedStderr();
                capture.reset();
                done = true;
            }
            return collected;
        }

    private:
        std::unique_ptr<Debug::eOutputCapture> capture;
        std::string collected;
        bool done = false;
    };
}
