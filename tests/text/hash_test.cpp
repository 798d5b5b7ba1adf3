#include "text/hash.h"
#include "text/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

namespace
{
    struct MurmurCase
    {
        std::string bytes;
        uint64_t expected;
    };

    TEST(Hash, MurmurHash2TakesTailBytesAsSigned)
    {
        const MurmurCase cases[] = {
            {"", 0},
            {"abc", 0x13577C9B},
            // An accented letter in UTF-8: the signed tail gives this value, the reference
            // algorithm's unsigned tail would give 0x3439C65D.
            {"\xC3\xA9", 0x20A5A987},
        };
        for (const auto& c : cases)
            EXPECT_EQ(MurmurHash2(c.bytes.data(), c.bytes.size()), c.expected) << c.bytes;
    }

    TEST(Hash, MurmurHash2CoversEveryTailLengthAndStaysIn32Bits)
    {
        // Blocks of four plus 0..3 tail bytes all differ and never use the upper 32 bits.
        std::vector<uint64_t> seen;
        std::string text = "abcdefg\x80\xff";
        for (size_t n = 1; n <= text.size(); ++n)
        {
            uint64_t h = MurmurHash2(text.data(), n);
            EXPECT_EQ(h >> 32, 0u);
            for (uint64_t other : seen)
                EXPECT_NE(h, other) << n;
            seen.push_back(h);
        }
    }

    TEST(Hash, HashCombineMultipliesTheValueNotTheSeed)
    {
        EXPECT_EQ(HashCombine(0, 0), 0x9E3779B9u);
        EXPECT_EQ(HashCombine(0, 1), 65u + 0x9E3779B9u);
        uint64_t seed = 0x100;
        EXPECT_EQ(HashCombine(seed, 2), seed ^ (2 * 65u + 0x9E3779B9u + (seed >> 2)));
    }

    TEST(Hash, Crc32MatchesZlibAndContinues)
    {
        EXPECT_EQ(Crc32("abc", 3, 0), 0x352441C2u);
        EXPECT_EQ(Crc32("c", 1, Crc32("ab", 2, 0)), 0x352441C2u);
        EXPECT_EQ(Crc32("abc", 0, 0x12345678), 0x12345678u);

        // Lengths and alignments around the 4-byte stride and the switch to the library at 16
        // bytes, up to a buffer large enough for the library's wide loop; the seed of the
        // synchronisation check (0xFFFFFFFF) as well as 0.
        std::mt19937 gen(7);
        std::vector<unsigned char> data((1 << 20) + 8);
        for (auto& b : data)
            b = static_cast<unsigned char>(gen());
        for (uint32_t seed : {0u, 0xFFFFFFFFu})
            for (size_t offset = 0; offset < 5; ++offset)
                for (size_t length : {0u, 1u, 3u, 4u, 15u, 16u, 17u, 31u, 32u, 33u, 64u, 100u, 295u, 65537u, 1u << 20})
                {
                    uint32_t expected = uint32_t(crc32(seed, data.data() + offset, uInt(length)));
                    EXPECT_EQ(Crc32(data.data() + offset, uint32_t(length), seed), expected) << offset << "/" << length;
                    // Split anywhere, across the switch too: the running value carries over.
                    for (size_t cut : {length / 3, std::min<size_t>(length, 15)})
                    {
                        uint32_t running = Crc32(data.data() + offset, uint32_t(cut), seed);
                        EXPECT_EQ(Crc32(data.data() + offset + cut, uint32_t(length - cut), running), expected)
                            << offset << "/" << length << "/" << cut;
                    }
                }
    }

    TEST(Md5, DigestsOfKnownTexts)
    {
        struct Case
        {
            std::string text;
            const char* hex;
        };
        const Case cases[] = {
            {"", "d41d8cd98f00b204e9800998ecf8427e"},
            {"abc", "900150983cd24fb0d6963f7d28e17f72"},
            {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
            {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
             "57edf4a22be3c955ac49da2e2107b67a"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(Md5Hex(c.text), c.hex) << c.text;
        EXPECT_EQ(Md5HexOfList({"a", "bc"}), Md5Hex("abc"));
        EXPECT_EQ(Md5HexOfList({}), Md5Hex(""));
    }

    TEST(Md5, PiecewiseUpdatesAcrossBlockEdgesGiveTheSameDigest)
    {
        std::string text(200, 'x');
        for (size_t i = 0; i < text.size(); ++i)
            text[i] = char('a' + i % 26);
        MD5_CONTEXT whole;
        Md5Init(whole);
        Md5Update(whole, text.data(), text.size());
        Md5Final(whole);
        for (size_t cut : {1u, 55u, 56u, 63u, 64u, 65u, 128u, 199u})
        {
            MD5_CONTEXT parts;
            Md5Init(parts);
            Md5Update(parts, text.data(), cut);
            Md5Update(parts, text.data() + cut, text.size() - cut);
            Md5Final(parts);
            EXPECT_EQ(0, memcmp(Md5Digest(parts), Md5Digest(whole), 16)) << cut;
        }
    }
}
