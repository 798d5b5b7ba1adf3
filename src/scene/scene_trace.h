#pragma once
// What a segment hits in the scene: the terrain, the water surface, entities by their boxes, and
// the volumes of entities, with hole volumes (windows, doors) letting the segment through. Weapons,
// sight, cover evaluation, the interface and the mission logic build a trace on the stack, set the
// segment, run it and read the hits sorted by distance:
//
//     Scene::eSceneRayTrace trace(TRACE_TERRAIN | TRACE_ENTITIES, shooter);
//     trace.SetSegment(muzzle, target);
//     std::vector<Scene::eSceneRayHit> hits;
//     if (trace.Run(&hits)) ...
//
// eSceneVolumeQuery gathers the volumes around one region once and then answers many short
// "is this segment blocked" questions without searching the scene again (cover evaluation).
//
// A trace keeps no state between runs and reads the scene only: it is made and run on the thread
// that owns the step ("quant", a quant worker for its own owner, or main_loop between steps).

#include "geometry/box.h"
#include "geometry/trace_volume.h"
#include "geometry/vector.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class eBoundingObject;

namespace Scene
{
    class eSceneEntity;

    // Query flags of a trace; the entity filter and the volume filter read some of the same bits.
    enum : uint32_t
    {
        TRACE_TERRAIN = 1u << 0,
        TRACE_ENTITIES = 1u << 1,
        TRACE_VISIBLE_SIDE0 = 1u << 2,
        TRACE_ENTITY_FLAG6 = 1u << 3,
        TRACE_SKIP_NOCOVER = 1u << 4,
        TRACE_STUFF_ACTIVE = 1u << 5,
        TRACE_CREATURE_OR_TARGET = 1u << 6,
        TRACE_ACTOR_STATE = 1u << 7,
        TRACE_ACTORS_ONLY = 1u << 8,
        TRACE_SKIP_CREATURES = 1u << 9,
        TRACE_SKIP_LINKED_TO_IGNORED = 1u << 10,
        TRACE_SKIP_LINK_STATE1 = 1u << 11,
        TRACE_THICK = 1u << 12,
        TRACE_VOLUMES = 1u << 13,
        TRACE_VOLUME_FLAG1 = 1u << 14,
        TRACE_VOLUME_FLAG11 = 1u << 15,
        TRACE_VOLUME_FLAG5 = 1u << 16,
        TRACE_MATERIAL_FLAGS = 1u << 17,
        TRACE_SKIP_HOLES = 1u << 18,
        TRACE_SKIP_VOLUME_FLAG13 = 1u << 19,
        TRACE_WITHIN_SEGMENT = 1u << 20,
        TRACE_SKIP_EXTERIOR = 1u << 21,
        TRACE_VOLUME_FLAG2 = 1u << 23,
        TRACE_SECOND_BLOCKING = 1u << 24,
        TRACE_SKIP_ACTOR_STATE0 = 1u << 25,
        TRACE_BODY_PARTS = 1u << 26,
    };

    // Volume flag bits the trace reads.
    constexpr uint32_t VOLUME_HOLE = 1u << 9;
    constexpr uint32_t VOLUME_PIERCEABLE = 1u << 10;

    // One volume of an entity's collision and damage model, as the entity model keeps it. The shape
    // is the entity model's; the trace reads the placement after RefreshPosition.
    class eSceneVolume
    {
    public:
        virtual ~eSceneVolume() = default;
        // Brings the placement up to date with the entity's skeleton.
        virtual void RefreshPosition() {}

        const TraceVolume::eConvex* shape = nullptr;
        VolumeTransform transform;
        uint32_t flags = 0;
        bool disabled = false;
        // The blocking bytes (first and second) that the default volume filter reads.
        uint8_t blocking[2] = {1, 1};
        uint32_t materialFlags = 0;
        // Names of the material and the materials it derives from.
        std::vector<std::string> materialChain;
        std::string name;
        bool partLink = false;
        uint8_t part = 0;
    };

    enum : uint8_t
    {
        CROSSING_ENTERING = 1u << 0,
        CROSSING_DROPPED = 1u << 1,
    };

    struct eVolumeCrossing
    {
        const eSceneVolume* volume = nullptr;
        GenericVec3 normal;
        GenericVec3 second;
        float distance = 0.0f;
        uint8_t part = 0;
        uint8_t flags = 0;
    };

    enum eSceneRayHitKind : int32_t
    {
        HIT_TERRAIN = 1,
        HIT_WATER = 2,
        HIT_ENTITY_BOX = 3,
        HIT_ENTITY_VOLUME = 4,
    };

    struct eSceneRayHit
    {
        int32_t kind = 0;
        float distance = 0.0f;
        GenericVec3 point;
        eSceneEntity* entity = nullptr;
        const eSceneVolume* volume = nullptr;
        GenericVec3 normal;
        GenericVec3 second;
        int32_t part = -1;
    };

    // The volume's own ray test from origin along the unit direction: an entering crossing (when
    // the origin is outside) and the leaving one, distances from origin.
    void AppendVolumeCrossings(const eSceneVolume& volume, const GenericVec3& origin, const GenericVec3& direction,
                               std::vector<eVolumeCrossing>& out);

    // What the trace asks of the territory and the spatial storage. Empty slots: the scene terrain
    // answers the ground and water questions (none without one), and the candidates are the current
    // scene's entities whose boxes overlap the search box.
    struct eTraceWorld
    {
        // The segment's crossing with the terrain (the heightmap's last level).
        std::function<bool(const GenericVec3& from, const GenericVec3& to, GenericVec3& crossing)> terrainHit;
        std::function<float()> waterLevel;
        // The territory type at a point (3, 4 and 5 are the water types).
        std::function<int32_t(const GenericVec3& point)> territoryType;
        // Entities whose areas overlap the capsule from start to end with the radius, except the area.
        std::function<void(const GenericVec3& start, const GenericVec3& end, float radius, int32_t excludedArea,
                           std::vector<eSceneEntity*>& out)>
            entitiesAlongSegment;
        // Entities whose areas overlap the box.
        std::function<void(const Box3& box, std::vector<eSceneEntity*>& out)> entitiesInBox;
    };
    eTraceWorld& TraceWorld();
    // Drops every hook: they reach into one battle's objects.
    void ResetTraceWorld();

    class eSceneRayTrace
    {
    public:
        explicit eSceneRayTrace(uint32_t flags, eSceneEntity* ignored = nullptr, int32_t excludedArea = -1);

        // Returns the segment's length; the last result is forgotten.
        float SetSegment(const GenericVec3& start, const GenericVec3& end);
        // True when anything was hit; the hits (when a vector is given) sorted by distance.
        bool Run(std::vector<eSceneRayHit>* hits);

        bool AcceptEntity(const eSceneEntity* entity) const;
        bool AcceptVolume(const eSceneEntity* entity, const eSceneVolume* volume) const;

        bool hit = false;
        std::vector<eSceneRayHit>* hits = nullptr;
        uint32_t flags = 0;
        GenericVec3 start, end;
        GenericVec3 origin, direction;
        float length = 0.0f;
        float offset = 0.0f;
        Matrix4x3 cylinder;
        float cylinderLength = 0.0f;
        int32_t excludedArea = -1;
        eSceneEntity* ignored = nullptr;
        uint8_t localPlayer = 255;
        std::vector<eSceneEntity*> candidates;

    protected:
        void AddHit(const eSceneRayHit& hit);
        void TraceEntities();
        void TraceGround();
        void TraceVolumes(eSceneEntity* entity);
        void AddVolumeHits(eSceneEntity* entity, std::vector<eVolumeCrossing>& crossings, bool pierceable);
        void PierceHoles(eSceneEntity* entity, std::vector<eVolumeCrossing>& crossings) const;

        // The thick trace's cylinder while its entities are traced.
        TraceVolume::eCylinder* tube = nullptr;
    };

    // Whether the union of the intervals leaves some part of [low, high] uncovered (touching
    // intervals cover their common end).
    bool IntervalUncovered(float low, float high, const std::vector<std::pair<float, float>>& intervals);
    // Whether the box around the volume's placed shape overlaps the box of the object.
    bool VolumeOverlapsObject(eSceneVolume& volume, const eBoundingObject& object);

    class eSceneVolumeQuery : public eSceneRayTrace
    {
    public:
        eSceneVolumeQuery(uint32_t flags, const eBoundingObject& object, eSceneEntity* ignored = nullptr);

        bool IsBlocked(const GenericVec3& from, const GenericVec3& to);

        struct eRecord
        {
            eSceneEntity* entity = nullptr;
            std::vector<eSceneVolume*> solids;
            std::vector<eSceneVolume*> holes;
        };
        std::vector<eRecord> records;
    };
}
