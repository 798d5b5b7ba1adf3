#pragma once
// The string cipher: a text becomes lowercase hex ciphertext and back, AES-128 in electronic code
// book mode under the MD5 digest of a pass phrase. The phrase is a setting handed over at start-up
// (SetPassPhrase), never built into the program. This is obfuscation, not protection: identical
// blocks give identical ciphertext, and nothing may rely on it to keep a secret.
// Underneath: the AES block cipher (FIPS-197) for 128-, 192- and 256-bit keys with a known-answer
// self test that runs once per process.
#include <cstdint>
#include <string>

namespace Cipher
{
    struct eCipherContext
    {
        int32_t rounds = 0;
        int32_t decryptionPrepared = 0;
        uint32_t encryptionKeys[15][4] = {};
        uint32_t decryptionKeys[15][4] = {};
    };

    // Each thread keys its own context on first use; set the phrase before any thread uses the
    // cipher. Without a phrase the cipher refuses to work (a warning and empty results).
    void SetPassPhrase(const std::string& phrase);
    bool HasPassPhrase();

    std::string EncryptText(const std::string& text);
    // The plaintext with the zero bytes that filled its last block; bytes beyond the last whole
    // 16-byte block of the hex are ignored.
    std::string DecryptText(const std::string& hex);
}

// 0 on success, -1 when the self test failed, -2 when the length is not 16, 24 or 32.
int RijndaelSetKey(Cipher::eCipherContext& ctx, const unsigned char* key, int length);
void RijndaelEncryptBlock(Cipher::eCipherContext& ctx, unsigned char out[16], const unsigned char in[16]);
void RijndaelDecryptBlock(Cipher::eCipherContext& ctx, unsigned char out[16], const unsigned char in[16]);
// Null when all known-answer tests pass, otherwise the first failure's message.
const char* RijndaelSelfTest();
