#pragma once
// Call stacks for diagnostics: capture the calling thread's return addresses (at most 12), turn
// each into "    at 0x<address> <function> (<file>:<line>)" from the program's debug
// information, cache those lines by address, and print a stack to the debugger output, to an
// open file, or once per distinct stack into a stack log in the user's "log/" folder.
// Any thread may capture and format; symbol look-ups are serialised by the format cache's lock.

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>

namespace Debug
{
    class eSymbolizer;

    constexpr int kMaxStackFrames = 12;

    struct eCapturedStack
    {
        uint32_t threadId = 0;
        uint64_t addresses[kMaxStackFrames] = {};
        uint32_t hash = 0;      // of the captured addresses; equal stacks have equal hashes
        uint16_t frames = 0;
    };

    // Captures min(maxFrames, 12) frames above the caller, after skipping skip more.
    int CaptureStack(eCapturedStack& stack, int maxFrames, int skip);
    // The caller's stack as text.
    std::string StackText(int maxFrames, int skip);

    class eDebugSymbolData
    {
    public:
        static eDebugSymbolData& Instance();
        ~eDebugSymbolData();

        // Loads the symbols of the process (once) and empties the format cache.
        bool Initialize();
        bool IsLoaded();
        void Cleanup();
        // Function name, source file name (without folders; "unknown" without line information)
        // and line; false when the address has no symbol.
        bool Lookup(uint64_t address, std::string& name, std::string& file, int& line);

    private:
        eDebugSymbolData();
        friend class eFormatCache;
        bool LoadLocked();
        eSymbolizer* symbolizer;
    };

    class eFormatCache
    {
    public:
        static eFormatCache& Instance();

        // The cached line of an address ("    at 0x... name (file:line)\n" or "(unknown)").
        std::string FrameText(eDebugSymbolData* symbols, uint64_t address);
        void Clear();

    private:
        std::mutex lock;
        std::unordered_map<uint64_t, std::string> lines;
    };

    // "  0x<thread id>\n" followed by the line of every non-zero address.
    void FormatStack(eDebugSymbolData* symbols, const eCapturedStack& stack, std::string& text);
    void PrintStackToDebugger(const eCapturedStack& stack);
    void PrintStackToFile(const eCapturedStack& stack, std::FILE* file);

    // A log of distinct stacks: each stack (by hash) is written once.
    class StackLog
    {
    public:
        explicit StackLog(const std::string& fileName);
        ~StackLog();
        StackLog(const StackLog&) = delete;
        StackLog& operator=(const StackLog&) = delete;

        void Write(const eCapturedStack& stack);
        const std::string& Path() const { return path; }

    private:
        std::string path;
        std::set<uint32_t> written;
        std::FILE* file = nullptr;
    };
}
