#include <gtest/gtest.h>

#include "entity/spatial_storage.h"
#include "geometry/bounding_object.h"

namespace
{
    SpatialArea Circle(float x, float y, float r, uint32_t mask = kSpatialObstacle)
    {
        SpatialArea area;
        area.shape = std::make_unique<eBoundingCircle2>(GenericVec2(x, y), r);
        area.kindMask = mask;
        return area;
    }

    std::vector<int32_t> Ids(eSpatialStorage& storage, const eBoundingObject& shape, uint32_t mask)
    {
        std::vector<SpatialArea*> found;
        eSpatialQuery(storage, &shape, 0, mask).Collect(found);
        std::vector<int32_t> ids;
        for (SpatialArea* area : found)
            ids.push_back(area->id);
        return ids;
    }
}

TEST(SpatialStorage, MirrorReplaysChangesWithTheSameIds)
{
    eSpatialStorage live(1), copy(2);
    std::vector<eSpatialUpdate::eOp> seen;
    eSpatialStorage::SetMirror([&](const eSpatialUpdate& update) {
        seen.push_back(update.op);
        copy.Apply(update);
    });
    EXPECT_EQ(live.InsertArea(Circle(0, 0, 5)), 0);
    EXPECT_EQ(live.InsertArea(Circle(10, 0, 5)), 1);
    EXPECT_EQ(live.InsertArea(Circle(20, 0, 5)), 2);
    live.RemoveArea(1);
    live.RemoveArea(0);
    EXPECT_EQ(live.InsertArea(Circle(30, 0, 5)), 0);   // the lowest free id
    SpatialArea moved = Circle(40, 0, 5);
    live.UpdateArea(2, moved);
    // A kind-2 storage never forwards, so the replay queued nothing more.
    eSpatialStorage::SetMirror(nullptr);
    EXPECT_EQ(seen.size(), 7u);
    ASSERT_EQ(copy.Count(), 2u);
    for (int32_t id : {0, 2})
    {
        ASSERT_NE(copy.Area(id), nullptr);
        EXPECT_EQ(copy.Area(id)->shape->DebugText(), live.Area(id)->shape->DebugText());
        EXPECT_NE(copy.Area(id)->shape.get(), live.Area(id)->shape.get());
    }
    EXPECT_EQ(copy.Area(1), nullptr);

    eSpatialStorage again(2);
    again.CopyFrom(live);
    EXPECT_EQ(again.InsertArea(Circle(0, 0, 1)), 1);
}

TEST(SpatialStorage, QueriesTakeActiveAreasOfTheMaskInIdOrder)
{
    eSpatialStorage storage(2);
    storage.InsertArea(Circle(0, 0, 5));
    storage.InsertArea(Circle(3, 0, 5, kSpatialUnitArea));
    storage.InsertArea(Circle(6, 0, 5));
    storage.InsertArea(Circle(100, 0, 5));
    storage.Area(0)->active = 0;
    eBoundingCircle2 probe({3, 0}, 2);
    EXPECT_EQ(Ids(storage, probe, kSpatialObstacle), (std::vector<int32_t>{2}));
    storage.Area(0)->active = 1;
    EXPECT_EQ(Ids(storage, probe, kSpatialObstacle), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(Ids(storage, probe, kSpatialObstacle | kSpatialUnitArea), (std::vector<int32_t>{0, 1, 2}));
    storage.RemoveArea(0);
    storage.RemoveArea(0);   // twice: nothing
    EXPECT_EQ(storage.Count(), 3u);
    storage.Clear();
    EXPECT_TRUE(Ids(storage, probe, ~0u).empty());
}
