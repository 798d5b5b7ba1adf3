#pragma once
// eParameters: named, optional text values written in data as one line ("a=1; b; c=x y"): names of
// letters, digits and '_', each optionally followed by '=' and a value up to the next ';'. Bone and
// inventory parameter strings use it. Entries are ordered by name.
#include "text/tag.h"

#include <map>
#include <string>

class eParameters
{
public:
    // A value slot: null means the name is present without a value.
    using eSlot = char*;

    eParameters() = default;
    eParameters(const eParameters& other);
    eParameters& operator=(const eParameters& other);
    ~eParameters();

    // Replaces the content. A character that can neither start a name nor separate entries is an
    // error: fatal for the program's own data; false (and an empty dictionary) when fatal is false.
    bool Parse(const std::string& text, bool fatal = true);
    std::string ToString() const;
    const eSlot* Find(const eTag& name) const;
    eSlot& operator[](const eTag& name);
    void Clear();
    size_t Size() const { return entries.size(); }

private:
    std::map<eTag, eSlot> entries;
};

// Stores a copy of the text in the slot (reusing the buffer when it is long enough); null frees it.
void AssignCString(char*& slot, const char* text);
