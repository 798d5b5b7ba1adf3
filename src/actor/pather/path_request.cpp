#include "actor/pather/path_request.h"

#include "actor/actor.h"
#include "actor/pather/path.h"
#include "actor/pather/pather_network.h"
#include "base/sim_math.h"
#include "entity/interaction/spatial_storage.h"
#include "geometry/bounding_intersect.h"
#include "scene/clippers.h"
#include "scene/heightmap.h"
#include "scene/scene_manager.h"
#include "scene/scene_players.h"
#include "text/randomizer.h"

namespace Pather
{
    eClipperSource& ClipperSource()
    {
        static eClipperSource source;
        return source;
    }

    std::function<bool(uint8_t)>& BotPlayerQuery()
    {
        static std::function<bool(uint8_t)> query;
        return query;
    }
}

namespace Pather
{
    bool ClipBoxesOf(uint8_t player, eClipBoxes& out)
    {
        const Pather::eClipperSource& source = Pather::ClipperSource();
        if (source)
            return source(player, out);
        const Scene::eClippers& clippers = Scene::Clippers();
        const Scene::eClipper& clip = player < Scene::eClippers::kPlayers ? clippers.players[player] : clippers.common;
        out.world = clip.world;
        out.pather = clip.pather;
        out.patherGrown = clip.haze;
        out.camera = clip.camera;
        return true;
    }
}

namespace
{
    float Draw() { return XRnd::CurrentRandomizer().Unit(); }
}

bool ClampPointToBox(GenericVec2& point, const eBoundingBox2& box)
{
    bool moved = false;
    if (point.x < box.min.x)
    {
        point.x = box.min.x;
        moved = true;
    }
    else if (point.x > box.max.x - 1.0f)
    {
        point.x = box.max.x - 1.0f;
        moved = true;
    }
    if (point.y < box.min.y)
    {
        point.y = box.min.y;
        moved = true;
    }
    else if (point.y > box.max.y - 1.0f)
    {
        point.y = box.max.y - 1.0f;
        moved = true;
    }
    return moved;
}

ePathRequest::ePathRequest()
{
    SetProfile(0);
}

ePathRequest::ePathRequest(uint8_t index)
{
    SetProfile(index);
}

ePathRequest ePathRequest::FromActor(const eActor& actor)
{
    ePathRequest request(actor.PatherId());
    request.BindActor(actor);
    if (actor.aiControlled)
        request.flags |= AiControlled;
    if (request.Profile().Has(ePatherProfile::BattleCrusher) && actor.enemyContact)
        request.flags |= Crush;
    return request;
}

void ePathRequest::SetProfile(uint8_t index)
{
    profileIndex = index;
    profile = &Pather::PatherProfileAt(index);
    flags &= ~uint32_t(0x1F);
    if (profile->Has(ePatherProfile::SkipImpregnable))
        flags |= SkipImpregnable;
    else
        flags &= ~uint32_t(SkipImpregnable);
    context = Pather::DefaultPatherContext();
}

void ePathRequest::BindActor(const eActor& actor)
{
    bound = true;
    Pather::eClipBoxes clip;
    if (Pather::ClipBoxesOf(actor.player < 18 ? actor.player : 255, clip))
    {
        worldBox = clip.world;
        patherBox = clip.pather;
        patherBoxGrown = clip.patherGrown;
        cameraBox = clip.camera;
    }
    ignoresBounds = actor.hasChassis && ((actor.chassisFlags & eActor::IgnorePatherBounds) != 0 ||
                                         (actor.aiControlled && (actor.chassisFlags & eActor::IgnorePatherBoundsAI) != 0));
    userControlled = actor.userControlled;
    player = actor.player;
    position = actor.position;
    actorId = int32_t(actor.id);
    mid = actor.actorId;
    name = actor.name.Text();
    canPush = actor.canPush;
    canPushBroken = actor.canPushBroken;
    ownObstacles.clear();
    for (const eActor::ePatherVolume& volume : actor.patherVolumes)
        if (volume.obstacle && (volume.flags & 3) == 1 && volume.shape)
            ownObstacles.push_back({std::shared_ptr<const eBoundingObject>(volume.shape->Clone()), volume.networkSlot});
}

bool ePathRequest::BoundsInForce() const
{
    if (!bound || ignoresBounds)
        return false;
    const auto& bots = Pather::BotPlayerQuery();
    if (!userControlled && !(bots && bots(player)))
        return false;
    return Scene::IsInGameMode();
}

bool ePathRequest::ClampToArea(GenericVec2& point) const
{
    if (BoundsInForce())
        return ClampPointToBox(point, patherBox);
    Pather::eClipBoxes clip;
    if (!bound)
        return Pather::ClipBoxesOf(255, clip) ? ClampPointToBox(point, clip.world) : false;
    if (ignoresBounds)
        return false;
    return Pather::ClipBoxesOf(player < 18 ? player : 255, clip) ? ClampPointToBox(point, clip.world) : false;
}

float ePathRequest::TerrainFactor(int type, int slope) const
{
    const ePatherProfile& p = *profile;
    const int t = type & 15;
    if ((flags & AiControlled) != 0 && !p.terrainAllowedAI[t])
        return Pather::kBlockedCost;
    if (p.terrainCost[t] < 0.0f || (slope < 15 && p.slopeCost[slope] < 0.0f))
        return Pather::kBlockedCost;
    const float factor = 1.0f + p.terrainCost[t] + (slope < 15 ? p.slopeCost[slope] : 0.0f);
    return factor < 1.0f ? 1.0f : factor;
}

float ePathRequest::CellCostFactor(const GenericVec2& point) const
{
    Scene::eHeightmap* heightmap = context ? context->Heightmap() : nullptr;
    if (!heightmap || !heightmap->HasLevels() || heightmap->CellSize() <= 0)
        return 0.0f;
    const Scene::HeightmapLevel& level = heightmap->Level(0);
    const int row = HeightmapCellOf(heightmap->offsetY, point.y, level.cellSize, level.grid.height);
    const int column = HeightmapCellOf(heightmap->offsetX, point.x, level.cellSize, level.grid.width);
    const Scene::HeightCell& cell = level.grid.At(column, row);
    return TerrainFactor(cell.PP(), cell.SlopeClass());
}

float ePathRequest::ObstacleCost(const std::vector<eArea*>& areas, ePathBlocker* blocker) const
{
    float sum = 0.0f;
    for (size_t i = areas.size(); i-- > 0;)
    {
        const eArea& area = *areas[i];
        const uint8_t obstacleKind = Pather::ObstacleKindOf(area.ownerValue);
        const uint8_t category = Pather::ObstacleCategoryOf(area.ownerValue);
        float c = 0.0f;
        if (obstacleKind == Pather::kNoObstacleKind)
            c = 0.0f;
        else if (area.hasOwner && bound &&
                 (area.ownerId == actorId || (area.holderId != -1 && area.holderId == actorId) ||
                  ((canPush >> (category & 31) & 1) != 0 &&
                   (!area.ownerIsActor || Scene::PlayerRelation(area.player, player) == 1)) ||
                  ((canPushBroken >> (category & 31) & 1) != 0 && (!area.ownerIsActor || area.actorDestroyed)) ||
                  (area.ownerIsActor && area.actorChassisState && [&] {
                       eBoundingBox3 box;
                       area.Shape()->Bounds3(box);
                       return Distance(box.Center(), position) >= 200.0f;
                   }())))
            c = 0.0f;
        else
        {
            const ePatherObstacleKind& kind = Pather::ObstacleKindAt(obstacleKind);
            if ((flags & IgnoreDamageKinds) != 0 && kind.Has(ePatherObstacleKind::flag_damage))
                c = 0.0f;
            else if ((flags & HumanKindsBlock) != 0 && kind.Has(ePatherObstacleKind::flag_human))
                c = Pather::kBlockedCost;
            else if ((flags & Crush) != 0 && kind.Has(ePatherObstacleKind::flag_crush_in_battle))
                c = 0.0f;
            else if (kind.Has(ePatherObstacleKind::flag_skip_impregnable) || !area.hasOwner || (flags & SkipImpregnable) != 0 ||
                     !area.ownerFlags)
                c = profileIndex < kind.costs.size() ? kind.costs[profileIndex] : Pather::kBlockedCost;
            else
                c = Pather::kBlockedCost;
        }
        sum += c;
        if (sum >= Pather::kBlockedCost)
        {
            if (blocker)
                *blocker = {ePathBlocker::Obstacle, area.owner};
            return Pather::kBlockedCost;
        }
    }
    return sum;
}

bool ePathRequest::IsBlocked(const GenericVec2& point) const
{
    if ((flags & UseNetwork) != 0 && profile->Has(ePatherProfile::Network) && context)
    {
        Pather::eNetworkTable& table = context->Networks();
        if (profileIndex < table.size() && table[profileIndex] && table[profileIndex]->IsBlockedAt(point, actorId, (flags & IgnoreDamageKinds) != 0))
            return true;
    }
    return ePathSegment(*this, point, point).Cost() >= Pather::kBlockedCost;
}

bool ePathRequest::FindFreePointNear(GenericVec2& out, int attempt, int n) const
{
    float radius = profile->radius;
    for (int i = 0; i < attempt; ++i)
        radius *= 1.3f;
    for (int i = 0; i < n; ++i)
    {
        const float r = Draw() * radius;
        const float angle = Draw() * kTwoPi;
        const GenericVec2 p = XY(position) + GenericVec2(SimMath::Cos(angle), SimMath::Sin(angle)) * r;
        if (!IsBlocked(p))
        {
            out = p;
            return true;
        }
    }
    return false;
}

bool ePathRequest::AllBlockedAround(const GenericVec2& centre, const GenericVec2& direction, float distance, int n) const
{
    const float heading = SimMath::Atan2(direction.y, direction.x);
    for (int i = 0; i < n; ++i)
    {
        const float r = Draw() * distance;
        const float angle = heading + (2.0f * Draw() - 1.0f) * kPi / 2.0f;
        const GenericVec2 p = centre + GenericVec2(SimMath::Cos(angle), SimMath::Sin(angle)) * r;
        if (!IsBlocked(p))
            return false;
    }
    return true;
}

void ePathRequest::StraightPath(const GenericVec2& point, Pather::ePath& path) const
{
    ePathSegment segment(*this, XY(position), point);
    path.Reset();
    const float length = segment.Length();
    path.PushBack(segment.end.x, segment.end.y, length);
    path.PushBack(position.x, position.y, 0.0f);
    path.request = *this;
    path.cost = length;
    path.found = true;
}

void ePathRequest::SetOwnObstaclesDisabled(bool disabled) const
{
    if (!bound || !context)
        return;
    Pather::eNetworkTable& table = context->Networks();
    for (const eOwnObstacle& own : ownObstacles)
    {
        if (own.slot < 0 || size_t(own.slot) >= table.obstacleSlots.size())
            continue;
        const std::vector<int32_t>& slots = table.obstacleSlots[size_t(own.slot)];
        for (size_t i = 0; i < table.size() && i < slots.size(); ++i)
            if (table[i] && table[i]->built && slots[i] >= 0)
                table[i]->SetObstacleDisabled(slots[i], disabled);
    }
}

bool IsSegmentBlocked(const ePathRequest& request, const GenericVec2& from, const GenericVec2& to)
{
    return ePathSegment(request, from, to).Cost() >= Pather::kBlockedCost;
}

ePathSegment::ePathSegment(const ePathRequest& r, const GenericVec2& from, const GenericVec2& to)
    : request(r), start(from), end(to)
{
    clamped = request.ClampToArea(end);
    if (from == to)
        end = from;
}

float ePathSegment::Cost(ePathBlocker* blocker) const
{
    if (clamped && request.BoundsInForce())
        return Pather::kBlockedCost;
    float c = ObstacleCost(blocker);
    if (c < Pather::kBlockedCost)
        c += TerrainCost(blocker);
    return c;
}

float ePathSegment::ObstacleCost(ePathBlocker* blocker) const
{
    if (!request.context)
        return 0.0f;
    const float radius = request.Profile().radius;
    eBoundingCircle2 circle(start, radius);
    eBoundingCapsule2 capsule(start, end, radius);
    const eBoundingObject* shape = start == end ? static_cast<const eBoundingObject*>(&circle) : &capsule;
    std::vector<eArea*> areas;
    eSpatialQuery(&request.context->SpatialStorage(), shape, 0, kSpatialObstacle).Collect(areas);
    if (areas.empty())
        return 0.0f;
    const float c = request.ObstacleCost(areas, blocker);
    return c < Pather::kBlockedCost ? c : Pather::kBlockedCost;
}

float ePathSegment::TerrainCost(ePathBlocker* blocker) const
{
    const float length = Length();
    // A segment too long to sample (or not finite) is not walked: its count would not fit.
    if (!(length < 16.0f * 1e7f))
        return length > 0.0f ? Pather::kBlockedCost : 0.0f;
    const int n = int(length / 16.0f) + 1;
    const float jitter = 0.5f / float(n);
    // The heightmap is looked up once, and neighbouring samples mostly share a cell code.
    Scene::eHeightmap* heightmap = request.context ? request.context->Heightmap() : nullptr;
    const Scene::HeightmapLevel* level =
        heightmap && heightmap->HasLevels() && heightmap->CellSize() > 0 ? &heightmap->Level(0) : nullptr;
    int32_t lastCode = -1;
    float lastFactor = 0.0f;
    auto factorAt = [&](const GenericVec2& p) {
        if (!level)
            return 0.0f;
        const int32_t row = HeightmapCellOf(heightmap->offsetY, p.y, level->cellSize, level->grid.height);
        const int32_t column = HeightmapCellOf(heightmap->offsetX, p.x, level->cellSize, level->grid.width);
        const Scene::HeightCell& cell = level->grid.At(column, row);
        const int32_t code = cell.code & 0x780F;
        if (code != lastCode)
        {
            lastCode = code;
            lastFactor = request.TerrainFactor(cell.PP(), cell.SlopeClass());
        }
        return lastFactor;
    };
    GenericVec2 previous = start;
    float total = 0.0f;
    for (int i = 1; i <= n; ++i)
    {
        float t = float(i) / float(n);
        if (i < n)
            t += (2.0f * Draw() - 1.0f) * jitter;
        const GenericVec2 p = start + (end - start) * t;
        total += factorAt(p) * Distance(p, previous);
        if (total >= Pather::kBlockedCost)
        {
            if (blocker)
                *blocker = {ePathBlocker::Terrain, nullptr};
            return Pather::kBlockedCost;
        }
        previous = p;
    }
    return total;
}

void ePathSegment::ToPath(float cost, Pather::ePath& path) const
{
    path.Reset();
    path.PushBack(end.x, end.y, cost);
    path.PushBack(start.x, start.y, 0.0f);
    path.request = request;
    path.cost = cost;
    path.found = true;
}

void ePathSegment::CutAtEntity(const eEntity* entity)
{
    if (!request.context || !entity)
        return;
    const float radius = request.Profile().radius;
    eBoundingCapsule2 capsule(start, end, radius);
    std::vector<eArea*> areas;
    eSpatialQuery(&request.context->SpatialStorage(), &capsule, 0, kSpatialObstacle).Collect(areas);
    std::vector<const eArea*> kept;
    for (const eArea* area : areas)
        if (area->owner == entity && area->Shape() && (area->Shape()->TypeCode() & 0xF0) == 0x10)
            kept.push_back(area);
    if (kept.empty())
        return;
    float s = 0.0f;
    for (float c = 0.5f; c > 0.01f; c *= 0.5f)
    {
        eBoundingCapsule2 probe(start, start + (end - start) * (s + c), radius);
        bool hits = false;
        for (const eArea* area : kept)
            if (AreasIntersect(area->Shape()->TypeCode(), static_cast<const eBoundingArea&>(*area->Shape()), kBoundingCapsule2,
                               probe))
            {
                hits = true;
                break;
            }
        if (!hits)
            s += c;
    }
    end = start + (end - start) * s;
}
