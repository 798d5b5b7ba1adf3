#include "base/call_stack.h"

#include "core/debug_print.h"
#include "base/game_folders.h"
#include "platform/stack_walker.h"
#include "platform/symbolizer.h"

#include <cinttypes>
#include <fcntl.h>
#include <unistd.h>

namespace Debug
{
    namespace
    {
        namespace CallStackDetail
        {
            // One lock for the symbol session: libdw's session is not thread-safe.
            std::recursive_mutex& SymbolLock()
            {
                static std::recursive_mutex lock;
                return lock;
            }

            uint32_t HashAddresses(const uint64_t* addresses, int count)
            {
                uint32_t hash = 2166136261u;
                for (int i = 0; i < count; ++i)
                    for (int b = 0; b < 8; ++b)
                    {
                        hash ^= static_cast<uint8_t>(addresses[i] >> (8 * b));
                        hash *= 16777619u;
                    }
                return hash;
            }
        }
    }

    int CaptureStack(eCapturedStack& stack, int maxFrames, int skip)
    {
        stack = eCapturedStack();
        stack.threadId = static_cast<uint32_t>(gettid());
        int wanted = maxFrames < kMaxStackFrames ? maxFrames : kMaxStackFrames;
        int count = eStackWalker::Capture(stack.addresses, wanted, skip + 1);
        stack.frames = static_cast<uint16_t>(count);
        stack.hash = CallStackDetail::HashAddresses(stack.addresses, count);
        return count;
    }

    std::string StackText(int maxFrames, int skip)
    {
        eCapturedStack stack;
        CaptureStack(stack, maxFrames, skip + 1);
        std::string text;
        FormatStack(&eDebugSymbolData::Instance(), stack, text);
        return text;
    }

    eDebugSymbolData::eDebugSymbolData()
        : symbolizer(new eSymbolizer)
    {
    }

    eDebugSymbolData::~eDebugSymbolData()
    {
        delete symbolizer;
    }

    eDebugSymbolData& eDebugSymbolData::Instance()
    {
        static eDebugSymbolData instance;
        return instance;
    }

    bool eDebugSymbolData::LoadLocked()
    {
        return symbolizer->Initialize();
    }

    bool eDebugSymbolData::Initialize()
    {
        bool loaded;
        {
            std::lock_guard<std::recursive_mutex> guard(CallStackDetail::SymbolLock());
            loaded = LoadLocked();
        }
        eFormatCache::Instance().Clear();
        return loaded;
    }

    bool eDebugSymbolData::IsLoaded()
    {
        std::lock_guard<std::recursive_mutex> guard(CallStackDetail::SymbolLock());
        return symbolizer->IsInitialized();
    }

    void eDebugSymbolData::Cleanup()
    {
        {
            std::lock_guard<std::recursive_mutex> guard(CallStackDetail::SymbolLock());
            symbolizer->Cleanup();
        }
        eFormatCache::Instance().Clear();
    }

    bool eDebugSymbolData::Lookup(uint64_t address, std::string& name, std::string& file, int& line)
    {
        std::lock_guard<std::recursive_mutex> guard(CallStackDetail::SymbolLock());
        eSymbol symbol;
        bool found = symbolizer->Lookup(address, symbol);
        name = symbol.name;
        if (symbol.file.empty())
        {
            file = "unknown";
            line = 0;
        }
        else
        {
            size_t slash = symbol.file.find_last_of("/\\");
            file = slash == std::string::npos ? symbol.file : symbol.file.substr(slash + 1);
            line = symbol.line;
        }
        return found;
    }

    eFormatCache& eFormatCache::Instance()
    {
        static eFormatCache instance;
        return instance;
    }

    std::string eFormatCache::FrameText(eDebugSymbolData* symbols, uint64_t address)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (auto found = lines.find(address); found != lines.end())
            return found->second;
        std::string name, file;
        int line = 0;
        bool found = symbols && symbols->Lookup(address, name, file, line);
        char buffer[512];
        if (found)
            std::snprintf(buffer, sizeof buffer, "    at 0x%08" PRIx64 " %s (%s:%d)\n", address, name.c_str(),
                          file.c_str(), line);
        else
            std::snprintf(buffer, sizeof buffer, "    at 0x%08" PRIx64 " (unknown)\n", address);
        // A name longer than the buffer still ends its line.
        std::string text = buffer;
        if (text.back() != '\n')
            text.back() = '\n';
        lines.emplace(address, text);
        return text;
    }

    void eFormatCache::Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.clear();
    }

    void FormatStack(eDebugSymbolData* symbols, const eCapturedStack& stack, std::string& text)
    {
        // Lines cached before the symbols were loaded would stay "(unknown)".
        if (symbols && !symbols->IsLoaded())
            symbols->Initialize();
        text.clear();
        text.reserve((stack.frames + 1) * 128);
        char header[32];
        // The header keeps its place but never names the thread.
        std::snprintf(header, sizeof header, "  0x%08lx\n", 0ul);
        text += header;
        for (int i = 0; i < stack.frames && i < kMaxStackFrames; ++i)
            if (stack.addresses[i] != 0)
                text += eFormatCache::Instance().FrameText(symbols, stack.addresses[i]);
    }

    void PrintStackToDebugger(const eCapturedStack& stack)
    {
        std::string text;
        FormatStack(&eDebugSymbolData::Instance(), stack, text);
        DebugWrite(text);
    }

    void PrintStackToFile(const eCapturedStack& stack, std::FILE* file)
    {
        if (!file)
            return;
        std::string text;
        FormatStack(&eDebugSymbolData::Instance(), stack, text);
        std::fputs(text.c_str(), file);
    }

    StackLog::StackLog(const std::string& fileName)
        : path(Core::LogFilePath(fileName))
    {
        file = std::fopen(path.c_str(), "w+");
        if (file)
        {
            // Other writers are kept out, as far as this system allows: an advisory lock.
            flock lockInfo{};
            lockInfo.l_type = F_WRLCK;
            lockInfo.l_whence = SEEK_SET;
            fcntl(fileno(file), F_OFD_SETLK, &lockInfo);
        }
    }

    StackLog::~StackLog()
    {
        if (file)
            std::fclose(file);
    }

    void StackLog::Write(const eCapturedStack& stack)
    {
        if (!written.insert(stack.hash).second || !file)
            return;
        std::string text;
        FormatStack(&eDebugSymbolData::Instance(), stack, text);
        text += "\n\n";
        std::fwrite(text.data(), 1, text.size(), file);
        std::fflush(file);
    }
}
