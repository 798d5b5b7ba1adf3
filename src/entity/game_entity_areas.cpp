// A game entity's obstacle areas: built in world coordinates from its volumes, rebuilt when a pending
// area update is applied, and handed to the path planner while the entity rests.

#include "entity/game_entity.h"
#include "entity/obstacle_registry.h"
#include "scene/scene.h"

namespace GameEntityAreasDetail
{
    // Per thread, like every scratch list of the step.
    thread_local std::vector<GenericVec3> points;
}

namespace Pather
{
    eObstacleHooks& ObstacleHooks()
    {
        static eObstacleHooks hooks;
        return hooks;
    }

    int32_t AddObstacle(std::shared_ptr<const eBoundingObject> shape, const eObstacleOwnerDescription& owner, uint8_t obstacleId)
    {
        return ObstacleHooks().add ? ObstacleHooks().add(std::move(shape), owner, obstacleId) : -1;
    }

    void RemoveObstacle(int32_t index)
    {
        if (ObstacleHooks().remove)
            ObstacleHooks().remove(index);
    }
}

bool eGameEntity::CountsAsObstacle(std::span<const GenericVec3> points) const
{
    const bool ignoreHeight = generic && generic->genericTags.Contains(eTag("obstacle_ignore_height"));
    return Entity::CountsAsObstacle(points, ignoreHeight);
}

void eGameEntity::BuildObstacleAreas()
{
    if (IsLocal())
        return;
    state |= OBSTACLES_FROM_VOLUMES;
    std::vector<GenericVec3>& set = GameEntityAreasDetail::points;
    set.clear();
    auto flush = [&] {
        if (set.empty())
            return;
        Entity::eArea area;
        area.shape = Entity::ObstacleShape(set);
        area.obstacleId = obstacleId;
        if (HasState(DISABLE_OBSTACLES) || HasState(DISABLE_OBSTACLES_IN_EDITOR))
            area.flags &= ~Entity::eArea::ENABLED;
        areas.push_back(std::move(area));
        set.clear();
    };
    for (Entity::eVolume& volume : volumes)
    {
        if (!volume.IsOn() || !(volume.flags & Entity::eVolume::OBSTACLE))
            continue;
        volume.UpdatePosition();
        GenericVec3 corners[8];
        volume.WorldCorners(corners);
        if (CountsAsObstacle(corners))
            set.insert(set.end(), std::begin(corners), std::end(corners));
        if (HasState(COMPOUND_OBSTACLES))
            flush();
    }
    flush();
}

void eGameEntity::RemoveObstacleAreas()
{
    const bool destroying = Scene::IsSceneDestroying();
    for (Entity::eArea& area : areas)
        if (area.obstacleIndex >= 0)
        {
            if (!destroying)
                Pather::RemoveObstacle(area.obstacleIndex);
            area.obstacleIndex = -1;
            area.patherShape.reset();
        }
    areas.clear();
}

void eGameEntity::RebuildObstacleAreas(bool force)
{
    if (!force && !HasState(OBSTACLES_FROM_VOLUMES))
        return;
    const bool registered = HasState(OBSTACLES_REGISTERED);
    if (registered)
        RegisterObstacles(false);
    RemoveObstacleAreas();
    BuildObstacleAreas();
    if (registered && HasState(AT_REST))
        RegisterObstacles(true);
}

void eGameEntity::ApplyPendingAreaUpdate()
{
    ++areaUpdates;
    state &= ~AREA_UPDATE_PENDING;
    if (HasState(OBSTACLES_FROM_VOLUMES))
        RebuildObstacleAreas(false);
}

void eGameEntity::RegisterObstacles(bool on)
{
    if (HasState(OBSTACLES_REGISTERED) == on)
        return;
    const Scene::eSceneStage stage = Scene::SceneStage();
    if (stage == Scene::Loading || stage == Scene::Destroying)
        return;
    state = on ? (state | OBSTACLES_REGISTERED) : (state & ~OBSTACLES_REGISTERED);
    for (Entity::eArea& area : areas)
    {
        if (!on)
        {
            if (area.obstacleIndex >= 0)
                Pather::RemoveObstacle(area.obstacleIndex);
            area.obstacleIndex = -1;
            area.patherShape.reset();
            continue;
        }
        if (!area.IsLive() || area.patherShape || !area.shape)
            continue;
        area.patherShape = std::shared_ptr<const eBoundingObject>(area.shape->Clone());
        Pather::eObstacleOwnerDescription owner;
        owner.entityId = id;
        owner.isActor = (classBits & CLASS_ACTOR) != 0;
        owner.description = DescribeEntity(this);
        owner.entity = this;
        area.obstacleIndex = Pather::AddObstacle(area.patherShape, owner, area.obstacleId);
    }
}
