#include "geometry/spatial_pyramid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <vector>

#include "geometry/bounding_intersect.h"
#include "geometry/bounding_object.h"

namespace SpatialPyramidTest
{
    class eTestArea : public SpatialPyramid::Area::eRecord
    {
    public:
        eTestArea(uint32_t areaId, std::unique_ptr<eBoundingArea> shape, uint32_t areaMask = 1, bool active = true)
            : id(areaId), object(std::move(shape)), mask(areaMask), activeFlag(active)
        {
        }
        const eBoundingObject& BoundingObject() const override { return *object; }
        uint32_t Mask() const override { return mask; }
        bool IsActive() const override { return activeFlag; }
        uint32_t Id() const override { return id; }
        bool KeptOutside() const override { return outside; }
        GenericVec2 Position() const
        {
            eBoundingBox3 b;
            object->Bounds3(b);
            return {(b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f};
        }

        uint32_t id;
        std::unique_ptr<eBoundingArea> object;
        uint32_t mask;
        bool activeFlag;
        bool outside = false;
    };

    std::unique_ptr<eBoundingArea> Circle(float x, float y, float r)
    {
        return std::make_unique<eBoundingCircle2>(GenericVec2{x, y}, r);
    }

    std::vector<uint32_t> Ids(const std::vector<SpatialPyramid::Area::eRecord*>& found)
    {
        std::vector<uint32_t> ids;
        for (auto* a : found)
            ids.push_back(a->Id());
        return ids;
    }

    // A small deterministic generator for the cross-checks.
    struct eSequence
    {
        uint32_t state = 12345;
        float Next(float lo, float hi)
        {
            state = state * 1664525u + 1013904223u;
            return lo + (hi - lo) * float(state >> 8) / 16777216.0f;
        }
    };
}

TEST(SpatialPyramid, AreaQueriesMatchPairwiseTests)
{
    using namespace SpatialPyramidTest;
    std::deque<eTestArea> areas;  // counted records are never made with new; they outlive the pyramid
    SpatialPyramid::eAreaPyramid pyramid;
    pyramid.Create(4, GenericVec2{0, 0}, GenericVec2{800, 800});
    eSequence random;
    for (uint32_t i = 0; i < 300; ++i)
    {
        std::unique_ptr<eBoundingArea> shape;
        const float x = random.Next(-50, 850), y = random.Next(-50, 850);
        if (i % 2)
            shape = Circle(x, y, random.Next(1, 40));
        else
            shape = std::make_unique<eBoundingBox2>(GenericVec2{x, y}, GenericVec2{x + random.Next(1, 60), y + random.Next(1, 60)});
        areas.emplace_back(i, std::move(shape), 1u << (i % 3), i % 7 != 0);
        pyramid.Insert(areas.back().Position(), areas.back());
    }
    for (int q = 0; q < 100; ++q)
    {
        const float x = random.Next(-100, 900), y = random.Next(-100, 900);
        const eBoundingCircle2 probe(GenericVec2{x, y}, random.Next(5, 200));
        const uint32_t mask = 1u + uint32_t(q % 7);
        std::vector<SpatialPyramid::Area::eRecord*> found;
        pyramid.Query(found, probe, mask);
        EXPECT_GE(found.capacity(), 64u);
        std::vector<uint32_t> expected;
        for (const eTestArea& a : areas)
        {
            if (a.activeFlag && (a.mask & mask) && ObjectsIntersect(probe.TypeCode(), probe, a.object->TypeCode(), *a.object))
                expected.push_back(a.id);
        }
        std::vector<uint32_t> got = Ids(found);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << "query " << q;
    }
}

TEST(SpatialPyramid, AreaEdgeCases)
{
    using namespace SpatialPyramidTest;
    // The records outlive the pyramids that refer to them.
    eTestArea a(1, Circle(5, 5, 1));
    eTestArea outside(2, Circle(-40, 150, 2));  // beyond the rectangle: a border square
    eTestArea inactive(3, Circle(10, 10, 2), 1, false);
    eTestArea otherMask(4, Circle(12, 10, 2), 2);
    eTestArea kept(5, Circle(14, 10, 2));
    SpatialPyramid::eAreaPyramid single;
    single.Create(1, GenericVec2{0, 0}, GenericVec2{10, 10});
    single.Insert(a.Position(), a);
    EXPECT_EQ(single.NodeAt(0, 0, 0).count, 1);
    std::vector<SpatialPyramid::Area::eRecord*> found;
    single.Query(found, eBoundingCircle2({5, 5}, 3), 1);
    EXPECT_EQ(Ids(found), std::vector<uint32_t>{1});

    SpatialPyramid::eAreaPyramid pyramid;
    pyramid.Create(3, GenericVec2{0, 0}, GenericVec2{100, 100});
    kept.outside = true;
    for (eTestArea* x : {&outside, &inactive, &otherMask, &kept})
        pyramid.Insert(x->Position(), *x);
    EXPECT_EQ(outside.RefCount(), 1);
    EXPECT_EQ(kept.RefCount(), 0);  // never inserted

    const eBoundingBox2 everything(GenericVec2{-1000, -1000}, GenericVec2{1000, 1000});
    found.clear();
    pyramid.Query(found, everything, 1);  // contains every square: no pairwise tests
    EXPECT_EQ(Ids(found), std::vector<uint32_t>{2});
    found.clear();
    pyramid.Query(found, everything, 2);
    EXPECT_EQ(Ids(found), std::vector<uint32_t>{4});
    found.clear();
    pyramid.Query(found, eBoundingCircle2({-40, 149}, 2), 1);
    EXPECT_EQ(Ids(found), std::vector<uint32_t>{2});
    found.clear();
    pyramid.Query(found, everything, 4);  // no area carries bit 2: the root stops the query
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(pyramid.NodeAt(0, 0, 0).mask, 3);

    // Activating the area and refreshing its key makes it visible without a summary update.
    inactive.activeFlag = true;
    pyramid.RefreshKey(3, inactive.Position());
    found.clear();
    pyramid.Query(found, everything, 1);
    EXPECT_EQ(Ids(found), (std::vector<uint32_t>{3, 2}));  // depth-first: (10, 10) comes before (-40, 150)

    // Removing the last item of a square empties its summaries up to the root.
    pyramid.Remove(2, outside.Position());
    EXPECT_EQ(outside.RefCount(), 0);
    int32_t j, k;
    pyramid.SquareOf(outside.Position(), j, k);
    EXPECT_EQ(j, 0);
    EXPECT_EQ(k, 3);
    EXPECT_EQ(pyramid.NodeAt(2, j, k).count, 0);
    EXPECT_EQ(pyramid.NodeAt(1, 0, 1).count, 0);
    EXPECT_EQ(pyramid.NodeAt(0, 0, 0).count, 2);
    pyramid.Remove(99, inactive.Position());  // unknown id: nothing changes
    EXPECT_EQ(pyramid.NodeAt(0, 0, 0).count, 2);
}

TEST(SpatialPyramid, AreaMoves)
{
    using namespace SpatialPyramidTest;
    eTestArea a(7, Circle(10, 10, 2));
    SpatialPyramid::eAreaPyramid pyramid;
    pyramid.Create(3, GenericVec2{0, 0}, GenericVec2{100, 100});
    pyramid.Insert(a.Position(), a);

    // Within one square: the key and the box follow the area.
    const GenericVec2 before = a.Position();
    a.object->MoveTo2(GenericVec2{14, 12});
    a.mask = 2;
    pyramid.Move(7, before, a.Position());
    EXPECT_EQ(pyramid.NodeAt(2, 0, 0).mask, 2);
    EXPECT_FLOAT_EQ(pyramid.NodeAt(2, 0, 0).box.max.x, 16.0f);
    std::vector<SpatialPyramid::Area::eRecord*> found;
    pyramid.Query(found, eBoundingCircle2({15.5f, 12}, 0.1f), 2);
    EXPECT_EQ(Ids(found), std::vector<uint32_t>{7});

    // To another square: found there, gone from the old one.
    const GenericVec2 second = a.Position();
    a.object->MoveTo2(GenericVec2{80, 70});
    pyramid.Move(7, second, a.Position());
    EXPECT_EQ(pyramid.NodeAt(2, 0, 0).count, 0);
    EXPECT_EQ(pyramid.LeafAt(3, 2).size(), 1u);
    EXPECT_EQ(a.RefCount(), 1);
    found.clear();
    pyramid.Query(found, eBoundingCircle2({80, 70}, 1), 2);
    EXPECT_EQ(Ids(found), std::vector<uint32_t>{7});
    found.clear();
    pyramid.Query(found, eBoundingCircle2({14, 12}, 5), 2);
    EXPECT_TRUE(found.empty());

    // Leaf headers, 1 + 4 + 16 nodes and one item.
    EXPECT_EQ(pyramid.MemorySize(), int(16 * sizeof(std::vector<SpatialPyramid::Area::eLeaf>) +
                                        21 * sizeof(SpatialPyramid::Area::eNode) + sizeof(SpatialPyramid::Area::eLeaf)));
}

TEST(SpatialPyramid, PointRadiusQueries)
{
    using namespace SpatialPyramidTest;
    SpatialPyramid::ePointPyramid pyramid;
    pyramid.Create(4, GenericVec2{0, 0}, GenericVec2{160, 160});
    eSequence random;
    std::vector<SpatialPyramid::Point::eLeaf> points;
    for (int32_t i = 0; i < 400; ++i)
    {
        const SpatialPyramid::Point::eLeaf p{i, random.Next(-20, 180), random.Next(-20, 180)};
        points.push_back(p);
        pyramid.Insert(p.id, GenericVec2{p.x, p.y});
    }
    for (int q = 0; q < 100; ++q)
    {
        const GenericVec2 c{random.Next(-30, 190), random.Next(-30, 190)};
        const float r = random.Next(0, 60);
        std::vector<SpatialPyramid::Point::eLeaf> found;
        pyramid.QueryRadius(found, c, r);
        std::vector<int32_t> got, expected;
        for (const auto& p : found)
            got.push_back(p.id);
        for (const auto& p : points)
            if (r * r > DistanceSquared(GenericVec2{p.x, p.y}, c))
                expected.push_back(p.id);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, expected) << "query " << q;
    }

    SpatialPyramid::ePointPyramid small;
    small.Create(2, GenericVec2{0, 0}, GenericVec2{20, 20});
    small.Insert(1, GenericVec2{3, 4});
    std::vector<SpatialPyramid::Point::eLeaf> found;
    small.QueryRadius(found, GenericVec2{0, 0}, 5.0f);  // exactly 5 away: strict
    EXPECT_TRUE(found.empty());
    small.QueryRadius(found, GenericVec2{0, 0}, 5.001f);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].id, 1);
    EXPECT_FLOAT_EQ(small.NodeAt(1, 0, 0).radius, std::hypot(2.0f, 1.0f));

    small.Remove(9, GenericVec2{3, 4});  // unknown id: the radii are only refreshed
    EXPECT_FLOAT_EQ(small.NodeAt(1, 0, 0).radius, std::hypot(2.0f, 1.0f));
    small.Remove(1, GenericVec2{3, 4});
    EXPECT_EQ(small.NodeAt(1, 0, 0).radius, 0.0f);
    // The root still reaches its children's centres.
    EXPECT_FLOAT_EQ(small.NodeAt(0, 0, 0).radius, std::hypot(5.0f, 5.0f));
    found.clear();
    small.QueryRadius(found, GenericVec2{3, 4}, 1.0f);
    EXPECT_TRUE(found.empty());
}
