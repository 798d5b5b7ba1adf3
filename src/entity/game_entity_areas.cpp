// A game entity's obstacle areas: built in world coordinates from its volumes, rebuilt when a pending
// area update is applied, and handed to the path planner while the entity rests.

#include <algorithm>
#include <cmath>

#include "base/fatal_error.h"
#include "entity/game_entity.h"
#include "entity/interaction/spatial_storage.h"
#include "entity/obstacle_registry.h"
#include "scene/scene.h"
#include "text/format.h"

namespace GameEntityAreasDetail
{
    // Numbers the collision passes, so that partner lists of an earlier pass are not taken.
    uint32_t collisionPass = 0;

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

    // Whether the storage still holds the entity's area under that id: a storage emptied and laid
    // again for another battle hands the same ids to others.
    bool Holds(const eSpatialStorage& storage, int32_t id, const eGameEntity& entity)
    {
        const ::eArea* stored = id >= 0 && storage.IsEnabled() ? storage.Get(id) : nullptr;
        return stored && stored->owner == &entity;
    }

    // An obstacle area's entry in the obstacle storage: inserted while it is live, refreshed when
    // it changed, taken out otherwise. The planner reads the obstacle class from the owner value.
    void StoreObstacleArea(eGameEntity& entity, Entity::eArea& area)
    {
        if (!(area.flags & Entity::eArea::STORAGE_OBSTACLES))
            return;
        eSpatialStorage& storage = ObstacleStorage();
        if (!Holds(storage, area.storageId, entity))
            area.storageId = -1;
        if (!area.shape || !entity.HasFlag(eEntity::POSITION_SET))
            return;
        ::eArea handle(&storage, area.shape.get(), uint32_t(area.maskA), uint32_t(area.maskB));
        handle.Bind(&entity, 0);
        handle.ownerValue = area.obstacleId != Pather::kNoObstacleKind ? Pather::ObstacleValue(area.obstacleId, 0) : 0;
        handle.id = area.storageId;
        if (!area.IsLive())
        {
            handle.Free();
            area.storageId = -1;
            return;
        }
        if (handle.id >= 0)
            handle.Update();
        else
            area.storageId = handle.Insert(-1);
    }

    void FreeObstacleArea(eGameEntity& entity, Entity::eArea& area)
    {
        if (Holds(ObstacleStorage(), area.storageId, entity))
            ObstacleStorage().Free(area.storageId);
        area.storageId = -1;
    }

    void StoreObstacleAreas(eGameEntity& entity)
    {
        for (Entity::eArea& area : entity.areas)
            StoreObstacleArea(entity, area);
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
        GameEntityAreasDetail::StoreObstacleArea(*this, areas.back());
        set.clear();
    };
    for (Entity::eVolume& volume : volumes)
    {
        if (!volume.IsOn() || !(volume.flags & Entity::VOLUME_OBSTACLE))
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
    {
        GameEntityAreasDetail::FreeObstacleArea(*this, area);
        if (area.obstacleIndex >= 0)
        {
            if (!destroying)
                Pather::RemoveObstacle(area.obstacleIndex);
            area.obstacleIndex = -1;
            area.patherShape.reset();
        }
    }
    areas.clear();
}

void eGameEntity::RemoveAreasFromStorages()
{
    for (Entity::eArea& area : areas)
        GameEntityAreasDetail::FreeObstacleArea(*this, area);
    if (!mainArea.query)
        return;
    if (GameEntityAreasDetail::Holds(ContactStorage(), mainArea.query->id, *this))
        mainArea.query->Free();
    mainArea.query->id = -1;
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
    else
        GameEntityAreasDetail::StoreObstacleAreas(*this);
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
    for (uint32_t flag : {Entity::VOLUME_VISIBLE, Entity::VOLUME_CONTACT, Entity::VOLUME_TOUCH})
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
    if (!HasFlag(POSITION_SET) || !mainArea.shape)
        return;
    eSpatialStorage& storage = ContactStorage();
    if (!mainArea.query)
    {
        mainArea.query = std::make_shared<::eArea>();
        mainArea.query->Reset(&storage, &mainArea.world, 0, 0);
        mainArea.query->Bind(this, 0);
    }
    ::eArea& query = *mainArea.query;
    if (!GameEntityAreasDetail::Holds(storage, query.id, *this))
        query.id = -1;
    query.kindMask = uint32_t(mainArea.maskA);
    query.partnerMask = uint32_t(mainArea.maskB);
    if (!mainArea.IsLive())
    {
        query.Free();
        return;
    }
    Entity::TransformBounding(*mainArea.shape, placement, mainArea.world, 1.0f);
    mainArea.flags &= ~Entity::eMainArea::CHANGED;
    if (query.id >= 0)
        query.Update();
    else
        query.Insert(-1);
}

bool eGameEntity::WorldBox(GenericVec3& centre, GenericVec3& halfSize) const
{
    if (!HasFlag(POSITION_SET) || !mainArea.shape)
        return false;
    eBoundingBox3 box;
    mainArea.world.Bounds3(box);
    centre = (box.min + box.max) * 0.5f;
    halfSize = (box.max - box.min) * 0.5f;
    return std::isfinite(centre.x) && std::isfinite(centre.y) && std::isfinite(centre.z) && std::isfinite(halfSize.x) &&
           std::isfinite(halfSize.y) && std::isfinite(halfSize.z) && halfSize.x >= 0.0f && halfSize.y >= 0.0f && halfSize.z >= 0.0f;
}

int32_t eGameEntity::AreaId() const
{
    return mainArea.query && GameEntityAreasDetail::Holds(ContactStorage(), mainArea.query->id, *this) ? mainArea.query->id : -1;
}

std::span<const eGameEntity::eContactPartner> eGameEntity::ContactPartners() const
{
    if (partnersPass != GameEntityAreasDetail::collisionPass)
        return {};
    return contactPartners;
}

namespace Entity
{
    void CollisionPass()
    {
        using GameEntityAreasDetail::collisionPass;
        eSpatialStorage& storage = ContactStorage();
        storage.Collide();
        ++collisionPass;
        // Main areas let nothing through, so their pairs never report: the table is asked for
        // bodies that meet. One walk over the pairs finds them all.
        thread_local std::vector<eGameEntity*> touched;
        touched.clear();
        auto body = [](const ::eArea* area) -> eGameEntity* {
            if (!area || !area->enabled || !(area->kindMask & eMainArea::MASK_BODY) || !area->owner || !area->owner->isGameEntity ||
                area->BoundingObject().TypeCode() != kBoundingHandler)
                return nullptr;
            return static_cast<eGameEntity*>(area->owner);
        };
        auto add = [&](eGameEntity& entity, int32_t areaId, eGameEntity* other) {
            if (entity.partnersPass != collisionPass)
            {
                entity.partnersPass = collisionPass;
                entity.contactPartners.clear();
                touched.push_back(&entity);
            }
            entity.contactPartners.push_back({areaId, other});
        };
        storage.ForEachPair([&](int32_t first, int32_t second) {
            const ::eArea* a = storage.Get(first);
            const ::eArea* b = storage.Get(second);
            eGameEntity* A = body(a);
            eGameEntity* B = body(b);
            if (!A || !B || A == B)
                return;
            const auto& boxA = static_cast<const eBoundingBox3&>(a->BoundingObject());
            const auto& boxB = static_cast<const eBoundingBox3&>(b->BoundingObject());
            if (!(boxA.min.x <= boxB.max.x && boxB.min.x <= boxA.max.x && boxA.min.y <= boxB.max.y && boxB.min.y <= boxA.max.y &&
                  boxA.min.z <= boxB.max.z && boxB.min.z <= boxA.max.z))
                return;
            add(*A, second, B);
            add(*B, first, A);
        });
        for (eGameEntity* entity : touched)
            std::sort(entity->contactPartners.begin(), entity->contactPartners.end(),
                      [](const eGameEntity::eContactPartner& x, const eGameEntity::eContactPartner& y) { return x.areaId < y.areaId; });
    }
}

void eGameEntity::CopyAreas(const eGameEntity& source, bool apply)
{
    const bool destroying = Scene::IsSceneDestroying();
    for (Entity::eArea& area : areas)
    {
        GameEntityAreasDetail::FreeObstacleArea(*this, area);
        if (area.obstacleIndex >= 0 && !destroying)
            Pather::RemoveObstacle(area.obstacleIndex);
    }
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
        // The planner's registration and the storage entry belong to the source.
        copy.obstacleIndex = -1;
        copy.patherShape.reset();
        copy.storageId = -1;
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
    GameEntityAreasDetail::StoreObstacleAreas(*this);
    areasUpdatedAt = int16_t(placementCount);
    GameEntityAreasDetail::Reregister(*this);
}

bool eGameEntity::SetAreaEnabled(Entity::eArea& area, bool enable, bool inEditor)
{
    const uint32_t bit = inEditor ? Entity::eArea::EDITOR_DISABLED : Entity::eArea::ENABLED;
    const bool set = inEditor ? !enable : enable;
    const uint32_t before = area.flags;
    area.flags = set ? (area.flags | bit) : (area.flags & ~bit);
    if (area.flags == before)
        return false;
    GameEntityAreasDetail::StoreObstacleArea(*this, area);
    return true;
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
                GameEntityAreasDetail::StoreObstacleAreas(*this);
                GameEntityAreasDetail::Reregister(*this);
                Notify({NOTIFY_OBSTACLE_CHANGED, old, 0});
                return;
            }
    if (!obstacleName.IsEmpty())
        WarningString(eReportPlace{"eGameEntityAreas", 0},
                      eFormat("Obstacle \"%s\" not defined in %s").Arg(obstacleName.ToString()).Arg(DescribeEntity(this)).Text());
}
