#include "base/debug_output.h"

#include <unistd.h>

#include <cerrno>

namespace Core::Detail
{
    namespace
    {
        void WriteAllToStandardError(const char* data, size_t size)
        {
            while (size > 0)
            {
                ssize_t written = ::write(2, data, size);
                if (written < 0)
                {
                    if (errno == EINTR)
                        continue;
                    return;
                }
                data += written;
                size -= static_cast<size_t>(written);
            }
        }
    }

    void DebuggerOutput(std::string_view text)
    {
        WriteAllToStandardError(text.data(), text.size());
    }

    void KernelConsoleLine(int kind, std::string_view text)
    {
        // Warnings reach the debugger output through their own write; the other kinds as "[CON] %s".
        if (kind == 2)
            return;
        DebuggerOutput("[CON] ");
        DebuggerOutput(text);
        if (text.empty() || text.back() != '\n')
            DebuggerOutput("\n");
    }
}
