#include "base/debug_stack.h"

#include "core/thread_storage.h"

void eDebugStack::Push(const char* staticText)
{
    // Built in place: this runs for every scope of every step.
    eEntry& entry = entries.emplace_back();
    entry.kind = eKind::Static;
    entry.staticText = staticText;
}

void eDebugStack::Push(std::string text)
{
    eEntry entry;
    entry.kind = eKind::Owned;
    entry.ownedText = std::move(text);
    entries.push_back(std::move(entry));
}

void eDebugStack::PushFile(const Core::eScopeFile* file)
{
    eEntry entry;
    entry.kind = eKind::File;
    entry.file = file;
    entries.push_back(std::move(entry));
}

void eDebugStack::Pop()
{
    if (!entries.empty())
        entries.pop_back();
}

void eDebugStack::EntryText(const eEntry& entry, std::string& out)
{
    switch (entry.kind)
    {
    case eKind::Owned:
        out += entry.ownedText;
        break;
    case eKind::Static:
        if (entry.staticText)
            out += entry.staticText;
        break;
    case eKind::File:
        out += "file \"";
        if (entry.file)
            out += entry.file->ScopePath();
        out += '"';
        break;
    }
}

std::string eDebugStack::Text() const
{
    std::string result;
    std::string prefix(entries.size(), '>');
    prefix += ' ';
    for (const eEntry& entry : entries)
    {
        result += prefix;
        EntryText(entry, result);
        result += '\n';
        prefix.erase(0, 1);
    }
    for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    {
        if (it->kind == eKind::File && it->file)
        {
            result += '\n';
            result += it->file->ScopePositionText();
            result += '\n';
            break;
        }
    }
    return result;
}

std::string eDebugStack::LoadingContext() const
{
    std::string result;
    const Core::eScopeFile* topmost = nullptr;
    for (const eEntry& entry : entries)
    {
        if (entry.kind != eKind::File || !entry.file)
            continue;
        topmost = entry.file;
        if (!entry.file->ScopeHasPath())
            continue;
        std::string path = entry.file->ScopePath();
        if (path.empty())
            continue;
        if (path.front() == '/')
            result = path;
        else
        {
            if (!result.empty())
                result += '/';
            result += path;
        }
    }
    if (topmost && !result.empty())
    {
        result += ", ";
        result += std::to_string(topmost->ScopeLine());
    }
    return result;
}

namespace
{
    eThreadStorage<eDebugStack>& DebugStackStorage()
    {
        // Never destroyed: static destructors and the last threads may still report errors, and
        // their reports print the stack.
        static auto* storage = new eThreadStorage<eDebugStack>();
        return *storage;
    }

    // Made during static initialisation: every fatal report needs it, and made later it could
    // find no thread-local slot left, so that the report of that very shortage would wait on
    // itself for ever.
    [[maybe_unused]] eThreadStorage<eDebugStack>& debugStackStorageAtStart = DebugStackStorage();
}

namespace
{
    // Static thread-local storage of the program itself: reading it never allocates, so the crash
    // signal handler may use it.
    thread_local eDebugStack* madeStack = nullptr;
}

eDebugStack& ThreadDebugStack()
{
    if (!madeStack)
        madeStack = DebugStackStorage().Get();
    return *madeStack;
}

const eDebugStack* ThreadDebugStackIfMade()
{
    return madeStack;
}
