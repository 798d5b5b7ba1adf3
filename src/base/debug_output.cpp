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

    void EarlyDebugOutput(std::string_view text)
    {
        WriteAllToStandardError(text.data(), text.size());
    }
}
