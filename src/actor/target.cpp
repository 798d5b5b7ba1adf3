#include "actor/target.h"

#include <cmath>
#include <string>

#include "base/syncer.h"
#include "entity/command/command_encoding.h"
#include "entity/game_entity.h"
#include "io/stream.h"
#include "scene/registrator.h"

namespace
{
    const eGameEntity* TargetEntity(uint32_t id)
    {
        return id == 0xFFFFFFFFu ? nullptr : dynamic_cast<const eGameEntity*>(Scene::FindRegisteredEntity(id));
    }
}

void eTarget::Assign(const eTarget& other)
{
    kind = other.kind;
    entityId = other.entityId;
    volume = other.volume;
    point = other.point;
}

void eTarget::SetEntity(const eGameEntity* entity, const eTag& volumeName)
{
    if (!entity)
    {
        Reset();
        return;
    }
    kind = ENTITY;
    entityId = entity->id;
    volume = volumeName;
    point = entity->placement.o;
}

void eTarget::SetPoint(const GenericVec3& at)
{
    kind = POINT;
    entityId = 0xFFFFFFFFu;
    volume = eTag();
    point = at;
}

void eTarget::SetEntityPoint(const eGameEntity* entity, const GenericVec3& at, const eTag& volumeName)
{
    SetEntity(entity, volumeName);
    if (kind == ENTITY)
    {
        kind = ENTITY_POINT;
        point = at;
    }
}

void eTarget::Detach()
{
    if (kind == ENTITY || kind == ENTITY_POINT)
    {
        point = Position();
        kind = POINT;
    }
    entityId = 0xFFFFFFFFu;
    volume = eTag();
}

void eTarget::Reset()
{
    kind = NONE;
    entityId = 0xFFFFFFFFu;
    volume = eTag();
    point = {};
}

GenericVec3 eTarget::Position() const
{
    if (kind == ENTITY || kind == ENTITY_POINT)
        if (const eGameEntity* entity = TargetEntity(entityId))
            return kind == ENTITY ? entity->placement.o : point;
    return point;
}

void eTarget::Sync(eSyncer& syncer) const
{
    const uint8_t k = kind;
    syncer.SyncUInt8("target.kind", &k, __FILE__, __LINE__);
    syncer.SyncUInt("target.entity", &entityId, __FILE__, __LINE__);
    syncer.SyncVector("target.point", &point.x, __FILE__, __LINE__);
}

void eTarget::WriteTo(IO::eStream& stream) const
{
    stream.WriteValue<uint8_t>(kind);
    if (kind == ENTITY || kind == ENTITY_POINT)
    {
        const eGameEntity* entity = TargetEntity(entityId);
        stream.WriteValue<uint16_t>(entity ? entity->actorId : 0);
        Entity::WriteText(stream, entity ? volume.ToString() : std::string());
    }
    if (kind == POINT || kind == ENTITY_POINT)
        Entity::WriteVec3(stream, point);
}

bool eTarget::ReadFrom(IO::eStream& stream)
{
    uint8_t readKind = 0;
    if (!Entity::ReadPlain(stream, readKind) || readKind > ENTITY_POINT)
        return false;
    uint16_t actorId = 0;
    std::string name;
    GenericVec3 at = point;
    if ((readKind == ENTITY || readKind == ENTITY_POINT) && (!Entity::ReadActorId(stream, actorId) || !Entity::ReadText(stream, name, 255)))
        return false;
    if ((readKind == POINT || readKind == ENTITY_POINT) &&
        (!Entity::ReadVec3(stream, at) || !std::isfinite(at.x) || !std::isfinite(at.y) || !std::isfinite(at.z)))
        return false;
    eEntity* found = Entity::FindActorEntity(actorId);
    const eGameEntity* entity =
        found && (found->ClassBits() & eEntity::CLASS_GAME_ENTITY) ? static_cast<const eGameEntity*>(found) : nullptr;
    if (readKind == POINT)
        SetPoint(at);
    else if (readKind != NONE && entity)
    {
        if (readKind == ENTITY_POINT)
            SetEntityPoint(entity, at, eTag(name));
        else
            SetEntity(entity, eTag(name));
    }
    else
    {
        const GenericVec3 last = Position();
        Reset();
        point = last;
    }
    return true;
}
