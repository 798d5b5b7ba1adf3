#include "base/crash_dump.h"

#include "base/debug_print.h"
#include "platform/thread.h"

#include <algorithm>
#include <cctype>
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

    eDebugDump& eDebugDump::Instance()
    {
        static eDebugDump instance;
        return instance;
    }

    eDebugDump::eDebugDump() = default;

    eDebugDump::~eDebugDump() { Stop(); }

    void eDebugDump::Start()
    {
        if (thread.joinable())
            return;
        wake.Reset();
        completion.Set();
        stop = false;
        std::atomic<bool> ready{false};
        thread = std::thread([this, &ready] {
            threadId = static_cast<int32_t>(Platform::CurrentThreadId());
            ready = true;
            Run();
        });
        while (!ready.load())
            std::this_thread::yield();
        DebugPrint("Dumper Thread created. threadId=0x%X", static_cast<unsigned>(threadId.load()));
    }

    void eDebugDump::Stop()
    {
        if (!thread.joinable())
            return;
        stop = true;
        wake.Set();
        thread.join();
        threadId = 0;
        completion.Set();
        DebugPrint("Dumper Thread destroyed");
        // Requests still queued are not lost: they run now, on the stopping thread.
        for (;;)
        {
            std::unique_ptr<eDumpRequest> request;
            {
                std::lock_guard<std::mutex> hold(queueLock);
                if (queue.empty())
                    break;
                request = std::move(queue.front());
                queue.pop_front();
            }
            ExecuteOne(*request);
        }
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
        if (request->RunsOnDumpThread() && Running() && !stop.load())
        {
            {
                std::lock_guard<std::mutex> hold(queueLock);
                queue.push_back(std::move(request));
            }
            if (!busy.load())
            {
                completion.Reset();
                wake.Set();
            }
            return;
        }
        ExecuteOne(*request);
    }

    bool eDebugDump::WaitForCompletion(int32_t milliseconds)
    {
        DebugPrint("Waiting for completion event...");
        bool done = completion.Wait(milliseconds);
        DebugPrint("Done...");
        return done;
    }

    void eDebugDump::Run()
    {
        for (;;)
        {
            wake.Wait(-1);
            wake.Reset();
            if (stop.load())
                break;
            size_t count;
            {
                std::lock_guard<std::mutex> hold(queueLock);
                count = queue.size();
            }
            DebugPrint("Dumper thread awake... %d requests", static_cast<int>(count));
            busy = true;
            for (;;)
            {
                std::unique_ptr<eDumpRequest> request;
                bool more = false;
                {
                    std::lock_guard<std::mutex> hold(queueLock);
                    if (!queue.empty())
                    {
                        request = std::move(queue.front());
                        queue.pop_front();
                        more = !queue.empty();
                    }
                }
                if (request)
                    ExecuteOne(*request);
                if (!more)
                    break;
            }
            // A request queued while the pass was busy (after its last take) wakes the next pass.
            bool left;
            {
                std::lock_guard<std::mutex> hold(queueLock);
                left = !queue.empty();
            }
            busy = false;
            if (left)
                wake.Set();
            else
                completion.Set();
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
