#pragma once
// Names, source files and lines of code addresses of this process, read from the debug
// information of the loaded modules (libdw). One instance reports the process's modules when it
// is first asked; it is not guarded: its owner locks around it.

#include <cstdint>
#include <string>

namespace Debug
{
    struct eSymbol
    {
        std::string name;   // demangled function name
        std::string file;   // source file path as the debug information has it; empty when unknown
        int line = 0;
    };

    class eSymbolizer
    {
    public:
        eSymbolizer();
        ~eSymbolizer();
        eSymbolizer(const eSymbolizer&) = delete;
        eSymbolizer& operator=(const eSymbolizer&) = delete;

        bool Initialize();
        void Cleanup();
        bool IsInitialized() const { return session != nullptr; }
        // A return address is looked up one byte back, inside the call instruction.
        bool Lookup(uint64_t address, eSymbol& symbol);

    private:
        struct eSession;
        eSession* session = nullptr;
    };
}
