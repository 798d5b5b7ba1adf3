// The stream primitives on hostile bytes, as saves, replays and peers' records reach them: length
// prefixes, strings, string vectors, byte blocks, lines and fixed-width values, read through a
// buffer stream over memory and through a file stream with a small window (so that every read
// crosses window refills). Reads past the data must fail cleanly (zeros and IO_FAILED), lengths
// and counts must never allocate beyond the bytes that are there, and every string read back must
// survive a write and read round trip through a memory stream.
//
// Input: the first byte selects the stream (bit 0: a file stream) and its window size; the op
// sequence follows from the whole input; the rest of the bytes are the stream's content.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "io/file_stream.h"
#include "io/resource_name.h"
#include "io/stream.h"

namespace
{
    void CheckPlace(const IO::eStream& stream)
    {
        KV_FUZZ_CHECK(stream.Position() >= 0);
        KV_FUZZ_CHECK(stream.Position() <= stream.Length());
    }

    // What a string read back from outside bytes must do: write and read back unchanged.
    void RoundTripStrings(const std::vector<std::string>& strings)
    {
        IO::eMemoryStream out(16);
        out.WriteStringVector(strings);
        for (const std::string& s : strings)
            out.WriteStdString(s);
        out.Seek(0);
        std::vector<std::string> back;
        out.ReadStringVector(back);
        KV_FUZZ_CHECK(!out.Failed());
        KV_FUZZ_CHECK(back == strings);
        for (const std::string& s : strings)
            KV_FUZZ_CHECK(out.ReadStdString() == s);
        KV_FUZZ_CHECK(!out.Failed());
        KV_FUZZ_CHECK(out.Remaining() == 0);
    }

    void Walk(IO::eStream& stream, KvFuzz::eChoices& choices, int64_t contentSize)
    {
        std::vector<uint8_t> scratch;
        std::vector<std::string> strings;
        for (int step = 0; step < 200; ++step)
        {
            uint32_t small = choices.Next(4) == 0 ? choices.Next(4096) : choices.Next(24);
            switch (choices.Next(14))
            {
            case 0: stream.ReadLength(); break;
            case 1:
            {
                std::string s = stream.ReadStdString();
                if (!stream.Failed())
                    strings.push_back(std::move(s));
                else
                    KV_FUZZ_CHECK(s.empty());
                break;
            }
            case 2:
            {
                std::vector<std::string> v;
                stream.ReadStringVector(v);
                KV_FUZZ_CHECK(static_cast<int64_t>(v.size()) <= contentSize);
                if (!stream.Failed())
                    strings.insert(strings.end(), v.begin(), v.end());
                break;
            }
            case 3:
            {
                std::vector<uint8_t> bytes;
                stream.ReadBytes(bytes);
                KV_FUZZ_CHECK(static_cast<int64_t>(bytes.size()) <= contentSize);
                break;
            }
            case 4:
            {
                std::string line;
                stream.ReadLine(line);
                KV_FUZZ_CHECK(static_cast<int64_t>(line.size()) <= contentSize);
                break;
            }
            case 5: (void)stream.ReadValue<uint32_t>(); break;
            case 6: (void)stream.ReadValue<uint64_t>(); break;
            case 7: (void)stream.ReadValue<double>(); break;
            case 8:
            {
                eResourceName name;
                stream.ReadResourceName(name);
                break;
            }
            case 9: stream.Seek(choices.Next(static_cast<uint32_t>(contentSize) + 8), static_cast<int>(choices.Next(4))); break;
            case 10:
            {
                const uint8_t* p = choices.Next(2) == 0 ? stream.Peek(small) : stream.Consume(small);
                if (small > 0)
                {
                    volatile uint8_t sink = p[0] ^ p[small - 1];
                    (void)sink;
                }
                break;
            }
            case 11:
                scratch.assign(small, 0xCC);
                KV_FUZZ_CHECK(stream.ReadSome(scratch.data(), small) <= small);
                break;
            case 12:
                scratch.assign(small, 0xCC);
                stream.Read(scratch.data(), small);
                break;
            default:
                // Readers of several records go on after a failed one.
                stream.ClearFlags(IO_FAILED);
                break;
            }
            CheckPlace(stream);
        }
        RoundTripStrings(strings);
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        uint8_t setup = data[0];
        const uint8_t* content = data + 1;
        size_t contentSize = size - 1;
        KvFuzz::eChoices choices(KvFuzz::HashBytes(data, size));

        if ((setup & 1) == 0)
        {
            IO::eBufferStream stream(content, contentSize);
            stream.SetFlags(IO_READ);
            Walk(stream, choices, static_cast<int64_t>(contentSize));
            return;
        }

        static const std::string path = std::string(std::getenv("TMPDIR")) + "/stream.bin";
        FILE* file = std::fopen(path.c_str(), "wb");
        KV_FUZZ_CHECK(file != nullptr);
        if (contentSize > 0)
            std::fwrite(content, 1, contentSize, file);
        std::fclose(file);
        int32_t window = 8 + (setup >> 1) * 4;
        IO::eFileStream stream(eResourceName(path), IO_READ, window);
        KV_FUZZ_CHECK(stream.IsOpen());
        KV_FUZZ_CHECK(stream.Length() == static_cast<int64_t>(contentSize));
        Walk(stream, choices, static_cast<int64_t>(contentSize));
        stream.Close();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .run = &FuzzInput};
