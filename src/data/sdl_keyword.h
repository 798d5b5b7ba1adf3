#pragma once
// Keyword lists of the block text format.
//
// A class that reads or writes block text names its fields with words of its own. It declares a
// keyword list: a chain of {text, id} records in static storage, built by one registration per word
// during static initialisation and read-only afterwards (so any thread may look words up without
// locks). The reader hands the class keyword tokens carrying the id; the writer turns ids back into
// text. Ids are above 0; 0 means "no keyword of this list". Every token of a text is looked up in
// the top list, so a list answers from a hash index that its first record carries, built at the
// first lookup (and again if the list grew since).
//
//     eSDLKeyword* kBoneKeywords = nullptr;            // the list head (constant-initialised)
//     static eSDLKeyword kBone(kBoneKeywords, "Bone", 10);

#include <cstddef>
#include <cstdint>

struct eSDLKeywordIndex;

struct eSDLKeyword
{
    const char* text = nullptr;
    int32_t id = 0;
    uint32_t length = 0;   // of the text: most words of a list are told apart by it alone
    eSDLKeyword* next = nullptr;
    // On the first record of a list: the list's index (published atomically, never freed).
    mutable const eSDLKeywordIndex* index = nullptr;

    constexpr eSDLKeyword() = default;
    // Registers the record at the end of the list (static initialisation only).
    eSDLKeyword(eSDLKeyword*& head, const char* text, int32_t id);
};

// Stores text and id in the record and appends it at the end of the list.
eSDLKeyword* RegisterKeyword(eSDLKeyword* record, eSDLKeyword*& head, const char* text, int32_t id);

// The id of the first record whose text equals the given text ignoring ASCII case; 0 when none.
int32_t FindKeywordId(const eSDLKeyword* head, const char* text);
int32_t FindKeywordId(const eSDLKeyword* head, const char* text, size_t length);

// The text of the first record carrying the id; null when none.
const char* FindKeywordName(const eSDLKeyword* head, int32_t id);
