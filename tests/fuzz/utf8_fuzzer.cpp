// UTF-8 to UTF-16 on hostile bytes, as names, chat, titles and catalogue texts from outside reach
// the text layer: the conversion routines, the Unicode string built from UTF-8, one-character
// decoders walking a text, and case mapping into bounded buffers. Malformed bytes must become
// replacement characters, never reads past the text; whatever comes out must be valid text that
// converts back and forth unchanged.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "text/unicode_string.h"
#include "text/unicode_utils.h"

namespace
{
    void FuzzInput(const uint8_t* data, size_t size)
    {
        const std::string bytes(reinterpret_cast<const char*>(data), size);
        const int32_t count = static_cast<int32_t>(size);

        std::u16string wide;
        Utf8ToWide(bytes.data(), count, wide);
        KV_FUZZ_CHECK(wide.size() <= bytes.size());
        // Decoded text is valid: encoding and decoding it again changes nothing.
        std::string utf8 = WideToUtf8(wide);
        std::u16string wideAgain;
        Utf8ToWide(utf8.data(), static_cast<int32_t>(utf8.size()), wideAgain);
        KV_FUZZ_CHECK(wideAgain == wide);
        KV_FUZZ_CHECK(WideToUtf8(wideAgain) == utf8);

        // The C-string forms stop at the first NUL.
        std::u16string untilNul;
        Utf8ToWide(bytes.c_str(), -1, untilNul);
        KV_FUZZ_CHECK(untilNul.size() <= wide.size());

        eUnicodeString text(bytes.data(), count);
        KV_FUZZ_CHECK(text.Wide() == wide);
        KV_FUZZ_CHECK(text.Utf8() == utf8);
        std::u32string utf32 = text.Utf32();
        KV_FUZZ_CHECK(utf32.size() <= wide.size());
        eUnicodeString lower = text.Lower();
        eUnicodeString upper = text.Upper();
        (void)lower.Utf8();
        (void)upper.Utf8();
        (void)text.Trimmed().Utf8();
        (void)text.IndexOf(std::string("\xE2\x82\xAC"));

        // One character at a time over a NUL-terminated text.
        const char* p = bytes.c_str();
        size_t steps = 0;
        while (*p != 0)
        {
            int32_t used = 0;
            (void)DecodeUtf8Char(p, &used);
            KV_FUZZ_CHECK(used >= 1 && used <= 4);
            for (int32_t k = 0; k < used; ++k)
                KV_FUZZ_CHECK(p[k] != 0 || k == 0);
            p += used;
            KV_FUZZ_CHECK(++steps <= size);
        }
        (void)Utf8Length(bytes.c_str());

        // Case mapping into bounded buffers: a result that does not fit is refused, never written past.
        std::vector<char> small(bytes.size() / 2 + 1);
        int32_t needed = 0;
        int32_t written = TryUtf8ToLower(bytes.data(), count, small.data(), static_cast<int32_t>(small.size()), &needed);
        KV_FUZZ_CHECK(written == -1 || (written >= 0 && written < static_cast<int32_t>(small.size())));
        if (written == -1 && needed > 0 && needed < (1 << 20))
        {
            std::vector<char> enough(static_cast<size_t>(needed) + 1);
            written = TryUtf8ToLower(bytes.data(), count, enough.data(), static_cast<int32_t>(enough.size()), &needed);
            KV_FUZZ_CHECK(written >= 0);
        }
        std::string lowered = bytes;
        LowerUtf8InPlace(lowered);
        std::string uppered = bytes;
        UpperUtf8InPlace(uppered);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.run = &FuzzInput};
