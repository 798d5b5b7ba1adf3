#pragma once
// Console lines. A Console::eWriter is a short-lived object of one kind (message, debug, warning,
// error, system information) into which text is streamed; when it goes out of scope the finished
// line goes to the debugger output as "[CON] <text>" (not for warnings), to "game.log" in the
// user's log folder with the time since the process started, and, by kind and switch, to the
// in-game console once that exists.
//
// The in-game console reads '<' as the start of a markup tag, so every '<' of streamed text is
// doubled unless Raw() was called; "game.log" gets the text with markup removed and CR LF line
// ends. Writers are stack objects of the calling thread; the game log serialises its writes.
//
//     Console::eWriter(Console::e_warning) << "Texture " << name << " is missing";

#include "core/console_variable.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <type_traits>

class eRGBAColor;

namespace Console
{
    enum eKind : int32_t
    {
        e_message = 0,
        e_debug = 1,
        e_warning = 2,
        e_error = 3,
        e_system = 4,   // start-up and error reports: never in the in-game console
    };

    // The switches of console output (console variables "con_file", "con_messages", "con_debugs",
    // "con_warnings", "con_errors").
    extern Core::eConsoleInt conFile;
    extern Core::eConsoleInt conMessages;
    extern Core::eConsoleInt conDebugs;
    extern Core::eConsoleInt conWarnings;
    extern Core::eConsoleInt conErrors;

    class eWriterBase
    {
    public:
        eWriterBase() = default;
        virtual ~eWriterBase() = default;

        // Appends text: unchanged while the raw flag is set, otherwise with every '<' doubled.
        eWriterBase& Write(std::string_view text);
        eWriterBase& WriteText(const char* text);
        eWriterBase& WriteInt(int64_t value);
        eWriterBase& WriteUInt(uint64_t value);
        eWriterBase& AppendFloat(double value);
        eWriterBase& Write(std::u16string_view text);
        // The next text is taken unchanged (until EndLine).
        eWriterBase& Raw();
        eWriterBase& EndLine();

        const std::string& Text() const { return text; }
        bool IsRaw() const { return raw; }

    protected:
        std::string text;
        bool raw = false;
    };

    class eWriter : public eWriterBase
    {
    public:
        explicit eWriter(int kind = e_message);
        ~eWriter() override;
        eWriter(const eWriter&) = delete;
        eWriter& operator=(const eWriter&) = delete;

        // Appends the colour tag "<c(colour)>"; colour is a colour's text (a name or 8 hex digits).
        eWriter& Color(std::string_view colour);
        eWriter& Color(const eRGBAColor& colour);
        int Kind() const { return kind; }

    private:
        int kind;
    };

    template <class Writer>
        requires std::is_base_of_v<eWriterBase, std::remove_cvref_t<Writer>>
    Writer&& operator<<(Writer&& writer, std::string_view text)
    {
        writer.Write(text);
        return std::forward<Writer>(writer);
    }
    template <class Writer>
        requires std::is_base_of_v<eWriterBase, std::remove_cvref_t<Writer>>
    Writer&& operator<<(Writer&& writer, std::u16string_view text)
    {
        writer.Write(text);
        return std::forward<Writer>(writer);
    }
    template <class Writer>
        requires std::is_base_of_v<eWriterBase, std::remove_cvref_t<Writer>>
    Writer&& operator<<(Writer&& writer, const char16_t* text)
    {
        writer.Write(std::u16string_view(text));
        return std::forward<Writer>(writer);
    }
    template <class Writer>
        requires std::is_base_of_v<eWriterBase, std::remove_cvref_t<Writer>>
    Writer&& operator<<(Writer&& writer, const char* text)
    {
        writer.WriteText(text);
        return std::forward<Writer>(writer);
    }
    template <class Writer>
        requires std::is_base_of_v<eWriterBase, std::remove_cvref_t<Writer>>
    Writer&& operator<<(Writer&& writer, const std::string& text)
    {
        writer.Write(std::string_view(text));
        return std::forward<Writer>(writer);
    }
    template <class Writer>
        requires std::is_base_of_v<eWriterBase, std::remove_cvref_t<Writer>>
    Writer&& operator<<(Writer&& writer, char c)
    {
        writer.Write(std::string_view(&c, 1));
        return std::forward<Writer>(writer);
    }
    template <class Writer, class Number>
        requires std::is_base_of_v<eWriterBase, std::remove_cvref_t<Writer>> && std::is_arithmetic_v<Number> &&
                 (!std::is_same_v<Number, char>) && (!std::is_same_v<Number, bool>)
    Writer&& operator<<(Writer&& writer, Number value)
    {
        if constexpr (std::is_floating_point_v<Number>)
            writer.AppendFloat(value);
        else if constexpr (std::is_signed_v<Number>)
            writer.WriteInt(value);
        else
            writer.WriteUInt(value);
        return std::forward<Writer>(writer);
    }

    // Writes one line to "game.log" (time prefix, markup removed, CR LF).
    void AppendToGameLog(std::string_view line);
    // "[hh:mm:ss]" of the time since the process started; the hours grow beyond two digits.
    std::string GameLogTime();
    std::string GameLogTime(uint64_t milliseconds);
    // The text as "game.log" stores it: markup tags dropped, "<<" as '<', LF as CR LF.
    std::string StripMarkupForFile(std::string_view text);

    // A log file that keeps console lines: opened (truncated) on the first line, then appended.
    // Writes from several threads are serialised, so lines never mix. The process-wide game log
    // is one of these on LogFilePath("game.log").
    class eGameLog
    {
    public:
        explicit eGameLog(std::string path);
        ~eGameLog();
        eGameLog(const eGameLog&) = delete;
        eGameLog& operator=(const eGameLog&) = delete;

        void Append(std::string_view line, uint64_t millisecondsSinceStart);
        const std::string& Path() const { return path; }

    private:
        std::mutex lock;
        std::string path;
        std::FILE* file = nullptr;
        bool opened = false;
    };

    // The in-game console: installed by the GUI once its fonts are loaded and removed again when
    // they are released (null). Lines of the switched-on kinds go to it with their markup.
    using eInGameConsoleSink = void (*)(int kind, const std::string& text);
    void SetInGameConsole(eInGameConsoleSink sink);
}
