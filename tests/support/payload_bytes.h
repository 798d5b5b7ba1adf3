#pragma once
// Command payloads in tests: the bytes a memory stream holds, and a reading stream over bytes that
// fails (as a peer's payload does) instead of ending the program.

#include <cstdint>
#include <vector>

#include "io/stream.h"

namespace KvTest
{
    inline std::vector<uint8_t> StreamBytes(const IO::eMemoryStream& stream)
    {
        return std::vector<uint8_t>(stream.BufferStart(), stream.BufferStart() + stream.Length());
    }

    struct ePayloadIn
    {
        explicit ePayloadIn(const std::vector<uint8_t>& b) : bytes(b), stream(bytes.data(), bytes.size())
        {
            stream.ClearFlags(IO_FATAL);
            stream.AddFlags(IO_QUIET);
        }
        std::vector<uint8_t> bytes;
        IO::eBufferStream stream;
    };
}
