#include "base/log_channel.h"

#include "core/debug_print.h"
#include "base/fatal_error.h"
#include "base/game_folders.h"
#include "text/format.h"
#include "text/hash.h"
#include "text/tag.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <cinttypes>
#include <filesystem>
#include <map>
#include <unordered_map>

namespace Log
{
    Core::eConsoleInt logsOn("logs_on", 0);
    Core::eConsoleInt logsStop("logs_stop", 0);
    Core::eConsoleInt logsTime("logs_time", 0);
    Core::eConsoleInt logsThread("logs_thread", 0);
    Core::eConsoleInt logMaxLogFileSize("log_maxLogFileSize", 262144000);

    namespace
    {
        namespace LogChannelState
        {
            int64_t NowTicks()
            {
                return std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                    .count();
            }

            std::atomic<int64_t> sceneStart{NowTicks()};

            // A fatal error flushes the channels before the process ends.
            [[maybe_unused]] const bool flushHandlerInstalled = [] {
                Core::SetFlushLogsHandler(&FlushLogs);
                return true;
            }();

            std::mutex& RegistryLock()
            {
                static std::mutex lock;
                return lock;
            }

            std::map<std::string, eBaseLog*, std::less<>>& Registry()
            {
                static std::map<std::string, eBaseLog*, std::less<>> registry;
                return registry;
            }

            // The calling thread's lines in progress, one per channel.
            std::unordered_map<const eFileLog*, eLogLine*>& ThreadLines()
            {
                thread_local std::unordered_map<const eFileLog*, eLogLine*> lines;
                return lines;
            }
        }
    }

    void eLogLine::End()
    {
        if (owner && !done)
        {
            done = true;
            owner->EndLine(*this);
        }
    }

    void eLogLine::Cancel()
    {
        text.clear();
        End();
    }

    eBaseLog::eBaseLog(const char* name, const int* trigger, uint32_t flags)
        : name(name ? name : ""), trigger(trigger), flags(flags)
    {
        // A channel without a level is a programming error caught at start-up.
        if (!trigger)
            KV_FATAL("No tigger set for log");
        std::lock_guard<std::mutex> guard(LogChannelState::RegistryLock());
        LogChannelState::Registry().try_emplace(this->name, this);
    }

    eBaseLog::~eBaseLog()
    {
        std::lock_guard<std::mutex> guard(LogChannelState::RegistryLock());
        auto& registry = LogChannelState::Registry();
        if (auto found = registry.find(name); found != registry.end() && found->second == this)
            registry.erase(found);
    }

    eFileLog::eFileLog(const char* name, const int* trigger, uint32_t flags)
        : eBaseLog(name, trigger, flags),
          flushInterval(flags & e_bigBuffer ? 15000.0 : 5000.0),
          bufferSize(flags & e_bigBuffer ? 0x800000 : 0x100000)
    {
    }

    eFileLog::~eFileLog()
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        CloseLocked();
    }

    std::string eFileLog::FilePath(int number) const
    {
        std::string fileName = name;
        if (number != 0)
            fileName += "." + std::to_string(number);
        fileName += ".log";
        return Core::LogFilePath(fileName);
    }

    int eFileLog::FileNumber()
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        return fileNumber;
    }

    void eFileLog::OpenLocked()
    {
        std::string path = FilePath(fileNumber);
        file = std::fopen(path.c_str(), flags & e_append ? "ab" : "wb");
        fileSize = 0;
        if (!file)
        {
            DebugPrint("Failed to open file %s (code %d)", path.c_str(), errno);
            return;
        }
        std::setvbuf(file, nullptr, _IOFBF, bufferSize);
        std::fseek(file, 0, SEEK_END);
        long at = std::ftell(file);
        fileSize = at > 0 ? static_cast<uint64_t>(at) : 0;
        lastFlushTime = LogChannelState::NowTicks();
    }

    void eFileLog::CloseLocked()
    {
        if (file)
        {
            std::fclose(file);
            file = nullptr;
        }
    }

    eLogLine& eFileLog::BeginLine()
    {
        auto& lines = LogChannelState::ThreadLines();
        if (auto found = lines.find(this); found != lines.end())
            return *found->second;

        auto* line = new eLogLine;
        line->owner = this;
        line->created = static_cast<int64_t>(std::time(nullptr));
        line->text.reserve(143);
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            if (!file)
            {
                fileNumber = 0;
                OpenLocked();
            }
            bool prefix = false;
            if ((flags & e_threadName) || logsThread)
            {
                line->text += "[" + Debug::ContextThreadName() + "]";
                prefix = true;
            }
            if (flags & e_quant)
            {
                line->text += Debug::ContextInQuant() ? " Q" : "NQ";
                line->text += std::to_string(Debug::ContextCurrentQuant());
                prefix = true;
            }
            if ((flags & e_timing) || logsTime)
            {
                int64_t now = LogChannelState::NowTicks();
                double sinceScene = 0.0, sincePrevious = 0.0;
                if (previousLineTime != 0)
                {
                    sinceScene = static_cast<double>(now - LogChannelState::sceneStart.load()) / 1e9;
                    sincePrevious = static_cast<double>(now - previousLineTime) / 1e6;
                }
                char buffer[96];
                std::snprintf(buffer, sizeof buffer, "|%0.03f|%06.0f|", sinceScene, sincePrevious);
                line->text += buffer;
                previousLineTime = now;
                prefix = true;
            }
            if (prefix)
                line->text.push_back('\t');
        }
        line->prefixLength = line->text.size();
        lines[this] = line;
        return *line;
    }

    void eFileLog::EndLine(eLogLine& line)
    {
        auto& lines = LogChannelState::ThreadLines();
        eLogLine* held = nullptr;
        if (auto found = lines.find(this); found != lines.end() && found->second == &line)
        {
            held = found->second;
            lines.erase(found);
        }

        std::string out;
        bool flush = false;
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            if (line.text.size() <= line.prefixLength)
            {
                delete held;
                return;
            }
            if (logMaxLogFileSize != 0 && file && fileSize > static_cast<uint64_t>(logMaxLogFileSize.value))
            {
                std::fflush(file);
                lastFlushTime = LogChannelState::NowTicks();
                CloseLocked();
                if (fileNumber >= kMaxRolledFiles)
                {
                    // Keep the newest files: drop "<name>.log", move each numbered file one down.
                    std::error_code ec;
                    std::filesystem::remove(FilePath(0), ec);
                    for (int number = 1; number <= kMaxRolledFiles; ++number)
                        std::filesystem::rename(FilePath(number), FilePath(number - 1), ec);
                    fileNumber = kMaxRolledFiles;
                }
                else
                    ++fileNumber;
                OpenLocked();
            }
            out = line.text;
            out.push_back('\n');
            delete held;

            int64_t now = LogChannelState::NowTicks();
            if (lastFlushTime == 0 || static_cast<double>(now - lastFlushTime) / 1e6 > flushInterval)
            {
                flush = true;
                lastFlushTime = now;
            }
            // Written under the same lock, so that a roll-over or a reset of another thread cannot
            // close the file between the decision and the write.
            Write(out, flush);
        }
    }

    void eFileLog::Write(std::string_view text, bool flush)
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (!file)
            return;
        std::fwrite(text.data(), 1, text.size(), file);
        fileSize += text.size();
        if (flush)
            std::fflush(file);
    }

    void eFileLog::Flush()
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (file)
        {
            std::fflush(file);
            lastFlushTime = LogChannelState::NowTicks();
        }
    }

    void eFileLog::Reset()
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        CloseLocked();
        fileNumber = 0;
        std::error_code ec;
        std::filesystem::remove(FilePath(0), ec);
        for (int number = 1; number <= kResetFileNumbers; ++number)
            std::filesystem::remove(FilePath(number), ec);
        lastFlushTime = 0;
        previousLineTime = 0;
    }

    void FlushLogs()
    {
        if (logsOn == 0)
            return;
        std::lock_guard<std::mutex> guard(LogChannelState::RegistryLock());
        for (auto& [name, channel] : LogChannelState::Registry())
            if (channel->Level() > 0)
                channel->Flush();
    }

    void ResetSceneLogs()
    {
        logsStop = 0;
        LogChannelState::sceneStart = LogChannelState::NowTicks();
        std::lock_guard<std::mutex> guard(LogChannelState::RegistryLock());
        for (auto& [name, channel] : LogChannelState::Registry())
            if (channel->Flags() & e_sceneReset)
                channel->Reset();
    }

    eBaseLog* FindLog(std::string_view name)
    {
        std::lock_guard<std::mutex> guard(LogChannelState::RegistryLock());
        auto& registry = LogChannelState::Registry();
        auto found = registry.find(name);
        return found == registry.end() ? nullptr : found->second;
    }

    std::string HexText(const void* bytes, size_t count)
    {
        static const char digits[] = "0123456789ABCDEF";
        std::string text = "<";
        auto* p = static_cast<const unsigned char*>(bytes);
        for (size_t i = 0; i < count; ++i)
        {
            text.push_back(digits[p[i] >> 4]);
            text.push_back(digits[p[i] & 15]);
        }
        text.push_back('>');
        return text;
    }

    std::string BlockCrcText(const void* bytes, size_t count)
    {
        uint32_t crc = Crc32(bytes, static_cast<uint32_t>(count), 0);
        char buffer[24];
        std::snprintf(buffer, sizeof buffer, "<[%08X]>", static_cast<unsigned>(crc));
        return buffer;
    }

    std::string FloatText(double value)
    {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%g", value);
        return buffer;
    }

    std::string Hex64Text(uint64_t value)
    {
        char buffer[24];
        std::snprintf(buffer, sizeof buffer, "0x%" PRIx64, value);
        return buffer;
    }

    eLogLine& operator<<(eLogLine& line, const eTag& tag)
    {
        return line.Append(tag.View());
    }

    eLogLine& operator<<(eLogLine& line, const eFormat& message)
    {
        return line.Append(message.Text());
    }

    std::string MatrixText(const float* rows, int rowCount)
    {
        std::string text = "{" + BlockCrcText(rows, sizeof(float) * 3 * static_cast<size_t>(rowCount));
        for (int row = 0; row < rowCount; ++row)
            text += "(" + FloatText(rows[row * 3]) + "," + FloatText(rows[row * 3 + 1]) + "," +
                    FloatText(rows[row * 3 + 2]) + ")";
        return text + "}";
    }

    eLogLine& operator<<(eLogLine& line, const int32_t* value)
    {
        return line.Append(Hex64Text(static_cast<uint32_t>(value ? *value : 0)));
    }

    eLogLine& operator<<(eLogLine& line, const uint32_t* value)
    {
        return line.Append(Hex64Text(value ? *value : 0));
    }
}
