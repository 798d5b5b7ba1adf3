#include "data/dda/attributes.h"

#include <algorithm>
#include <cstring>

namespace DDA
{
    eAttributes& eAttributes::Flag(uint16_t flag, bool on)
    {
        flags = on ? uint16_t(flags | flag) : uint16_t(flags & ~flag);
        set = uint16_t(set | flag);
        return *this;
    }

    eAttributes& eAttributes::Level(uint8_t value)
    {
        level = uint8_t(value & 0xF);
        set |= SET_LEVEL;
        return *this;
    }

    eAttributes& eAttributes::Mode(uint8_t value)
    {
        mode = uint8_t(value & 0x3);
        set |= SET_MODE;
        return *this;
    }

    eAttributes& eAttributes::ListFunction(eNameListFunction function, const void* argument)
    {
        listKind = LIST_FUNCTION;
        listSource.function = function;
        listArgument = argument;
        set |= SET_LIST;
        return *this;
    }

    eAttributes& eAttributes::ListTexts(const char* const* texts)
    {
        listKind = LIST_TEXTS;
        listSource.texts = texts;
        listArgument = nullptr;
        set |= SET_LIST;
        return *this;
    }

    eAttributes& eAttributes::ListProvider(const char* name)
    {
        listKind = LIST_PROVIDER;
        listSource.provider = name;
        listArgument = nullptr;
        set |= SET_LIST;
        return *this;
    }

    eAttributes& eAttributes::Enumeration(const char* const* texts)
    {
        ListTexts(texts);
        Mode(MODE_ENUM);
        Flag(ATTR_LIST_ON, true);
        return Flag(ATTR_LIST_OFF, false);
    }

    bool eAttributes::SameExceptSet(const eAttributes& o) const
    {
        return extra == o.extra && listSource.raw == o.listSource.raw && listArgument == o.listArgument &&
               level == o.level && listKind == o.listKind && mode == o.mode && flags == o.flags;
    }

    const eAttributes& DefaultAttributes()
    {
        static const eAttributes kDefault{};
        return kDefault;
    }

    void ApplyPropertyAttributes(eAttributes& target, const eAttributes& source)
    {
        for (int bit = 13; bit >= 0; --bit)
        {
            const uint16_t mask = uint16_t(1u << bit);
            if (!(source.set & mask))
                continue;
            switch (mask)
            {
            case SET_LIST:
                target.listKind = source.listKind;
                target.listSource = source.listSource;
                target.listArgument = source.listArgument;
                break;
            case SET_LIST_ARGUMENT:
                target.listArgument = source.listArgument;
                break;
            case SET_LEVEL:
                target.level = source.level;
                break;
            case SET_MODE:
                target.mode = source.mode;
                break;
            default:
                target.flags = uint16_t((target.flags & ~mask) | (source.flags & mask));
                break;
            }
        }
        target.extra = source.extra;
    }

    eAttributes MakePropertyAttributes(int flagBit, bool on)
    {
        eAttributes result;
        result.Flag(uint16_t(1u << flagBit), on);
        return result;
    }

    eAttributes BuildAttributes(const eAttributes* computed, const eAttributes* caller)
    {
        eAttributes result = computed ? *computed : DefaultAttributes();
        if (caller)
        {
            if (result.set)
                ApplyPropertyAttributes(result, *caller);
            else
                result = *caller;
        }
        return result;
    }

    namespace
    {
        eBrowseItems& NameListBuffer()
        {
            thread_local eBrowseItems buffer;
            return buffer;
        }

        eNameListProvider*& ProviderHead()
        {
            static eNameListProvider* head = nullptr;
            return head;
        }
    }

    const eBrowseItems& GetNameList(const eAttributes& attributes, int selector)
    {
        eBrowseItems& buffer = NameListBuffer();
        buffer.clear();
        switch (attributes.listKind)
        {
        case LIST_FUNCTION:
            if (attributes.listSource.function)
                attributes.listSource.function(buffer, attributes.listArgument, selector);
            break;
        case LIST_TEXTS:
            for (const char* const* text = attributes.listSource.texts; text && *text; ++text)
                buffer.push_back(eBrowseItem{*text, 1, 1});
            break;
        case LIST_PROVIDER:
            if (attributes.listSource.provider)
                if (const eNameListProvider* provider = FindNameListProvider(attributes.listSource.provider))
                    if (provider->list)
                        provider->list(buffer, attributes.listArgument, selector);
            break;
        default:
            break;
        }
        return buffer;
    }

    int FindName(const eBrowseItems& list, std::string_view text)
    {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i].text == text)
                return int(i);
        return -1;
    }

    bool IsNameEnabled(const eBrowseItems& list, std::string_view text)
    {
        const int index = FindName(list, text);
        return index >= 0 && list[size_t(index)].enabled && list[size_t(index)].second;
    }

    void SortNames(eBrowseItems& list)
    {
        std::stable_sort(list.begin(), list.end(),
                         [](const eBrowseItem& a, const eBrowseItem& b) { return a.text < b.text; });
    }

    void RegisterNameListProvider(eNameListProvider& provider)
    {
        provider.next = ProviderHead();
        ProviderHead() = &provider;
    }

    const eNameListProvider* FindNameListProvider(std::string_view name)
    {
        for (const eNameListProvider* p = ProviderHead(); p; p = p->next)
            if (p->name && name == p->name)
                return p;
        return nullptr;
    }
}
