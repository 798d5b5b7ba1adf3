#pragma once
// eTag: the engine's name value, a lower-cased name with the 32-bit MurmurHash2 of its text, so that
// names compare and search by one integer. Tags are equal when their hashes are equal (two names
// with the same hash are not told apart); ordered containers order them by text. Names of up to 31
// bytes live inside the tag. eTags: an ordered set of tags ("-name" removes, "clear" in data files
// empties the set); up to 8 tags live inside the set.
#include "text/inline_arena.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

class eSDLReader;
class eSDLWriter;

class eTag
{
public:
    eTag();
    eTag(const char* text);
    eTag(const std::string& text);
    eTag(std::string_view text);
    eTag(const eTag& other);
    eTag(eTag&& other) noexcept;
    eTag& operator=(const eTag& other);
    eTag& operator=(eTag&& other) noexcept;

    eTag& Assign(const char* text);
    eTag& Assign(const std::string& text);
    eTag& Assign(std::string_view text);

    const char* c_str() const { return text_.c_str(); }
    const char* Text() const { return text_.c_str(); }
    size_t Length() const { return text_.size(); }
    bool IsEmpty() const { return hash_ == 0; }
    uint64_t Hash() const { return hash_; }
    std::string_view View() const { return {text_.data(), text_.size()}; }
    std::string ToString() const { return std::string(text_.data(), text_.size()); }
    bool IsInline() const;

    bool operator==(const eTag& other) const { return hash_ == other.hash_; }
    bool operator!=(const eTag& other) const { return hash_ != other.hash_; }
    bool operator<(const eTag& other) const; // by text, as unsigned bytes

    // Byte-for-byte test against the stored (lower-case) text; the argument is not lower-cased.
    bool IsText(const char* text) const;

private:
    using eText = std::basic_string<char, std::char_traits<char>, eInlineArenaAllocator<char, 32>>;

    void Set(const char* text, size_t length);

    uint64_t hash_ = 0;
    eInlineArena<char, 32> arena_;
    eText text_;
};

// The tag hash of a text as it stands (no lower-casing); 0 for the empty text.
uint64_t TagHash(const char* text, size_t length);
uint64_t TagHash(std::string_view text);
// Every byte below 0x80.
bool IsAsciiText(const char* text);

namespace tag
{
    // Lower-cases a name the way tags do: ASCII in place, anything else through the Unicode case
    // mapping. A non-ASCII name whose lower-case form needs 128 bytes or more is reported as a
    // warning and lower-cased without that limit.
    void to_lower(std::string& text);
}

template <>
struct std::hash<eTag>
{
    size_t operator()(const eTag& tag) const noexcept { return size_t(tag.Hash()); }
};

class eTags
{
public:
    using eItems = std::vector<eTag, eInlineArenaAllocator<eTag, 8>>;

    eTags();
    eTags(const eTags& other);
    eTags(const std::vector<eTag>& tags); // copied unchanged, duplicates included
    eTags(const char* text, char separator);
    eTags& operator=(const eTags& other);
    ~eTags();

    void Add(const eTag& tag);
    void Remove(const eTag& tag);
    void AddAll(const eTags& other);
    void RemoveAll(const eTags& other);
    bool ContainsAll(const eTags& other) const;
    bool ContainsAny(const eTags& other) const;
    bool Contains(const eTag& tag) const;
    size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void clear() { items_.clear(); }
    eItems::const_iterator begin() const { return items_.begin(); }
    eItems::const_iterator end() const { return items_.end(); }
    const eTag& operator[](size_t i) const { return items_[i]; }
    bool IsInline() const;

    void ParseToken(std::string_view token);
    void Parse(const char* text, char separator);
    std::string ToString(char separator) const;

    // The block text form: string values, optionally led by the identifier "clear" (which empties
    // the set); one value alone is a blank-separated list; "-name" removes. With remap, every name
    // read passes through the remap hook (the item remap table of scene preloading). Write with a
    // base set writes the differences: new names, then "-name" for names of the base not here.
    // Defined with the block text reader and writer, in the data layer.
    void Read(eSDLReader& reader, bool remap);
    void Write(eSDLWriter& writer, const eTags* base = nullptr) const;

    // The remap hook of Read: returns the mapped name, or null to keep the name.
    using eRemap = const char* (*)(const char* name);
    static void SetRemap(eRemap remap);
    static eRemap Remap();

private:
    eInlineArena<eTag, 8> arena_;
    eItems items_;
};
