// A game entity's obstacle areas: built in world coordinates from its volumes, rebuilt when a pending
// area update is applied, and handed to the path planner while the entity rests.

#include "base/fatal_error.h"
#include "entity/game_entity.h"
#include "entity/obstacle_registry.h"
#include "scene/scene.h"
#include "text/format.h"

namespace GameEntityAreasDetail
{
    // Per thread, like every scratch list of the step.
    thread_local std::vector<GenericVec3> points;

    // The world corners of the volumes that are on and carry one of the flags, in entity
    // coordinates.
    void EntityCorners(eGameEntity& entity, uint32_t volumeFlags, std::vector<GenericVec3>& out)
    {
        out.clear();
        Matrix4x3 inverse;
        if (!InvertAffineMatrix(inverse, entity.placement))
            return;
        for (Entity::eVolume& volume : entity.volumes)
        {
            if (!volume.HasBox() || (volumeFlags != 0 && (!volume.IsOn() || !(volume.flags & volumeFlags))))
                continue;
            volume.UpdatePosition();
            GenericVec3 corners[8];
            volume.WorldCorners(corners);
            for (const GenericVec3& corner : corners)
                out.push_back(TransformPoint(corner, inverse));
        }
    }

    // Obstacles go to the planner again after a change, while the entity rests.
    void Reregister(eGameEntity& entity)
    {
        if (!entity.HasState(eGameEntity::OBSTACLES_REGISTERED))
            return;
        entity.RegisterObstacles(false);
        if (entity.HasState(eGameEntity::AT_REST))
            entity.RegisterObstacles(true);
    }
}

uint8_t (*eGameEntity::obstacleClassIndex)(const std::string&) = nullptr;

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
    UpdateMainArea();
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

void eGameEntity::RecomputeRadius(bool force)
{
    if (!generic || (!force && !(generic->radius < 0.0f)))
        return;
    generic->radius = 10.0f;
    std::vector<GenericVec3>& points = GameEntityAreasDetail::points;
    for (uint32_t flag : {Entity::eVolume::ENABLED, Entity::eVolume::SOLID, Entity::eVolume::FLAG_800})
    {
        GameEntityAreasDetail::EntityCorners(*this, flag, points);
        if (!points.empty())
            break;
    }
    if (points.empty())
        return;
    float largest = 0.0f;
    for (const GenericVec3& p : points)
        largest = std::max(largest, p.x * p.x + p.y * p.y);
    generic->radius = std::sqrt(largest);
    points.clear();
}

void eGameEntity::RebuildAreas()
{
    RecomputeRadius(false);
    bool anyObstacle = false;
    for (const Entity::eArea& area : areas)
        anyObstacle = anyObstacle || area.IsObstacle();
    if (!anyObstacle)
        BuildObstacleAreas();
    std::vector<GenericVec3>& points = GameEntityAreasDetail::points;
    GameEntityAreasDetail::EntityCorners(*this, 0, points);
    mainArea.shape = std::make_unique<eBoundingHandler>(Entity::MainAreaBox(points));
    points.clear();
    mainArea.flags |= Entity::eArea::ENABLED;
    if (IsLocal())
        mainArea.maskA |= Entity::eMainArea::MASK_LOCAL;
    UpdateMainArea();
}

void eGameEntity::RefreshMainArea()
{
    ++mainAreaRefreshes;
    if (!mainArea.shape)
        return;
    std::vector<GenericVec3>& points = GameEntityAreasDetail::points;
    GameEntityAreasDetail::EntityCorners(*this, 0, points);
    *mainArea.shape = eBoundingHandler(Entity::MainAreaBox(points));
    points.clear();
    mainArea.flags |= Entity::eMainArea::CHANGED;
    UpdateMainArea();
}

void eGameEntity::SetMainAreaBox(const Box3& box)
{
    mainArea.shape = std::make_unique<eBoundingHandler>(box);
    mainArea.maskA = Entity::eMainArea::MASK_BOX;
    mainArea.flags |= Entity::eMainArea::CHANGED;
    UpdateMainArea();
}

void eGameEntity::UpdateMainArea()
{
    if (!HasFlag(POSITION_SET) || !mainArea.shape || !mainArea.IsLive())
        return;
    Entity::TransformBounding(*mainArea.shape, placement, mainArea.world, 1.0f);
    mainArea.flags &= ~Entity::eMainArea::CHANGED;
}

void eGameEntity::CopyAreas(const eGameEntity& source, bool apply)
{
    const bool destroying = Scene::IsSceneDestroying();
    for (Entity::eArea& area : areas)
        if (area.obstacleIndex >= 0 && !destroying)
            Pather::RemoveObstacle(area.obstacleIndex);
    areas.clear();
    if (!apply)
    {
        mainArea.flags = source.mainArea.flags;
        mainArea.maskA = source.mainArea.maskA;
        mainArea.maskB = source.mainArea.maskB;
        mainArea.name = source.mainArea.name;
        mainArea.areaTags = source.mainArea.areaTags;
        mainArea.shape = source.mainArea.shape ? std::make_unique<eBoundingHandler>(*source.mainArea.shape) : nullptr;
        mainArea.world = source.mainArea.world;
    }
    state = (state & ~OBSTACLES_FROM_VOLUMES) | (source.state & OBSTACLES_FROM_VOLUMES);
    for (const Entity::eArea& area : source.areas)
    {
        if (HasState(OBSTACLES_FROM_VOLUMES) && area.IsObstacle())
            continue;
        Entity::eArea copy = area;
        // The planner's registration belongs to the source.
        copy.obstacleIndex = -1;
        copy.patherShape.reset();
        areas.push_back(std::move(copy));
    }
    if (IsLocal())
        std::erase_if(areas, [](const Entity::eArea& area) { return area.IsObstacle(); });
    if (!apply)
        return;
    RebuildAreas();
    for (Entity::eArea& area : areas)
        if (area.IsObstacle())
            area.obstacleId = obstacleId;
    UpdateMainArea();
    areasUpdatedAt = int16_t(placementCount);
    GameEntityAreasDetail::Reregister(*this);
}

bool eGameEntity::SetAreaEnabled(Entity::eArea& area, bool enable, bool inEditor)
{
    const uint32_t bit = inEditor ? Entity::eArea::EDITOR_DISABLED : Entity::eArea::ENABLED;
    const bool set = inEditor ? !enable : enable;
    const uint32_t before = area.flags;
    area.flags = set ? (area.flags | bit) : (area.flags & ~bit);
    return area.flags != before;
}

void eGameEntity::SwitchObstacleAreas(bool enable, bool inEditor)
{
    if (inEditor)
        state = enable ? (state & ~DISABLE_OBSTACLES_IN_EDITOR) : (state | DISABLE_OBSTACLES_IN_EDITOR);
    const bool disabled = !enable || HasState(DISABLE_OBSTACLES_IN_EDITOR);
    state = disabled ? (state | DISABLE_OBSTACLES) : (state & ~DISABLE_OBSTACLES);
    if (HasState(AREA_UPDATE_PENDING))
        ApplyPendingAreaUpdate();
    for (Entity::eArea& area : areas)
        if (area.IsObstacle())
            SetAreaEnabled(area, enable, inEditor);
    GameEntityAreasDetail::Reregister(*this);
}

void eGameEntity::SwitchAllAreas(bool enable, bool inEditor)
{
    for (Entity::eArea& area : areas)
        SetAreaEnabled(area, enable, inEditor);
    GameEntityAreasDetail::Reregister(*this);
}

void eGameEntity::SwitchAreasByTags(const eTags& wanted, bool enable, bool inEditor)
{
    if (wanted.empty())
        return;
    bool obstacle = false;
    for (Entity::eArea& area : areas)
        if (area.areaTags.ContainsAll(wanted))
        {
            SetAreaEnabled(area, enable, inEditor);
            obstacle = obstacle || area.IsObstacle();
        }
    if (obstacle)
        GameEntityAreasDetail::Reregister(*this);
}

void eGameEntity::SwitchObstacleAreaByName(const eTag& areaName, bool enable)
{
    if (enable)
        state &= ~DISABLE_OBSTACLES;
    if (HasState(AREA_UPDATE_PENDING))
        ApplyPendingAreaUpdate();
    for (Entity::eArea& area : areas)
        if (area.IsObstacle() && area.name == areaName)
            SetAreaEnabled(area, enable, false);
    GameEntityAreasDetail::Reregister(*this);
}

Entity::eArea* eGameEntity::FindArea(const eTag& areaName)
{
    for (Entity::eArea& area : areas)
        if (area.name == areaName)
            return &area;
    return nullptr;
}

void eGameEntity::SetObstacleByName(const eTag& obstacleName)
{
    if (generic)
        for (const eGeneric::eObstacleEntry& entry : generic->obstacles)
            if (entry.name == obstacleName)
            {
                const uint8_t old = obstacleId;
                obstacleId = entry.index;
                for (Entity::eArea& area : areas)
                    if (area.IsObstacle())
                        area.obstacleId = obstacleId;
                UpdateMainArea();
                GameEntityAreasDetail::Reregister(*this);
                Notify({NOTIFY_OBSTACLE_CHANGED, old, 0});
                return;
            }
    if (!obstacleName.IsEmpty())
        WarningString(eReportPlace{"eGameEntityAreas", 0},
                      eFormat("Obstacle \"%s\" not defined in %s").Arg(obstacleName.ToString()).Arg(DescribeEntity(this)).Text());
}
