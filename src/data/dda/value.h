#pragma once
// DDA::eValue: the typed value holder that carries a property's value into and out of a data
// object. Values of at most 16 bytes sit inline; longer ones (long texts, packed lists) go to a
// heap block that is reused while it is large enough. The type is the run-time type record of
// the stored value; texts are stored with their terminating zero.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>

#include "data/dda/attributes.h"

class eTag;
class eResourceName;
class eUnicodeString;
namespace IO
{
    class eStream;
    class eMemoryStream;
}

namespace DDA
{
    class eValue
    {
    public:
        static constexpr uint32_t kInlineBytes = 16;

        eValue() = default;
        explicit eValue(const eAttributes& a) : attributes(a) {}
        eValue(const eValue& other) { Assign(other); }
        eValue& operator=(const eValue& other)
        {
            if (this != &other)
                Assign(other);
            return *this;
        }
        ~eValue();

        // Room for n bytes: the current room (16 inline, else the heap capacity) is reused when large
        // enough, otherwise a heap block of exactly n bytes replaces it.
        void* Reserve(uint32_t n);
        void Assign(const eValue& other);
        // Floats compare within 1e-5; everything else by type, size and bytes.
        bool Equals(const eValue& other) const;

        // Bytes and type given directly (the byte form of multi-part values).
        void SetBytes(const void* bytes, uint32_t size, const std::type_info& t);
        // The whole content of a memory stream becomes the value.
        void SetBytes(IO::eMemoryStream& stream, const std::type_info& t);
        // Checks the type ("Unpack") and appends the value's bytes to a stream.
        bool WriteBytes(IO::eStream& stream, const std::type_info& t) const;
        void Reset();

        const void* Data() const { return heap ? static_cast<const void*>(heap) : storage; }
        void* Data() { return heap ? static_cast<void*>(heap) : storage; }
        uint32_t Size() const;
        uint32_t Capacity() const;
        bool OnHeap() const { return heap != nullptr; }
        const std::type_info* Type() const { return type; }
        void SetType(const std::type_info* t) { type = t; }
        bool Holds(const std::type_info& t) const { return type && *type == t; }

        eAttributes attributes;

    private:
        // Inline bytes; while the heap is in use its first 8 bytes hold size (u32) and capacity (u32).
        alignas(8) unsigned char storage[kInlineBytes] = {};
        uint8_t inlineSize = 0;
        unsigned char* heap = nullptr;
        const std::type_info* type = nullptr;
    };

    // The calling thread's spare value holder.
    eValue& SpareValue();

    // Packing: numbers, vectors, colours and other trivially copyable values by their bytes; texts by
    // their text with the terminating zero.
    template <class T>
    inline void Pack(const T& value, eValue& holder)
    {
        static_assert(std::is_trivially_copyable_v<T>, "pack a non-trivial type through its own overload");
        std::memcpy(holder.Reserve(sizeof(T)), &value, sizeof(T));
        holder.SetType(&typeid(T));
    }

    void PackText(std::string_view text, const std::type_info& t, eValue& holder);
    void Pack(const std::string& value, eValue& holder);
    void Pack(const eTag& value, eValue& holder);
    void Pack(const eResourceName& value, eValue& holder);
    void Pack(const eUnicodeString& value, eValue& holder);

    // Checks the holder's type ("Unpack"); a mismatch (with checks off) leaves out unchanged.
    bool CheckUnpack(const eValue& holder, const std::type_info& required, const char* what);
    template <class T>
    inline bool Unpack(const eValue& holder, T& out)
    {
        static_assert(std::is_trivially_copyable_v<T>, "unpack a non-trivial type through its own overload");
        if (!CheckUnpack(holder, typeid(T), "Unpack") || holder.Size() != sizeof(T))
            return false;
        std::memcpy(&out, holder.Data(), sizeof(T));
        return true;
    }
    // Texts ("UnpackStr"): a mismatch makes the text empty.
    const char* UnpackText(const eValue& holder, const std::type_info& t);
    bool Unpack(const eValue& holder, std::string& out);
    bool Unpack(const eValue& holder, eTag& out);
    bool Unpack(const eValue& holder, eResourceName& out);
    bool Unpack(const eValue& holder, eUnicodeString& out);

    // The stored text of a holder of any text type (empty when it holds none).
    std::string_view StoredText(const eValue& holder);
}
