#pragma once
// What a weapon, an order or a squad aims at: nothing, an entity (with the volume aimed at), a
// point, or an entity with a point. The entity is held by its registered id, so a target never
// outlives its entity's memory: a target whose entity is gone answers with its last position.
//
// The weapons subsystem fills targets from its aiming and the entity commands carry them; both
// build on this record. Simulation thread only.

#include <cstdint>

#include "geometry/vector.h"
#include "text/tag.h"

class eSyncer;
class eGameEntity;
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

    // Takes the other target's aim.
    void Assign(const eTarget& other);
    void SetEntity(const eGameEntity* entity, const eTag& volumeName = eTag());
    void SetPoint(const GenericVec3& at);
    // The entity, and a point on or near it besides.
    void SetEntityPoint(const eGameEntity* entity, const GenericVec3& at, const eTag& volumeName = eTag());
    // Lets the entity go and keeps where it was as the point.
    void Detach();
    void Reset();

    eKind Kind() const { return kind; }
    bool IsSet() const { return kind != NONE; }
    uint32_t EntityId() const { return entityId; }
    // The entity's position while it exists, else the point.
    GenericVec3 Position() const;
    const GenericVec3& Point() const { return point; }
    const eTag& Volume() const { return volume; }
    void Sync(eSyncer& syncer) const;

    // The form entity commands carry: the kind byte; for kinds 1 and 3 the entity's 16-bit actor
    // id (0 when it is gone) and the volume name (str, empty for the whole entity); for kinds 2
    // and 3 the point. ReadFrom applies a peer's form: an entity that is not found gives no
    // target, keeping its last position as the point; a short form, an unknown kind or a point
    // that is not finite is refused (false) and changes nothing.
    void WriteTo(IO::eStream& stream) const;
    bool ReadFrom(IO::eStream& stream);

private:
    eKind kind = NONE;
    uint32_t entityId = 0xFFFFFFFFu;
    eTag volume;
    GenericVec3 point{};
};
