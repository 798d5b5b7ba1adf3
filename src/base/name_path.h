#pragma once
// Name paths: a sequence of names written as "a/b/c", such as the nesting of blocks in the block
// text format. The writers of nested block texts keep the path of the blocks open now and the
// path where the next value belongs, and walk from one to the other: close blocks (Pop) while
// the open path is not a prefix of the target, then open the target's next names.

#include "text/inline_arena.h"

#include <string>
#include <string_view>
#include <vector>

class eNamePath
{
public:
    static constexpr size_t kInlineNames = 8;
    // Eight names live inside the path; a ninth moves them to the heap.
    using eItems = std::vector<std::string, eInlineArenaAllocator<std::string, kInlineNames>>;

    eNamePath();
    // Copies and moves take the names element by element: the inline room belongs to one path.
    eNamePath(const eNamePath& other);
    eNamePath(eNamePath&& other) noexcept;
    eNamePath& operator=(const eNamePath& other);
    eNamePath& operator=(eNamePath&& other) noexcept;
    // Parses a '/'-separated text; empty pieces are dropped; a text that is empty or ends with
    // '/' denotes a folder.
    explicit eNamePath(std::string_view text);

    void Push(std::string_view name);
    // Removes the last name; false (and no change) when the path is empty.
    bool Pop();
    void Clear();
    bool StartsWith(const eNamePath& other) const;

    size_t Size() const { return items.size(); }
    bool Empty() const { return items.empty(); }
    const std::string& operator[](size_t index) const { return items[index]; }
    const eItems& Items() const { return items; }
    bool operator==(const eNamePath& other) const { return items == other.items; }
    bool IsFolder() const { return folder; }
    // The names joined with '/', with a trailing '/' for a folder.
    std::string Text() const;

private:
    eInlineArena<std::string, kInlineNames> arena;
    eItems items;
    bool folder = true;
};

class eNamePathWalker
{
public:
    eNamePath current;
    eNamePath target;

    // True when current is empty, or no longer than target and equal to its first names.
    bool IsPrefixOfTarget() const;
    // Appends target's next name to current and returns it (the caller opens that block).
    std::string PushNextFromTarget();
    // Pops current's last name (the caller closes one block for each true result).
    bool Pop() { return current.Pop(); }
};
