#pragma once
// Shared pieces of the perception tests: a fixture that turns the warnings on and keeps the lines
// written while a test runs, and the text of a file that ships with the game.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "entity/entity_test_support.h"

namespace KvPerceptionTest
{
    using KvEntityTest::ConsoleLines;

    class eWarningsFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            ConsoleLines().clear();
            KvEntityTest::SetConsoleInt("con_warnings", 1);
            Console::SetInGameConsole(&KvEntityTest::CaptureLine);
        }
        void TearDown() override
        {
            Console::SetInGameConsole(nullptr);
            KvEntityTest::SetConsoleInt("con_warnings", 0);
        }
    };

    // The whole text of a file below gamedata/, such as "resource/set/detect.set"; empty when it
    // cannot be read.
    inline std::string ShippedText(const std::string& relative)
    {
        std::ifstream in(std::string(KOLVARN_GAMEDATA_DIR) + "/" + relative);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
}
