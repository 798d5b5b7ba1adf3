#include "text/byte_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
    TEST(ByteText, HexEncodesLowercaseAndDecodesLeniently)
    {
        std::string hex;
        const unsigned char bytes[] = {0x00, 0x4A, 0xFF, 0x10};
        BytesToHex(bytes, sizeof bytes, hex);
        EXPECT_EQ(hex, "004aff10");
        BytesToHex(nullptr, 3, hex);
        EXPECT_EQ(hex, "");

        struct Case
        {
            const char* hex;
            std::string bytes;
        };
        const Case cases[] = {
            {"4a", "\x4A"}, {"4A", "\x4A"}, {"4g", "\x40"}, {"abc", std::string("\xAB\xC0", 2)}, {"", ""},
        };
        for (const auto& c : cases)
        {
            std::string out = "stale";
            HexToBytes(c.hex, out);
            EXPECT_EQ(out, c.bytes) << c.hex;
            std::vector<unsigned char> vec{1, 2};
            HexToByteVector(c.hex, vec);
            EXPECT_EQ(std::string(vec.begin(), vec.end()), c.bytes) << c.hex;
        }
        EXPECT_STREQ(HexByteText(0xAB), "ab");
        EXPECT_EQ(HexPairToByte('F', '0'), 0xF0);
    }

    TEST(ByteText, FixedBuffersAreCutWholePairsAndTerminated)
    {
        const unsigned char bytes[] = {0x0A, 0xFF, 0x01};
        char buffer[64];
        BytesToHexBuffer(bytes, 3, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, "0aff01");
        BytesToHexBuffer(bytes, 3, buffer, 6); // pair k only while 2k + 3 < size
        EXPECT_STREQ(buffer, "0aff");

        struct Case
        {
            size_t size;
            const char* text;
        };
        for (const Case& c : {Case{64, "[0A FF]"}, Case{7, "[0A]"}, Case{6, "[]"}})
        {
            HexDumpBracketed(bytes, 2, buffer, c.size);
            EXPECT_STREQ(buffer, c.text) << c.size;
        }
        HexDumpBracketed(bytes, 0, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, "");
    }

    TEST(ByteText, Base64EncodesWithOptionalMarker)
    {
        struct Case
        {
            std::string bytes;
            bool marker;
            const char* text;
        };
        const Case cases[] = {
            {"abc", true, "B64:YWJj"}, {"ab", false, "YWI="},   {"a", false, "YQ=="},
            {"", true, "B64:"},        {"", false, ""},         {std::string("\x00\xFF\xFE", 3), false, "AP/+"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Base64Encode(c.bytes.data(), int32_t(c.bytes.size()), c.marker), c.text);
    }

    TEST(ByteText, Base64DecodeStopsAtTheFirstForeignCharacter)
    {
        struct Case
        {
            const char* text;
            std::string bytes;
        };
        const Case cases[] = {
            {"B64:YWJj", "abc"}, {"YWJj", "abc"}, {"YWJj\nYWJj", "abc"}, {"YWI=", "ab"},
            {"YQ==", "a"},       {"YQ", "a"},     {"Y", ""},             {"B64:", ""},
            {"b64:YWJj", std::string("\x6F\xAE", 2)}, // no marker: decoding stops at the colon
        };
        for (const auto& c : cases)
            EXPECT_EQ(Base64Decode(c.text), c.bytes) << c.text;

        // Every byte value survives a round trip.
        std::string all;
        for (int i = 0; i < 256; ++i)
            all += char(i);
        for (size_t n = 0; n <= all.size(); n += 37)
            EXPECT_EQ(Base64Decode(Base64Encode(all.data(), int32_t(n), true)), all.substr(0, n));
    }

    TEST(ByteText, ArbitraryTextDecodesWithoutHarmAndReencodesStably)
    {
        std::mt19937 gen(5);
        const char alphabet[] = "B64:ABCxyz019+/=\n -_%";
        for (int round = 0; round < 3000; ++round)
        {
            std::string text(gen() % 30, ' ');
            for (char& c : text)
                c = alphabet[gen() % (sizeof alphabet - 1)];
            std::string bytes = Base64Decode(text);
            ASSERT_LE(bytes.size(), text.size());
            ASSERT_EQ(Base64Decode(Base64Encode(bytes.data(), int32_t(bytes.size()), true)), bytes);
            std::string hexBytes;
            HexToBytes(text, hexBytes);
            ASSERT_EQ(hexBytes.size(), (text.size() + 1) / 2);
        }
    }

    TEST(ByteText, IsBase64TextNeedsTheExactMarkerAndContent)
    {
        EXPECT_TRUE(IsBase64Text("B64:YQ=="));
        EXPECT_FALSE(IsBase64Text("B64:"));
        EXPECT_FALSE(IsBase64Text("b64:YQ=="));
        EXPECT_FALSE(IsBase64Text("616263"));
    }
}
