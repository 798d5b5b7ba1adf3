// Property values as a mod's layout gives them: an attribute text and named parts, read by every
// conversion a widget property uses.
//
// Input: lines; the first is the value's text, every further line "name=value" is a part.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "gui/property_value.h"

namespace
{
    void FuzzInput(const uint8_t* data, size_t size)
    {
        const std::string input(reinterpret_cast<const char*>(data), size);
        size_t at = input.find('\n');
        eComplexPropertyValue value(input.substr(0, at));
        while (at != std::string::npos)
        {
            const size_t next = input.find('\n', at + 1);
            const std::string line = input.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
            const size_t equals = line.find('=');
            if (equals != std::string::npos)
                value.SetPart(line.substr(0, equals), line.substr(equals + 1));
            at = next;
        }
        bool b = false;
        int32_t i = 0;
        float f = 0;
        std::string text;
        int32_t pair[2] = {1, 1};
        int32_t insets[4] = {0, 0, 0, 0};
        uint32_t flags = 0;
        (void)value.ToBool(b);
        (void)value.ToInt(i);
        if (value.ToFloat(f))
            KV_FUZZ_CHECK(f == f && f - f == 0.0f);
        (void)value.ToString(text);
        (void)value.ToText(text);
        (void)value.ToPoint(pair);
        (void)value.ToSize(pair);
        (void)value.ToInsets(insets);
        const eComplexPropertyValue::eFlagName names[] = {{"keyboard", 0x1}, {"mouse", 0x4}, {"drag", 0x8}};
        (void)value.ToFlags(names, 3, flags);
        KV_FUZZ_CHECK((flags & ~0xDu) == 0);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 0, .run = &FuzzInput};
