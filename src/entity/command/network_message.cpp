#include "entity/command/network_message.h"

#include <cstring>

namespace
{
    template <class T>
    void Put(std::vector<uint8_t>& out, T value)
    {
        for (size_t i = 0; i < sizeof(T); ++i)
            out.push_back(uint8_t(uint64_t(value) >> (8 * i)));
    }

    struct eCursor
    {
        const uint8_t* at;
        size_t left;

        template <class T>
        bool Take(T& value)
        {
            if (left < sizeof(T))
                return false;
            uint64_t v = 0;
            for (size_t i = 0; i < sizeof(T); ++i)
                v |= uint64_t(at[i]) << (8 * i);
            value = T(v);
            at += sizeof(T), left -= sizeof(T);
            return true;
        }
    };
}

namespace Multiplayer
{
    void eMessage::SetPayload(const uint8_t* bytes, size_t size)
    {
        payload.assign(bytes, bytes + size);
        flags |= MSG_PAYLOAD;
    }

    size_t eMessage::HeaderSize(uint8_t f)
    {
        return 2 + ((f & MSG_MARKER) ? 2 : 0) + ((f & MSG_QUANT) ? 4 : 0) + ((f & MSG_VALUE16) ? 2 : 0) +
               ((f & MSG_VALUE32) ? 4 : 0) + ((f & MSG_PARAMETER) ? 4 : 0) + ((f & MSG_PAYLOAD) ? 4 : 0);
    }

    void eMessage::Serialize(std::vector<uint8_t>& out) const
    {
        out.push_back(type);
        out.push_back(flags);
        if (flags & MSG_MARKER)
            Put(out, kMessageMarker);
        if (flags & MSG_QUANT)
            Put(out, quant);
        if (flags & MSG_VALUE16)
            Put(out, value16);
        if (flags & MSG_VALUE32)
            Put(out, value32);
        if (flags & MSG_PARAMETER)
            Put(out, parameter);
        if (flags & MSG_PAYLOAD)
        {
            Put(out, uint32_t(payload.size()));
            out.insert(out.end(), payload.begin(), payload.end());
        }
        if (flags & MSG_TRAILER16)
            Put(out, trailer16);
    }

    bool eMessage::ParseHeader(const uint8_t* bytes, size_t size, const uint8_t*& payloadBytes, uint32_t& payloadSize)
    {
        type = 0, flags = 0, quant = 0, value16 = 0, value32 = 0, parameter = 0, trailer16 = 0;
        payload.clear();
        payloadBytes = nullptr, payloadSize = 0;
        eCursor in{bytes, size};
        uint8_t t = 0, f = 0;
        if (!in.Take(t) || !in.Take(f))
            return false;
        if (f & MSG_MARKER)
        {
            uint16_t marker = 0;
            if (!in.Take(marker))
                return false;
            // Another protocol's message: nothing in it is ours to read.
            if (marker != kMessageMarker)
                return true;
        }
        int32_t q = 0;
        uint16_t v16 = 0, t16 = 0;
        uint32_t v32 = 0, p = 0, length = 0;
        if (((f & MSG_QUANT) && !in.Take(q)) || ((f & MSG_VALUE16) && !in.Take(v16)) || ((f & MSG_VALUE32) && !in.Take(v32)) ||
            ((f & MSG_PARAMETER) && !in.Take(p)) || ((f & MSG_PAYLOAD) && !in.Take(length)))
            return false;
        if ((f & MSG_PAYLOAD) && (length > kMaxPayload || length > in.left))
            return false;
        const uint8_t* body = in.at;
        in.at += length, in.left -= length;
        if (((f & MSG_TRAILER16) && !in.Take(t16)) || in.left != 0)
            return false;
        type = t, flags = f, quant = q, value16 = v16, value32 = v32, parameter = p, trailer16 = t16;
        payloadBytes = body, payloadSize = length;
        return true;
    }

    bool eMessage::Parse(const uint8_t* bytes, size_t size)
    {
        const uint8_t* body = nullptr;
        uint32_t length = 0;
        if (!ParseHeader(bytes, size, body, length))
            return false;
        if (length)
            payload.assign(body, body + length);
        return true;
    }
}
