#pragma once
// The scope stack: every thread keeps a stack of named scopes saying what it is doing right now
// ("main", "core:init", a data file being read ...). Nothing reads it for its logic; it is printed
// by error reports. A stack is touched only by its own thread.

#include <cstdint>
#include <string>
#include <vector>

namespace Core
{
    // What the scope stack reads of an open data file (the block text format's token parser
    // implements it and pushes itself while it reads).
    class eScopeFile
    {
    public:
        virtual ~eScopeFile() = default;
        // The normalised resource name of the file.
        virtual std::string ScopePath() const = 0;
        // Whether the path was non-empty when the reader was made.
        virtual bool ScopeHasPath() const = 0;
        // Current line, counted from 1.
        virtual int32_t ScopeLine() const = 0;
        // Up to five source lines from the current one with the read position marked.
        virtual std::string ScopePositionText() const = 0;
    };
}

class eDebugStack
{
public:
    enum class eKind : int32_t
    {
        Owned = 0,
        Static = 1,
        File = 2,
    };

    struct eEntry
    {
        eKind kind = eKind::Static;
        const char* staticText = nullptr;
        std::string ownedText;
        const Core::eScopeFile* file = nullptr;
    };

    eDebugStack() { entries.reserve(32); }

    // The text must stay valid until the entry is popped (a literal).
    void Push(const char* staticText);
    void Push(std::string text);
    void PushFile(const Core::eScopeFile* file);
    // Removes the top entry; nothing on an empty stack.
    void Pop();

    // One line per entry, the outermost marked with as many '>' as there are entries, the
    // innermost with one; then the position text of the innermost file being read.
    std::string Text() const;
    // The paths of the files being read, joined, and the current line: "/set/registry.reg, 12".
    std::string LoadingContext() const;
    static void EntryText(const eEntry& entry, std::string& out);

    size_t Size() const { return entries.size(); }
    const std::vector<eEntry>& Entries() const { return entries; }

private:
    std::vector<eEntry> entries;
};

// The calling thread's stack, made on first use.
eDebugStack& ThreadDebugStack();
// The calling thread's stack when it has one, without making it (safe in a signal handler).
const eDebugStack* ThreadDebugStackIfMade();

namespace Core
{
    // Pushes a scope for the span of a C++ scope, so every way out pops it.
    class eScope
    {
    public:
        explicit eScope(const char* staticText) { ThreadDebugStack().Push(staticText); }
        explicit eScope(std::string text) { ThreadDebugStack().Push(std::move(text)); }
        ~eScope() { ThreadDebugStack().Pop(); }
        eScope(const eScope&) = delete;
        eScope& operator=(const eScope&) = delete;
    };
}
