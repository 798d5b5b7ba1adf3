#include "text/stream_text.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "support/temp_tree.h"

namespace
{
    // The members of the engine's byte streams these forms use, over a byte vector, with the same
    // length prefix (one byte below 255, else 255 and three little-endian bytes).
    class StreamTextFakeStream
    {
    public:
        int64_t Position() const { return int64_t(position); }
        int64_t Length() const { return int64_t(bytes.size()); }
        bool Failed() const { return failed; }
        const uint8_t* BufferStart() const { return bytes.data(); }
        int64_t ReadSome(void* out, uint32_t n)
        {
            if (position >= bytes.size())
                return -1;
            size_t take = std::min<size_t>(n, bytes.size() - position);
            std::memcpy(out, bytes.data() + position, take);
            position += take;
            return int64_t(take);
        }
        void Write(const void* in, uint32_t n)
        {
            if (bytes.size() < position + n)
                bytes.resize(position + n);
            std::memcpy(bytes.data() + position, in, n);
            position += n;
        }
        void WriteText(const char* text, uint32_t n)
        {
            if (n < 255)
                bytes.insert(bytes.begin() + long(position++), uint8_t(n));
            else
            {
                uint8_t prefix[4] = {255, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16)};
                Write(prefix, 4);
            }
            Write(text, n);
        }
        std::string ReadStdString()
        {
            uint8_t first = bytes.at(position++);
            uint32_t n = first;
            if (first == 255)
            {
                n = bytes.at(position) | (bytes.at(position + 1) << 8) | (bytes.at(position + 2) << 16);
                position += 3;
            }
            std::string out(reinterpret_cast<const char*>(bytes.data() + position), n);
            position += n;
            return out;
        }

        std::vector<uint8_t> bytes;
        size_t position = 0;
        bool failed = false;
    };

    TEST(StreamText, ChecksumAndHexFromThePositionToTheEnd)
    {
        StreamTextFakeStream s;
        std::string data(2000, '\0');
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = char(i * 31);
        s.Write(data.data(), uint32_t(data.size()));
        s.position = 10;
        uint32_t expected = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data() + 10), uInt(data.size() - 10)));
        EXPECT_EQ(StreamChecksum(s, 0), expected);
        EXPECT_EQ(s.Position(), s.Length());

        s.position = 1990;
        std::string hex = StreamToHex(s);
        std::string direct;
        BytesToHex(data.data() + 1990, 10, direct);
        EXPECT_EQ(hex, direct);

        StreamTextFakeStream back;
        HexToStream("00ff7A", back);
        EXPECT_EQ(back.bytes, (std::vector<uint8_t>{0x00, 0xFF, 0x7A}));
        back.position = 1;
        EXPECT_EQ(Base64EncodeStream(back, true), "B64:AP96"); // the whole content, not from the position
        StreamTextFakeStream decoded;
        Base64DecodeToStream("B64:AP96", decoded);
        EXPECT_EQ(decoded.bytes, back.bytes);
    }

    TEST(StreamText, UnicodeStringsRoundTripByteExact)
    {
        for (size_t length : {0u, 5u, 254u, 255u, 300u})
        {
            std::string text;
            while (text.size() < length)
                text += text.size() + 2 <= length ? "\xC3\xA9" : "a";
            StreamTextFakeStream s;
            WriteUnicodeString(s, eUnicodeString(text));
            if (length < 255)
                EXPECT_EQ(s.bytes.size(), 1 + length);
            else
            {
                EXPECT_EQ(s.bytes[0], 255);
                EXPECT_EQ(s.bytes[1] | (s.bytes[2] << 8) | (s.bytes[3] << 16), int(length));
            }
            s.position = 0;
            eUnicodeString back("stale");
            ReadUnicodeString(s, back);
            EXPECT_EQ(back.ToUtf8String(), text);
            EXPECT_EQ(s.position, s.bytes.size());
        }
    }

    TEST(StreamText, FileChecksumOfWholeFilesKeepsErrno)
    {
        const KvTest::eTempTree tree;
        const std::string data(1000, 'k');
        const std::string path = tree.Write("file_checksum_test.bin", data).string();
        uint64_t length = 0;
        EXPECT_EQ(FileChecksum(path, &length), Crc32(data.data(), uint32_t(data.size()), 0));
        EXPECT_EQ(length, 1000u);

        errno = EACCES;
        uint64_t untouched = 77;
        EXPECT_EQ(FileChecksum(path + ".missing", &untouched), 0u);
        EXPECT_EQ(untouched, 77u);
        EXPECT_EQ(errno, EACCES);
    }
}
