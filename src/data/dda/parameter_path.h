#pragma once
// Property paths: the '/'-separated names (with optional element indexes) that address a property,
// a group or a container element inside a data object. Requests build and copy paths for every
// declaration, so the first eight items live inside the path object and need no allocation.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace DDA
{
    struct ePathItem
    {
        std::string name;
        int32_t index = -1;
    };

    class eParameterPath
    {
    public:
        enum : uint32_t
        {
            PATH_TRAILING = 0x1,   // every item names a group (the text ends with '/')
            PATH_SWITCHABLE = 0x2, // the last item is a container element that can be switched on and off
        };
        static constexpr uint32_t kInlineItems = 8;

        eParameterPath() = default;
        explicit eParameterPath(std::string_view text) { Parse(text); }
        eParameterPath(const eParameterPath& other);
        eParameterPath& operator=(const eParameterPath& other);
        eParameterPath(eParameterPath&& other) noexcept;
        eParameterPath& operator=(eParameterPath&& other) noexcept;

        void Parse(std::string_view text);
        std::string ToString() const;

        void Push(std::string_view name, int32_t index = -1);
        void Pop();
        void Clear();
        // Drops items from the end until `size` remain; each cut sets the trailing flag.
        void Truncate(uint32_t size);

        bool StartsWith(const eParameterPath& other) const;

        uint32_t Size() const { return count; }
        bool Empty() const { return count == 0; }
        ePathItem& operator[](uint32_t i) { return Items()[i]; }
        const ePathItem& operator[](uint32_t i) const { return Items()[i]; }
        ePathItem& Back() { return Items()[count - 1]; }
        const ePathItem& Back() const { return Items()[count - 1]; }

        uint32_t flags = PATH_TRAILING;
        bool Trailing() const { return (flags & PATH_TRAILING) != 0; }
        void SetTrailing(bool on) { flags = on ? (flags | PATH_TRAILING) : (flags & ~PATH_TRAILING); }
        bool OnHeap() const { return onHeap; }

    private:
        ePathItem* Items() { return onHeap ? heap.data() : inlineItems; }
        const ePathItem* Items() const { return onHeap ? heap.data() : inlineItems; }

        ePathItem inlineItems[kInlineItems];
        std::vector<ePathItem> heap;
        uint32_t count = 0;
        bool onHeap = false;
    };

    // Names equal byte for byte, indexes compared only where both are set (0 or more).
    bool PathEquals(const eParameterPath& a, const eParameterPath& b);
}
