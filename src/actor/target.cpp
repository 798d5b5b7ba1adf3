#include "actor/target.h"

#include "base/syncer.h"
#include "entity/game_entity.h"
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
