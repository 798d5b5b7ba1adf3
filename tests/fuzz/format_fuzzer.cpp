// eFormat with a format taken from data, as message texts from catalogues, mods and peers reach
// it: positional and printf-style formats against every kind of value. "%n", '*' widths and
// conversions that do not fit their value must never reach the C library; nothing may read past
// a value or write past the result.
//
// Input: the format up to the first NUL; the bytes after it pick the values (kind and content).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "text/color.h"
#include "text/format.h"
#include "text/tag.h"

namespace
{
    void FuzzInput(const uint8_t* data, size_t size)
    {
        auto parts = KvFuzz::SplitParts(data, size, 2);
        std::string format(parts[0]);
        std::string_view rest = parts.size() > 1 ? parts[1] : std::string_view();
        KvFuzz::eByteCursor values(reinterpret_cast<const uint8_t*>(rest.data()), rest.size());
        static const std::string kText = "value %1% %s %n %%";

        // The same format through each constructor, with up to eight values.
        for (int form = 0; form < 3; ++form)
        {
            eFormat f = form == 0 ? eFormat(format) : form == 1 ? eFormat(format.c_str()) : eFormat(std::string_view(format));
            KvFuzz::eByteCursor cursor = values;
            for (int i = 0; i < 8 && !cursor.Empty(); ++i)
            {
                uint8_t kind = cursor.Byte();
                uint32_t bits = cursor.U32();
                switch (kind % 16)
                {
                case 0: f.Arg(static_cast<int>(bits)); break;
                case 1: f.Arg(bits); break;
                case 2: f.Arg(static_cast<long long>(bits) << 31); break;
                case 3: f.Arg(static_cast<unsigned long>(bits)); break;
                case 4:
                {
                    float value;
                    std::memcpy(&value, &bits, 4);
                    f.Arg(value);
                    break;
                }
                case 5: f.Arg(static_cast<double>(static_cast<int32_t>(bits)) / 7.0); break;
                case 6: f.Arg(kText.c_str()); break;
                case 7: f.Arg(static_cast<const char*>(nullptr)); break;
                case 8: f.Arg(cursor.Bytes(bits % 64)); break;
                case 9: f.Arg(std::string_view(kText).substr(bits % kText.size())); break;
                case 10: f.Arg(eTag(kText)); break;
                case 11: f.Arg(eRGBAColor(bits)); break;
                case 12: f.Arg(static_cast<const void*>(&cursor)); break;
                case 13: f.Arg((bits & 1) != 0); break;
                case 14: f.Arg(static_cast<char>(bits)); break;
                default: f.Arg(static_cast<short>(bits)); break;
                }
            }
            std::string out = f.Text();
            (void)out;
        }
    }
}

const KvFuzz::eProgram KvFuzz::program = {.run = &FuzzInput};
