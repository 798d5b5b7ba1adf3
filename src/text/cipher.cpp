#include "text/cipher.h"

#include "core/report.h"
#include "core/thread_storage.h"
#include "text/byte_text.h"
#include "text/md5.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace
{
    constexpr uint8_t CipherXtime(uint8_t x) { return uint8_t((x << 1) ^ ((x & 0x80) ? 0x1B : 0)); }
    constexpr uint8_t CipherMul(uint8_t a, uint8_t b)
    {
        uint8_t r = 0;
        while (b)
        {
            if (b & 1)
                r ^= a;
            a = CipherXtime(a);
            b >>= 1;
        }
        return r;
    }
    constexpr uint32_t CipherRor8(uint32_t x) { return (x >> 8) | (x << 24); }

    struct eCipherTables
    {
        uint8_t sbox[256]{};
        uint8_t inverse[256]{};
        uint32_t te[4][256]{};
        uint32_t td[4][256]{};
        constexpr eCipherTables()
        {
            // The S-box from the multiplicative inverse in GF(2^8) and the affine map.
            uint8_t p = 1, q = 1;
            do
            {
                p = uint8_t(p ^ (p << 1) ^ ((p & 0x80) ? 0x1B : 0));
                q ^= uint8_t(q << 1);
                q ^= uint8_t(q << 2);
                q ^= uint8_t(q << 4);
                if (q & 0x80)
                    q ^= 0x09;
                uint8_t x = uint8_t(q ^ uint8_t((q << 1) | (q >> 7)) ^ uint8_t((q << 2) | (q >> 6)) ^
                                    uint8_t((q << 3) | (q >> 5)) ^ uint8_t((q << 4) | (q >> 4)) ^ 0x63);
                sbox[p] = x;
            } while (p != 1);
            sbox[0] = 0x63;
            for (int i = 0; i < 256; ++i)
                inverse[sbox[i]] = uint8_t(i);
            for (int i = 0; i < 256; ++i)
            {
                uint8_t s = sbox[i];
                uint32_t e = (uint32_t(CipherMul(s, 2)) << 24) | (uint32_t(s) << 16) | (uint32_t(s) << 8) | CipherMul(s, 3);
                uint8_t v = inverse[i];
                uint32_t d = (uint32_t(CipherMul(v, 14)) << 24) | (uint32_t(CipherMul(v, 9)) << 16) |
                             (uint32_t(CipherMul(v, 13)) << 8) | CipherMul(v, 11);
                for (int k = 0; k < 4; ++k)
                {
                    te[k][i] = e;
                    td[k][i] = d;
                    e = CipherRor8(e);
                    d = CipherRor8(d);
                }
            }
        }
    };
    constexpr eCipherTables g_cipher;

    inline uint32_t CipherLoad(const unsigned char* p)
    {
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    }
    inline void CipherStore(unsigned char* p, uint32_t v)
    {
        p[0] = uint8_t(v >> 24);
        p[1] = uint8_t(v >> 16);
        p[2] = uint8_t(v >> 8);
        p[3] = uint8_t(v);
    }
    inline uint32_t CipherSubWord(uint32_t w)
    {
        const uint8_t* s = g_cipher.sbox;
        return (uint32_t(s[w >> 24]) << 24) | (uint32_t(s[(w >> 16) & 255]) << 16) | (uint32_t(s[(w >> 8) & 255]) << 8) |
               s[w & 255];
    }

    void CipherPrepareDecryption(Cipher::eCipherContext& ctx)
    {
        const int r = ctx.rounds;
        for (int i = 0; i <= r; ++i)
            for (int j = 0; j < 4; ++j)
            {
                uint32_t w = ctx.encryptionKeys[r - i][j];
                if (i > 0 && i < r)
                    w = g_cipher.td[0][g_cipher.sbox[w >> 24]] ^ g_cipher.td[1][g_cipher.sbox[(w >> 16) & 255]] ^
                        g_cipher.td[2][g_cipher.sbox[(w >> 8) & 255]] ^ g_cipher.td[3][g_cipher.sbox[w & 255]];
                ctx.decryptionKeys[i][j] = w;
            }
        ctx.decryptionPrepared = 1;
    }

    std::atomic<int> g_cipherSelfTestState{0}; // 0 not run, 1 running or done
    const char* g_cipherSelfTestResult = nullptr;
    std::once_flag g_cipherSelfTestOnce;

    void CipherRunSelfTest()
    {
        struct Vector
        {
            int keyLength;
            const char* encryptFailed;
            const char* decryptFailed;
            const char* expected;
        };
        const Vector vectors[3] = {
            {16, "Rijndael-128 test encryption failed.", "Rijndael-128 test decryption failed.", "69c4e0d86a7b0430d8cdb78070b4c55a"},
            {24, "Rijndael-192 test encryption failed.", "Rijndael-192 test decryption failed.", "dda97ca4864cdfe06eaf70a0ec0d7191"},
            {32, "Rijndael-256 test encryption failed.", "Rijndael-256 test decryption failed.", "8ea2b7ca516745bfeafc49904b496089"},
        };
        unsigned char key[32], plain[16], out[16], back[16];
        for (int i = 0; i < 32; ++i)
            key[i] = uint8_t(i);
        for (int i = 0; i < 16; ++i)
            plain[i] = uint8_t(i * 0x11);
        for (const Vector& v : vectors)
        {
            Cipher::eCipherContext ctx;
            RijndaelSetKey(ctx, key, v.keyLength);
            RijndaelEncryptBlock(ctx, out, plain);
            std::string hex;
            BytesToHex(out, 16, hex);
            if (hex != v.expected)
            {
                g_cipherSelfTestResult = v.encryptFailed;
                return;
            }
            RijndaelDecryptBlock(ctx, back, out);
            if (std::memcmp(back, plain, 16) != 0)
            {
                g_cipherSelfTestResult = v.decryptFailed;
                return;
            }
        }
    }

    std::mutex g_cipherPhraseMutex;
    std::string g_cipherPhrase;

    Cipher::eCipherContext* CipherCreateContext()
    {
        std::string phrase;
        {
            std::lock_guard<std::mutex> lock(g_cipherPhraseMutex);
            phrase = g_cipherPhrase;
        }
        if (phrase.empty())
        {
            KV_WARNING("The string cipher has no pass phrase");
            return nullptr;
        }
        MD5_CONTEXT md5;
        Md5Init(md5);
        Md5Update(md5, phrase.data(), phrase.size());
        Md5Final(md5);
        auto ctx = std::make_unique<Cipher::eCipherContext>();
        if (RijndaelSetKey(*ctx, Md5Digest(md5), 16) != 0)
        {
            KV_WARNING(std::string("The string cipher cannot be keyed: ") + (RijndaelSelfTest() ? RijndaelSelfTest() : ""));
            return nullptr;
        }
        return ctx.release();
    }

    Cipher::eCipherContext* CipherThreadContext()
    {
        static eThreadStorage<Cipher::eCipherContext> storage([] { return CipherCreateContext(); });
        return storage.Get();
    }
}

const char* RijndaelSelfTest()
{
    std::call_once(g_cipherSelfTestOnce, [] {
        g_cipherSelfTestState.store(1);
        CipherRunSelfTest();
    });
    return g_cipherSelfTestResult;
}

int RijndaelSetKey(Cipher::eCipherContext& ctx, const unsigned char* key, int length)
{
    // The self test keys contexts of its own; those setups must not start it again.
    if (g_cipherSelfTestState.load() == 0 && RijndaelSelfTest())
        return -1;
    if (g_cipherSelfTestState.load() == 1 && g_cipherSelfTestResult)
        return -1;
    if (length != 16 && length != 24 && length != 32)
        return -2;
    const int nk = length / 4;
    const int rounds = nk + 6;
    uint32_t w[60];
    for (int i = 0; i < nk; ++i)
        w[i] = CipherLoad(key + 4 * i);
    uint32_t rcon = 0x01000000;
    for (int i = nk; i < 4 * (rounds + 1); ++i)
    {
        uint32_t t = w[i - 1];
        if (i % nk == 0)
        {
            t = CipherSubWord((t << 8) | (t >> 24)) ^ rcon;
            rcon = uint32_t(CipherXtime(uint8_t(rcon >> 24))) << 24;
        }
        else if (nk > 6 && i % nk == 4)
            t = CipherSubWord(t);
        w[i] = w[i - nk] ^ t;
    }
    ctx.rounds = rounds;
    for (int r = 0; r <= rounds; ++r)
        for (int j = 0; j < 4; ++j)
            ctx.encryptionKeys[r][j] = w[4 * r + j];
    ctx.decryptionPrepared = 0;
    return 0;
}

void RijndaelEncryptBlock(Cipher::eCipherContext& ctx, unsigned char out[16], const unsigned char in[16])
{
    const auto& T = g_cipher.te;
    const uint32_t(*rk)[4] = ctx.encryptionKeys;
    uint32_t s0 = CipherLoad(in) ^ rk[0][0], s1 = CipherLoad(in + 4) ^ rk[0][1];
    uint32_t s2 = CipherLoad(in + 8) ^ rk[0][2], s3 = CipherLoad(in + 12) ^ rk[0][3];
    for (int r = 1; r < ctx.rounds; ++r)
    {
        uint32_t t0 = T[0][s0 >> 24] ^ T[1][(s1 >> 16) & 255] ^ T[2][(s2 >> 8) & 255] ^ T[3][s3 & 255] ^ rk[r][0];
        uint32_t t1 = T[0][s1 >> 24] ^ T[1][(s2 >> 16) & 255] ^ T[2][(s3 >> 8) & 255] ^ T[3][s0 & 255] ^ rk[r][1];
        uint32_t t2 = T[0][s2 >> 24] ^ T[1][(s3 >> 16) & 255] ^ T[2][(s0 >> 8) & 255] ^ T[3][s1 & 255] ^ rk[r][2];
        uint32_t t3 = T[0][s3 >> 24] ^ T[1][(s0 >> 16) & 255] ^ T[2][(s1 >> 8) & 255] ^ T[3][s2 & 255] ^ rk[r][3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    const uint8_t* S = g_cipher.sbox;
    const uint32_t* last = rk[ctx.rounds];
    auto word = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return ((uint32_t(S[a >> 24]) << 24) | (uint32_t(S[(b >> 16) & 255]) << 16) | (uint32_t(S[(c >> 8) & 255]) << 8) |
                S[d & 255]) ^ k;
    };
    uint32_t o0 = word(s0, s1, s2, s3, last[0]), o1 = word(s1, s2, s3, s0, last[1]);
    uint32_t o2 = word(s2, s3, s0, s1, last[2]), o3 = word(s3, s0, s1, s2, last[3]);
    CipherStore(out, o0);
    CipherStore(out + 4, o1);
    CipherStore(out + 8, o2);
    CipherStore(out + 12, o3);
}

void RijndaelDecryptBlock(Cipher::eCipherContext& ctx, unsigned char out[16], const unsigned char in[16])
{
    if (!ctx.decryptionPrepared)
        CipherPrepareDecryption(ctx);
    const auto& T = g_cipher.td;
    const uint32_t(*rk)[4] = ctx.decryptionKeys;
    uint32_t s0 = CipherLoad(in) ^ rk[0][0], s1 = CipherLoad(in + 4) ^ rk[0][1];
    uint32_t s2 = CipherLoad(in + 8) ^ rk[0][2], s3 = CipherLoad(in + 12) ^ rk[0][3];
    for (int r = 1; r < ctx.rounds; ++r)
    {
        uint32_t t0 = T[0][s0 >> 24] ^ T[1][(s3 >> 16) & 255] ^ T[2][(s2 >> 8) & 255] ^ T[3][s1 & 255] ^ rk[r][0];
        uint32_t t1 = T[0][s1 >> 24] ^ T[1][(s0 >> 16) & 255] ^ T[2][(s3 >> 8) & 255] ^ T[3][s2 & 255] ^ rk[r][1];
        uint32_t t2 = T[0][s2 >> 24] ^ T[1][(s1 >> 16) & 255] ^ T[2][(s0 >> 8) & 255] ^ T[3][s3 & 255] ^ rk[r][2];
        uint32_t t3 = T[0][s3 >> 24] ^ T[1][(s2 >> 16) & 255] ^ T[2][(s1 >> 8) & 255] ^ T[3][s0 & 255] ^ rk[r][3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    const uint8_t* S = g_cipher.inverse;
    const uint32_t* last = rk[ctx.rounds];
    auto word = [&](uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t k) {
        return ((uint32_t(S[a >> 24]) << 24) | (uint32_t(S[(b >> 16) & 255]) << 16) | (uint32_t(S[(c >> 8) & 255]) << 8) |
                S[d & 255]) ^ k;
    };
    uint32_t o0 = word(s0, s3, s2, s1, last[0]), o1 = word(s1, s0, s3, s2, last[1]);
    uint32_t o2 = word(s2, s1, s0, s3, last[2]), o3 = word(s3, s2, s1, s0, last[3]);
    CipherStore(out, o0);
    CipherStore(out + 4, o1);
    CipherStore(out + 8, o2);
    CipherStore(out + 12, o3);
}

void Cipher::SetPassPhrase(const std::string& phrase)
{
    std::lock_guard<std::mutex> lock(g_cipherPhraseMutex);
    g_cipherPhrase = phrase;
}

bool Cipher::HasPassPhrase()
{
    std::lock_guard<std::mutex> lock(g_cipherPhraseMutex);
    return !g_cipherPhrase.empty();
}

std::string Cipher::EncryptText(const std::string& text)
{
    std::string out;
    if (text.empty())
        return out;
    eCipherContext* ctx = CipherThreadContext();
    if (!ctx)
        return out;
    out.reserve((text.size() + 15) / 16 * 32);
    for (size_t at = 0; at < text.size(); at += 16)
    {
        unsigned char block[16] = {};
        std::memcpy(block, text.data() + at, std::min<size_t>(16, text.size() - at));
        unsigned char encrypted[16];
        RijndaelEncryptBlock(*ctx, encrypted, block);
        std::string hex;
        BytesToHex(encrypted, 16, hex);
        out += hex;
    }
    return out;
}

std::string Cipher::DecryptText(const std::string& hex)
{
    std::string out;
    std::vector<unsigned char> bytes;
    HexToByteVector(hex, bytes);
    if (bytes.size() < 16)
        return out;
    eCipherContext* ctx = CipherThreadContext();
    if (!ctx)
        return out;
    out.reserve(bytes.size());
    for (size_t at = 0; at + 16 <= bytes.size(); at += 16)
    {
        unsigned char plain[16];
        RijndaelDecryptBlock(*ctx, plain, bytes.data() + at);
        out.append(reinterpret_cast<const char*>(plain), 16);
    }
    return out;
}
