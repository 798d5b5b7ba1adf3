#include <gtest/gtest.h>

#include "entity/game_entity.h"
#include "entity/obstacle_registry.h"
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
            Entity::eVolume v;
            v.SetBox(size);
            v.frame.o = {0, 0, base + size.z / 2};
            v.flags = Entity::eVolume::OBSTACLE;
            v.owner = wall;
            wall->volumes.push_back(v);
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
}
