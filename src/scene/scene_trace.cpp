// The scene ray trace and the blocking query.

#include "scene/scene_trace.h"

#include "geometry/bounding_object.h"
#include "geometry/convex_collision.h"
#include "geometry/matrix.h"
#include "scene/scene.h"
#include "scene/scene_entity.h"
#include "scene/scene_players.h"
#include "scene/territory.h"

#include <algorithm>
#include <cmath>

namespace Scene
{
    namespace SceneTraceDetail
    {
        constexpr float kThickRadius = 1.0f;
        constexpr float kDegenerateHalfSize = 0.00001f;
        constexpr float kFlatSegment = 0.00001f;

        const GenericVec3 kUp{0.0f, 0.0f, 1.0f};

        // A placement whose z axis is the direction, centred on the point.
        Matrix4x3 AxisPlacement(const GenericVec3& direction, const GenericVec3& centre)
        {
            GenericVec3 helper = std::fabs(direction.z) < 0.9f ? kUp : GenericVec3{1.0f, 0.0f, 0.0f};
            GenericVec3 x = Cross(helper, direction);
            ScaleToLengthInPlace(x, 1.0f);
            GenericVec3 y = Cross(direction, x);
            Matrix4x3 m;
            m.x = x;
            m.y = y;
            m.z = direction;
            m.o = centre;
            return m;
        }

        // Without a spatial storage the candidates are the scene's entities, in scene order, whose
        // boxes overlap the search box.
        void ScanScene(const Box3& box, int32_t excludedArea, std::vector<eSceneEntity*>& out)
        {
            eScene* scene = CurrentScene();
            if (scene == nullptr)
                return;
            for (eSceneEntity* entity : scene->Entities())
            {
                if (excludedArea >= 0 && entity->AreaId() == excludedArea)
                    continue;
                GenericVec3 centre, half;
                if (!entity->WorldBox(centre, half))
                    continue;
                Box3 own{centre - half, centre + half};
                if (own.Intersects(box))
                    out.push_back(entity);
            }
        }

        // The ground queries: the slot when one is set, else the scene terrain.
        bool TerrainCrossing(const GenericVec3& from, const GenericVec3& to, GenericVec3& crossing)
        {
            const eTraceWorld& world = TraceWorld();
            if (world.terrainHit)
                return world.terrainHit(from, to, crossing);
            const eTerritory* terrain = SceneTerrain();
            if (terrain == nullptr || !terrain->Heightmap().HasLevels())
                return false;
            const eHeightmap& map = terrain->Heightmap();
            return map.SegmentHit(from, to, &crossing, int(map.LevelCount()) - 1);
        }

        bool WaterLevel(float& level)
        {
            const eTraceWorld& world = TraceWorld();
            if (world.waterLevel)
            {
                level = world.waterLevel();
                return true;
            }
            const eTerritory* terrain = SceneTerrain();
            if (terrain == nullptr)
                return false;
            level = terrain->waterLevel;
            return true;
        }

        int32_t TerritoryType(const GenericVec3& point)
        {
            const eTraceWorld& world = TraceWorld();
            if (world.territoryType)
                return world.territoryType(point);
            return int32_t(TerritoryAt(point.x, point.y) & 0xFF);
        }

        bool HasGround() { return TraceWorld().terrainHit || SceneTerrain() != nullptr; }

        bool ByDistance(const eSceneRayHit& a, const eSceneRayHit& b) { return a.distance < b.distance; }
        bool CrossingByDistance(const eVolumeCrossing& a, const eVolumeCrossing& b) { return a.distance < b.distance; }

        // The interval check from a position in the list on: each listed interval that overlaps
        // trims the interval from one end, or splits it in two.
        bool Uncovered(float low, float high, const std::vector<std::pair<float, float>>& intervals, size_t from)
        {
            for (size_t i = from; i < intervals.size(); ++i)
            {
                float b = intervals[i].first, c = intervals[i].second;
                if (c < low || b > high)
                    continue;
                if (b <= low && c >= high)
                    return false;
                if (b <= low)
                    low = c;
                else if (c >= high)
                    high = b;
                else
                    return Uncovered(low, b, intervals, i + 1) || Uncovered(c, high, intervals, i + 1);
            }
            return true;
        }

        bool MaterialChainHolds(const eSceneVolume& volume, const char* name)
        {
            for (const std::string& material : volume.materialChain)
                if (material == name)
                    return true;
            return false;
        }
    }

    eTraceWorld& TraceWorld()
    {
        static eTraceWorld world;
        return world;
    }

    void ResetTraceWorld()
    {
        TraceWorld() = eTraceWorld{};
    }

    void AppendVolumeCrossings(const eSceneVolume& volume, const GenericVec3& origin, const GenericVec3& direction,
                               std::vector<eVolumeCrossing>& out)
    {
        if (volume.shape == nullptr)
            return;
        TraceVolume::TraceHit traced;
        int result = volume.shape->Trace(volume.transform, origin, direction, traced);
        if (result == 0)
            return;
        if (result == 2)
            out.push_back(eVolumeCrossing{&volume, traced.entryNormal, direction, traced.entry, volume.part, CROSSING_ENTERING});
        out.push_back(eVolumeCrossing{&volume, traced.exitNormal, direction, traced.exit, volume.part, 0});
    }

    eSceneRayTrace::eSceneRayTrace(uint32_t traceFlags, eSceneEntity* ignoredEntity, int32_t excluded)
        : flags(traceFlags), excludedArea(excluded), ignored(ignoredEntity)
    {
        localPlayer = CurrentPlayer();
    }

    float eSceneRayTrace::SetSegment(const GenericVec3& from, const GenericVec3& to)
    {
        start = from;
        end = to;
        origin = from;
        length = ScaleToLength(direction, to - from, 1.0f);
        hit = false;
        return length;
    }

    void eSceneRayTrace::AddHit(const eSceneRayHit& found)
    {
        hit = true;
        if (hits != nullptr)
            hits->push_back(found);
    }

    bool eSceneRayTrace::Run(std::vector<eSceneRayHit>* out)
    {
        hit = false;
        hits = out;
        if (hits != nullptr)
            hits->clear();
        if (!(length > 0.0f))
            return false;
        if (flags & TRACE_ENTITIES)
            TraceEntities();
        if (flags & TRACE_TERRAIN)
            TraceGround();
        if (hits != nullptr && !hits->empty())
        {
            // Equal distances keep the order in which the passes found them, so that every machine
            // reads the same first hit.
            std::stable_sort(hits->begin(), hits->end(), SceneTraceDetail::ByDistance);
            for (eSceneRayHit& h : *hits)
                if (h.kind != HIT_ENTITY_BOX)
                    h.point = origin + direction * h.distance;
        }
        return hit;
    }

    void eSceneRayTrace::TraceGround()
    {
        if (!SceneTraceDetail::HasGround())
            return;
        GenericVec3 crossing;
        if (SceneTraceDetail::TerrainCrossing(start, end, crossing))
            AddHit(eSceneRayHit{HIT_TERRAIN, Dot(crossing - origin, direction), {}, nullptr, nullptr, SceneTraceDetail::kUp, direction, -1});
        float level = 0.0f;
        if (!SceneTraceDetail::WaterLevel(level))
            return;
        if (!(start.z >= level && end.z <= level))
            return;
        float drop = start.z - end.z;
        GenericVec3 surface = start;
        if (!(std::fabs(drop) < SceneTraceDetail::kFlatSegment))
            surface = start + (end - start) * ((start.z - level) / drop);
        int32_t type = SceneTraceDetail::TerritoryType(surface);
        if (type == 4 || type == 5)
            AddHit(eSceneRayHit{HIT_WATER, Dot(surface - origin, direction), {}, nullptr, nullptr, SceneTraceDetail::kUp, direction, -1});
    }

    bool eSceneRayTrace::AcceptEntity(const eSceneEntity* entity) const
    {
        if (entity == nullptr || entity == ignored)
            return false;
        if ((flags & TRACE_VISIBLE_SIDE0) && !entity->HasFlag(ENTITY_VISIBLE_SIDE0))
            return false;
        if ((flags & TRACE_ENTITY_FLAG6) && !entity->HasFlag(ENTITY_FLAG6))
            return false;
        if ((flags & TRACE_SKIP_NOCOVER) && entity->HasGenericTag("nocover"))
            return false;
        if ((flags & TRACE_STUFF_ACTIVE) && !entity->StuffExtenderActive())
            return false;
        if ((flags & TRACE_CREATURE_OR_TARGET) && !entity->HasGenericTag("creature") && !entity->HasGenericTag("target"))
            return false;
        if ((flags & TRACE_ACTOR_STATE) && !(entity->IsActor() && (entity->ActorState() & 3u) != 0))
            return false;
        if ((flags & TRACE_ACTORS_ONLY) && !entity->IsActor())
            return false;
        if ((flags & TRACE_SKIP_CREATURES) && entity->HasGenericTag("creature"))
            return false;
        if ((flags & TRACE_SKIP_LINKED_TO_IGNORED) && ignored != nullptr && entity->IsLinkedInto(ignored))
            return false;
        if ((flags & TRACE_SKIP_LINK_STATE1) && entity->LinkState() == 1)
            return false;
        if ((flags & TRACE_SKIP_ACTOR_STATE0) && entity->IsActor() && (entity->ActorState() & 1u) != 0)
            return false;
        return true;
    }

    bool eSceneRayTrace::AcceptVolume(const eSceneEntity* entity, const eSceneVolume* volume) const
    {
        if (volume == nullptr)
            return false;
        const uint32_t v = volume->flags;
        // One selecting test: the first of bits 15, 16, 23, 14 and 5 that is set, else the blocking byte.
        if (flags & TRACE_VOLUME_FLAG11)
        {
            if (!(v & (1u << 11)))
                return false;
        }
        else if (flags & TRACE_VOLUME_FLAG5)
        {
            if (!(v & (1u << 5)))
                return false;
        }
        else if (flags & TRACE_VOLUME_FLAG2)
        {
            if (!(v & (1u << 2)))
                return false;
        }
        else if (flags & TRACE_VOLUME_FLAG1)
        {
            if (!(v & (1u << 1)))
                return false;
        }
        else if (flags & TRACE_STUFF_ACTIVE)
        {
            if (!(v & (1u << 8)))
                return false;
        }
        else if (volume->blocking[(flags & TRACE_SECOND_BLOCKING) ? 1 : 0] == 0)
        {
            return false;
        }
        if ((flags & TRACE_MATERIAL_FLAGS) && (volume->materialFlags & 6u) != 6u)
            return false;
        if ((flags & TRACE_SKIP_HOLES) && (v & VOLUME_HOLE))
            return false;
        if ((flags & TRACE_SKIP_VOLUME_FLAG13) && (v & (1u << 13)))
            return false;
        if ((flags & TRACE_SKIP_EXTERIOR) && SceneTraceDetail::MaterialChainHolds(*volume, "exterior"))
            return false;
        if ((flags & TRACE_BODY_PARTS) && entity != nullptr)
        {
            uint32_t classBits = entity->ClassBits();
            if (classBits & (1u << 2))
                return volume->name == "head" || volume->name == "body";
            if (classBits & (1u << 3))
                return volume->partLink || volume->name == "body";
        }
        return true;
    }

    void eSceneRayTrace::TraceEntities()
    {
        candidates.clear();
        int32_t area = excludedArea;
        if (area < 0 && ignored != nullptr)
            area = ignored->AreaId();
        const eTraceWorld& world = TraceWorld();
        if (world.entitiesAlongSegment)
            world.entitiesAlongSegment(start, end, SceneTraceDetail::kThickRadius, area, candidates);
        else
        {
            Box3 search{start, start};
            search.Include(end);
            const GenericVec3 margin{SceneTraceDetail::kThickRadius, SceneTraceDetail::kThickRadius, SceneTraceDetail::kThickRadius};
            search.min = search.min - margin;
            search.max = search.max + margin;
            SceneTraceDetail::ScanScene(search, area, candidates);
        }

        const bool thick = (flags & TRACE_THICK) != 0;
        const bool volumes = (flags & TRACE_VOLUMES) != 0;
        tube = nullptr;
        if (thick)
        {
            float low = 0.0f, high = 0.0f;
            bool any = false;
            for (eSceneEntity* entity : candidates)
            {
                GenericVec3 centre, half;
                if (!AcceptEntity(entity) || !entity->WorldBox(centre, half))
                    continue;
                float c = Dot(centre - origin, direction);
                float h = std::fabs(half.x * direction.x) + std::fabs(half.y * direction.y) + std::fabs(half.z * direction.z);
                low = any ? std::min(low, c - h) : c - h;
                high = any ? std::max(high, c + h) : c + h;
                any = true;
            }
            if (!any || low > high)
            {
                low = 0.0f;
                high = 1.0f;
            }
            cylinderLength = high - low;
            cylinder = SceneTraceDetail::AxisPlacement(direction, origin + direction * ((low + high) * 0.5f));
            tube = eReferenced::New<TraceVolume::eCylinder>(SceneTraceDetail::kThickRadius, cylinderLength);
            flags |= TRACE_SKIP_HOLES;
        }

        for (eSceneEntity* entity : candidates)
        {
            if (!AcceptEntity(entity))
                continue;
            GenericVec3 centre, half;
            bool boxed = entity->WorldBox(centre, half);
            if (thick)
            {
                if (!boxed || !(half.x > SceneTraceDetail::kDegenerateHalfSize || half.y > SceneTraceDetail::kDegenerateHalfSize ||
                                half.z > SceneTraceDetail::kDegenerateHalfSize))
                    continue;
                TraceVolume::eBox* box = eReferenced::New<TraceVolume::eBox>(half.x * 2.0f, half.y * 2.0f, half.z * 2.0f);
                Matrix4x3 placed;
                placed.o = centre;
                bool touches = VolumesIntersect(*box, *tube, placed, cylinder);
                box->Release();
                if (!touches)
                    continue;
                if (!volumes)
                    AddHit(eSceneRayHit{HIT_ENTITY_BOX, Dot(centre - origin, direction), {}, entity, nullptr, SceneTraceDetail::kUp,
                                        GenericVec3{0.0f, 0.0f, -1.0f}, -1});
                else
                    TraceVolumes(entity);
                continue;
            }
            if (!boxed)
                continue;
            Box3 bounds{centre - half, centre + half};
            RayBoxClip clip(origin, direction, bounds);
            if (!clip.Run() || !(clip.tMax > 0.0f))
                continue;
            float entry = std::max(clip.tMin, 0.0f);
            if (!volumes)
            {
                AddHit(eSceneRayHit{HIT_ENTITY_BOX, entry, {}, entity, nullptr, SceneTraceDetail::kUp, GenericVec3{0.0f, 0.0f, -1.0f}, -1});
                continue;
            }
            offset = entry;
            TraceVolumes(entity);
            offset = 0.0f;
        }
        if (tube != nullptr)
            tube->Release();
        tube = nullptr;
    }

    void eSceneRayTrace::TraceVolumes(eSceneEntity* entity)
    {
        thread_local std::vector<eVolumeCrossing> crossings;
        crossings.clear();
        const bool thick = (flags & TRACE_THICK) != 0;
        const GenericVec3 from = origin + direction * offset;
        bool pierceable = false;
        for (eSceneVolume* volume : entity->Volumes())
        {
            if (!AcceptVolume(entity, volume))
                continue;
            volume->RefreshPosition();
            if (!volume->disabled && (volume->flags & VOLUME_PIERCEABLE))
                pierceable = true;
            if (volume->shape == nullptr)
                continue;
            if (thick)
            {
                if (tube != nullptr && VolumesIntersect(*volume->shape, *tube, volume->transform.forward, cylinder))
                {
                    GenericVec3 centre = TransformPoint(volume->shape->LocalBounds().Center(), volume->transform.forward);
                    crossings.push_back(eVolumeCrossing{volume, direction, {}, Dot(centre - origin, direction), 0, CROSSING_ENTERING});
                }
                continue;
            }
            AppendVolumeCrossings(*volume, from, direction, crossings);
        }
        AddVolumeHits(entity, crossings, pierceable);
    }

    void eSceneRayTrace::AddVolumeHits(eSceneEntity* entity, std::vector<eVolumeCrossing>& crossings, bool pierceable)
    {
        if (pierceable && !(flags & TRACE_SKIP_HOLES))
            PierceHoles(entity, crossings);
        for (const eVolumeCrossing& crossing : crossings)
        {
            if (!(crossing.flags & CROSSING_ENTERING) || (crossing.flags & CROSSING_DROPPED))
                continue;
            float distance = crossing.distance + offset;
            if ((flags & TRACE_WITHIN_SEGMENT) && distance > length)
                continue;
            AddHit(eSceneRayHit{HIT_ENTITY_VOLUME, distance, {}, entity, crossing.volume, crossing.normal, direction, int32_t(crossing.part)});
        }
    }

    void eSceneRayTrace::PierceHoles(eSceneEntity* entity, std::vector<eVolumeCrossing>& crossings) const
    {
        thread_local std::vector<eVolumeCrossing> holes;
        holes.clear();
        const GenericVec3 from = origin + direction * offset;
        for (eSceneVolume* volume : entity->Volumes())
        {
            if (volume == nullptr || volume->disabled || !(volume->flags & VOLUME_HOLE))
                continue;
            volume->RefreshPosition();
            AppendVolumeCrossings(*volume, from, direction, holes);
        }
        if (holes.empty())
            return;
        std::stable_sort(holes.begin(), holes.end(), SceneTraceDetail::CrossingByDistance);
        for (size_t h = 0; h < holes.size(); ++h)
        {
            const eVolumeCrossing& entry = holes[h];
            if (!(entry.flags & CROSSING_ENTERING))
                continue;
            const eVolumeCrossing* exit = nullptr;
            for (size_t k = h + 1; k < holes.size() && exit == nullptr; ++k)
                if (holes[k].volume == entry.volume && !(holes[k].flags & CROSSING_ENTERING))
                    exit = &holes[k];
            if (exit == nullptr)
                continue;
            for (eVolumeCrossing& solid : crossings)
            {
                if (!(solid.flags & CROSSING_ENTERING) || (solid.flags & CROSSING_DROPPED))
                    continue;
                if (solid.distance < entry.distance || !(solid.distance < exit->distance))
                    continue;
                const eSceneVolume* wall = solid.volume;
                if (wall == nullptr || wall->disabled || !(wall->flags & VOLUME_PIERCEABLE))
                    continue;
                bool leavesInside = false;
                for (const eVolumeCrossing& other : crossings)
                    if (&other != &solid && other.volume == wall && other.distance > solid.distance && other.distance < exit->distance)
                        leavesInside = true;
                if (!leavesInside)
                {
                    solid.distance = exit->distance;
                    solid.normal = -exit->normal;
                    continue;
                }
                for (eVolumeCrossing& other : crossings)
                    if (other.volume == wall)
                        other.flags |= CROSSING_DROPPED;
            }
        }
    }

    bool IntervalUncovered(float low, float high, const std::vector<std::pair<float, float>>& intervals)
    {
        return SceneTraceDetail::Uncovered(low, high, intervals, 0);
    }

    bool VolumeOverlapsObject(eSceneVolume& volume, const eBoundingObject& object)
    {
        volume.RefreshPosition();
        if (volume.shape == nullptr)
            return false;
        Box3 around;
        TransformBox(around, volume.shape->LocalBounds(), volume.transform.forward);
        eBoundingBox3 bounds;
        object.Bounds3(bounds);
        return around.Intersects(bounds);
    }

    eSceneVolumeQuery::eSceneVolumeQuery(uint32_t queryFlags, const eBoundingObject& object, eSceneEntity* ignoredEntity)
        : eSceneRayTrace(queryFlags, ignoredEntity, -1)
    {
        eBoundingBox3 bounds;
        object.Bounds3(bounds);
        const eTraceWorld& world = TraceWorld();
        if (world.entitiesInBox)
            world.entitiesInBox(bounds, candidates);
        else
            SceneTraceDetail::ScanScene(bounds, -1, candidates);
        for (eSceneEntity* entity : candidates)
        {
            if (!AcceptEntity(entity))
                continue;
            eRecord record;
            record.entity = entity;
            record.solids.reserve(16);
            record.holes.reserve(16);
            for (eSceneVolume* volume : entity->Volumes())
            {
                if (volume == nullptr)
                    continue;
                if (!volume->disabled && (volume->flags & VOLUME_HOLE))
                {
                    if (VolumeOverlapsObject(*volume, object))
                        record.holes.push_back(volume);
                }
                else if (AcceptVolume(entity, volume) && VolumeOverlapsObject(*volume, object))
                    record.solids.push_back(volume);
            }
            if (!record.solids.empty())
                records.push_back(std::move(record));
        }
    }

    bool eSceneVolumeQuery::IsBlocked(const GenericVec3& from, const GenericVec3& to)
    {
        SetSegment(from, to);
        thread_local std::vector<std::pair<float, float>> holeSpans;
        thread_local std::vector<eVolumeCrossing> found;
        for (eRecord& record : records)
        {
            holeSpans.clear();
            for (eSceneVolume* hole : record.holes)
            {
                hole->RefreshPosition();
                found.clear();
                AppendVolumeCrossings(*hole, origin, direction, found);
                if (found.empty())
                    continue;
                float entry = (found.front().flags & CROSSING_ENTERING) ? found.front().distance : 0.0f;
                if (entry <= length)
                    holeSpans.emplace_back(entry, found.back().distance);
            }
            for (size_t i = 0; i < record.solids.size(); ++i)
            {
                eSceneVolume* solid = record.solids[i];
                solid->RefreshPosition();
                found.clear();
                AppendVolumeCrossings(*solid, origin, direction, found);
                if (found.empty())
                    continue;
                float entry = (found.front().flags & CROSSING_ENTERING) ? found.front().distance : 0.0f;
                if (entry > length)
                    continue;
                float exit = std::min(found.back().distance, length);
                bool blocks = solid->disabled || !(solid->flags & VOLUME_PIERCEABLE) || holeSpans.empty() ||
                              IntervalUncovered(entry, exit, holeSpans);
                if (!blocks)
                    continue;
                // The next segment of a run of nearby ones most likely meets the same volume first.
                std::swap(record.solids[0], record.solids[i]);
                hit = true;
                return true;
            }
        }
        return false;
    }
}
