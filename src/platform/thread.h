#pragma once
// Operating-system threads for the engine's task threads. A thread is created held at a start
// gate, so that its creator can record its id, name and role before it runs anything (the engine
// relies on that order); the creator then opens the gate. Names are handed to the system, which
// keeps only 15 bytes of them: the engine keeps the full names itself.

#include <cstdint>
#include <functional>
#include <string>

namespace Platform
{
    using eThreadId = uint32_t;

    // The system's id of the calling thread.
    eThreadId CurrentThreadId();
    // Gives the calling thread a name for debuggers and `top`; cut to the 15 bytes the system keeps.
    void SetCurrentThreadSystemName(const std::string& name);
    // The name the system keeps for the calling thread.
    std::string CurrentThreadSystemName();
    void YieldThread();
    void SleepMs(uint32_t milliseconds);
    // Number of logical processors the process may run on.
    int LogicalProcessorCount();
    // Text of a system error number, one line; empty for 0.
    std::string SystemErrorText(int error);

    class eThread
    {
    public:
        eThread() = default;
        ~eThread();
        eThread(const eThread&) = delete;
        eThread& operator=(const eThread&) = delete;

        // Creates the thread held at its start gate; it runs `body` once Release is called.
        // Returns 0, or the system's error number when no thread could be made.
        int Create(std::function<void()> body, const std::string& name);
        // Opens the start gate.
        void Release();
        // Waits for the end of the thread (opening the gate first when nobody did).
        void Join();
        bool Exists() const { return handle != nullptr; }
        eThreadId Id() const { return id; }

        struct eShared;

    private:
        eShared* handle = nullptr;
        eThreadId id = 0;
    };
}
