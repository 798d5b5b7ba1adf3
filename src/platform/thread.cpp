#include "platform/thread.h"

#include "platform/signal_stack.h"
#include "platform/event.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace Platform
{
    struct eThread::eShared
    {
        pthread_t thread{};
        std::function<void()> body;
        std::string name;
        eEvent ready{true, false};
        eEvent gate{true, false};
        eThreadId id = 0;
        bool joined = false;
    };

    namespace
    {
        void* ThreadEntryPoint(void* argument)
        {
            auto* shared = static_cast<eThread::eShared*>(argument);
            shared->id = CurrentThreadId();
            SetCurrentThreadSystemName(shared->name);
            PrepareSignalStack();
            shared->ready.Set();
            shared->gate.Wait();
            shared->body();
            return nullptr;
        }
    }

    namespace
    {
        thread_local eThreadId cachedThreadId = 0;

        // A forked child runs on a thread of its own id: forget the parent's.
        [[maybe_unused]] __attribute__((constructor(103))) void ForgetThreadIdInForkedChildren()
        {
            pthread_atfork(nullptr, nullptr, [] { cachedThreadId = 0; });
        }
    }

    eThreadId CurrentThreadId()
    {
        if (cachedThreadId == 0)
            cachedThreadId = static_cast<eThreadId>(::syscall(SYS_gettid));
        return cachedThreadId;
    }

    void SetCurrentThreadSystemName(const std::string& name)
    {
        std::string cut = name.substr(0, 15);
        pthread_setname_np(pthread_self(), cut.c_str());
    }

    std::string CurrentThreadSystemName()
    {
        char buffer[32] = {};
        pthread_getname_np(pthread_self(), buffer, sizeof buffer);
        return buffer;
    }

    void YieldThread()
    {
        sched_yield();
    }

    void SleepMs(uint32_t milliseconds)
    {
        timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
        while (nanosleep(&wait, &wait) == -1 && errno == EINTR)
        {
        }
    }

    int LogicalProcessorCount()
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0)
            return CPU_COUNT(&set);
        long count = sysconf(_SC_NPROCESSORS_ONLN);
        return count > 0 ? static_cast<int>(count) : 1;
    }

    std::string SystemErrorText(int error)
    {
        if (error == 0)
            return "";
        char buffer[256];
        std::string text = strerror_r(error, buffer, sizeof buffer);
        return text.substr(0, text.find_first_of("\r\n"));
    }

    eThread::~eThread()
    {
        Join();
    }

    int eThread::Create(std::function<void()> body, const std::string& name)
    {
        Join();
        auto* shared = new eShared;
        shared->body = std::move(body);
        shared->name = name;
        int result = pthread_create(&shared->thread, nullptr, ThreadEntryPoint, shared);
        if (result != 0)
        {
            delete shared;
            return result;
        }
        shared->ready.Wait();
        id = shared->id;
        handle = shared;
        return 0;
    }

    void eThread::Release()
    {
        if (handle)
            handle->gate.Set();
    }

    void eThread::Join()
    {
        if (!handle)
            return;
        handle->gate.Set();
        pthread_join(handle->thread, nullptr);
        delete handle;
        handle = nullptr;
        id = 0;
    }
}
