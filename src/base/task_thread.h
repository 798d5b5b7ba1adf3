#pragma once
// Task threads: every thread the engine starts for itself is a Core::eTaskThread, a named system
// thread that sleeps until it is started, runs its task once per start, signals done and sleeps
// again until it is stopped. The starter owns the rhythm ("main_loop" is started once and loops
// inside its task; the frame threads are started once per frame). eTaskExecutor is a pool of such
// threads that hands (task, argument) pairs to idle workers, both taken last in, first out.
//
// Also here: what the program asks about the calling thread - its name (kept whole, although
// the system cuts thread names at 15 bytes), its role and the number of processors.

#include "platform/critical_section.h"
#include "platform/event.h"
#include "platform/thread.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Core
{
    enum eThreadRole : int32_t
    {
        THREAD_ROLE_NONE = 0,
        THREAD_ROLE_MAIN_LOOP = 1,
        THREAD_ROLE_QUANT = 2,
        THREAD_ROLE_QUANT_JOB = 3,
        THREAD_ROLE_RENDER_SCENE = 4,
        THREAD_ROLE_RENDER_CONTEXT = 5,
        THREAD_ROLE_PAINT_JOB = 6,
    };

    class eTaskThread
    {
    public:
        class eTask
        {
        public:
            virtual ~eTask() = default;
            virtual void Run(uint64_t argument) = 0;
        };

        // Creates and starts the system thread at once; it waits for the first Start. A null task
        // makes the thread unbound: each Start then supplies the task. An empty name becomes
        // "eTaskThread". A thread that cannot be created is a fatal error.
        eTaskThread(std::string name, eTask* task, uint64_t argument = 0, int32_t role = THREAD_ROLE_NONE);
        ~eTaskThread();
        eTaskThread(const eTaskThread&) = delete;
        eTaskThread& operator=(const eTaskThread&) = delete;

        // Runs the task once (a bound thread ignores the arguments). Only on an idle thread.
        void Start(eTask* task = nullptr, uint64_t argument = 0);
        bool IsDone();
        void Wait();
        // Ends the system thread after its current run; nothing when no thread runs.
        void Stop();
        // Run on the thread itself after it leaves its loop.
        void SetExitCallback(std::function<void()> callback) { exitCallback = std::move(callback); }

        const std::string& Name() const { return name; }
        int32_t Role() const { return role; }
        Platform::eThreadId ThreadId() const { return threadId; }
        bool Running() const { return thread.Exists(); }

    private:
        void ThreadProcedure();

        Platform::eThread thread;
        Platform::eThreadId threadId = 0;
        std::string name;
        int32_t role;
        Platform::eEvent doneEvent{true, true};
        Platform::eEvent startEvent{true, false};
        eTask* task;
        uint64_t argument;
        std::atomic<bool> quit{false};
        bool unbound;
        std::function<void()> exitCallback;
    };

    // Creates an engine thread held at its start gate; a thread the system refuses is a fatal
    // error with the system's text.
    void CreateEngineThread(Platform::eThread& thread, std::function<void()> body, const std::string& name);

    // The calling task thread, or null on a thread the engine did not start.
    eTaskThread* CurrentTaskThread();
    // A task thread's full name, or "Native-" and the system thread id.
    std::string CurrentThreadName();
    // Names the thread for an attached debugger (the system keeps 15 bytes of the name).
    void SetDebuggerThreadName(Platform::eThreadId id, const std::string& name);
    int32_t ProcessorCount();

    // Roles by system thread id; 0 means none. Role 0 given to Set/Clear does nothing.
    void SetThreadRole(int32_t role, Platform::eThreadId id = 0);
    void ClearThreadRole(int32_t role, Platform::eThreadId id = 0);
    int32_t ThreadRole(Platform::eThreadId id);
    int32_t CurrentThreadRole();
    bool IsMainLoopThread();
    bool IsQuantThread();
    bool IsQuantJobThread();
    bool IsRenderThread();
    bool IsPaintJobThread();
}

class eTaskExecutor
{
public:
    using eTask = Core::eTaskThread::eTask;

    // Creates the worker threads at once unless defer is true.
    eTaskExecutor(int32_t threadCount, const char* name, int32_t role = Core::THREAD_ROLE_NONE, bool defer = false);
    ~eTaskExecutor();
    eTaskExecutor(const eTaskExecutor&) = delete;
    eTaskExecutor& operator=(const eTaskExecutor&) = delete;

    void CreateThreads();
    // The callback every worker runs when it ends; only before the threads exist.
    void SetExitCallback(std::function<void()> callback);
    // Queues the pair and starts what can start; true when no worker is busy afterwards.
    bool Post(eTask* task, uint64_t argument);
    bool Dispatch();
    // Dispatches until no worker is busy (polling, yielding the processor between polls).
    void WaitAll();
    void StopAll();
    void SetThreadCount(int32_t count);

    int32_t ThreadCount() const { return threadCount; }
    // Names of the workers, idle ones first (for diagnostics and tests).
    std::vector<std::string> WorkerNames();
    size_t PendingCount();

private:
    void CollectFinished();
    void StartPending();

    int32_t threadCount;
    std::vector<std::pair<eTask*, uint64_t>> pending;
    std::list<std::unique_ptr<Core::eTaskThread>> idle;
    std::list<std::unique_ptr<Core::eTaskThread>> busy;
    std::string name;
    int32_t role;
    Platform::eCriticalSection lock;
    std::function<void()> exitCallback;
};
