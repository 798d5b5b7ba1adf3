#pragma once
// The allocator's own lines ("Initialize memory allocator" ...), written straight to the debugger
// output (standard error) because they come before any other part of the program exists.
// Everything else writes through DebugPrint and Console::eWriter.

#include <string_view>

namespace Core::Detail
{
    void EarlyDebugOutput(std::string_view text);
}
