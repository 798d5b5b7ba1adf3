#pragma once
// The attributes record that travels with every property declaration: editor level, name list,
// enumeration mode and flag bits (written, hexadecimal, quoted ...), plus the mask of what the
// declaring code set explicitly so that records can be merged. Also the name lists that
// enumerations and text choices draw from, and the registry of named list providers.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DDA
{
    struct eBrowseItem
    {
        std::string text;
        uint8_t enabled = 1;
        uint8_t second = 1;
    };
    using eBrowseItems = std::vector<eBrowseItem>;

    // Fills a name list; `argument` is the record's list argument, `selector` 0 for the data layer.
    using eNameListFunction = void (*)(eBrowseItems& out, const void* argument, int selector);

    enum eAttributeFlags : uint16_t
    {
        ATTR_WRITTEN = 0x0002,      // written to block text
        ATTR_HEX = 0x0004,          // integers as "0x" text
        ATTR_NAMELESS_ITEM = 0x0020, // an empty name still forms a path item; a written nameless value ends its line
        ATTR_LIST_OFF = 0x0040,     // text conversions use the name list only with 0x0080 set and this clear
        ATTR_LIST_ON = 0x0080,
        ATTR_QUOTED = 0x2000,       // texts always quoted
        ATTR_DEFAULT_FLAGS = 0x0042,
    };

    enum eAttributeSetBits : uint16_t
    {
        SET_MODE = 1u << 9,
        SET_LEVEL = 1u << 10,
        SET_LIST = 1u << 11,
        SET_LIST_ARGUMENT = 1u << 12,
    };

    enum eListKind : uint8_t
    {
        LIST_NONE = 0,
        LIST_FUNCTION = 1,
        LIST_TEXTS = 2,
        LIST_PROVIDER = 4,
    };

    enum eAttributeMode : uint8_t
    {
        MODE_PLAIN = 0,
        MODE_TEXT_LIST = 1,
        MODE_ENUM = 2,
    };

    struct eAttributes
    {
        union eListSource
        {
            const void* raw;
            eNameListFunction function;
            const char* const* texts;
            const char* provider;
        };

        const void* extra = nullptr;
        eListSource listSource{nullptr};
        const void* listArgument = nullptr;
        uint8_t level = 3;    // 4 bits
        uint8_t listKind = 0; // 4 bits
        uint8_t mode = 0;     // 2 bits
        uint16_t flags = ATTR_DEFAULT_FLAGS;
        uint16_t set = 0;

        // Builders for declaring code: each sets the attribute and marks it in `set`.
        eAttributes& Flag(uint16_t flag, bool on);
        eAttributes& Written(bool on) { return Flag(ATTR_WRITTEN, on); }
        eAttributes& Hex(bool on = true) { return Flag(ATTR_HEX, on); }
        eAttributes& Quoted(bool on = true) { return Flag(ATTR_QUOTED, on); }
        eAttributes& Level(uint8_t value);
        eAttributes& Mode(uint8_t value);
        eAttributes& ListFunction(eNameListFunction function, const void* argument = nullptr);
        eAttributes& ListTexts(const char* const* texts);
        eAttributes& ListProvider(const char* name);
        // An enumeration over a null-terminated text array whose names also show as texts.
        eAttributes& Enumeration(const char* const* texts);

        bool HasFlag(uint16_t flag) const { return (flags & flag) != 0; }
        // The name list applies to text conversions only with 0x0080 set and 0x0040 clear.
        bool ListAppliesToText() const { return (flags & (ATTR_LIST_ON | ATTR_LIST_OFF)) == ATTR_LIST_ON; }
        bool SameExceptSet(const eAttributes& other) const;
    };

    inline eAttributes Attr() { return eAttributes{}; }

    const eAttributes& DefaultAttributes();

    // Copies every attribute marked in source.set into target, then source.extra.
    void ApplyPropertyAttributes(eAttributes& target, const eAttributes& source);
    // The default record with one flag bit computed from the value and marked as set.
    eAttributes MakePropertyAttributes(int flagBit, bool on);
    // What reaches an accessor: the computed record (or the default) with the caller's record merged.
    eAttributes BuildAttributes(const eAttributes* computed, const eAttributes* caller);

    // Name lists: the calling thread's buffer, valid until the thread's next call.
    const eBrowseItems& GetNameList(const eAttributes& attributes, int selector = 0);
    int FindName(const eBrowseItems& list, std::string_view text);
    bool IsNameEnabled(const eBrowseItems& list, std::string_view text);
    void SortNames(eBrowseItems& list);

    // Named name-list providers (player numbers, relations, languages ...), registered at start-up.
    using eValueTextFunction = std::string (*)(std::string_view value);
    struct eNameListProvider
    {
        const char* name = nullptr;
        eNameListFunction list = nullptr;
        eValueTextFunction valueText = nullptr; // shown text of a value, for the editor
        eNameListProvider* next = nullptr;
    };
    // Pushes the provider on the front of the list, so that a later registration of a name wins.
    void RegisterNameListProvider(eNameListProvider& provider);
    const eNameListProvider* FindNameListProvider(std::string_view name);
}
