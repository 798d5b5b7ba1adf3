#pragma once
// What orders, controls and commands aim at: a point, or a game entity narrowed (or not) to one of
// its volumes by name. The entity is held by a weak link, so a target outlives its entity and then
// answers with the position it stored. Targets travel in block text (orders in saves) and in binary
// streams (player commands, replays); both readers start from a reset target and refuse values a
// battle cannot use (unknown kinds, non-finite numbers).

#include <cstdint>

#include "core/soft_link.h"
#include "geometry/vector.h"
#include "text/tag.h"

class eGameEntity;
class eSDLReader;
class eSDLWriter;
namespace IO
{
    class eStream;
}
namespace Scene
{
    struct eSceneRayHit;
}
namespace Entity
{
    class eVolume;
}

class eVolumeTarget
{
public:
    enum eKind : int32_t
    {
        NONE = 0,
        POINT = 1,
        ENTITY = 2,
    };

    eVolumeTarget() { Reset(); }

    void Reset();
    void SetPoint(const GenericVec3& point, float scalarValue = 0.0f);
    void SetEntity(eGameEntity* target, const eTag& volumeName);
    // The hit's entity (when it is a game entity) and the name of the hit volume.
    void SetHit(const Scene::eSceneRayHit& hit);

    eGameEntity* Target() const;
    // The linked entity when it is an actor (the actor layer casts it).
    eGameEntity* Actor() const;
    Entity::eVolume* Volume() const;
    // The named volume's world position, else the entity's, else the stored position.
    GenericVec3 Position() const;

    // Text: kind, for an entity target its id (hexadecimal) and the volume name, then the position,
    // the scalar and the second position. Ids are remapped as the scene's files remap them.
    void Read(eSDLReader& reader);
    void Write(eSDLWriter& writer) const;
    // False (and a reset target) for a kind past 2, non-finite numbers or a short stream.
    bool ReadBinary(IO::eStream& stream);
    void WriteBinary(IO::eStream& stream) const;

    // Points compare all their numbers; entity targets their entity, volume name and position.
    bool operator==(const eVolumeTarget& other) const;

    int32_t kind = NONE;
    GenericVec3 position;
    GenericVec3 second;
    float scalar = 0.0f;
    Core::SoftLink<eGameEntity> entity;
    eTag volume;
    // Kept for the users that need them; not serialised nor compared.
    GenericVec3 extra[2];
};
