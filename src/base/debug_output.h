#pragma once
// Where the kernel writes its debugger-output lines and console lines before the console and log
// layer carries them. Kept internal: the rest of the program uses DebugPrint and Console::eWriter.

#include <string_view>

namespace Core::Detail
{
    // Writes the text as it is to the debugger output (standard error on this platform).
    void DebuggerOutput(std::string_view text);
    // A console line of a kind (2 warning, 4 exception) as the kernel's error reports emit it.
    void KernelConsoleLine(int kind, std::string_view text);
}
