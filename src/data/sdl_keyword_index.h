#pragma once
// The hash index of a keyword list (data/sdl_keyword.h). The lexer looks up every word of a text
// in the top list, so the lookup of a word inside a text is inline here for it; everything else
// goes through FindKeywordId.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "data/sdl_keyword.h"

// An open-addressed table of the list's distinct words (the first record of equal words, as the
// chain order decides). A word's key is its first sixteen bytes, case-folded and zero-padded, in
// two machine words: with the length, the key is the whole word for words of up to sixteen bytes,
// which then compare in two steps instead of byte by byte.
struct eSDLKeywordIndex
{
    static constexpr uint32_t kEmpty = UINT32_MAX;
    struct eSlot
    {
        uint64_t key[2] = {};
        uint32_t hash = 0;
        uint32_t length = 0;
        uint32_t offset = kEmpty;   // of the folded word in `folded`
        int32_t id = 0;
    };
    std::vector<eSlot> slots;   // a power of two, at most half full
    std::string folded;
    uint32_t mask = 0;
    const eSDLKeyword* last = nullptr;   // the list's last record when this was built
};

namespace SdlKeywordIndex
{
    // AsciiLower of every byte.
    constexpr std::array<unsigned char, 256> FoldTable()
    {
        std::array<unsigned char, 256> t{};
        for (unsigned c = 0; c < 256; ++c)
            t[c] = static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
        return t;
    }
    inline constexpr std::array<unsigned char, 256> kFold = FoldTable();

    // The same on each byte of a machine word: 0x20 added to the bytes 'A'..'Z'.
    inline uint64_t Fold8(uint64_t x)
    {
        constexpr uint64_t kOnes = 0x0101010101010101ull;
        const uint64_t low7 = x & (0x7F * kOnes);
        const uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes;
        const uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * kOnes;
        const uint64_t upper = atLeastA & ~aboveZ & ~x & (0x80 * kOnes);
        return x | (upper >> 2);
    }

    struct eKey
    {
        uint64_t key[2] = {};
        uint32_t hash = 0;
    };

    inline uint32_t Hash(const uint64_t (&key)[2], size_t length)
    {
        const uint64_t h = (key[0] ^ (key[1] * 0x9E3779B97F4A7C15ull) ^ length) * 0xBF58476D1CE4E5B9ull;
        return static_cast<uint32_t>(h >> 32);
    }

    // The key of any word, a byte at a time.
    eKey KeyOf(const char* text, size_t length);

    // The key of a word of at most sixteen bytes with sixteen readable bytes: two loads. (The bytes
    // are read in the machine's order, little-endian wherever this builds; KeyOf assembles the
    // same value.)
    inline eKey KeyOfPadded(const char* text, size_t length)
    {
        static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "keys are assembled little-endian");
        eKey k;
        std::memcpy(k.key, text, 16);
        if (length < 8)
        {
            k.key[0] &= length == 0 ? 0 : ~uint64_t(0) >> (64 - 8 * length);
            k.key[1] = 0;
        }
        else if (length < 16)
            k.key[1] &= length == 8 ? 0 : ~uint64_t(0) >> (64 - 8 * (length - 8));
        k.key[0] = Fold8(k.key[0]);
        k.key[1] = Fold8(k.key[1]);
        k.hash = Hash(k.key, length);
        return k;
    }

    inline const eSDLKeywordIndex::eSlot* Find(const eSDLKeywordIndex& index, const eKey& k, const char* text, size_t length)
    {
        for (uint32_t i = k.hash & index.mask;; i = (i + 1) & index.mask)
        {
            const eSDLKeywordIndex::eSlot& slot = index.slots[i];
            if (slot.offset == eSDLKeywordIndex::kEmpty)
                return nullptr;
            if (slot.hash != k.hash || slot.length != length || slot.key[0] != k.key[0] || slot.key[1] != k.key[1])
                continue;
            const char* w = index.folded.data() + slot.offset;
            size_t c = 16;
            while (c < length && static_cast<char>(kFold[static_cast<unsigned char>(text[c])]) == w[c])
                ++c;
            if (c >= length)
                return &slot;
        }
    }

    // Builds the list's index and hangs it on the list's first record.
    const eSDLKeywordIndex* Build(const eSDLKeyword* head);

    inline const eSDLKeywordIndex* IndexOf(const eSDLKeyword* head)
    {
        const eSDLKeywordIndex* index = std::atomic_ref<const eSDLKeywordIndex*>(head->index).load(std::memory_order_acquire);
        // Lists grow only while registering; a grown list gets a new index.
        if (index != nullptr && index->last->next == nullptr) [[likely]]
            return index;
        return Build(head);
    }

    // FindKeywordId for a word inside a larger text, of which `readable` bytes from `text` on may
    // be read: a word of up to sixteen bytes is then taken in whole machine words.
    inline int32_t FindInText(const eSDLKeyword* head, const char* text, size_t length, size_t readable)
    {
        if (length > 16 || readable < 16)
            return FindKeywordId(head, text, length);
        const eSDLKeywordIndex::eSlot* slot = Find(*IndexOf(head), KeyOfPadded(text, length), text, length);
        return slot != nullptr ? slot->id : 0;
    }
}
