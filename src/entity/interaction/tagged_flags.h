#pragma once
// Tagged flags: fixed-size bit sets whose bits are named by tags. Data switches behaviour on and off
// by name ("set" a flag in a reaction, test it in a condition, list an actor's ables) without
// declaring the names anywhere: each instantiation keeps one process-wide registry, and a name gets
// the next free bit the first time anything mentions it.
//
//     eInteractionFlags flags;
//     flags.Set(eInteractionFlags::BitIndex(eTag("burning")));
//
// Registries only grow: bit sets held by entities are never remapped, so a name must keep its bit
// for as long as any set may hold it. They are filled while data is read (start-up, loading) and
// only read while the simulation runs; no lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "text/tag.h"

class eSDLReader;
class eSDLWriter;

namespace TaggedFlagsDetail
{
    // The bit of a name in a registry of at most `maximum` names, added when new. A name beyond the
    // maximum is "Number of tagged flags overflow (%d is maximum)": a data error through the reader
    // when one is given (so outside data throws in the reader's exception mode), else fatal.
    int32_t BitIndex(std::vector<eTag>& registry, int32_t maximum, const eTag& name, eSDLReader* reader);
    void Read(std::vector<eTag>& registry, int32_t maximum, eSDLReader& reader, uint8_t* bytes);
    void Write(const std::vector<eTag>& registry, eSDLWriter& writer, const uint8_t* bytes, const uint8_t* base);
}

template <int N, class Storage = uint8_t>
class eTaggedFlags
{
    static_assert(N > 0 && N % 8 == 0, "tagged flags come in whole bytes");

public:
    static constexpr int32_t kBits = N;
    static constexpr size_t kBytes = size_t(N) / 8;

    // The names by bit, in the order they were first mentioned.
    static std::vector<eTag>& Registry()
    {
        static std::vector<eTag> registry;
        return registry;
    }
    static int32_t BitIndex(const eTag& name, eSDLReader* reader = nullptr)
    {
        return TaggedFlagsDetail::BitIndex(Registry(), N, name, reader);
    }

    bool Test(int32_t bit) const { return InRange(bit) && (bytes[size_t(bit) / 8] >> (bit % 8) & 1) != 0; }
    void Set(int32_t bit)
    {
        if (InRange(bit))
            bytes[size_t(bit) / 8] |= uint8_t(1u << (bit % 8));
    }
    void Clear(int32_t bit)
    {
        if (InRange(bit))
            bytes[size_t(bit) / 8] &= uint8_t(~(1u << (bit % 8)));
    }
    void Assign(int32_t bit, bool on) { on ? Set(bit) : Clear(bit); }
    void ClearAll() { bytes.fill(0); }
    bool Any() const
    {
        for (uint8_t b : bytes)
            if (b)
                return true;
        return false;
    }
    const uint8_t* Bytes() const { return bytes.data(); }
    bool operator==(const eTaggedFlags& other) const { return bytes == other.bytes; }

    // The first 32 bits as a word (bit i of the word is bit i of the set).
    uint32_t Word() const
    {
        uint32_t word = 0;
        for (size_t i = 0; i < kBytes && i < 4; ++i)
            word |= uint32_t(bytes[i]) << (8 * i);
        return word;
    }
    static eTaggedFlags FromWord(uint32_t word)
    {
        eTaggedFlags flags;
        for (size_t i = 0; i < kBytes && i < 4; ++i)
            flags.bytes[i] = uint8_t(word >> (8 * i));
        return flags;
    }

    // Block text: optionally the identifier "clear" (all bits cleared), then quoted names; "-name"
    // clears that name's bit. Every name is registered, also one only mentioned to be cleared.
    void Read(eSDLReader& reader) { TaggedFlagsDetail::Read(Registry(), N, reader, bytes.data()); }
    // Without a base: every set name in registry order. With one: the names set here and clear in
    // the base, and "-name" for the names clear here and set in the base.
    void Write(eSDLWriter& writer, const eTaggedFlags* base = nullptr) const
    {
        TaggedFlagsDetail::Write(Registry(), writer, bytes.data(), base ? base->bytes.data() : nullptr);
    }

private:
    static bool InRange(int32_t bit) { return bit >= 0 && bit < N; }

    std::array<uint8_t, kBytes> bytes{};
};

// The 128 interaction flags of an entity's interaction handler and the 32 ables of an actor (the
// collider ids share the ables' registry).
using eInteractionFlags = eTaggedFlags<128, uint8_t>;
using eActorAbles = eTaggedFlags<32, int>;
