#include "text/parameters.h"

#include "core/report.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

void AssignCString(char*& slot, const char* text)
{
    if (!text)
    {
        std::free(slot);
        slot = nullptr;
        return;
    }
    size_t n = std::strlen(text);
    if (!slot || std::strlen(slot) < n)
    {
        std::free(slot);
        slot = static_cast<char*>(std::malloc(n + 1));
    }
    std::memcpy(slot, text, n + 1);
}

eParameters::eParameters(const eParameters& other)
{
    *this = other;
}

eParameters& eParameters::operator=(const eParameters& other)
{
    if (this == &other)
        return *this;
    Clear();
    for (const auto& [name, value] : other.entries)
    {
        eSlot slot = nullptr;
        if (value)
            AssignCString(slot, value);
        entries.emplace(name, slot);
    }
    return *this;
}

eParameters::~eParameters()
{
    Clear();
}

void eParameters::Clear()
{
    for (auto& [name, value] : entries)
        std::free(value);
    entries.clear();
}

bool eParameters::Parse(const std::string& text, bool fatal)
{
    Clear();
    const size_t n = text.size();
    size_t i = 0;
    auto space = [&](size_t at) { return std::isspace(static_cast<unsigned char>(text[at])) != 0; };
    for (;;)
    {
        while (i < n && space(i))
            ++i;
        if (i >= n)
            return true;
        size_t start = i;
        while (i < n && (std::isalnum(static_cast<unsigned char>(text[i])) || text[i] == '_'))
            ++i;
        if (i == start)
        {
            Clear();
            if (fatal)
                KV_FATAL("Invalid bone params");
            return false;
        }
        eSlot& slot = (*this)[eTag(text.substr(start, i - start))];
        while (i < n && space(i))
            ++i;
        if (i >= n)
            return true;
        if (text[i] != '=')
        {
            if (text[i] == ';')
                ++i;
            continue;
        }
        ++i;
        while (i < n && space(i))
            ++i;
        if (i >= n)
            return true;
        size_t end = text.find(';', i);
        if (end == std::string::npos)
            end = n;
        AssignCString(slot, text.substr(i, end - i).c_str());
        if (end >= n)
            return true;
        i = end + 1;
    }
}

std::string eParameters::ToString() const
{
    std::string out;
    for (const auto& [name, value] : entries)
    {
        if (!out.empty())
            out += "; ";
        out += name.c_str();
        if (value)
        {
            out += '=';
            out += value;
        }
    }
    return out;
}

const eParameters::eSlot* eParameters::Find(const eTag& name) const
{
    auto it = entries.find(name);
    return it == entries.end() ? nullptr : &it->second;
}

eParameters::eSlot& eParameters::operator[](const eTag& name)
{
    return entries.emplace(name, nullptr).first->second;
}
