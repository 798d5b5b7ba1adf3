// Compressed multiplayer data on hostile bytes: inflated as a peer's message is, within an output
// limit the input picks (none, a few bytes, a message's worth, a megabyte), then deflated again at a
// level the input picks and inflated back. A broken stream, one that does not end or one that would
// pass the limit is refused with the destination as it was; a crash, a read outside the bytes, a
// hang, unbounded memory (a few kilobytes that claim gigabytes), output beyond the limit or a
// round trip that changes the bytes is a finding.
//
// Input: the first byte picks the limit (low two bits) and the level of the second compression;
// the rest is the compressed data.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/file_compression.h"
#include "fuzz_support.h"

namespace
{
    const size_t kLimits[] = {0, 16, 64 << 10, 1 << 20};

    void FuzzInput(const uint8_t* data, size_t size)
    {
        const uint8_t setup = data[0];
        const size_t limit = kLimits[setup & 3];
        const std::string before = "kept";
        std::string out = before;
        if (!Core::InflateBytes(data + 1, size - 1, limit, out))
        {
            KV_FUZZ_CHECK(out == before);
            return;
        }
        KV_FUZZ_CHECK(out.compare(0, before.size(), before) == 0);
        KV_FUZZ_CHECK(out.size() - before.size() <= limit);
        const std::string inflated = out.substr(before.size());
        if (inflated.empty())
            return;   // deflating nothing gives no stream
        std::string packed;
        KV_FUZZ_CHECK(Core::DeflateBytes(inflated.data(), inflated.size(), (setup >> 2) % 10, packed));
        std::string back;
        KV_FUZZ_CHECK(Core::InflateBytes(packed.data(), packed.size(), inflated.size(), back));
        KV_FUZZ_CHECK(back == inflated);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .run = &FuzzInput};
