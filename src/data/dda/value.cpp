#include "data/dda/value.h"

#include <cmath>

#include "data/dda/type_registry.h"
#include "io/stream.h"

namespace DDA
{
    namespace
    {
        uint32_t HeapWord(const unsigned char* storage, int which)
        {
            uint32_t v;
            std::memcpy(&v, storage + 4 * which, 4);
            return v;
        }
        void SetHeapWord(unsigned char* storage, int which, uint32_t v) { std::memcpy(storage + 4 * which, &v, 4); }
    }

    eValue::~eValue() { delete[] heap; }

    uint32_t eValue::Size() const { return heap ? HeapWord(storage, 0) : inlineSize; }

    uint32_t eValue::Capacity() const { return heap ? HeapWord(storage, 1) : kInlineBytes; }

    void* eValue::Reserve(uint32_t n)
    {
        if (Capacity() >= n)
        {
            if (heap)
                SetHeapWord(storage, 0, n);
            else
                inlineSize = uint8_t(n);
            return Data();
        }
        delete[] heap;
        heap = new unsigned char[n];
        SetHeapWord(storage, 0, n);
        SetHeapWord(storage, 1, n);
        inlineSize = 0;
        return heap;
    }

    void eValue::Assign(const eValue& other)
    {
        attributes = other.attributes;
        type = other.type;
        delete[] heap;
        heap = nullptr;
        const uint32_t n = other.Size();
        if (n <= kInlineBytes)
        {
            inlineSize = uint8_t(n);
            std::memcpy(storage, other.Data(), n);
        }
        else
        {
            heap = new unsigned char[n];
            SetHeapWord(storage, 0, n);
            SetHeapWord(storage, 1, n);
            inlineSize = 0;
            std::memcpy(heap, other.Data(), n);
        }
    }

    void eValue::Reset()
    {
        attributes = DefaultAttributes();
        type = nullptr;
        delete[] heap;
        heap = nullptr;
        inlineSize = 0;
    }

    void eValue::SetBytes(const void* bytes, uint32_t size, const std::type_info& t)
    {
        void* place = Reserve(size);
        if (size)
            std::memcpy(place, bytes, size);
        type = &t;
    }

    void eValue::SetBytes(IO::eMemoryStream& stream, const std::type_info& t)
    {
        const std::string content = stream.Content();
        SetBytes(content.data(), uint32_t(content.size()), t);
    }

    bool eValue::WriteBytes(IO::eStream& stream, const std::type_info& t) const
    {
        if (!CheckType("Unpack", type, &t))
            return false;
        if (Size())
            stream.Write(Data(), Size());
        return true;
    }

    bool eValue::Equals(const eValue& other) const
    {
        if (!type || !other.type)
            return type == other.type && Size() == other.Size();
        if (*type != *other.type)
            return false;
        if (*type == typeid(float) && Size() == sizeof(float) && other.Size() == sizeof(float))
        {
            float a, b;
            std::memcpy(&a, Data(), sizeof a);
            std::memcpy(&b, other.Data(), sizeof b);
            return std::fabs(a - b) <= 9.99999975e-06f;
        }
        return Size() == other.Size() && std::memcmp(Data(), other.Data(), Size()) == 0;
    }

    eValue& SpareValue()
    {
        thread_local eValue spare;
        return spare;
    }

    void PackText(std::string_view text, const std::type_info& t, eValue& holder)
    {
        char* place = static_cast<char*>(holder.Reserve(uint32_t(text.size() + 1)));
        std::memcpy(place, text.data(), text.size());
        place[text.size()] = '\0';
        holder.SetType(&t);
    }

    void Pack(const std::string& value, eValue& holder) { PackText(value, typeid(std::string), holder); }

    bool CheckUnpack(const eValue& holder, const std::type_info& required, const char* what)
    {
        return CheckType(what, holder.Type(), &required);
    }

    std::string_view StoredText(const eValue& holder)
    {
        if (!holder.Type() || holder.Size() == 0)
            return {};
        const char* text = static_cast<const char*>(holder.Data());
        return std::string_view(text, strnlen(text, holder.Size()));
    }

    const char* UnpackText(const eValue& holder, const std::type_info& t)
    {
        if (!CheckUnpack(holder, t, "UnpackStr"))
            return nullptr;
        return holder.Size() ? static_cast<const char*>(holder.Data()) : "";
    }

    bool Unpack(const eValue& holder, std::string& out)
    {
        if (!CheckUnpack(holder, typeid(std::string), "UnpackStr"))
        {
            out.clear();
            return false;
        }
        out.assign(StoredText(holder));
        return true;
    }
}
