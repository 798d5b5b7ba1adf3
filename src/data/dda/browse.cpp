#include "data/dda/browse.h"

#include <cstring>

#include "data/dda/scope.h"
#include "data/dda/server.h"
#include "data/dda/type_registry.h"

namespace DDA
{
    void CollectValues(eServer& object, eEntries& entries, bool withText)
    {
        eScope q(OP_COLLECT | (withText ? uint32_t(OP_WITH_TEXT) : 0u));
        q.entries = &entries;
        object.Properties();
    }

    void ApplyValues(eServer& object, eEntries& entries)
    {
        eScope q(OP_APPLY);
        q.entries = &entries;
        object.Properties();
    }

    bool ApplyEntry(eServer& object, eEntry& entry, const std::type_info* requiredType)
    {
        return SetProperty(object, entry.path, entry.value, requiredType);
    }

    bool ApplyEditedEntry(eServer& object, eEntry& entry)
    {
        return SetProperty(object, entry.path, entry.value, nullptr, OP_STORE_BACK | OP_WITH_TEXT, &entry.text);
    }

    eEntry* FindEntry(eEntries& entries, const eParameterPath& path)
    {
        for (eEntry& e : entries)
            if (PathEquals(e.path, path))
                return &e;
        return nullptr;
    }

    int CompareEntryPath(const eEntry& entry, const eParameterPath& path)
    {
        const eParameterPath& a = entry.path;
        const uint32_t shared = a.Size() < path.Size() ? a.Size() : path.Size();
        for (uint32_t i = 0; i < shared; ++i)
        {
            const std::string& x = a[i].name;
            const std::string& y = path[i].name;
            const int c = std::memcmp(x.data(), y.data(), x.size() < y.size() ? x.size() : y.size());
            if (c != 0)
                return c < 0 ? -1 : 1;
            if (x.size() != y.size())
                return x.size() < y.size() ? -1 : 1;
            if (a[i].index >= 0 && path[i].index >= 0 && a[i].index != path[i].index)
                return a[i].index < path[i].index ? -1 : 1;
        }
        if (a.Size() != path.Size())
            return a.Size() < path.Size() ? -1 : 1;
        return 0;
    }

    bool SetPropertyFromText(eServer& object, const eParameterPath& path, const char* text)
    {
        eEntries collected;
        CollectValues(object, collected);
        for (eEntry& e : collected)
        {
            if (CompareEntryPath(e, path) != 0)
                continue;
            eEntries one(1);
            one[0].path = e.path;
            one[0].value = e.value;
            FromString(one[0].value, text);
            ApplyValues(object, one);
            return true;
        }
        return false;
    }
}
