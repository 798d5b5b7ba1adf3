#pragma once
// Browsing: a data object's properties seen without knowing its class. Collecting gives one entry
// (path, typed value with the property's attributes, optional text) per property in declaration
// order; applying gives each entry's value back to the property with the same path. The property
// editor, {path value} configuration, function arguments and container listings are built on it.

#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "data/dda/parameter_path.h"
#include "data/dda/value.h"

namespace DDA
{
    class eServer;

    struct eEntry
    {
        eParameterPath path;
        eValue value;
        std::string text;
    };
    using eEntries = std::vector<eEntry>;

    // Operation 0x602 (with the text bit when asked).
    void CollectValues(eServer& object, eEntries& entries, bool withText = false);
    // Operation 0x603.
    void ApplyValues(eServer& object, eEntries& entries);

    bool ApplyEntry(eServer& object, eEntry& entry, const std::type_info* requiredType = nullptr);
    // Set with store back and text: the entry then holds the value the property kept, and its text.
    bool ApplyEditedEntry(eServer& object, eEntry& entry);

    eEntry* FindEntry(eEntries& entries, const eParameterPath& path);
    int CompareEntryPath(const eEntry& entry, const eParameterPath& path);

    // Sets any property of a registered type from text: collect, parse into the collected entry's
    // type, apply that entry alone. False when no property has the path.
    bool SetPropertyFromText(eServer& object, const eParameterPath& path, const char* text);
}
