#pragma once
// Named diagnostic log channels. Each channel (Log::eFileLog) writes the file "<name>.log" in the
// user's "log/" folder. Its level is the console variable "log_<name>" (0 = off); a line of level
// L is written only while "logs_on" is not 0, "logs_stop" is 0 and the level is at least L:
//
//     if (Log::ai.Enabled(1))
//         Log::ai.BeginLine() << "target " << id << " lost" << Log::end;
//
// Each thread builds its own line without a lock; the channel's lock guards opening, the
// prefix's timing state, rolling to the next file and every write, flush and reset of its file,
// so lines of different threads never mix. Past "log_maxLogFileSize" bytes a channel rolls to
// "<name>.1.log", "<name>.2.log", ...; at most kMaxRolledFiles numbered files are kept, the oldest
// is deleted (the numbers shift down), so a long run cannot fill the disk.

#include "core/console_variable.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

class eTag;
class eFormat;

namespace Log
{
    // Flag bits of a channel.
    enum eLogFlags : uint32_t
    {
        e_timing = 2,       // "|seconds since scene start|ms since previous line|"
        e_threadName = 4,   // "[thread name]"
        e_quant = 8,        // " Q<quant>" inside a simulation step, "NQ<quant>" outside
        e_append = 16,      // keep an existing file
        e_bigBuffer = 32,   // 8 MiB buffer, flush every 15 s (else 1 MiB, 5 s)
        e_sceneReset = 64,  // files deleted at engine start and at every scene creation
    };

    constexpr int kMaxRolledFiles = 9;   // numbered files kept beside "<name>.log"
    constexpr int kResetFileNumbers = 50; // numbered files a reset deletes

    // Global switches (console variables "logs_on", "logs_stop", "logs_time", "logs_thread",
    // "log_maxLogFileSize").
    extern Core::eConsoleInt logsOn;
    extern Core::eConsoleInt logsStop;
    extern Core::eConsoleInt logsTime;
    extern Core::eConsoleInt logsThread;
    extern Core::eConsoleInt logMaxLogFileSize;

    class eFileLog;

    // The line in progress of one thread on one channel.
    class eLogLine
    {
    public:
        eLogLine& Append(std::string_view text)
        {
            this->text.append(text);
            return *this;
        }
        std::string& Text() { return text; }
        size_t PrefixLength() const { return prefixLength; }
        // Ends the line: the channel writes it (when it holds more than its prefix).
        void End();
        // Empties the line, then ends it: nothing is written.
        void Cancel();

    private:
        friend class eFileLog;
        eFileLog* owner = nullptr;
        std::string text;
        int64_t created = 0;
        size_t prefixLength = 0;
        bool done = false;
    };

    struct eEndManipulator {};
    struct eCancelManipulator {};
    inline constexpr eEndManipulator end{};
    inline constexpr eCancelManipulator cancel{};

    class eBaseLog
    {
    public:
        // trigger: the channel's level variable (required).
        eBaseLog(const char* name, const int* trigger, uint32_t flags);
        virtual ~eBaseLog();
        eBaseLog(const eBaseLog&) = delete;
        eBaseLog& operator=(const eBaseLog&) = delete;

        virtual eLogLine& BeginLine() = 0;
        virtual void EndLine(eLogLine& line) = 0;
        virtual void Flush() = 0;
        virtual void Reset() = 0;

        const std::string& Name() const { return name; }
        int Level() const { return *trigger; }
        uint32_t Flags() const { return flags; }
        // True when a line of this level is written now.
        bool Enabled(int level) const { return logsOn != 0 && logsStop == 0 && *trigger >= level; }

    protected:
        std::string name;
        const int* trigger;
        uint32_t flags;
    };

    class eFileLog : public eBaseLog
    {
    public:
        eFileLog(const char* name, const int* trigger, uint32_t flags);
        ~eFileLog() override;

        eLogLine& BeginLine() override;
        void EndLine(eLogLine& line) override;
        void Flush() override;
        void Reset() override;
        virtual void Write(std::string_view text, bool flush);

        // The file of a file number: "<name>.log" for 0, "<name>.<n>.log" otherwise.
        std::string FilePath(int number) const;
        int FileNumber();

    private:
        void OpenLocked();
        void CloseLocked();

        std::recursive_mutex lock;
        std::FILE* file = nullptr;
        uint64_t fileSize = 0;
        int fileNumber = 0;
        int64_t previousLineTime = 0;
        int64_t lastFlushTime = 0;
        double flushInterval;
        size_t bufferSize;
    };

    // Writes the open files of the switched-on channels to disk (fatal errors, crashes, scene end,
    // exit).
    void FlushLogs();
    // Sets "logs_stop" to 0 and resets the channels with e_sceneReset (engine start, scene creation);
    // the timing prefix counts from here.
    void ResetSceneLogs();
    // The channel registered under the name, or null.
    eBaseLog* FindLog(std::string_view name);

    // The channels of the engine.
    extern eFileLog ai, aiming, ani, chassis, contacts, damage, dialog, entity, fileusage, fsm, ic, input,
        interaction, mp, mp_creport, mp_gs_gui, mp_irc, mp_mm, mp_performance, mp_qreport, mp_quant, mp_replay,
        mp_tcp, order, particle, placement, preload, probe1, quant, repository, rnd, rndcount, select, signal, sim,
        sync, textureload, thread, triggers, view, visibility, vismap, vmem, wf;

    // Text forms of the values a line takes.
    std::string HexText(const void* bytes, size_t count);     // "<" upper-case hex ">"
    std::string BlockCrcText(const void* bytes, size_t count); // "<[" CRC-32 as %08X "]>"
    std::string FloatText(double value);                       // "%g"
    std::string Hex64Text(uint64_t value);                     // "0x" lower-case hex

    inline eLogLine& operator<<(eLogLine& line, std::string_view text) { return line.Append(text); }
    inline eLogLine& operator<<(eLogLine& line, const char* text) { return line.Append(text ? text : ""); }
    inline eLogLine& operator<<(eLogLine& line, const std::string& text) { return line.Append(text); }
    inline eLogLine& operator<<(eLogLine& line, char c) { return line.Append(std::string_view(&c, 1)); }
    inline eLogLine& operator<<(eLogLine& line, uint64_t value) { return line.Append(Hex64Text(value)); }
    inline eLogLine& operator<<(eLogLine& line, int64_t value) { return line.Append(std::to_string(value)); }
    template <class Integer>
        requires std::is_integral_v<Integer> && (sizeof(Integer) <= 4) && (!std::is_same_v<Integer, char>) &&
                 (!std::is_same_v<Integer, bool>)
    eLogLine& operator<<(eLogLine& line, Integer value)
    {
        return line.Append(std::to_string(value));
    }
    inline eLogLine& operator<<(eLogLine& line, bool value) { return line.Append(value ? "1" : "0"); }
    inline eLogLine& operator<<(eLogLine& line, double value) { return line.Append(FloatText(value)); }
    inline eLogLine& operator<<(eLogLine& line, float value) { return line.Append(FloatText(value)); }
    // A referenced 32-bit integer is shown as its hexadecimal value.
    eLogLine& operator<<(eLogLine& line, const int32_t* value);
    eLogLine& operator<<(eLogLine& line, const uint32_t* value);
    // Vectors of two, three and four components: "(a, b)", "(a, b, c)", "(a, b, c, d)".
    template <class Vector>
        requires requires(const Vector& v) { v.x + v.y + v.z + v.w; }
    eLogLine& operator<<(eLogLine& line, const Vector& v)
    {
        return line << "(" << FloatText(v.x) << ", " << FloatText(v.y) << ", " << FloatText(v.z) << ", "
                    << FloatText(v.w) << ")";
    }
    template <class Vector>
        requires requires(const Vector& v) { v.x + v.y + v.z; } && (!requires(const Vector& v) { v.w; })
    eLogLine& operator<<(eLogLine& line, const Vector& v)
    {
        return line << "(" << FloatText(v.x) << ", " << FloatText(v.y) << ", " << FloatText(v.z) << ")";
    }
    template <class Vector>
        requires requires(const Vector& v) { v.x + v.y; } && (!requires(const Vector& v) { v.z; })
    eLogLine& operator<<(eLogLine& line, const Vector& v)
    {
        return line << "(" << FloatText(v.x) << ", " << FloatText(v.y) << ")";
    }
    // A tag as its text; a formatted message as its result.
    eLogLine& operator<<(eLogLine& line, const eTag& tag);
    eLogLine& operator<<(eLogLine& line, const eFormat& message);
    // A 3x3 and a 4x3 matrix (rows of three): "{" CRC block, one "(a,b,c)" per row "}".
    std::string MatrixText(const float* rows, int rowCount);
    inline eLogLine& operator<<(eLogLine& line, const float (&rows)[9]) { return line.Append(MatrixText(rows, 3)); }
    inline eLogLine& operator<<(eLogLine& line, const float (&rows)[12]) { return line.Append(MatrixText(rows, 4)); }
    inline eLogLine& operator<<(eLogLine& line, eEndManipulator)
    {
        line.End();
        return line;
    }
    inline eLogLine& operator<<(eLogLine& line, eCancelManipulator)
    {
        line.Cancel();
        return line;
    }
}
