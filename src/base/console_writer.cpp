#include "base/console_writer.h"

#include "core/debug_print.h"
#include "base/game_folders.h"
#include "text/color.h"
#include "text/unicode_utils.h"

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>

namespace Console
{
    Core::eConsoleInt conFile("con_file", 1);
    Core::eConsoleInt conMessages("con_messages", 1);
    Core::eConsoleInt conDebugs("con_debugs", 0);
    Core::eConsoleInt conWarnings("con_warnings", 0);
    Core::eConsoleInt conErrors("con_errors", 0);

    namespace
    {
        namespace ConsoleWriterState
        {
            const std::chrono::steady_clock::time_point processStart = std::chrono::steady_clock::now();
            std::atomic<eInGameConsoleSink> inGameConsole{nullptr};

            uint64_t MillisecondsSinceStart()
            {
                auto elapsed = std::chrono::steady_clock::now() - processStart;
                return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
            }

            int SwitchOfKind(int kind)
            {
                switch (kind)
                {
                case e_message: return conMessages;
                case e_debug: return conDebugs;
                case e_warning: return conWarnings;
                case e_error: return conErrors;
                default: return 0;
                }
            }

        }
    }

    eWriterBase& eWriterBase::Write(std::string_view piece)
    {
        if (raw)
        {
            text.append(piece);
            return *this;
        }
        for (char c : piece)
        {
            text.push_back(c);
            if (c == '<')
                text.push_back('<');
        }
        return *this;
    }

    eWriterBase& eWriterBase::WriteText(const char* piece)
    {
        return Write(std::string_view(piece ? piece : ""));
    }

    eWriterBase& eWriterBase::WriteInt(int64_t value)
    {
        text.append(std::to_string(value));
        return *this;
    }

    eWriterBase& eWriterBase::WriteUInt(uint64_t value)
    {
        text.append(std::to_string(value));
        return *this;
    }

    eWriterBase& eWriterBase::AppendFloat(double value)
    {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%g", value);
        text.append(buffer);
        return *this;
    }

    eWriterBase& eWriterBase::Write(std::u16string_view wide)
    {
        return Write(std::string_view(WideToUtf8(std::u16string(wide))));
    }

    eWriterBase& eWriterBase::Raw()
    {
        raw = true;
        return *this;
    }

    eWriterBase& eWriterBase::EndLine()
    {
        raw = false;
        text.push_back('\n');
        return *this;
    }

    eWriter::eWriter(int kind)
        : kind(kind)
    {
        if (kind == e_warning)
            Color("magenta");
        else if (kind == e_error)
            Color("red");
    }

    eWriter& eWriter::Color(std::string_view colour)
    {
        text.append("<c(");
        text.append(colour);
        text.append(")>");
        return *this;
    }

    eWriter& eWriter::Color(const eRGBAColor& colour)
    {
        return Color(std::string_view(ColorText(colour)));
    }

    eWriter::~eWriter()
    {
        if (conFile)
        {
            if (kind != e_warning)
                DebugWrite("[CON] " + text);
            AppendToGameLog(text);
        }
        if (ConsoleWriterState::SwitchOfKind(kind))
            if (eInGameConsoleSink sink = ConsoleWriterState::inGameConsole.load())
                sink(kind, text);
    }

    void SetInGameConsole(eInGameConsoleSink sink)
    {
        ConsoleWriterState::inGameConsole = sink;
    }

    std::string GameLogTime(uint64_t t)
    {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "[%02" PRIu64 ":%02" PRIu64 ":%02" PRIu64 "]", t / 3600000,
                      t / 60000 % 60, t / 1000 % 60);
        return buffer;
    }

    std::string GameLogTime()
    {
        return GameLogTime(ConsoleWriterState::MillisecondsSinceStart());
    }

    std::string StripMarkupForFile(std::string_view text)
    {
        std::string out;
        out.reserve(text.size() + 8);
        for (size_t i = 0; i < text.size(); ++i)
        {
            char c = text[i];
            if (c == '<')
            {
                if (i + 1 < text.size() && text[i + 1] == '<')
                {
                    out.push_back('<');
                    ++i;
                    continue;
                }
                size_t close = text.find('>', i + 1);
                if (close == std::string_view::npos)
                    break;
                i = close;
                continue;
            }
            if (c == '\n')
                out.append("\r\n");
            else
                out.push_back(c);
        }
        return out;
    }

    eGameLog::eGameLog(std::string path)
        : path(std::move(path))
    {
    }

    eGameLog::~eGameLog()
    {
        if (file)
            std::fclose(file);
    }

    void eGameLog::Append(std::string_view line, uint64_t millisecondsSinceStart)
    {
        std::string out = GameLogTime(millisecondsSinceStart);
        out.push_back(' ');
        out.append(StripMarkupForFile(line));
        // Every console line is a line of the file, also when its text does not end one.
        if (out.size() < 2 || out.compare(out.size() - 2, 2, "\r\n") != 0)
            out.append("\r\n");
        // Lines from several threads are written whole, one after the other.
        std::lock_guard<std::mutex> guard(lock);
        if (!opened)
        {
            opened = true;
            std::error_code ec;
            std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
            file = std::fopen(path.c_str(), "wb");
            if (!file)
                DebugPrint("Failed to open file %s (code %d)", path.c_str(), errno);
        }
        if (!file)
            return;
        std::fwrite(out.data(), 1, out.size(), file);
        std::fflush(file);
    }

    void AppendToGameLog(std::string_view line)
    {
        // Never destroyed: lines written by other static destructors at exit still reach the file
        // (every line is flushed, so nothing is lost when the process ends).
        static eGameLog* gameLog = new eGameLog(Core::LogFilePath("game.log"));
        gameLog->Append(line, ConsoleWriterState::MillisecondsSinceStart());
    }
}
