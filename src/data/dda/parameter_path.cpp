#include "data/dda/parameter_path.h"

#include <utility>

namespace DDA
{
    eParameterPath::eParameterPath(const eParameterPath& other) { *this = other; }

    eParameterPath& eParameterPath::operator=(const eParameterPath& other)
    {
        if (this == &other)
            return *this;
        Clear();
        for (uint32_t i = 0; i < other.count; ++i)
            Push(other[i].name, other[i].index);
        flags = other.flags;
        return *this;
    }

    eParameterPath::eParameterPath(eParameterPath&& other) noexcept { *this = std::move(other); }

    eParameterPath& eParameterPath::operator=(eParameterPath&& other) noexcept
    {
        if (this == &other)
            return *this;
        if (other.onHeap)
        {
            heap = std::move(other.heap);
            onHeap = true;
            count = other.count;
            other.heap.clear();
            other.onHeap = false;
            other.count = 0;
        }
        else
        {
            heap.clear();
            onHeap = false;
            for (uint32_t i = 0; i < other.count; ++i)
                inlineItems[i] = std::move(other.inlineItems[i]);
            count = other.count;
            other.count = 0;
        }
        flags = other.flags;
        other.flags = PATH_TRAILING;
        return *this;
    }

    void eParameterPath::Push(std::string_view name, int32_t index)
    {
        if (!onHeap && count == kInlineItems)
        {
            heap.clear();
            heap.reserve(kInlineItems * 2);
            for (uint32_t i = 0; i < count; ++i)
                heap.push_back(std::move(inlineItems[i]));
            onHeap = true;
        }
        if (onHeap)
        {
            if (heap.size() > count)
                heap.resize(count);
            heap.push_back(ePathItem{std::string(name), index});
        }
        else
        {
            inlineItems[count].name.assign(name.data(), name.size());
            inlineItems[count].index = index;
        }
        ++count;
    }

    void eParameterPath::Pop()
    {
        if (count > 0)
        {
            --count;
            if (onHeap)
                heap.pop_back();
        }
        flags |= PATH_TRAILING;
    }

    void eParameterPath::Truncate(uint32_t size)
    {
        while (count > size)
            Pop();
    }

    void eParameterPath::Clear()
    {
        count = 0;
        heap.clear();
        onHeap = false;
        flags |= PATH_TRAILING;
    }

    void eParameterPath::Parse(std::string_view text)
    {
        Clear();
        size_t pos = 0;
        while (pos < text.size())
        {
            size_t next = text.find('/', pos);
            if (next == std::string_view::npos)
                next = text.size();
            if (next > pos)
                Push(text.substr(pos, next - pos), -1);
            pos = next + 1;
        }
        SetTrailing(text.empty() || text.back() == '/');
    }

    std::string eParameterPath::ToString() const
    {
        std::string out;
        out.reserve(47);
        for (uint32_t i = 0; i < count; ++i)
        {
            out += (*this)[i].name;
            if (!out.empty() && out.back() != '/')
                out += '/';
        }
        if (!Trailing() && !out.empty())
            out.pop_back();
        return out;
    }

    bool eParameterPath::StartsWith(const eParameterPath& other) const
    {
        if (count < other.count)
            return false;
        for (uint32_t i = 0; i < other.count; ++i)
        {
            const ePathItem& a = (*this)[i];
            const ePathItem& b = other[i];
            if (a.name != b.name)
                return false;
            if (a.index >= 0 && b.index >= 0 && a.index != b.index)
                return false;
        }
        return true;
    }

    bool PathEquals(const eParameterPath& a, const eParameterPath& b)
    {
        return a.Size() == b.Size() && a.StartsWith(b);
    }
}
