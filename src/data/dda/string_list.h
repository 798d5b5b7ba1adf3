#pragma once
// The list-of-strings value type: a property holding several texts. In a value holder it is kept
// in its byte form (u32 count, then each string with the stream's length prefix); its text form is
// the strings joined by blanks; in block text it is one quoted string per line.

#include <string>
#include <vector>

#include "data/dda/accessors.h"

namespace DDA
{
    using eStringList = std::vector<std::string>;

    void RegisterStringListType();

    template <>
    struct eAccessor<eStringList>
    {
        static void Write(eSDLWriter& w, const eStringList& v, const eAttributes& a);
        static void Read(eSDLReader& r, eStringList& v, const eAttributes& a);
        static void Text(const eStringList& v, std::string& out, const eAttributes& a);
        static void Pack(const eStringList& v, eValue& h);
        static void Unpack(const eValue& h, eStringList& v);
    };

    std::string JoinStringList(const eStringList& list);
    eStringList SplitStringList(const char* text);

    // The registered text converters: the text split at blanks into the value, and the value's
    // strings joined by blanks (the calling thread's text, valid until its next call).
    void StringListFromText(eValue& h, const char* text);
    const char* StringListToText(const eValue& h);
    // The list in a value (empty when the value holds another type).
    void ReadStringList(eStringList& out, const eValue& h);
}
