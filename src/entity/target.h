#pragma once
// The aim of a weapon, an order or a squad: nothing, an entity (and the volume of it aimed at),
// a point, or an entity with a point. The entity is held by its 16-bit actor id, never by
// address, so a target outlives its entity safely (it then names none) and travels as it is.
//
// Stream form: kind byte (0 none, 1 entity, 2 point, 3 entity with point); for kinds 1 and 3 the
// actor id (int16) and the volume name (str, empty for the whole entity); for kinds 2 and 3 the
// point (three float32).

#include <cstdint>

#include "geometry/vector.h"
#include "text/tag.h"

class eEntity;
namespace IO
{
    class eStream;
}

class eTarget
{
public:
    enum eKind : uint8_t
    {
        NONE = 0,
        ENTITY = 1,
        POINT = 2,
        ENTITY_POINT = 3,
    };

    void SetNone();
    void SetEntity(const eEntity* entity, const eTag& volumeName = eTag());
    void SetPoint(const GenericVec3& at);
    // The entity target with a point as well.
    void SetEntityPoint(const eEntity* entity, const GenericVec3& at, const eTag& volumeName = eTag());

    eKind Kind() const { return kind; }
    // The entity aimed at while it exists.
    eEntity* Entity() const;
    uint16_t ActorId() const { return actorId; }
    const eTag& Volume() const { return volume; }
    const std::string& VolumeText() const { return volumeText; }
    const GenericVec3& Point() const { return point; }

    void WriteTo(IO::eStream& stream) const;
    // Applies what the stream holds; false (target unchanged) for a short form, an unknown kind
    // or a point that is not finite.
    bool ReadFrom(IO::eStream& stream);

    bool operator==(const eTarget& other) const
    {
        return kind == other.kind && actorId == other.actorId && volume == other.volume && point.x == other.point.x &&
               point.y == other.point.y && point.z == other.point.z;
    }

private:
    eKind kind = NONE;
    uint16_t actorId = 0;
    eTag volume;
    std::string volumeText;
    GenericVec3 point;
};
