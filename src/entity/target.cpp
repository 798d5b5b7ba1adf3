#include "entity/target.h"

#include <cmath>

#include "entity/command/command_encoding.h"
#include "entity/entity.h"
#include "io/stream.h"

namespace
{
    bool Finite(const GenericVec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
}

void eTarget::SetNone()
{
    // The entity's last position stays as the point, where something may still aim.
    if (const eEntity* held = Entity())
        point = held->placement.o;
    kind = NONE;
    actorId = 0;
    volume = eTag();
    volumeText.clear();
}

void eTarget::SetEntity(const eEntity* entity, const eTag& volumeName)
{
    kind = ENTITY;
    actorId = entity ? entity->actorId : 0;
    volume = volumeName;
    volumeText = volumeName.ToString();
}

void eTarget::SetPoint(const GenericVec3& at)
{
    kind = POINT;
    actorId = 0;
    volume = eTag();
    volumeText.clear();
    point = at;
}

void eTarget::SetEntityPoint(const eEntity* entity, const GenericVec3& at, const eTag& volumeName)
{
    SetEntity(entity, volumeName);
    kind = ENTITY_POINT;
    point = at;
}

eEntity* eTarget::Entity() const { return ::Entity::FindActorEntity(actorId); }

void eTarget::WriteTo(IO::eStream& stream) const
{
    stream.WriteValue<uint8_t>(kind);
    if (kind == ENTITY || kind == ENTITY_POINT)
    {
        const bool held = Entity() != nullptr;
        stream.WriteValue<uint16_t>(held ? actorId : 0);
        ::Entity::WriteText(stream, held ? volumeText : std::string());
    }
    if (kind == POINT || kind == ENTITY_POINT)
        ::Entity::WriteVec3(stream, point);
}

bool eTarget::ReadFrom(IO::eStream& stream)
{
    uint8_t readKind = 0;
    if (!::Entity::ReadPlain(stream, readKind) || readKind > ENTITY_POINT)
        return false;
    uint16_t id = 0;
    std::string name;
    GenericVec3 at = point;
    if ((readKind == ENTITY || readKind == ENTITY_POINT) && (!::Entity::ReadActorId(stream, id) || !::Entity::ReadText(stream, name, 255)))
        return false;
    if ((readKind == POINT || readKind == ENTITY_POINT) && (!::Entity::ReadVec3(stream, at) || !Finite(at)))
        return false;
    const eEntity* entity = ::Entity::FindActorEntity(id);
    if (readKind == POINT)
        SetPoint(at);
    else if (readKind != NONE && entity)
    {
        SetEntity(entity, eTag(name));
        volumeText = name;
        if (readKind == ENTITY_POINT)
        {
            kind = ENTITY_POINT;
            point = at;
        }
    }
    else
        SetNone();
    return true;
}
