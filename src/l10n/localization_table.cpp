#include "l10n/localization_table.h"

namespace Text
{
    const eLocalizationEntry* eLocalizationTable::Find(const eTag& tag) const
    {
        auto found = entries.find(tag);
        return found == entries.end() ? nullptr : &found->second;
    }

    eLocalizationEntry* eLocalizationTable::Find(const eTag& tag)
    {
        auto found = entries.find(tag);
        return found == entries.end() ? nullptr : &found->second;
    }

    bool eLocalizationTable::Insert(const eTag& tag, eLocalizationEntry entry)
    {
        return entries.try_emplace(tag, std::move(entry)).second;
    }

    void eLocalizationTable::InsertOrReplace(const eTag& tag, eLocalizationEntry entry)
    {
        entries.erase(tag);
        entries.emplace(tag, std::move(entry));
    }

    bool eLocalizationTable::Remove(const eTag& tag)
    {
        return entries.erase(tag) != 0;
    }
}
