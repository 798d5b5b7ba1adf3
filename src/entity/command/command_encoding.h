#pragma once
// The value forms of command payloads, shared by every command class: little-endian, unpadded,
// no tags. A reader consumes exactly what its writer produced.
//
//   str       one length byte below 255, else 255 and a 24-bit length; then the bytes
//   bool8     0 or 1 (any non-zero byte reads true)
//   resname   a str naming a resource below "/entity/"
//   tagset    a str of the tags joined by single spaces
//   reltime   float32 seconds from now; -1 none
//   actor-id16, entity-ref (entity_command.h), target (entity/target.h)
//   list      a 16- or 32-bit count, then the items; opt: a bool8, then the value when set
//
// The readers take peers' bytes: each returns false when its bytes are missing or out of range,
// and every count and length is checked against what remains and a cap before anything is
// allocated. NaN and infinite values are the caller's to refuse where they matter.

#include <cstdint>
#include <string>

#include "geometry/vector.h"

class eResourceName;
class eTags;
class eEntity;
namespace IO
{
    class eStream;
}

namespace Entity
{
    // The longest text a peer may send in a command.
    constexpr uint32_t kMaxCommandText = 4096;

    void WriteText(IO::eStream& stream, const std::string& text);
    bool ReadText(IO::eStream& stream, std::string& text, uint32_t cap = kMaxCommandText);

    void WriteBool(IO::eStream& stream, bool value);
    bool ReadBool(IO::eStream& stream, bool& value);

    void WriteVec2(IO::eStream& stream, const GenericVec2& value);
    bool ReadVec2(IO::eStream& stream, GenericVec2& value);
    void WriteVec3(IO::eStream& stream, const GenericVec3& value);
    bool ReadVec3(IO::eStream& stream, GenericVec3& value);

    // A resource path below "/entity/"; false for any other and for names holding "..", "@", "!"
    // or "//", which could lead elsewhere once resolved.
    void WriteResourceName(IO::eStream& stream, const eResourceName& name);
    bool ReadResourceName(IO::eStream& stream, eResourceName& name);
    bool IsCommandResourceName(const std::string& text);

    void WriteTagSet(IO::eStream& stream, const eTags& tags);
    bool ReadTagSet(IO::eStream& stream, eTags& tags);

    // A stored moment (quant, 0 none) as seconds from now. Read back: a negative or NaN value is
    // none, and a moment beyond kMaxRelativeQuants from now is taken at that horizon.
    constexpr int32_t kMaxRelativeQuants = 0x10000000;
    void WriteRelativeTime(IO::eStream& stream, int32_t moment);
    bool ReadRelativeTime(IO::eStream& stream, int32_t& moment);

    // The 16-bit actor id of a scene entity (0 none) and, read back, the entity with that id.
    void WriteActorId(IO::eStream& stream, const eEntity* entity);
    bool ReadActorId(IO::eStream& stream, uint16_t& id);
    eEntity* FindActorEntity(uint16_t id);

    // A count before its items: false when it exceeds the cap or when count items of at least
    // itemBytes each cannot fit in what remains.
    bool ReadCount16(IO::eStream& stream, uint16_t& count, uint32_t itemBytes, uint32_t cap);
    bool ReadCount32(IO::eStream& stream, uint32_t& count, uint32_t itemBytes, uint32_t cap);

    // Fixed-width values with the bounds check.
    template <class T>
    bool ReadPlain(IO::eStream& stream, T& value);
}
