#pragma once
// Localisation: every text shown to a person is looked up by a key such as "time/month" in a
// catalogue, an in-memory table from the key's tag (lower-cased, hashed) to the entry. The
// catalogue kinds (".lng", ".mo", ".po"/".pot", ".xliff") fill tables; the localisation manager
// keeps the primary (selected language) and fallback ("default") tables and answers lookups.
//
// Keys are case-insensitive: Time/Month and time/month are the same key. A table owns its
// entries; iteration order carries no meaning.

#include "text/tag.h"
#include "text/unicode_string.h"

#include <cstdint>
#include <string>
#include <unordered_map>

namespace Text
{
    struct eLocalizationEntry
    {
        std::string key;        // in the letter case the file uses
        eUnicodeString text;
        std::string source;     // resource name of the file the entry came from
        int32_t line = 0;       // 0 where the format has no lines (".mo")
    };

    class eLocalizationTable
    {
    public:
        using eMap = std::unordered_map<eTag, eLocalizationEntry>;

        const eLocalizationEntry* Find(const eTag& tag) const;
        eLocalizationEntry* Find(const eTag& tag);
        // Inserts under a tag that is absent; false (and nothing changed) when it is present.
        bool Insert(const eTag& tag, eLocalizationEntry entry);
        void InsertOrReplace(const eTag& tag, eLocalizationEntry entry);
        bool Remove(const eTag& tag);
        void Clear() { entries.clear(); }
        size_t Size() const { return entries.size(); }
        bool Empty() const { return entries.empty(); }

        eMap::const_iterator begin() const { return entries.begin(); }
        eMap::const_iterator end() const { return entries.end(); }

    private:
        eMap entries;
    };
}
