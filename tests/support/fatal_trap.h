#pragma once
// Runs engine code that may end the process with a fatal error and hands the message back instead:
// while a trap is alive, the fatal-error path's handler hook throws the message.

#include <stdexcept>
#include <string>

#include "base/fatal_error.h"

namespace KvTest
{
    struct eFatal : std::runtime_error
    {
        explicit eFatal(const char* message) : std::runtime_error(message ? message : "") {}
    };

    class eFatalTrap
    {
    public:
        eFatalTrap()
        {
            Core::SetFatalExceptionHandler([](const char*, uint32_t, const char* message, uint32_t) {
                ResetErrorFlags();
                throw eFatal(message);
            });
        }
        ~eFatalTrap()
        {
            Core::SetFatalExceptionHandler(nullptr);
            ResetErrorFlags();
        }
        eFatalTrap(const eFatalTrap&) = delete;
        eFatalTrap& operator=(const eFatalTrap&) = delete;
    };

    // The fatal message the call ended with, or "" when it returned normally.
    template <class F>
    std::string FatalMessage(F&& call)
    {
        eFatalTrap trap;
        try
        {
            call();
        }
        catch (const eFatal& fatal)
        {
            return fatal.what();
        }
        return "";
    }
}
