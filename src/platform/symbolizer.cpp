#include "platform/symbolizer.h"

#include <cstdlib>
#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <unistd.h>

namespace Debug
{
    struct eSymbolizer::eSession
    {
        Dwfl* dwfl = nullptr;
        Dwfl_Callbacks callbacks{};
        char* debugInfoPath = nullptr;
    };

    eSymbolizer::eSymbolizer() = default;

    eSymbolizer::~eSymbolizer()
    {
        Cleanup();
    }

    bool eSymbolizer::Initialize()
    {
        if (session)
            return true;
        auto* created = new eSession;
        created->callbacks.find_elf = dwfl_linux_proc_find_elf;
        created->callbacks.find_debuginfo = dwfl_standard_find_debuginfo;
        created->callbacks.debuginfo_path = &created->debugInfoPath;
        created->dwfl = dwfl_begin(&created->callbacks);
        if (!created->dwfl || dwfl_linux_proc_report(created->dwfl, getpid()) != 0 ||
            dwfl_report_end(created->dwfl, nullptr, nullptr) != 0)
        {
            if (created->dwfl)
                dwfl_end(created->dwfl);
            delete created;
            return false;
        }
        session = created;
        return true;
    }

    void eSymbolizer::Cleanup()
    {
        if (!session)
            return;
        dwfl_end(session->dwfl);
        delete session;
        session = nullptr;
    }

    bool eSymbolizer::Lookup(uint64_t address, eSymbol& symbol)
    {
        symbol = eSymbol();
        if (address == 0 || !Initialize())
            return false;
        Dwarf_Addr at = address - 1;
        Dwfl_Module* module = dwfl_addrmodule(session->dwfl, at);
        if (!module)
            return false;
        const char* name = dwfl_module_addrname(module, at);
        if (!name)
            return false;
        int status = 0;
        char* demangled = abi::__cxa_demangle(name, nullptr, nullptr, &status);
        symbol.name = status == 0 && demangled ? demangled : name;
        std::free(demangled);
        if (Dwfl_Line* line = dwfl_module_getsrc(module, at))
        {
            int lineNumber = 0;
            if (const char* file = dwfl_lineinfo(line, nullptr, &lineNumber, nullptr, nullptr, nullptr))
            {
                symbol.file = file;
                symbol.line = lineNumber;
            }
        }
        return true;
    }
}
