#pragma once
// A keyword table of a block reader (movement modes, kill flags, hit sides ...): names and their
// values, looked up without regard to case.

#include <cstddef>
#include <cstdint>
#include <string>
#include <strings.h>

namespace Text
{
    struct eNamedValue
    {
        const char* name;
        int32_t value;
    };

    // The value of the name, or `missing` when the table does not hold it.
    template <size_t N>
    int32_t LookupNamedValue(const eNamedValue (&table)[N], const std::string& name, int32_t missing)
    {
        for (const eNamedValue& entry : table)
            if (strcasecmp(entry.name, name.c_str()) == 0)
                return entry.value;
        return missing;
    }
}
