#pragma once
// The crash-dump service: a thread of its own that executes dump requests away from the faulting
// thread, a completion event the crash handler waits on (at most 30 s), and the history of error
// messages that goes into every crash report.
//
// Requests are never dropped: a request that arrives while another one executes waits for it
// (requests are executed one at a time; only one made by the executing thread itself, which
// crashed inside its request, runs at once), and a request meant for the dump thread runs at once
// on the caller's thread when no dump thread runs. The dump thread is an engine thread
// ("crash_dump"); a system that refuses it is a fatal error like for every engine thread.
//
// Completion is a count of requests queued or executing on the dump thread, kept under the same
// lock as the queue: a waiter that starts after a request was queued returns only once that
// request has run (or the time is up).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Core
{
    class eTaskThread;
}

namespace Debug::Dump
{
    class eDumpRequest
    {
    public:
        virtual ~eDumpRequest() = default;
        virtual bool RunsOnDumpThread() const = 0;
        virtual void Execute() = 0;

        std::string text;          // the crash report text
        const void* exception = nullptr;
        int32_t threadId = 0;      // the faulting thread
        std::string history;       // the message history at request time
    };

    struct eDebugMessage
    {
        const char* file = nullptr;
        int32_t line = 0;
        std::string message;
        int32_t count = 0;
        int64_t time = 0;
    };

    class eDebugDump
    {
    public:
        static eDebugDump& Instance();
        eDebugDump();
        ~eDebugDump();
        eDebugDump(const eDebugDump&) = delete;
        eDebugDump& operator=(const eDebugDump&) = delete;

        void Start();
        void Stop();
        bool Running() const { return threadId.load() != 0; }
        int32_t ThreadId() const { return threadId.load(); }
        void AddRequest(std::unique_ptr<eDumpRequest> request);
        // Waits up to 30,000 ms (or the given time); true when the pass completed in time.
        bool WaitForCompletion(int32_t milliseconds = 30000);

        void AddDebugMessage(const char* file, int32_t line, const std::string& message);
        // Newest first, at most limit (below 1: all); "\nError: <text>[ Count: n][ (<file>:<line>)]".
        void WriteDebugMessages(std::string& out, bool clear, int32_t limit);
        // The time source of the history (tests).
        void SetClockForTests(int64_t (*now)());

    private:
        class eRunner;
        void Run();
        void ExecuteOne(eDumpRequest& request);

        std::atomic<int32_t> threadId{0};
        std::unique_ptr<eRunner> runner;
        std::unique_ptr<Core::eTaskThread> thread;
        std::atomic<bool> stop{false};
        std::mutex executing;
        std::mutex queueLock;
        std::condition_variable queueChanged;   // the dump thread waits on it
        std::condition_variable completed;      // waiters for completion wait on it
        std::deque<std::unique_ptr<eDumpRequest>> queue;
        int32_t pending = 0;   // queued for the dump thread or executing there
        std::mutex historyLock;
        std::vector<eDebugMessage> history;
        int64_t (*clock)() = nullptr;
    };

    // "%llub" below 1,024; "%.2fk" below 1,048,576; else "%.2fM".
    std::string SizeText(uint64_t bytes);
}
