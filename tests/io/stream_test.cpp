#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "io/fatal_trap.h"
#include "io/stream.h"

namespace
{
    std::vector<uint8_t> Bytes(IO::eMemoryStream& s)
    {
        const uint8_t* p = s.BufferStart();
        return std::vector<uint8_t>(p, p + s.Length());
    }
}

TEST(Stream, LengthPrefixLayouts)
{
    struct Case
    {
        size_t length;
        std::vector<uint8_t> prefix;
    };
    const Case cases[] = {
        {0, {0x00}},
        {254, {0xFE}},
        {255, {0xFF, 0xFF, 0x00, 0x00}},
        {70000, {0xFF, 0x70, 0x11, 0x01}},
    };
    for (const Case& c : cases)
    {
        IO::eMemoryStream s(16);
        std::string text(c.length, 'x');
        s.WriteStdString(text);
        std::vector<uint8_t> bytes = Bytes(s);
        ASSERT_EQ(bytes.size(), c.prefix.size() + c.length) << c.length;
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), bytes.begin())) << c.length;

        IO::eBufferStream in(bytes.data(), bytes.size());
        EXPECT_EQ(in.ReadStdString(), text);
        EXPECT_FALSE(in.Failed());
        EXPECT_EQ(in.Remaining(), 0);
    }
}

TEST(Stream, ATextTooLongForItsLengthPrefixFailsTheWriter)
{
    IO::eMemoryStream s(16);
    s.SetFlags(static_cast<uint16_t>(s.Flags() & ~IO_FATAL));
    s.WriteValue<uint8_t>(7);
    s.WriteStdString(std::string(IO::eStream::kMaxTextLength + 1, 'x'));
    EXPECT_TRUE(s.Failed()) << "24 bits cannot say 16 MiB";
    EXPECT_EQ(s.Length(), 1) << "nothing of the text is written";
    std::string message = KvDataTest::FatalMessage([] {
        IO::eMemoryStream fatal(16);
        fatal.WriteStdString(std::string(IO::eStream::kMaxTextLength + 1, 'x'));
    });
    EXPECT_EQ(message, "Text of 16777216 bytes is too long for a stream") << "a stream in fatal mode ends with it";

    IO::eMemoryStream longest(16);
    longest.WriteStdString(std::string(IO::eStream::kMaxTextLength, 'y'));
    EXPECT_FALSE(longest.Failed());
    std::vector<uint8_t> bytes = Bytes(longest);
    IO::eBufferStream in(bytes.data(), bytes.size());
    EXPECT_EQ(in.ReadStdString().size(), IO::eStream::kMaxTextLength);
    EXPECT_FALSE(in.Failed());

    // A length beyond what the stream holds fails the reader.
    bytes.resize(bytes.size() - 1);
    IO::eBufferStream cut(bytes.data(), bytes.size());
    EXPECT_EQ(cut.ReadStdString(), "");
    EXPECT_TRUE(cut.Failed());
}

TEST(Stream, FixedWidthValuesAreLittleEndianByteForByte)
{
    IO::eMemoryStream s(4);
    s.WriteInt(3, 0x123456);
    s.WriteValue<uint16_t>(0xBEEF);
    s.WriteValue<int32_t>(-2);
    s.WriteValue<float>(1.0f);
    s.WriteValue<uint64_t>(0x0102030405060708ull);
    const std::vector<uint8_t> expected = {0x56, 0x34, 0x12, 0xEF, 0xBE, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x3F,
                                           0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(Bytes(s), expected);

    IO::eBufferStream in(expected.data(), expected.size());
    in.Skip(3);
    EXPECT_EQ(in.ReadValue<uint16_t>(), 0xBEEF);
    EXPECT_EQ(in.ReadValue<int32_t>(), -2);
    EXPECT_EQ(in.ReadValue<float>(), 1.0f);
    EXPECT_EQ(in.ReadValue<uint64_t>(), 0x0102030405060708ull);
    EXPECT_FALSE(in.Failed());
}

TEST(Stream, MemoryStreamGrowsKeepingDataAndPosition)
{
    IO::eMemoryStream s(256, 0);
    EXPECT_EQ(s.Dump(), "MemoryStreamBufferStream(off:0, ptr:0, end:256, eos:0, buff:256)");
    std::vector<uint64_t> sizes;
    for (uint32_t i = 0; i < 1000; ++i)
    {
        s.WriteValue<uint32_t>(i);
        if (sizes.empty() || sizes.back() != s.BufferSize())
            sizes.push_back(s.BufferSize());
    }
    EXPECT_EQ(sizes, (std::vector<uint64_t>{256, 512, 1024, 2048, 4096}));
    EXPECT_EQ(s.Position(), 4000);
    s.Seek(0);
    for (uint32_t i = 0; i < 1000; ++i)
        ASSERT_EQ(s.ReadValue<uint32_t>(), i);
    EXPECT_FALSE(s.Failed());
}

TEST(Stream, ReadsPastTheDataFailWithoutTouchingOtherMemory)
{
    const uint8_t data[4] = {1, 2, 3, 4};
    {
        IO::eBufferStream s(data, 4);
        s.Skip(2);
        uint8_t out[4] = {9, 9, 9, 9};
        s.Read(out, 4);
        EXPECT_TRUE(s.Failed());
        EXPECT_EQ(out[0], 3);
        EXPECT_EQ(out[1], 4);
        EXPECT_EQ(out[2], 0);   // the missing bytes are zeros, never stale memory
    }
    {
        IO::eBufferStream s(data, 4);
        s.Skip(2);
        uint8_t out[4];
        EXPECT_EQ(s.ReadSome(out, 4), 2);
        EXPECT_EQ(s.ReadSome(out, 4), -1);
        EXPECT_FALSE(s.Failed());
    }
    {
        IO::eBufferStream s(data, 4);
        EXPECT_EQ(s.ReadValue<uint32_t>(), 0x04030201u);   // exactly the last four bytes
        EXPECT_FALSE(s.Failed());
        EXPECT_EQ(s.ReadValue<uint32_t>(), 0u);
        EXPECT_TRUE(s.Failed());
    }
}

TEST(Stream, SeekToTheEndIsValidOneFurtherFails)
{
    const uint8_t data[8] = {};
    IO::eBufferStream s(data, 8);
    s.Seek(8);
    EXPECT_FALSE(s.Failed());
    EXPECT_EQ(s.Position(), 8);
    s.Seek(9);
    EXPECT_TRUE(s.Failed());
    EXPECT_EQ(s.Position(), 8);
}

TEST(Stream, ErrorsAreFatalOnlyWithTheFatalFlag)
{
    const uint8_t data[2] = {1, 2};
    std::string message = KvDataTest::FatalMessage([&] {
        IO::eBufferStream s(data, 2);
        s.SetFlags(IO_FATAL);
        uint8_t out[4];
        s.Read(out, 4);
    });
    EXPECT_EQ(message, "Attempt to read beyond the stream!");

    message = KvDataTest::FatalMessage([&] {
        IO::eBufferStream s(data, 2);
        s.SetFlags(IO_FATAL);
        s.Seek(5);
    });
    EXPECT_EQ(message, "Invalid seek location!");

    message = KvDataTest::FatalMessage([&] {
        uint8_t room[2] = {};
        IO::eBufferStream s(room, 2, 0);
        s.SetWritable();
        s.WriteValue<uint32_t>(7);
    });
    EXPECT_EQ(message, "Attempt to write beyond the stream!");

    message = KvDataTest::FatalMessage([&] {
        IO::eBufferStream s(data, 2);
        uint8_t out[4];
        s.Read(out, 4);
        s.Seek(5);
    });
    EXPECT_EQ(message, "");
}

// Lengths and counts read from outside input are checked against what is there before anything is
// allocated or copied.
TEST(Stream, HostileLengthsAndCountsAreRefused)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> bytes;
        int read;   // 0 string, 1 byte block, 2 string vector
    };
    const Case cases[] = {
        {"string longer than the data", {0xFF, 0xFF, 0xFF, 0xFF, 'a', 'b'}, 0},
        {"truncated long prefix", {0xFF, 0x10}, 0},
        {"empty input", {}, 0},
        {"byte block longer than the data", {0x20, 1, 2, 3}, 1},
        {"string count beyond the data", {0xFF, 0xFF, 0xFF, 0x7F, 0x00}, 2},
    };
    for (const Case& c : cases)
    {
        IO::eBufferStream s(c.bytes.data(), c.bytes.size());
        std::string text;
        std::vector<uint8_t> block;
        std::vector<std::string> strings;
        if (c.read == 0)
            text = s.ReadStdString();
        else if (c.read == 1)
            s.ReadBytes(block);
        else
            s.ReadStringVector(strings);
        EXPECT_TRUE(s.Failed()) << c.what;
        EXPECT_TRUE(text.empty() && block.empty() && strings.size() < 2) << c.what;
    }
}

TEST(Stream, StringVectorsAndLines)
{
    IO::eMemoryStream s;
    s.WriteStringVector({"alpha", "", "gamma"});
    s.Seek(0);
    std::vector<std::string> out{"kept"};
    s.ReadStringVector(out);
    EXPECT_EQ(out, (std::vector<std::string>{"kept", "alpha", "", "gamma"}));

    const char text[] = "a\r\nb\n\nlast";
    IO::eBufferStream lines(text, sizeof text - 1);
    std::vector<std::string> got;
    std::string line;
    while (lines.ReadLine(line))
        got.push_back(line);
    EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "", "last"}));
}

TEST(Stream, CopyFromTakesTheRestOfTheSource)
{
    const char text[] = "0123456789";
    IO::eBufferStream source(text, 10);
    source.Skip(4);
    IO::eMemoryStream target(2);
    target.CopyFrom(source);
    EXPECT_EQ(target.Content(), "456789");
    target.CopyFrom(source);   // the source is at its end now
    EXPECT_EQ(target.Content(), "456789");
}

namespace
{
    // Reaches the window directly, as a subclass hook would.
    struct eWindowProbe : IO::eMemoryStream
    {
        using IO::eMemoryStream::eMemoryStream;
        void PlaceAt(int64_t at)
        {
            position = at;
            PlaceBuffer();
        }
    };
}

TEST(Stream, PlaceBufferOutsideTheStreamIsAlwaysFatal)
{
    std::string message = KvDataTest::FatalMessage([] {
        eWindowProbe s(16);
        s.WriteValue<uint32_t>(1);
        s.ClearFlags(IO_FATAL);
        s.PlaceAt(8);
    });
    EXPECT_EQ(message.rfind("Stream.PlaceBuffer: MemoryStreamBufferStream(off:0, ptr:8", 0), 0u) << message;
}

TEST(Stream, ThreadSafeStreamsSerialiseWriters)
{
    IO::eMemoryStream s(16);
    s.AddFlags(IO_THREADSAFE);
    auto writer = [&](uint32_t tag) {
        for (uint32_t i = 0; i < 5000; ++i)
            s.WriteValue<uint32_t>(tag);
    };
    std::thread a(writer, 0xAAAAAAAAu), b(writer, 0xBBBBBBBBu);
    a.join();
    b.join();
    ASSERT_EQ(s.Length(), 40000);
    s.Seek(0);
    int countA = 0, countB = 0;
    for (int i = 0; i < 10000; ++i)
    {
        uint32_t v = s.ReadValue<uint32_t>();
        countA += v == 0xAAAAAAAAu;
        countB += v == 0xBBBBBBBBu;
    }
    EXPECT_EQ(countA, 5000);
    EXPECT_EQ(countB, 5000);
    s.ClearFlags(IO_THREADSAFE);
}
