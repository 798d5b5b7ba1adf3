#include "text/tag.h"

#include "core/report.h"
#include "text/hash.h"
#include "text/unicode_utils.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace
{
    std::atomic<eTags::eRemap> g_tagsRemap{nullptr};

    bool TagIsAscii(const char* text, size_t length)
    {
        for (size_t i = 0; i < length; ++i)
            if (static_cast<unsigned char>(text[i]) >= 0x80)
                return false;
        return true;
    }

    template <typename Text>
    void TagLowerInPlace(Text& text)
    {
        if (TagIsAscii(text.data(), text.size()))
        {
            for (char& c : text)
                if (c >= 'A' && c <= 'Z')
                    c = char(c - 'A' + 'a');
            return;
        }
        char buffer[128];
        int32_t needed = 0;
        int32_t n = TryUtf8ToLower(text.data(), int32_t(text.size()), buffer, sizeof buffer, &needed);
        if (n >= 0)
        {
            text.assign(buffer, size_t(n));
            return;
        }
        // Long non-ASCII names come from data (mods, catalogues); they are worth a warning, not an exit.
        std::string lowered(text.data(), text.size());
        KV_WARNING(std::string("An error ocurred during tag::to_lower. Tag is too long: ") + lowered);
        LowerUtf8InPlace(lowered);
        text.assign(lowered.data(), lowered.size());
    }
}

void tag::to_lower(std::string& text)
{
    TagLowerInPlace(text);
}

uint64_t TagHash(const char* text, size_t length)
{
    return text && length ? MurmurHash2(text, length) : 0;
}

uint64_t TagHash(std::string_view text)
{
    return TagHash(text.data(), text.size());
}

bool IsAsciiText(const char* text)
{
    return !text || TagIsAscii(text, std::strlen(text));
}

eTag::eTag() : text_(eText::allocator_type(arena_))
{
    text_.reserve(31);
}

eTag::eTag(const char* text) : eTag()
{
    Assign(text);
}

eTag::eTag(const std::string& text) : eTag()
{
    Set(text.data(), text.size());
}

eTag::eTag(std::string_view text) : eTag()
{
    Set(text.data(), text.size());
}

eTag::eTag(const eTag& other) : eTag()
{
    hash_ = other.hash_;
    text_.assign(other.text_.data(), other.text_.size());
}

eTag::eTag(eTag&& other) noexcept : eTag()
{
    hash_ = other.hash_;
    text_.assign(other.text_.data(), other.text_.size());
}

eTag& eTag::operator=(const eTag& other)
{
    if (this != &other)
    {
        hash_ = other.hash_;
        text_.assign(other.text_.data(), other.text_.size());
    }
    return *this;
}

eTag& eTag::operator=(eTag&& other) noexcept
{
    return *this = static_cast<const eTag&>(other);
}

eTag& eTag::Assign(const char* text)
{
    Set(text ? text : "", text ? std::strlen(text) : 0);
    return *this;
}

eTag& eTag::Assign(const std::string& text)
{
    Set(text.data(), text.size());
    return *this;
}

eTag& eTag::Assign(std::string_view text)
{
    Set(text.data(), text.size());
    return *this;
}

void eTag::Set(const char* text, size_t length)
{
    text_.assign(text, length);
    TagLowerInPlace(text_);
    hash_ = TagHash(text_.data(), text_.size());
}

bool eTag::IsInline() const
{
    return text_.get_allocator().InArena(text_.data());
}

bool eTag::operator<(const eTag& other) const
{
    size_t n = std::min(text_.size(), other.text_.size());
    int c = n ? std::memcmp(text_.data(), other.text_.data(), n) : 0;
    if (c != 0)
        return c < 0;
    return text_.size() < other.text_.size();
}

bool eTag::IsText(const char* text) const
{
    if (!text)
        return text_.empty();
    size_t n = std::strlen(text);
    return n == text_.size() && std::memcmp(text, text_.data(), n) == 0;
}

eTags::eTags() : items_(eItems::allocator_type(arena_))
{
    items_.reserve(8);
}

eTags::eTags(const eTags& other) : eTags()
{
    items_.assign(other.items_.begin(), other.items_.end());
}

eTags::eTags(const std::vector<eTag>& tags) : eTags()
{
    items_.assign(tags.begin(), tags.end());
}

eTags::eTags(const char* text, char separator) : eTags()
{
    Parse(text, separator);
}

eTags& eTags::operator=(const eTags& other)
{
    if (this != &other)
        items_.assign(other.items_.begin(), other.items_.end());
    return *this;
}

eTags::~eTags() = default;

bool eTags::IsInline() const
{
    return items_.get_allocator().InArena(items_.data());
}

bool eTags::Contains(const eTag& tag) const
{
    return std::find(items_.begin(), items_.end(), tag) != items_.end();
}

void eTags::Add(const eTag& tag)
{
    if (!Contains(tag))
        items_.push_back(tag);
}

void eTags::Remove(const eTag& tag)
{
    auto it = std::find(items_.begin(), items_.end(), tag);
    if (it != items_.end())
        items_.erase(it);
}

void eTags::AddAll(const eTags& other)
{
    for (const eTag& tag : other)
        Add(tag);
}

void eTags::RemoveAll(const eTags& other)
{
    for (const eTag& tag : other)
        Remove(tag);
}

bool eTags::ContainsAll(const eTags& other) const
{
    return std::all_of(other.begin(), other.end(), [this](const eTag& t) { return Contains(t); });
}

bool eTags::ContainsAny(const eTags& other) const
{
    return std::any_of(other.begin(), other.end(), [this](const eTag& t) { return Contains(t); });
}

void eTags::ParseToken(std::string_view token)
{
    if (token.empty())
        return;
    if (token[0] == '-')
        Remove(eTag(token.substr(1)));
    else
        Add(eTag(token));
}

void eTags::Parse(const char* text, char separator)
{
    items_.clear();
    if (!text)
        return;
    std::string_view rest(text);
    while (!rest.empty())
    {
        size_t at = rest.find(separator);
        std::string_view piece = rest.substr(0, at);
        if (!piece.empty())
            ParseToken(piece);
        if (at == std::string_view::npos)
            break;
        rest.remove_prefix(at + 1);
    }
}

std::string eTags::ToString(char separator) const
{
    std::string out;
    for (size_t i = 0; i < items_.size(); ++i)
    {
        if (i)
            out += separator;
        out.append(items_[i].c_str(), items_[i].Length());
    }
    return out;
}

void eTags::SetRemap(eRemap remap)
{
    g_tagsRemap.store(remap);
}

eTags::eRemap eTags::Remap()
{
    return g_tagsRemap.load();
}
