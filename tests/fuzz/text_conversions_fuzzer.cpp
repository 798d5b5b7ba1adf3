// The text conversions on hostile text, as values from settings, mods, peers' lobby data and
// console lines reach them: numbers, booleans, pairs and vectors, tokens, colours, hexadecimal
// and base64 bytes, parameter lists and tag lists. Every conversion must end with a value (or a
// refusal) and never read past its text; encoders and decoders must round-trip what they accept.
//
// Input: the text itself (cut at the first NUL, as a C string would be).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "text/byte_text.h"
#include "text/color.h"
#include "text/conversions.h"
#include "text/parameters.h"
#include "text/tag.h"

namespace
{
    void FuzzInput(const uint8_t* data, size_t size)
    {
        std::string bytes(reinterpret_cast<const char*>(data), size);
        const std::string text = bytes.c_str();
        const char* t = text.c_str();

        int32_t i32 = 0;
        TextToInt(i32, t);
        TextToLong(i32, t);
        int64_t i64 = 0;
        TextToInt64(i64, t);
        uint64_t u64 = 0;
        TextToUInt64(u64, t);
        float f = 0;
        TextToFloat(f, t);
        bool b = false;
        TextToBool(b, t);
        std::pair<int32_t, int32_t> ip;
        ParseIntPair(ip, t);
        std::pair<float, float> fp;
        ParseFloatPair(fp, t);
        float v3[3] = {};
        ParseVector3(v3, t);
        for (char c : text)
            KV_FUZZ_CHECK(HexDigitValue(c) >= -1 && HexDigitValue(c) < 16);

        // A number written back is read back as the same number.
        int32_t again = 0;
        TextToInt(again, IntToText(i32));
        KV_FUZZ_CHECK(again == i32);
        TextToInt64(i64, Int64ToText(i64));
        (void)FloatToText(f);
        (void)FloatToFixedText(f, static_cast<int>(size % 12));
        (void)Vector3Text(v3[0], v3[1], v3[2]);

        eTokenCursor cursor(t, " ,;\t");
        size_t tokens = 0;
        while (NextToken(cursor))
        {
            KV_FUZZ_CHECK(!cursor.token.empty());
            KV_FUZZ_CHECK(++tokens <= text.size());
        }

        eRGBAColor colour;
        ParseColor(colour, t);
        eRGBAColor back;
        ParseColor(back, ColorText(colour));
        KV_FUZZ_CHECK(back == colour);

        // Hexadecimal and base64 on the whole input, NUL bytes included.
        std::string decoded;
        HexToBytes(bytes, decoded);
        KV_FUZZ_CHECK(decoded.size() <= bytes.size() / 2 + 1);
        std::vector<unsigned char> vector;
        HexToByteVector(bytes, vector);
        std::string hex;
        BytesToHex(bytes.data(), bytes.size(), hex);
        HexToBytes(hex, decoded);
        KV_FUZZ_CHECK(decoded == bytes);
        std::string plain = Base64Decode(bytes);
        KV_FUZZ_CHECK(plain.size() <= bytes.size());
        (void)IsBase64Text(bytes);
        for (bool marker : {false, true})
        {
            std::string encoded = Base64Encode(bytes.data(), static_cast<int32_t>(bytes.size()), marker);
            KV_FUZZ_CHECK(IsBase64Text(encoded) == (marker && !bytes.empty()));
            KV_FUZZ_CHECK(Base64Decode(encoded) == bytes);
        }

        eParameters parameters;
        if (parameters.Parse(text, false))
            (void)parameters.ToString();
        eTags tags;
        tags.Parse(t, ',');
        (void)tags.ToString(',');
    }
}

const KvFuzz::eProgram KvFuzz::program = {.run = &FuzzInput};
