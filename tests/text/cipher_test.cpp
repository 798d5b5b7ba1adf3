#include "text/cipher.h"

#include "text/byte_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

namespace
{
    struct CipherTest : testing::Test
    {
        // A phrase of the setting's length; the real one comes from the configuration.
        void SetUp() override { Cipher::SetPassPhrase("kv-test-phrase"); }
    };

    TEST_F(CipherTest, SelfTestPassesAndEveryKeySizeRoundTrips)
    {
        EXPECT_EQ(RijndaelSelfTest(), nullptr);
        unsigned char key[32];
        for (int i = 0; i < 32; ++i)
            key[i] = uint8_t(i * 7 + 1);
        for (int length : {16, 24, 32})
        {
            Cipher::eCipherContext ctx;
            ASSERT_EQ(RijndaelSetKey(ctx, key, length), 0);
            EXPECT_EQ(ctx.rounds, length / 4 + 6);
            unsigned char block[16], original[16];
            for (int i = 0; i < 16; ++i)
                block[i] = original[i] = uint8_t(200 - i);
            RijndaelEncryptBlock(ctx, block, block);
            EXPECT_NE(0, std::memcmp(block, original, 16));
            RijndaelDecryptBlock(ctx, block, block);
            EXPECT_EQ(0, std::memcmp(block, original, 16)) << length;
        }
    }

    TEST_F(CipherTest, KnownAnswerForAes128)
    {
        // FIPS-197 appendix C.1.
        unsigned char key[16], plain[16], out[16];
        for (int i = 0; i < 16; ++i)
        {
            key[i] = uint8_t(i);
            plain[i] = uint8_t(i * 0x11);
        }
        Cipher::eCipherContext ctx;
        ASSERT_EQ(RijndaelSetKey(ctx, key, 16), 0);
        RijndaelEncryptBlock(ctx, out, plain);
        std::string hex;
        BytesToHex(out, 16, hex);
        EXPECT_EQ(hex, "69c4e0d86a7b0430d8cdb78070b4c55a");
    }

    TEST_F(CipherTest, BadKeyLengthLeavesTheContextAlone)
    {
        Cipher::eCipherContext ctx;
        ctx.rounds = 99;
        unsigned char key[20] = {};
        EXPECT_EQ(RijndaelSetKey(ctx, key, 20), -2);
        EXPECT_EQ(ctx.rounds, 99);
    }

    TEST_F(CipherTest, TextsBecomeHexBlocksAndComeBackZeroFilled)
    {
        EXPECT_EQ(Cipher::EncryptText(""), "");
        EXPECT_EQ(Cipher::EncryptText(std::string(16, 'x')).size(), 32u);
        EXPECT_EQ(Cipher::EncryptText(std::string(17, 'x')).size(), 64u);
        std::string hex = Cipher::EncryptText("abc");
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(Cipher::DecryptText(hex), std::string("abc") + std::string(13, '\0'));
        std::string upper = hex;
        for (char& c : upper)
            c = char(toupper(c));
        EXPECT_EQ(Cipher::DecryptText(upper), Cipher::DecryptText(hex));
        // A trailing part of a block is ignored.
        EXPECT_EQ(Cipher::DecryptText(hex + "abcd"), Cipher::DecryptText(hex));

        // Another thread keys its own context from the same phrase.
        std::string other;
        std::thread([&] { other = Cipher::EncryptText("abc"); }).join();
        EXPECT_EQ(other, hex);
    }
}
