#include "base/crash_dump.h"

#include "core/debug_print.h"
#include "base/task_thread.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>

namespace Debug::Dump
{
    namespace CrashDumpDetail
    {
        int64_t Now() { return static_cast<int64_t>(std::time(nullptr)); }

        thread_local bool executingHere = false;

        // The source file as a resource name: lower case, '/' separators, last component.
        std::string FileNameText(const char* file)
        {
            std::string path(file);
            for (char& c : path)
            {
                if (c == '\\')
                    c = '/';
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
            size_t slash = path.rfind('/');
            return slash == std::string::npos ? path : path.substr(slash + 1);
        }
    }

    class eDebugDump::eRunner : public Core::eTaskThread::eTask
    {
    public:
        explicit eRunner(eDebugDump& dump) : dump(dump) {}
        void Run(uint64_t) override { dump.Run(); }

    private:
        eDebugDump& dump;
    };

    eDebugDump& eDebugDump::Instance()
    {
        static eDebugDump instance;
        return instance;
    }

    eDebugDump::eDebugDump() = default;

    eDebugDump::~eDebugDump() { Stop(); }

    void eDebugDump::Start()
    {
        if (thread)
            return;
        stop = false;
        runner = std::make_unique<eRunner>(*this);
        thread = std::make_unique<Core::eTaskThread>("crash_dump", runner.get());
        threadId = static_cast<int32_t>(thread->ThreadId());
        thread->Start();
        DebugPrint("Dumper Thread created. threadId=0x%X", static_cast<unsigned>(threadId.load()));
    }

    void eDebugDump::Stop()
    {
        if (!thread)
            return;
        {
            std::lock_guard<std::mutex> hold(queueLock);
            stop = true;
        }
        queueChanged.notify_all();
        thread->Wait();
        thread->Stop();
        thread.reset();
        runner.reset();
        threadId = 0;
        DebugPrint("Dumper Thread destroyed");
        // Requests still queued are not lost: they run now, on the stopping thread.
        for (;;)
        {
            std::unique_ptr<eDumpRequest> request;
            {
                std::lock_guard<std::mutex> hold(queueLock);
                if (queue.empty())
                {
                    pending = 0;
                    break;
                }
                request = std::move(queue.front());
                queue.pop_front();
            }
            ExecuteOne(*request);
        }
        completed.notify_all();
    }

    void eDebugDump::ExecuteOne(eDumpRequest& request)
    {
        // A request made while this very thread executes one (it crashed inside that one) runs at
        // once: waiting for itself would never end.
        if (CrashDumpDetail::executingHere)
        {
            request.Execute();
            return;
        }
        std::lock_guard<std::mutex> one(executing);
        CrashDumpDetail::executingHere = true;
        request.Execute();
        CrashDumpDetail::executingHere = false;
    }

    void eDebugDump::AddRequest(std::unique_ptr<eDumpRequest> request)
    {
        if (!request)
            return;
        if (request->RunsOnDumpThread() && Running())
        {
            std::unique_lock<std::mutex> hold(queueLock);
            if (!stop.load())
            {
                queue.push_back(std::move(request));
                ++pending;
                hold.unlock();
                queueChanged.notify_one();
                return;
            }
        }
        ExecuteOne(*request);
    }

    bool eDebugDump::WaitForCompletion(int32_t milliseconds)
    {
        DebugPrint("Waiting for completion event...");
        bool done;
        {
            std::unique_lock<std::mutex> hold(queueLock);
            done = completed.wait_for(hold, std::chrono::milliseconds(milliseconds), [this] { return pending == 0; });
        }
        DebugPrint("Done...");
        return done;
    }

    void eDebugDump::Run()
    {
        for (;;)
        {
            std::unique_ptr<eDumpRequest> request;
            size_t count;
            {
                std::unique_lock<std::mutex> hold(queueLock);
                queueChanged.wait(hold, [this] { return stop.load() || !queue.empty(); });
                if (stop.load())
                    break;
                count = queue.size();
                request = std::move(queue.front());
                queue.pop_front();
            }
            DebugPrint("Dumper thread awake... %d requests", static_cast<int>(count));
            ExecuteOne(*request);
            request.reset();
            bool none;
            {
                std::lock_guard<std::mutex> hold(queueLock);
                none = --pending == 0;
            }
            if (none)
                completed.notify_all();
        }
        DebugPrint("Dumper thread done...");
    }

    void eDebugDump::SetClockForTests(int64_t (*now)()) { clock = now; }

    void eDebugDump::AddDebugMessage(const char* file, int32_t line, const std::string& message)
    {
        int64_t now = clock ? clock() : CrashDumpDetail::Now();
        std::lock_guard<std::mutex> hold(historyLock);
        for (eDebugMessage& entry : history)
        {
            bool sameFile = (entry.file == nullptr && file == nullptr) || (entry.file && file && std::string(entry.file) == file);
            if (sameFile && entry.line == line && entry.message == message)
            {
                ++entry.count;
                entry.time = now;
                return;
            }
        }
        history.push_back({file, line, message, 1, now});
    }

    void eDebugDump::WriteDebugMessages(std::string& out, bool clear, int32_t limit)
    {
        std::lock_guard<std::mutex> hold(historyLock);
        if (history.empty())
            return;
        std::stable_sort(history.begin(), history.end(), [](const eDebugMessage& a, const eDebugMessage& b) { return a.time > b.time; });
        int32_t written = 0;
        for (const eDebugMessage& entry : history)
        {
            if (limit >= 1 && written >= limit)
                break;
            out += "\nError: " + entry.message;
            if (entry.count > 1)
                out += " Count: " + std::to_string(entry.count);
            if (entry.file)
                out += " (" + CrashDumpDetail::FileNameText(entry.file) + ":" + std::to_string(entry.line) + ")";
            ++written;
        }
        if (clear)
            history.clear();
    }

    std::string SizeText(uint64_t bytes)
    {
        char text[64];
        if (bytes < 1024)
            std::snprintf(text, sizeof text, "%llub", static_cast<unsigned long long>(bytes));
        else if (bytes < 1048576)
            std::snprintf(text, sizeof text, "%.2fk", static_cast<double>(static_cast<float>(bytes) / 1024.0f));
        else
            std::snprintf(text, sizeof text, "%.2fM", static_cast<double>(static_cast<float>(bytes) / 1048576.0f));
        return text;
    }
}
