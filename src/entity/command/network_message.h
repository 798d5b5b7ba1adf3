#pragma once
// The network message as entity commands travel in it, until the multiplayer transport lands:
// a type byte, a flag byte, the marker 0xC002 when flag 0x80 is set, and then the optional fields
// their flags announce, in this order: 0x02 the quant, 0x20 a 16-bit value, 0x04 a 32-bit value,
// 0x08 the parameter, 0x10 the payload (32-bit length and the bytes), 0x40 a 16-bit value; all
// little-endian, unpadded. A message behind another marker reads as empty (type 0).
//
// The bytes come from peers: Parse checks every field against what remains and the payload length
// against kMaxPayload, and refuses trailing bytes; it never allocates beyond what it was given.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Multiplayer
{
    enum : uint8_t
    {
        MSG_QUANT = 0x02,
        MSG_VALUE32 = 0x04,
        MSG_PARAMETER = 0x08,
        MSG_PAYLOAD = 0x10,
        MSG_VALUE16 = 0x20,
        MSG_TRAILER16 = 0x40,
        MSG_MARKER = 0x80,
    };
    constexpr uint16_t kMessageMarker = 0xC002;
    constexpr uint8_t kEntityCommandMessage = 104;
    // No command payload comes near it; a peer's larger length is refused before anything is copied.
    constexpr uint32_t kMaxPayload = 1u << 20;

    class eMessage
    {
    public:
        eMessage() = default;
        explicit eMessage(uint8_t messageType) : type(messageType) {}

        void SetQuant(int32_t value) { quant = value, flags |= MSG_QUANT; }
        void SetParameter(uint32_t value) { parameter = value, flags |= MSG_PARAMETER; }
        void SetPayload(const uint8_t* bytes, size_t size);
        bool Has(uint8_t flag) const { return (flags & flag) != 0; }

        // Appends the byte form.
        void Serialize(std::vector<uint8_t>& out) const;
        // False for a short, oversized or trailing form; the message is then empty.
        bool Parse(const uint8_t* bytes, size_t size);
        // The same without copying the payload: the message gets the header, the payload stays
        // in the bytes (payload, payloadSize).
        bool ParseHeader(const uint8_t* bytes, size_t size, const uint8_t*& payloadBytes, uint32_t& payloadSize);
        // The bytes of the header before the payload, for a message of these flags.
        static size_t HeaderSize(uint8_t flags);

        uint8_t type = 0;
        uint8_t flags = MSG_MARKER;
        int32_t quant = 0;
        uint16_t value16 = 0;
        uint32_t value32 = 0;
        uint32_t parameter = 0;
        uint16_t trailer16 = 0;
        std::vector<uint8_t> payload;
    };
}
