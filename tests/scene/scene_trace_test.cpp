#include "scene_test_support.h"

#include "geometry/bounding_object.h"
#include "scene/scene_trace.h"
#include "scene/territory.h"

#include <deque>
#include <memory>
#include <set>

namespace KvSceneTraceTest
{
    using namespace KvSceneTest;
    using namespace Scene;

    // A box-shaped volume placed at a centre (axis-aligned), owning its shape.
    class eBoxVolume : public eSceneVolume
    {
    public:
        eBoxVolume(const GenericVec3& centre, const GenericVec3& size, uint32_t volumeFlags)
        {
            box = eReferenced::New<TraceVolume::eBox>(size.x, size.y, size.z);
            shape = box;
            transform.forward.o = centre;
            transform.UpdateInverse();
            flags = volumeFlags;
        }
        ~eBoxVolume() override { box->Release(); }
        void RefreshPosition() override { ++refreshes; }

        TraceVolume::eBox* box;
        int32_t refreshes = 0;
    };

    class eTraceEntity : public eTestEntity
    {
    public:
        eTraceEntity(uint32_t id, const GenericVec3& centre, const GenericVec3& half) : eTestEntity(id, 0), centre(centre), half(half) {}

        bool WorldBox(GenericVec3& c, GenericVec3& h) const override
        {
            c = centre;
            h = half;
            return true;
        }
        int32_t AreaId() const override { return area; }
        std::span<eSceneVolume* const> Volumes() const override { return volumes; }
        uint32_t ClassBits() const override { return classBits; }
        uint32_t ActorState() const override { return actorState; }
        bool HasGenericTag(const char* tag) const override { return tags.count(tag) != 0; }
        bool StuffExtenderActive() const override { return stuffActive; }
        bool IsLinkedInto(const eSceneEntity* host) const override { return host == linkedInto; }
        int32_t LinkState() const override { return linkState; }

        eBoxVolume& AddVolume(const GenericVec3& c, const GenericVec3& size, uint32_t volumeFlags)
        {
            owned.push_back(std::make_unique<eBoxVolume>(c, size, volumeFlags));
            volumes.push_back(owned.back().get());
            return *owned.back();
        }

        GenericVec3 centre, half;
        int32_t area = -1;
        std::vector<eSceneVolume*> volumes;
        std::vector<std::unique_ptr<eBoxVolume>> owned;
        uint32_t classBits = 0;
        uint32_t actorState = 0;
        std::set<std::string> tags;
        bool stuffActive = false;
        const eSceneEntity* linkedInto = nullptr;
        int32_t linkState = 0;
    };

    class SceneTrace : public eRunningSceneFixture
    {
    protected:
        void TearDown() override
        {
            TraceWorld() = eTraceWorld{};
            eRunningSceneFixture::TearDown();
        }
        eTraceEntity& Entity(uint32_t id, const GenericVec3& centre, const GenericVec3& half)
        {
            eTraceEntity& entity = traced.emplace_back(id, centre, half);
            scene->AddEntity(&entity);
            return entity;
        }
        // Flat ground at height 0, water up to the level where the type table says so.
        void FlatGround(float waterLevel, int32_t waterType)
        {
            TraceWorld().terrainHit = [](const GenericVec3& from, const GenericVec3& to, GenericVec3& crossing) {
                if (!(from.z >= 0.0f && to.z <= 0.0f) || from.z == to.z)
                    return false;
                crossing = from + (to - from) * (from.z / (from.z - to.z));
                return true;
            };
            TraceWorld().waterLevel = [waterLevel] { return waterLevel; };
            TraceWorld().territoryType = [waterType](const GenericVec3&) { return waterType; };
        }
        std::vector<eSceneRayHit> Trace(uint32_t flags, const GenericVec3& from, const GenericVec3& to, eSceneEntity* ignored = nullptr,
                                        int32_t area = -1)
        {
            eSceneRayTrace trace(flags, ignored, area);
            trace.SetSegment(from, to);
            std::vector<eSceneRayHit> hits;
            bool hit = trace.Run(&hits);
            EXPECT_EQ(hit, !hits.empty());
            return hits;
        }

        std::deque<eTraceEntity> traced;
    };

    std::vector<int32_t> Kinds(const std::vector<eSceneRayHit>& hits)
    {
        std::vector<int32_t> kinds;
        for (const eSceneRayHit& hit : hits)
            kinds.push_back(hit.kind);
        return kinds;
    }

    void ExpectVec(const GenericVec3& actual, const GenericVec3& expected, const char* what)
    {
        EXPECT_NEAR(actual.x, expected.x, 1e-4f) << what;
        EXPECT_NEAR(actual.y, expected.y, 1e-4f) << what;
        EXPECT_NEAR(actual.z, expected.z, 1e-4f) << what;
    }

    TEST_F(SceneTrace, GroundAndWaterGiveSortedHitsWithTheirPoints)
    {
        FlatGround(-100.0f, 0);
        std::vector<eSceneRayHit> hits = Trace(TRACE_TERRAIN, {3, 4, 10}, {3, 4, -10});
        ASSERT_EQ(Kinds(hits), std::vector<int32_t>{HIT_TERRAIN});
        EXPECT_FLOAT_EQ(hits[0].distance, 10.0f);
        ExpectVec(hits[0].point, {3, 4, 0}, "point on the ground");
        ExpectVec(hits[0].normal, {0, 0, 1}, "normal");
        ExpectVec(hits[0].second, {0, 0, -1}, "second vector is the direction");
        EXPECT_EQ(hits[0].part, -1);
        EXPECT_EQ(hits[0].entity, nullptr);

        struct eCase
        {
            int32_t type;
            std::vector<int32_t> kinds;
        };
        for (const eCase& c : {eCase{4, {HIT_WATER, HIT_TERRAIN}}, eCase{5, {HIT_WATER, HIT_TERRAIN}}, eCase{3, {HIT_TERRAIN}}})
        {
            FlatGround(2.0f, c.type);
            hits = Trace(TRACE_TERRAIN, {0, 0, 10}, {0, 0, -10});
            ASSERT_EQ(Kinds(hits), c.kinds) << "water type " << c.type;
            if (hits.size() == 2)
            {
                EXPECT_FLOAT_EQ(hits[0].distance, 8.0f);
                ExpectVec(hits[0].point, {0, 0, 2}, "water surface point");
            }
        }

        FlatGround(2.0f, 4);
        hits = Trace(TRACE_TERRAIN, {0, 0, 2}, {10, 0, 2});
        ASSERT_EQ(Kinds(hits), std::vector<int32_t>{HIT_WATER}) << "a segment along the surface meets it at its start";
        EXPECT_FLOAT_EQ(hits[0].distance, 0.0f);
        EXPECT_TRUE(Trace(TRACE_TERRAIN, {0, 0, 10}, {0, 0, 5}).empty()) << "a segment that stays above everything";
        EXPECT_TRUE(Trace(TRACE_ENTITIES, {0, 0, 10}, {0, 0, -10}).empty()) << "without the terrain flag";

        eSceneRayTrace zero(TRACE_TERRAIN);
        EXPECT_EQ(zero.SetSegment({1, 1, 1}, {1, 1, 1}), 0.0f);
        std::vector<eSceneRayHit> stale(3);
        EXPECT_FALSE(zero.Run(&stale));
        EXPECT_TRUE(stale.empty());
    }

    TEST_F(SceneTrace, TheSceneTerrainAnswersWhenNoSlotIsSet)
    {
        EXPECT_TRUE(Trace(TRACE_TERRAIN, {12, 12, 10}, {12, 12, -10}).empty()) << "no terrain, no ground";
        Scene::CreateSceneTerrain();
        eHeightmap& map = Scene::SceneTerrain()->Heightmap();
        map.Resize(0, 0, 20, 20, 0, 0, false);
        Scene::SceneTerrain()->waterLevel = 2;
        for (int r = 0; r < 20; ++r)
            for (int c = 0; c < 20; ++c)
                map.Level(0).grid.At(c, r) = c < 10 ? GroundCell : HeightCell{-20, 4};
        std::vector<eSceneRayHit> dry = Trace(TRACE_TERRAIN, {12, 12, 10}, {12, 12, -10});
        std::vector<eSceneRayHit> wet = Trace(TRACE_TERRAIN, {77, 77, 10}, {77, 77, -30});
        Scene::ReleaseSceneTerrain();
        ASSERT_EQ(Kinds(dry), std::vector<int32_t>{HIT_TERRAIN});
        EXPECT_NEAR(dry[0].distance, 10.0f, 1e-3f);
        ASSERT_EQ(Kinds(wet), (std::vector<int32_t>{HIT_WATER, HIT_TERRAIN}));
        EXPECT_NEAR(wet[0].distance, 8.0f, 1e-3f);
        EXPECT_NEAR(wet[1].distance, 30.0f, 1e-3f);
    }

    TEST_F(SceneTrace, EntityBoxesComeBeforeTheGroundAndKeepTheirPoint)
    {
        FlatGround(-100.0f, 0);
        eTraceEntity& near = Entity(1, {0, 0, 5}, {1, 1, 1});
        eTraceEntity& ignored = Entity(2, {0, 0, 2}, {1, 1, 1});
        Entity(3, {30, 0, 5}, {1, 1, 1});
        std::vector<eSceneRayHit> hits = Trace(TRACE_TERRAIN | TRACE_ENTITIES, {0, 0, 10}, {0, 0, -10}, &ignored);
        ASSERT_EQ(Kinds(hits), (std::vector<int32_t>{HIT_ENTITY_BOX, HIT_TERRAIN}));
        EXPECT_EQ(hits[0].entity, &near);
        EXPECT_FLOAT_EQ(hits[0].distance, 4.0f);
        ExpectVec(hits[0].point, {0, 0, 0}, "a box hit keeps its point");
        ExpectVec(hits[0].second, {0, 0, -1}, "box hit");
        EXPECT_EQ(hits[0].part, -1);

        // The ignored entity is never hit, and an excluded area leaves its entities out.
        near.area = 7;
        hits = Trace(TRACE_ENTITIES, {0, 0, 10}, {0, 0, -10}, &ignored);
        EXPECT_EQ(hits.size(), 1u);
        hits = Trace(TRACE_ENTITIES, {0, 0, 10}, {0, 0, -10}, nullptr, 7);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].entity, &ignored);
        ignored.area = 7;
        EXPECT_TRUE(Trace(TRACE_ENTITIES, {0, 0, 10}, {0, 0, -10}, &ignored).empty()) << "the area comes from the ignored entity";

        // A start inside a box gives distance 0; a box behind the start is not hit.
        near.area = -1;
        EXPECT_FLOAT_EQ(Trace(TRACE_ENTITIES, {0, 0, 5}, {0, 0, 4.5f}, &ignored).at(0).distance, 0.0f);
        EXPECT_TRUE(Trace(TRACE_ENTITIES, {0, 0, 6.5f}, {0, 0, 20}, &ignored).empty());
    }

    TEST_F(SceneTrace, EntityFilterFollowsItsFlags)
    {
        eTraceEntity& host = Entity(99, {50, 50, 50}, {1, 1, 1});
        struct eCase
        {
            uint32_t flag;
            std::function<void(eTraceEntity&)> pass, fail;
        };
        const eCase cases[] = {
            {TRACE_VISIBLE_SIDE0, [](eTraceEntity& e) { e.SetFlag(ENTITY_VISIBLE_SIDE0, true); }, [](eTraceEntity&) {}},
            {TRACE_ENTITY_FLAG6, [](eTraceEntity& e) { e.SetFlag(ENTITY_FLAG6, true); }, [](eTraceEntity&) {}},
            {TRACE_SKIP_NOCOVER, [](eTraceEntity&) {}, [](eTraceEntity& e) { e.tags = {"nocover"}; }},
            {TRACE_STUFF_ACTIVE, [](eTraceEntity& e) { e.stuffActive = true; }, [](eTraceEntity&) {}},
            {TRACE_CREATURE_OR_TARGET, [](eTraceEntity& e) { e.tags = {"target"}; }, [](eTraceEntity& e) { e.tags = {"tree"}; }},
            {TRACE_ACTOR_STATE, [](eTraceEntity& e) { e.classBits = 2, e.actorState = 2; },
             [](eTraceEntity& e) { e.classBits = 2, e.actorState = 4; }},
            {TRACE_ACTORS_ONLY, [](eTraceEntity& e) { e.classBits = 2; }, [](eTraceEntity& e) { e.classBits = 4; }},
            {TRACE_SKIP_CREATURES, [](eTraceEntity& e) { e.tags = {"target"}; }, [](eTraceEntity& e) { e.tags = {"creature"}; }},
            {TRACE_SKIP_LINKED_TO_IGNORED, [](eTraceEntity&) {}, [&](eTraceEntity& e) { e.linkedInto = &host; }},
            {TRACE_SKIP_LINK_STATE1, [](eTraceEntity& e) { e.linkState = 2; }, [](eTraceEntity& e) { e.linkState = 1; }},
            {TRACE_SKIP_ACTOR_STATE0, [](eTraceEntity& e) { e.classBits = 2, e.actorState = 2; },
             [](eTraceEntity& e) { e.classBits = 2, e.actorState = 1; }},
        };
        for (const eCase& c : cases)
        {
            eSceneRayTrace trace(c.flag, &host);
            eTraceEntity passing(1, {}, {1, 1, 1});
            eTraceEntity failing(2, {}, {1, 1, 1});
            c.pass(passing);
            c.fail(failing);
            EXPECT_TRUE(trace.AcceptEntity(&passing)) << "flag " << std::hex << c.flag;
            EXPECT_FALSE(trace.AcceptEntity(&failing)) << "flag " << std::hex << c.flag;
        }
        eSceneRayTrace plain(0, &host);
        EXPECT_FALSE(plain.AcceptEntity(&host));
        EXPECT_FALSE(plain.AcceptEntity(nullptr));
    }

    TEST_F(SceneTrace, VolumeFilterSelectsByOneFlagThenSkips)
    {
        eTraceEntity entity(1, {}, {1, 1, 1});
        struct eCase
        {
            uint32_t flags;
            uint32_t volumeFlags;
            uint8_t blocking0, blocking1;
            bool accepted;
        };
        const eCase cases[] = {
            {0, 0, 1, 0, true},
            {0, 0, 0, 1, false},
            {TRACE_SECOND_BLOCKING, 0, 0, 1, true},
            {TRACE_STUFF_ACTIVE, 1u << 8, 0, 0, true},
            {TRACE_STUFF_ACTIVE, 0, 1, 1, false},
            {TRACE_VOLUME_FLAG1, 1u << 1, 0, 0, true},
            {TRACE_VOLUME_FLAG1 | TRACE_STUFF_ACTIVE, 1u << 1, 0, 0, true},
            {TRACE_VOLUME_FLAG2 | TRACE_VOLUME_FLAG1, 1u << 1, 1, 1, false},
            {TRACE_VOLUME_FLAG5 | TRACE_VOLUME_FLAG2, 1u << 5, 0, 0, true},
            {TRACE_VOLUME_FLAG11 | TRACE_VOLUME_FLAG5, 1u << 5, 1, 1, false},
            {TRACE_VOLUME_FLAG11, 1u << 11, 0, 0, true},
            {TRACE_SKIP_HOLES, VOLUME_HOLE, 1, 1, false},
            {TRACE_SKIP_VOLUME_FLAG13, 1u << 13, 1, 1, false},
        };
        for (const eCase& c : cases)
        {
            eBoxVolume volume({}, {1, 1, 1}, c.volumeFlags);
            volume.blocking[0] = c.blocking0;
            volume.blocking[1] = c.blocking1;
            eSceneRayTrace trace(c.flags);
            EXPECT_EQ(trace.AcceptVolume(&entity, &volume), c.accepted) << std::hex << c.flags << " on " << c.volumeFlags;
        }

        eBoxVolume volume({}, {1, 1, 1}, 0);
        volume.materialFlags = 2;
        EXPECT_FALSE(eSceneRayTrace(TRACE_MATERIAL_FLAGS).AcceptVolume(&entity, &volume));
        volume.materialFlags = 6;
        EXPECT_TRUE(eSceneRayTrace(TRACE_MATERIAL_FLAGS).AcceptVolume(&entity, &volume));
        volume.materialChain = {"brick", "exterior"};
        EXPECT_FALSE(eSceneRayTrace(TRACE_SKIP_EXTERIOR).AcceptVolume(&entity, &volume));

        // Body parts: humans keep "head" and "body", class bit 3 keeps linked parts and "body".
        volume.name = "arm";
        eSceneRayTrace parts(TRACE_BODY_PARTS);
        EXPECT_TRUE(parts.AcceptVolume(&entity, &volume)) << "other entities unchanged";
        entity.classBits = 1u << 2;
        EXPECT_FALSE(parts.AcceptVolume(&entity, &volume));
        volume.name = "head";
        EXPECT_TRUE(parts.AcceptVolume(&entity, &volume));
        entity.classBits = 1u << 3;
        EXPECT_FALSE(parts.AcceptVolume(&entity, &volume));
        volume.partLink = true;
        EXPECT_TRUE(parts.AcceptVolume(&entity, &volume));
    }

    // A wall one unit thick across the x axis (x from 0 to 1) with a window hole; the trace runs
    // along +x from x = -10.
    TEST_F(SceneTrace, HolesLetTheRayThroughPierceableWalls)
    {
        struct eCase
        {
            const char* what;
            float holeFrom, holeTo;     // the window's extent along the ray
            float rayY;                 // 0 passes the window, 3 misses it
            uint32_t wallFlags;
            uint32_t traceFlags;
            std::vector<float> distances;  // of the volume hits
        };
        const uint32_t volumes = TRACE_ENTITIES | TRACE_VOLUMES;
        const eCase cases[] = {
            {"through the window", -0.5f, 1.5f, 0.0f, VOLUME_PIERCEABLE, volumes, {}},
            {"beside the window", -0.5f, 1.5f, 3.0f, VOLUME_PIERCEABLE, volumes, {10.0f}},
            {"a window that ends inside the wall", -0.5f, 0.5f, 0.0f, VOLUME_PIERCEABLE, volumes, {10.5f}},
            {"a wall that is not pierceable", -0.5f, 1.5f, 0.0f, 0, volumes, {10.0f}},
            {"piercing switched off", -0.5f, 1.5f, 0.0f, VOLUME_PIERCEABLE, volumes | TRACE_SKIP_HOLES, {10.0f}},
        };
        eTraceEntity* current = nullptr;
        TraceWorld().entitiesAlongSegment = [&](const GenericVec3&, const GenericVec3&, float radius, int32_t, std::vector<eSceneEntity*>& out) {
            EXPECT_EQ(radius, 1.0f);
            out.push_back(current);
        };
        for (const eCase& c : cases)
        {
            float low = std::min(0.0f, c.holeFrom), high = std::max(1.0f, c.holeTo);
            eTraceEntity& house = traced.emplace_back(1, GenericVec3{(low + high) / 2, 0, 0}, GenericVec3{(high - low) / 2, 5, 5});
            eBoxVolume& wall = house.AddVolume({0.5f, 0, 0}, {1, 10, 10}, c.wallFlags);
            wall.part = 3;
            eBoxVolume& window = house.AddVolume({(c.holeFrom + c.holeTo) / 2, 0, 1}, {c.holeTo - c.holeFrom, 2, 2}, VOLUME_HOLE);
            window.blocking[0] = window.blocking[1] = 0;
            current = &house;
            std::vector<eSceneRayHit> hits = Trace(c.traceFlags, {-10, c.rayY, 1}, {10, c.rayY, 1});
            std::vector<float> distances;
            for (const eSceneRayHit& hit : hits)
            {
                EXPECT_EQ(hit.kind, HIT_ENTITY_VOLUME) << c.what;
                EXPECT_EQ(hit.volume, &wall) << c.what;
                EXPECT_EQ(hit.entity, &house) << c.what;
                EXPECT_EQ(hit.part, 3) << c.what;
                ExpectVec(hit.point, {hit.distance - 10, c.rayY, 1}, c.what);
                ExpectVec(hit.second, {1, 0, 0}, c.what);
                // The wall's entry normal, or the window's exit normal reversed: both face the ray.
                ExpectVec(hit.normal, {-1, 0, 0}, c.what);
                distances.push_back(hit.distance);
            }
            ASSERT_EQ(distances.size(), c.distances.size()) << c.what;
            for (size_t i = 0; i < distances.size(); ++i)
                EXPECT_NEAR(distances[i], c.distances[i], 1e-4f) << c.what;
        }
    }

    TEST_F(SceneTrace, VolumeHitsBeyondTheEndAreDroppedOnRequest)
    {
        eTraceEntity& target = Entity(1, {5, 0, 0}, {1, 1, 1});
        target.AddVolume({5, 0, 0}, {2, 2, 2}, 0);
        const uint32_t volumes = TRACE_ENTITIES | TRACE_VOLUMES;
        EXPECT_EQ(Trace(volumes, {0, 0.5f, 0.5f}, {3.5f, 0.5f, 0.5f}).size(), 1u) << "the box test reaches past the end";
        EXPECT_TRUE(Trace(volumes | TRACE_WITHIN_SEGMENT, {0, 0.5f, 0.5f}, {3.5f, 0.5f, 0.5f}).empty());
        EXPECT_EQ(Trace(volumes | TRACE_WITHIN_SEGMENT, {0, 0.5f, 0.5f}, {4.5f, 0.5f, 0.5f}).size(), 1u);
    }

    TEST_F(SceneTrace, ThickTracesMeetBoxesWithinTheirRadius)
    {
        eTraceEntity& near = Entity(1, {5, 0.5f, 0}, {0.4f, 0.4f, 0.4f});
        Entity(2, {8, 1.6f, 0}, {0.4f, 0.4f, 0.4f});
        Entity(3, {3, 0.2f, 0}, {0, 0, 0});
        eSceneRayTrace trace(TRACE_ENTITIES | TRACE_THICK);
        trace.SetSegment({0, 0, 0}, {10, 0, 0});
        std::vector<eSceneRayHit> hits;
        ASSERT_TRUE(trace.Run(&hits));
        ASSERT_EQ(hits.size(), 1u) << "the far box lies outside the radius, the flat one is degenerate";
        EXPECT_EQ(hits[0].entity, &near);
        EXPECT_FLOAT_EQ(hits[0].distance, 5.0f);
        EXPECT_TRUE(trace.flags & TRACE_SKIP_HOLES) << "thick traces do not pierce";
        EXPECT_FALSE(eSceneRayTrace(TRACE_ENTITIES).AcceptEntity(nullptr));

        near.AddVolume({5, 0.5f, 0}, {0.8f, 0.8f, 0.8f}, 0);
        eSceneRayTrace volumes(TRACE_ENTITIES | TRACE_THICK | TRACE_VOLUMES);
        volumes.SetSegment({0, 0, 0}, {10, 0, 0});
        ASSERT_TRUE(volumes.Run(&hits));
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].kind, HIT_ENTITY_VOLUME);
        EXPECT_FLOAT_EQ(hits[0].distance, 5.0f);
    }

    TEST(SceneIntervals, CoverageCountsTouchingIntervals)
    {
        using eSpans = std::vector<std::pair<float, float>>;
        struct eCase
        {
            float low, high;
            eSpans spans;
            bool uncovered;
        };
        const eCase cases[] = {
            {0, 10, {{0, 5}, {5, 10}}, false},
            {0, 10, {{5, 10}, {0, 5}}, false},
            {0, 10, {{0, 4.9f}, {5, 10}}, true},
            {0, 10, {{-1, 11}}, false},
            {0, 10, {{2, 3}, {0, 2}, {3, 10}}, false},
            {0, 10, {{2, 3}, {0, 2}, {3.5f, 10}}, true},
            {0, 10, {}, true},
            {0, 10, {{20, 30}}, true},
        };
        for (const eCase& c : cases)
            EXPECT_EQ(IntervalUncovered(c.low, c.high, c.spans), c.uncovered) << c.spans.size() << " spans";
    }

    TEST_F(SceneTrace, BlockingQueryLooksThroughWindowsOfPierceableWalls)
    {
        // A wall across x from 0 to 1 with a window from y -1 to 1, z 0 to 2, a little thicker than the wall.
        eTraceEntity& house = Entity(1, {0.5f, 0, 0}, {1, 5, 5});
        eBoxVolume& wall = house.AddVolume({0.5f, 0, 0}, {1, 10, 10}, VOLUME_PIERCEABLE);
        house.AddVolume({0.5f, 0, 1}, {1.2f, 2, 2}, VOLUME_HOLE);
        eTraceEntity& post = Entity(2, {0.5f, 8, 0}, {0.5f, 0.5f, 5});
        post.AddVolume({0.5f, 8, 0}, {1, 1, 10}, 0);
        Entity(3, {0.5f, 0, 40}, {1, 1, 1}).AddVolume({0.5f, 0, 40}, {1, 1, 1}, 0);

        eBoundingBox3 region({-10, -10, -10}, {10, 10, 10});
        eSceneVolumeQuery query(0, region);
        ASSERT_EQ(query.records.size(), 2u) << "the entity outside the region is left out";
        EXPECT_EQ(query.records[0].holes.size(), 1u);
        EXPECT_EQ(query.records[0].solids.size(), 1u);

        EXPECT_FALSE(query.IsBlocked({-5, 0, 1}, {5, 0, 1})) << "along the window";
        EXPECT_TRUE(query.IsBlocked({-5, 3, 1}, {5, 3, 1})) << "beside the window";
        EXPECT_TRUE(query.IsBlocked({-1, 4, 1}, {2, -2, 1})) << "enters the wall about a unit before the window";
        EXPECT_FALSE(query.IsBlocked({-5, 3, 1}, {-0.5f, 3, 1})) << "a crossing beyond the end does not block";
        EXPECT_TRUE(query.IsBlocked({-5, 8, 1}, {5, 8, 1})) << "a pillar that is not pierceable";

        wall.flags = 0;
        EXPECT_TRUE(query.IsBlocked({-5, 0, 1}, {5, 0, 1})) << "a wall that is not pierceable blocks inside the window";
        wall.flags = VOLUME_PIERCEABLE;
        wall.disabled = true;
        EXPECT_TRUE(query.IsBlocked({-5, 0, 1}, {5, 0, 1})) << "a disabled wall counts as not pierceable";
    }

    TEST_F(SceneTrace, BlockingVolumeMovesToTheFrontOfItsRecord)
    {
        eTraceEntity& block = Entity(1, {0, 0, 0}, {5, 5, 5});
        eBoxVolume& first = block.AddVolume({0, -3, 0}, {1, 1, 1}, 0);
        eBoxVolume& second = block.AddVolume({0, 3, 0}, {1, 1, 1}, 0);
        eBoundingBox3 region({-10, -10, -10}, {10, 10, 10});
        eSceneVolumeQuery query(0, region);
        ASSERT_EQ(query.records.size(), 1u);
        ASSERT_EQ(query.records[0].solids, (std::vector<eSceneVolume*>{&first, &second}));
        EXPECT_TRUE(query.IsBlocked({-5, 3, 0}, {5, 3, 0}));
        EXPECT_EQ(query.records[0].solids, (std::vector<eSceneVolume*>{&second, &first}));
        int32_t refreshesBefore = first.refreshes;
        EXPECT_TRUE(query.IsBlocked({-5, 3.2f, 0}, {5, 3.2f, 0}));
        EXPECT_EQ(first.refreshes, refreshesBefore) << "the volume tried first answered";
        EXPECT_FALSE(query.IsBlocked({-5, 0, 0}, {5, 0, 0}));
    }
}
