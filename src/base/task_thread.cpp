#include "base/task_thread.h"

#include "base/fatal_error.h"
#include "text/format.h"

#include <atomic>
#include <map>
#include <mutex>

namespace Core
{
    namespace
    {
        thread_local eTaskThread* currentTaskThread = nullptr;

        // Roles by system thread id: an open-addressing table that any thread reads without a
        // lock while another inserts; entries are never removed, only set to 0. Ids beyond its
        // room go to a locked map.
        class eThreadRoleTable
        {
        public:
            void Set(Platform::eThreadId id, int32_t role)
            {
                if (id == 0)
                    return;
                size_t index = Hash(id);
                for (size_t probe = 0; probe < kProbeLimit; ++probe, index = (index + 1) & (kSlots - 1))
                {
                    uint32_t key = keys[index].load(std::memory_order_acquire);
                    if (key == 0)
                    {
                        uint32_t expected = 0;
                        if (!keys[index].compare_exchange_strong(expected, id, std::memory_order_acq_rel))
                        {
                            if (expected != id)
                                continue;
                        }
                        key = id;
                    }
                    if (key == id)
                    {
                        roles[index].store(role, std::memory_order_release);
                        return;
                    }
                }
                std::lock_guard guard(overflowLock);
                overflow[id] = role;
                hasOverflow.store(true, std::memory_order_release);
            }

            int32_t Get(Platform::eThreadId id)
            {
                size_t index = Hash(id);
                for (size_t probe = 0; probe < kProbeLimit; ++probe, index = (index + 1) & (kSlots - 1))
                {
                    uint32_t key = keys[index].load(std::memory_order_acquire);
                    if (key == id)
                        return roles[index].load(std::memory_order_acquire);
                    if (key == 0)
                        break;
                }
                if (!hasOverflow.load(std::memory_order_acquire))
                    return 0;
                std::lock_guard guard(overflowLock);
                auto it = overflow.find(id);
                return it == overflow.end() ? 0 : it->second;
            }

        private:
            static constexpr size_t kSlots = 4096;
            static constexpr size_t kProbeLimit = 64;
            static size_t Hash(uint32_t id) { return (id * 2654435761u) & (kSlots - 1); }

            std::atomic<uint32_t> keys[kSlots] = {};
            std::atomic<int32_t> roles[kSlots] = {};
            std::atomic<bool> hasOverflow{false};
            std::mutex overflowLock;
            std::map<uint32_t, int32_t> overflow;
        };

        eThreadRoleTable& RoleTable()
        {
            static auto* table = new eThreadRoleTable();
            return *table;
        }
    }

    void CreateEngineThread(Platform::eThread& thread, std::function<void()> body, const std::string& name)
    {
        if (int error = thread.Create(std::move(body), name); error != 0)
            FatalErrorString(__FILE__, __LINE__,
                             "Failed to create thread \"" + name + "\": " + Platform::SystemErrorText(error), APP_ERROR);
    }

    eTaskThread::eTaskThread(std::string threadName, eTask* task, uint64_t argument, int32_t role)
        : name(threadName.empty() ? std::string("eTaskThread") : std::move(threadName)),
          role(role),
          task(task),
          argument(argument),
          unbound(task == nullptr)
    {
        CreateEngineThread(thread, [this] { ThreadProcedure(); }, name);
        threadId = thread.Id();
        SetDebuggerThreadName(threadId, name);
        SetThreadRole(role, threadId);
        thread.Release();
    }

    eTaskThread::~eTaskThread()
    {
        Stop();
    }

    void eTaskThread::ThreadProcedure()
    {
        currentTaskThread = this;
        for (;;)
        {
            startEvent.Wait();
            startEvent.Reset();
            if (quit)
                break;
            task->Run(argument);
            if (unbound)
                task = nullptr;
            doneEvent.Set();
        }
        if (exitCallback)
            exitCallback();
        currentTaskThread = nullptr;
    }

    void eTaskThread::Start(eTask* newTask, uint64_t newArgument)
    {
        if (unbound)
        {
            task = newTask;
            argument = newArgument;
        }
        doneEvent.Reset();
        startEvent.Set();
    }

    bool eTaskThread::IsDone()
    {
        return doneEvent.Wait(0);
    }

    void eTaskThread::Wait()
    {
        doneEvent.Wait();
    }

    void eTaskThread::Stop()
    {
        if (!thread.Exists())
            return;
        quit = true;
        startEvent.Set();
        thread.Join();
        ClearThreadRole(role, threadId);
    }

    eTaskThread* CurrentTaskThread()
    {
        return currentTaskThread;
    }

    std::string CurrentThreadName()
    {
        if (eTaskThread* thread = currentTaskThread)
            return thread->Name();
        return "Native-" + std::to_string(Platform::CurrentThreadId());
    }

    void SetDebuggerThreadName(Platform::eThreadId id, const std::string& name)
    {
        // The system name is given by the thread itself when it starts (platform thread layer);
        // a debugger reads it from there.
        (void)id;
        (void)name;
    }

    int32_t ProcessorCount()
    {
        static const int32_t count = Platform::LogicalProcessorCount();
        return count;
    }

    void SetThreadRole(int32_t role, Platform::eThreadId id)
    {
        if (role == THREAD_ROLE_NONE)
            return;
        RoleTable().Set(id ? id : Platform::CurrentThreadId(), role);
    }

    void ClearThreadRole(int32_t role, Platform::eThreadId id)
    {
        if (role == THREAD_ROLE_NONE)
            return;
        RoleTable().Set(id ? id : Platform::CurrentThreadId(), THREAD_ROLE_NONE);
    }

    int32_t ThreadRole(Platform::eThreadId id)
    {
        return RoleTable().Get(id);
    }

    int32_t CurrentThreadRole()
    {
        return RoleTable().Get(Platform::CurrentThreadId());
    }

    bool IsMainLoopThread() { return CurrentThreadRole() == THREAD_ROLE_MAIN_LOOP; }
    bool IsQuantThread() { return CurrentThreadRole() == THREAD_ROLE_QUANT; }
    bool IsQuantJobThread() { return CurrentThreadRole() == THREAD_ROLE_QUANT_JOB; }
    bool IsRenderThread()
    {
        int32_t role = CurrentThreadRole();
        return role == THREAD_ROLE_RENDER_SCENE || role == THREAD_ROLE_RENDER_CONTEXT;
    }
    bool IsPaintJobThread() { return CurrentThreadRole() == THREAD_ROLE_PAINT_JOB; }
}

eTaskExecutor::eTaskExecutor(int32_t threadCount, const char* poolName, int32_t role, bool defer)
    : threadCount(threadCount), name(poolName ? poolName : ""), role(role)
{
    if (!defer)
        CreateThreads();
}

eTaskExecutor::~eTaskExecutor()
{
    StopAll();
}

void eTaskExecutor::CreateThreads()
{
    if (threadCount < 1)
        FatalError(eReportPlace{"base/task_executor", 27}, "eTaskExecutor: thread count must be grater than 0", APP_ERROR);
    Platform::eLock guard(lock);
    for (int32_t i = 0; i < threadCount; ++i)
    {
        std::string workerName;
        if (!name.empty())
            workerName = eFormat("%s_%d").Arg(name).Arg(i).Text();
        auto worker = std::make_unique<Core::eTaskThread>(workerName, nullptr, 0, role);
        if (exitCallback)
            worker->SetExitCallback(exitCallback);
        idle.push_back(std::move(worker));
    }
}

void eTaskExecutor::SetExitCallback(std::function<void()> callback)
{
    Platform::eLock guard(lock);
    if (!idle.empty())
        FatalError(eReportPlace{"base/task_executor", 63}, "can not be called when threads are already created", APP_ERROR);
    exitCallback = std::move(callback);
}

void eTaskExecutor::CollectFinished()
{
    for (auto it = busy.begin(); it != busy.end();)
    {
        if ((*it)->IsDone())
        {
            idle.push_back(std::move(*it));
            it = busy.erase(it);
        }
        else
            ++it;
    }
}

void eTaskExecutor::StartPending()
{
    while (!pending.empty() && !idle.empty())
    {
        auto [task, argument] = pending.back();
        pending.pop_back();
        std::unique_ptr<Core::eTaskThread> worker = std::move(idle.back());
        idle.pop_back();
        worker->Start(task, argument);
        busy.push_back(std::move(worker));
    }
}

bool eTaskExecutor::Post(eTask* task, uint64_t argument)
{
    {
        Platform::eLock guard(lock);
        pending.emplace_back(task, argument);
    }
    return Dispatch();
}

bool eTaskExecutor::Dispatch()
{
    Platform::eLock guard(lock);
    CollectFinished();
    StartPending();
    return busy.empty();
}

void eTaskExecutor::WaitAll()
{
    for (;;)
    {
        size_t busyCount;
        {
            Platform::eLock guard(lock);
            CollectFinished();
            StartPending();
            busyCount = busy.size();
        }
        if (busyCount == 0)
            return;
        Platform::YieldThread();
    }
}

void eTaskExecutor::StopAll()
{
    WaitAll();
    Platform::eLock guard(lock);
    for (auto& worker : idle)
        worker->Stop();
    idle.clear();
}

void eTaskExecutor::SetThreadCount(int32_t count)
{
    if (count == threadCount)
        return;
    StopAll();
    threadCount = count;
    CreateThreads();
}

std::vector<std::string> eTaskExecutor::WorkerNames()
{
    Platform::eLock guard(lock);
    std::vector<std::string> names;
    for (auto& worker : idle)
        names.push_back(worker->Name());
    for (auto& worker : busy)
        names.push_back(worker->Name());
    return names;
}

size_t eTaskExecutor::PendingCount()
{
    Platform::eLock guard(lock);
    return pending.size();
}
