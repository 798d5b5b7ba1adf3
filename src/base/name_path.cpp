#include "base/name_path.h"

eNamePath::eNamePath()
    : items(eItems::allocator_type(arena))
{
    items.reserve(kInlineNames);
}

eNamePath::eNamePath(const eNamePath& other)
    : eNamePath()
{
    items.assign(other.items.begin(), other.items.end());
    folder = other.folder;
}

eNamePath::eNamePath(eNamePath&& other) noexcept
    : eNamePath()
{
    items.assign(std::make_move_iterator(other.items.begin()), std::make_move_iterator(other.items.end()));
    folder = other.folder;
}

eNamePath& eNamePath::operator=(const eNamePath& other)
{
    if (this != &other)
    {
        items.assign(other.items.begin(), other.items.end());
        folder = other.folder;
    }
    return *this;
}

eNamePath& eNamePath::operator=(eNamePath&& other) noexcept
{
    if (this != &other)
    {
        items.assign(std::make_move_iterator(other.items.begin()), std::make_move_iterator(other.items.end()));
        folder = other.folder;
    }
    return *this;
}

eNamePath::eNamePath(std::string_view text)
    : eNamePath()
{
    size_t start = 0;
    while (start <= text.size())
    {
        size_t end = text.find('/', start);
        if (end == std::string_view::npos)
            end = text.size();
        if (end > start)
            items.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    folder = text.empty() || text.back() == '/';
}

void eNamePath::Push(std::string_view name)
{
    items.emplace_back(name);
    folder = true;
}

bool eNamePath::Pop()
{
    if (items.empty())
        return false;
    items.pop_back();
    folder = true;
    return true;
}

void eNamePath::Clear()
{
    items.clear();
    folder = true;
}

bool eNamePath::StartsWith(const eNamePath& other) const
{
    if (items.size() < other.items.size())
        return false;
    for (size_t i = 0; i < other.items.size(); ++i)
        if (items[i] != other.items[i])
            return false;
    return true;
}

std::string eNamePath::Text() const
{
    std::string text;
    for (size_t i = 0; i < items.size(); ++i)
    {
        if (i)
            text.push_back('/');
        text += items[i];
    }
    if (folder && !items.empty())
        text.push_back('/');
    return text;
}

bool eNamePathWalker::IsPrefixOfTarget() const
{
    return current.Empty() || target.StartsWith(current);
}

std::string eNamePathWalker::PushNextFromTarget()
{
    std::string name = target[current.Size()];
    current.Push(name);
    return name;
}
