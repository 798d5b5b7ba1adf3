#include "core/debug_print.h"

#include "core/report.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <sys/time.h>
#include <unistd.h>

namespace
{
    namespace DebugPrintState
    {
        std::mutex captureLock;
        std::string* captured = nullptr;
        std::atomic<std::string (*)()> threadNameSource{nullptr};
        std::atomic<int (*)()> quantSource{nullptr};
        std::atomic<bool (*)()> inQuantSource{nullptr};

        void Emit(std::string_view line)
        {
            {
                std::lock_guard<std::mutex> guard(captureLock);
                if (captured)
                {
                    captured->append(line);
                    return;
                }
            }
            // One write per line, so that lines of different threads stay whole.
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
        }
    }
}

namespace Debug
{
    void SetContextSources(const eContextSources& sources)
    {
        DebugPrintState::threadNameSource = sources.threadName;
        DebugPrintState::quantSource = sources.currentQuant;
        DebugPrintState::inQuantSource = sources.inQuant;
    }

    std::string ContextThreadName()
    {
        if (auto source = DebugPrintState::threadNameSource.load())
            return source();
        return Core::ReporterThreadName();
    }

    int ContextCurrentQuant()
    {
        if (auto source = DebugPrintState::quantSource.load())
            return source();
        return 0;
    }

    bool ContextInQuant()
    {
        if (auto source = DebugPrintState::inQuantSource.load())
            return source();
        return false;
    }

    eOutputCapture::eOutputCapture()
    {
        std::lock_guard<std::mutex> guard(DebugPrintState::captureLock);
        DebugPrintState::captured = new std::string;
    }

    eOutputCapture::~eOutputCapture()
    {
        std::lock_guard<std::mutex> guard(DebugPrintState::captureLock);
        delete DebugPrintState::captured;
        DebugPrintState::captured = nullptr;
    }

    std::string eOutputCapture::Text() const
    {
        std::lock_guard<std::mutex> guard(DebugPrintState::captureLock);
        return DebugPrintState::captured ? *DebugPrintState::captured : std::string();
    }

    void eOutputCapture::Clear()
    {
        std::lock_guard<std::mutex> guard(DebugPrintState::captureLock);
        if (DebugPrintState::captured)
            DebugPrintState::captured->clear();
    }
}

std::string DebugPrefix()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, "[%02d:%02d:%02d.%03d] [%s(0x%04lX)] [Q%d] ", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(now.tv_usec / 1000), Debug::ContextThreadName().c_str(),
                  static_cast<unsigned long>(gettid()), Debug::ContextCurrentQuant());
    return buffer;
}

void DebugWrite(std::string_view text)
{
    std::string line = DebugPrefix();
    line.append(text);
    // Standard error has no message boundaries: an unfinished line would run into the next one.
    if (line.back() != '\n')
        line.push_back('\n');
    DebugPrintState::Emit(line);
}

void DebugPrint(const char* format, ...)
{
    std::string line = DebugPrefix();
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0)
    {
        size_t at = line.size();
        line.resize(at + static_cast<size_t>(length) + 1);
        std::vsnprintf(line.data() + at, static_cast<size_t>(length) + 1, format, args);
        line.resize(at + static_cast<size_t>(length));
    }
    va_end(args);
    line.push_back('\n');
    DebugPrintState::Emit(line);
}
