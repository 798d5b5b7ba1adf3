#pragma once
// The debugger output: short diagnostic lines that engine code writes for developers. On this
// system the debugger output is the process's standard error, one line per call, so that a
// terminal, a test or a service manager sees it. Every line carries the local time, the calling
// thread's name and id and the current quant, so that lines of several threads can be told apart.
//
// Any thread may write; a line is written with one call, so lines of different threads never mix.

#include <string>
#include <string_view>

// printf-style line to the debugger output, with the prefix of DebugPrefix and a line end.
void DebugPrint(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The same without its own line end: the text is written as it stands after the prefix; a text
// that does not end its line is ended here, because standard error keeps no message boundaries.
void DebugWrite(std::string_view text);

// "[hh:mm:ss.mmm] [thread(0xTID)] [Q<quant>] " for the calling thread, now.
std::string DebugPrefix();

namespace Debug
{
    // Where the thread name and the current quant come from: by default the reporter's thread
    // names (Core::ReporterThreadName: the kernel's, once it runs) and quant 0 outside any
    // simulation step; the simulation clock
    // installs its quant sources at start-up (tests install their own).
    struct eContextSources
    {
        std::string (*threadName)() = nullptr;
        int (*currentQuant)() = nullptr;
        bool (*inQuant)() = nullptr;   // inside a simulation step
    };
    void SetContextSources(const eContextSources& sources);
    std::string ContextThreadName();
    int ContextCurrentQuant();
    bool ContextInQuant();

    // While an instance lives, the debugger output is collected here instead of standard error
    // (tests read what the engine reported). Instances do not nest.
    class eOutputCapture
    {
    public:
        eOutputCapture();
        ~eOutputCapture();
        eOutputCapture(const eOutputCapture&) = delete;
        eOutputCapture& operator=(const eOutputCapture&) = delete;

        std::string Text() const;
        void Clear();
    };
}
