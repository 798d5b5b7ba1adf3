#include <gtest/gtest.h>

#include <cmath>

#include "entity/volume_generic.h"
#include "entity/game_entity.h"
#include "entity/interaction/spatial_storage.h"
#include "entity/obstacle_registry.h"
#include "geometry/bounding_object.h"
#include "entity_test_support.h"
#include "scene/scene.h"

namespace
{
    using KvEntityTest::eHeld;

    class ObstacleAreas : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            added.clear();
            removed.clear();
            Pather::ObstacleHooks().add = [](std::shared_ptr<const eBoundingObject> shape, const Pather::eObstacleOwnerDescription& owner,
                                             uint8_t id) {
                added.push_back({shape->TypeCode(), owner.entityId, id});
                return int32_t(added.size()) + 100;
            };
            Pather::ObstacleHooks().remove = [](int32_t index) { removed.push_back(index); };
        }
        void TearDown() override
        {
            Pather::ObstacleHooks() = {};
            Scene::SetSceneStage(Scene::None);
            eEntityFixture::TearDown();
        }

        // A wall of the given size standing on the ground at (100, 100), its base at the height.
        static eGameEntity* Wall(const GenericVec3& size, float base, bool local = false)
        {
            auto* wall = eReferenced::New<eGameEntity>();
            wall->id = 9;
            wall->obstacleId = 3;
            wall->generic = eReferenced::New<eGameEntity::eGeneric>();
            wall->SetFlag(eEntity::LOCAL, local);
            Entity::eVolume& v = wall->volumes.Add(new Entity::eVolume(eTag("wall")));
            v.SetBox(size);
            v.Definition()->local.o = {0, 0, base + size.z / 2};
            v.flags = Entity::VOLUME_OBSTACLE;
            v.owner = wall;
            wall->placement.o = {100, 100, 0};
            return wall;
        }

        struct eAdded
        {
            int type;
            uint32_t entity;
            uint8_t obstacleId;
        };
        static inline std::vector<eAdded> added;
        static inline std::vector<int32_t> removed;
    };

    TEST_F(ObstacleAreas, VolumesInReachBecomeShapedObstacles)
    {
        struct eCase
        {
            GenericVec3 size;
            float base;
            bool ignoreHeight;
            int shape;   // 0: none
        };
        const eCase cases[] = {
            {{80, 20, 30}, 0.0f, false, kBoundingObb2},      // a long wall: a rectangle
            {{20, 20, 5}, 0.0f, false, 0},                   // below 0.4 m everywhere
            {{20, 20, 30}, 25.0f, false, 0},                 // above 1.2 m everywhere
            {{20, 20, 30}, 25.0f, true, kBoundingObb2},      // unless heights are ignored
        };
        for (const eCase& c : cases)
        {
            eHeld<eGameEntity> wall(Wall(c.size, c.base));
            if (c.ignoreHeight)
                wall->generic->genericTags.Add(eTag("obstacle_ignore_height"));
            wall->BuildObstacleAreas();
            if (!c.shape)
            {
                EXPECT_TRUE(wall->areas.empty()) << c.size.x << " " << c.base;
                continue;
            }
            ASSERT_EQ(wall->areas.size(), 1u);
            EXPECT_EQ(wall->areas[0].shape->TypeCode(), c.shape);
            EXPECT_EQ(wall->areas[0].obstacleId, 3);
            EXPECT_TRUE(wall->HasState(eGameEntity::OBSTACLES_FROM_VOLUMES));
        }
        eHeld<eGameEntity> local(Wall({80, 20, 30}, 0.0f, true));
        local->BuildObstacleAreas();
        EXPECT_TRUE(local->areas.empty());
    }

    TEST_F(ObstacleAreas, RegisteredOnceAndNotWhileLoading)
    {
        eHeld<eGameEntity> wall(Wall({80, 20, 30}, 0.0f));
        wall->BuildObstacleAreas();
        Scene::SetSceneStage(Scene::Loading);
        wall->RegisterObstacles(true);
        EXPECT_TRUE(added.empty());
        EXPECT_FALSE(wall->HasState(eGameEntity::OBSTACLES_REGISTERED));

        Scene::SetSceneStage(Scene::Running);
        wall->RegisterObstacles(true);
        wall->RegisterObstacles(true);
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(added[0].entity, 9u);
        EXPECT_EQ(added[0].obstacleId, 3);
        EXPECT_EQ(wall->areas[0].obstacleIndex, 101);

        // A rebuild takes the old obstacle out before the new one goes in.
        wall->SetAtRest(true);
        wall->RebuildObstacleAreas(true);
        EXPECT_EQ(removed, (std::vector<int32_t>{101}));
        EXPECT_EQ(added.size(), 2u);
        wall->RegisterObstacles(false);
        EXPECT_EQ(removed.size(), 2u);
        EXPECT_EQ(wall->areas[0].obstacleIndex, -1);
    }

    TEST_F(ObstacleAreas, TheMainAreaBoxesTheVolumesAndTurnsByGrowing)
    {
        eHeld<eGameEntity> wall(Wall({80, 20, 30}, 0.0f));
        wall->volumes[0].flags |= Entity::VOLUME_CONTACT;
        wall->MarkPositionSet();
        wall->RebuildAreas();
        ASSERT_NE(wall->mainArea.shape, nullptr);
        EXPECT_EQ(wall->mainArea.shape->TypeCode(), kBoundingHandler);
        EXPECT_EQ(wall->mainArea.shape->min, GenericVec3(-50, -20, -10));
        EXPECT_EQ(wall->mainArea.shape->max, GenericVec3(50, 20, 40));
        EXPECT_EQ(wall->mainArea.world.min, GenericVec3(50, 80, -10));
        EXPECT_EQ(wall->areas.size(), 1u);
        // Radius: the farthest corner of the solid volumes on the ground plane.
        EXPECT_NEAR(wall->generic->radius, std::sqrt(40.0f * 40.0f + 10.0f * 10.0f), 1e-4f);

        // A quarter turn swaps the extents in x and y.
        wall->placement.x = {0, 1, 0};
        wall->placement.y = {-1, 0, 0};
        wall->UpdateMainArea();
        EXPECT_NEAR(wall->mainArea.world.min.x, 80.0f, 1e-4f);
        EXPECT_NEAR(wall->mainArea.world.max.y, 150.0f, 1e-4f);

        // Without volumes: the degenerate box at the origin, not grown.
        eHeld<eGameEntity> empty(Wall({80, 20, 30}, 0.0f));
        empty->volumes.Release();
        empty->RebuildAreas();
        EXPECT_EQ(empty->mainArea.shape->min, GenericVec3());
        EXPECT_EQ(empty->mainArea.shape->max, GenericVec3());

        // A local entity's body says so; it has no obstacles.
        eHeld<eGameEntity> local(Wall({80, 20, 30}, 0.0f, true));
        local->RebuildAreas();
        EXPECT_EQ(local->mainArea.maskA, Entity::eMainArea::MASK_BODY | Entity::eMainArea::MASK_LOCAL);
        EXPECT_TRUE(local->areas.empty());
    }

    TEST_F(ObstacleAreas, SwitchesByRequestByTagsAndByName)
    {
        eHeld<eGameEntity> gate(Wall({80, 20, 30}, 0.0f));
        gate->BuildObstacleAreas();
        ASSERT_EQ(gate->areas.size(), 1u);
        Entity::eArea second = gate->areas[0];
        gate->areas[0].name = eTag("left");
        gate->areas[0].areaTags = eTags("wing left", ' ');
        second.name = eTag("right");
        second.areaTags = eTags("wing right", ' ');
        gate->areas.push_back(second);
        Scene::SetSceneStage(Scene::Running);
        gate->SetAtRest(true);
        gate->RegisterObstacles(true);
        ASSERT_EQ(added.size(), 2u);

        struct eCase
        {
            const char* what;
            void (*apply)(eGameEntity&);
            uint32_t left, right;      // area flags after
            size_t registered;         // obstacles with the planner after
        };
        using A = Entity::eArea;
        const eCase cases[] = {
            {"tags of one wing", [](eGameEntity& e) { e.SwitchAreasByTags(eTags("wing left", ' '), false, false); }, 0, A::ENABLED, 1},
            {"tags of both", [](eGameEntity& e) { e.SwitchAreasByTags(eTags("wing", ' '), false, true); }, A::EDITOR_DISABLED,
             A::ENABLED | A::EDITOR_DISABLED, 0},
            {"by request, back on", [](eGameEntity& e) { e.SwitchObstacleAreas(true, true); }, 0, A::ENABLED, 1},
            {"by name", [](eGameEntity& e) { e.SwitchObstacleAreaByName(eTag("left"), true); }, A::ENABLED, A::ENABLED, 2},
            {"all off", [](eGameEntity& e) { e.SwitchAllAreas(false, false); }, 0, 0, 0},
        };
        for (const eCase& c : cases)
        {
            c.apply(*gate);
            EXPECT_EQ(gate->areas[0].flags & (A::ENABLED | A::EDITOR_DISABLED), c.left) << c.what;
            EXPECT_EQ(gate->areas[1].flags & (A::ENABLED | A::EDITOR_DISABLED), c.right) << c.what;
            size_t registered = 0;
            for (const Entity::eArea& area : gate->areas)
                registered += area.obstacleIndex >= 0 ? 1 : 0;
            EXPECT_EQ(registered, c.registered) << c.what;
        }
        EXPECT_FALSE(gate->HasState(eGameEntity::DISABLE_OBSTACLES));
        gate->SwitchObstacleAreas(false, true);
        EXPECT_TRUE(gate->HasState(eGameEntity::DISABLE_OBSTACLES_IN_EDITOR));
        EXPECT_TRUE(gate->HasState(eGameEntity::DISABLE_OBSTACLES));
    }

    TEST_F(ObstacleAreas, CopiesTakeZoneAreasButRebuildVolumeObstacles)
    {
        eHeld<eGameEntity> wall(Wall({80, 20, 30}, 0.0f));
        wall->MarkPositionSet();
        wall->RebuildAreas();
        Scene::SetSceneStage(Scene::Running);
        wall->SetAtRest(true);
        wall->RegisterObstacles(true);
        ASSERT_EQ(wall->areas[0].obstacleIndex, 101);

        // Obstacles built from volumes are the copy's own to build.
        eHeld<eGameEntity> copy(Wall({80, 20, 30}, 0.0f));
        copy->CopyAreas(*wall, false);
        EXPECT_TRUE(copy->areas.empty());
        ASSERT_NE(copy->mainArea.shape, nullptr);
        EXPECT_EQ(copy->mainArea.shape->max, wall->mainArea.shape->max);
        EXPECT_NE(copy->mainArea.shape.get(), wall->mainArea.shape.get());

        // Zone areas (not from volumes) come along, without the source's registration.
        wall->state &= ~eGameEntity::OBSTACLES_FROM_VOLUMES;
        wall->areas[0].name = eTag("zone");
        eHeld<eGameEntity> other(Wall({80, 20, 30}, 0.0f));
        other->obstacleId = 7;
        other->MarkPositionSet();
        other->CopyAreas(*wall, true);
        ASSERT_EQ(other->areas.size(), 1u);
        EXPECT_EQ(other->areas[0].name, eTag("zone"));
        EXPECT_EQ(other->areas[0].obstacleIndex, -1);
        EXPECT_EQ(other->areas[0].obstacleId, 7);
        EXPECT_TRUE(removed.empty());
    }

    // The owners of the stored areas under a shape that match the partner mask.
    std::vector<const eEntity*> OwnersUnder(eSpatialStorage& storage, const eBoundingObject& shape, uint32_t partnerMask)
    {
        std::vector<eArea*> found;
        eSpatialQuery(&storage, &shape, 0, partnerMask).Collect(found);
        std::vector<const eEntity*> owners;
        for (const eArea* area : found)
            owners.push_back(area->owner);
        return owners;
    }

    TEST_F(ObstacleAreas, AreasLiveInTheStoragesWhileTheirEntityDoes)
    {
        const Box3 world{GenericVec3(0, 0, 0), GenericVec3(1000, 1000, 0)};
        ContactStorage().Init(world, 2000);
        ObstacleStorage().Init(world, 2000);
        const eBoundingSphere3 atFirst(GenericVec3(100, 100, 10), 5.0f), atSecond(GenericVec3(400, 100, 10), 5.0f);
        const eBoundingCircle2 obstacleAtFirst(GenericVec2(100, 100), 5.0f);
        {
            eHeld<eGameEntity> wall(Wall({80, 20, 30}, 0.0f));
            wall->volumes[0].flags |= Entity::VOLUME_CONTACT;
            EXPECT_EQ(wall->AreaId(), -1) << "nothing is stored before the entity is placed";
            wall->MarkPositionSet();
            wall->RebuildAreas();
            ASSERT_GE(wall->AreaId(), 0);
            EXPECT_EQ(ContactStorage().Get(wall->AreaId())->owner, wall.get());
            EXPECT_EQ(OwnersUnder(ContactStorage(), atFirst, Entity::eMainArea::MASK_BODY), std::vector<const eEntity*>{wall.get()});
            const std::vector<const eEntity*> obstacles = OwnersUnder(ObstacleStorage(), obstacleAtFirst, kSpatialObstacle);
            EXPECT_EQ(obstacles, std::vector<const eEntity*>{wall.get()});
            ASSERT_EQ(wall->areas.size(), 1u);
            EXPECT_EQ(Pather::ObstacleKindOf(ObstacleStorage().Get(wall->areas[0].storageId)->ownerValue), 3);

            // Bodies that meet in the plane and in height are partners; one above them is not.
            eHeld<eGameEntity> near(Wall({20, 20, 20}, 0.0f)), above(Wall({20, 20, 20}, 80.0f)), far(Wall({20, 20, 20}, 0.0f));
            near->id = 10, above->id = 11, far->id = 12;
            far->placement.o = {700, 700, 0};
            for (eGameEntity* e : {near.get(), above.get(), far.get()})
            {
                e->volumes[0].flags = Entity::VOLUME_CONTACT;
                e->MarkPositionSet();
                e->RebuildAreas();
            }
            Entity::CollisionPass();
            auto partnersOf = [](const eGameEntity& e) {
                std::vector<const eGameEntity*> out;
                for (const eGameEntity::eContactPartner& partner : e.ContactPartners())
                    out.push_back(partner.entity);
                return out;
            };
            EXPECT_EQ(partnersOf(*wall), std::vector<const eGameEntity*>{near.get()});
            EXPECT_EQ(partnersOf(*near), std::vector<const eGameEntity*>{wall.get()});
            EXPECT_TRUE(partnersOf(*above).empty());

            // The body follows every move; the obstacle of a resting entity follows its batched update.
            wall->placement.o = {400, 100, 0};
            wall->SetMatrix(0, 0);
            EXPECT_EQ(OwnersUnder(ContactStorage(), atFirst, Entity::eMainArea::MASK_BODY), std::vector<const eEntity*>{near.get()});
            EXPECT_EQ(OwnersUnder(ContactStorage(), atSecond, Entity::eMainArea::MASK_BODY), std::vector<const eEntity*>{wall.get()});
            EXPECT_TRUE(OwnersUnder(ObstacleStorage(), obstacleAtFirst, kSpatialObstacle).empty());

            // Switched off, the obstacle leaves its storage; switched on, it comes back.
            const eBoundingCircle2 obstacleAtSecond(GenericVec2(400, 100), 5.0f);
            wall->SwitchObstacleAreas(false, false);
            EXPECT_TRUE(OwnersUnder(ObstacleStorage(), obstacleAtSecond, kSpatialObstacle).empty());
            wall->SwitchObstacleAreas(true, false);
            EXPECT_EQ(OwnersUnder(ObstacleStorage(), obstacleAtSecond, kSpatialObstacle), std::vector<const eEntity*>{wall.get()});
        }
        EXPECT_EQ(ContactStorage().Count(), 0u) << "the entities took their areas with them";
        EXPECT_EQ(ObstacleStorage().Count(), 0u);

        // A storage laid again for another battle hands the old ids to others: an entity of the old
        // one takes only its own areas away.
        eHeld<eGameEntity> old(Wall({20, 20, 20}, 0.0f));
        old->MarkPositionSet();
        old->RebuildAreas();
        const int32_t oldId = old->AreaId();
        ContactStorage().Clear();
        ContactStorage().Init(world, 2000);
        eHeld<eGameEntity> fresh(Wall({20, 20, 20}, 0.0f));
        fresh->MarkPositionSet();
        fresh->RebuildAreas();
        ASSERT_EQ(fresh->AreaId(), oldId);
        EXPECT_EQ(old->AreaId(), -1);
        old->RemoveAreasFromStorages();
        EXPECT_EQ(fresh->AreaId(), oldId);
        EXPECT_EQ(ContactStorage().Count(), 1u);

        ContactStorage().Clear();
        ObstacleStorage().Clear();
    }
}
