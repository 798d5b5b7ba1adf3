#include "geometry/shape_area.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/bounding_object.h"

namespace
{
struct RecordingSink : eShapeRenderSink
{
    struct Strip { std::vector<ShapeVertex> vertices; uint32_t flags; int layer; uint32_t tag; };
    std::vector<Strip> strips;

    bool SubmitLineStrip(std::span<const ShapeVertex> strip, uint32_t flags, int layer, const ShapeTransform&,
                         uint32_t tag) override
    {
        strips.push_back({{strip.begin(), strip.end()}, flags, layer, tag});
        return true;
    }
};

bool SamePoint(const ShapeVertex& a, const ShapeVertex& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
} // namespace

TEST(ShapeArea, CircleSegmentsGrowWithSize)
{
    struct Case { float radius; size_t points; };
    const Case cases[] = {{10, 19}, {100, 101}, {0, 7}};
    for (const Case& c : cases)
    {
        eShapeArea shape;
        shape.Create(eBoundingCircle2({1, 2}, c.radius));
        ASSERT_EQ(shape.outline.size(), c.points) << c.radius;
        EXPECT_TRUE(SamePoint(shape.outline.front(), shape.outline.back()));
        EXPECT_FLOAT_EQ(shape.outline[0].x, 1.0f);               // starts at the top
        EXPECT_FLOAT_EQ(shape.outline[0].y, 2.0f + c.radius);
        EXPECT_EQ(shape.outline[0].color, 0xffffffffu);
    }
}

TEST(ShapeArea, BoxObbAndCapsuleOutlines)
{
    eShapeArea shape;
    shape.Create(eBoundingBox2({0, 0}, {2, 1}));
    ASSERT_EQ(shape.outline.size(), 5u);
    EXPECT_EQ(shape.outline[1].x, 2.0f);
    EXPECT_TRUE(SamePoint(shape.outline[0], shape.outline[4]));

    shape.Create(eBoundingObb2({0, 0}, {1, 0}, {2, 1}));
    ASSERT_EQ(shape.outline.size(), 5u);
    EXPECT_EQ(shape.outline[0].x, 2.0f);
    EXPECT_EQ(shape.outline[0].y, -1.0f);

    shape.Create(eBoundingCapsule2({0, 0}, {10, 0}, 1));
    // The straight sides run along y = -1 and y = +1; every point lies on the stadium.
    bool lower = false, upper = false;
    for (const ShapeVertex& v : shape.outline)
    {
        const float cx = v.x < 0 ? 0.0f : (v.x > 10 ? 10.0f : v.x);
        EXPECT_NEAR(std::hypot(v.x - cx, v.y), 1.0f, 1e-5f);
        lower = lower || (v.y == -1.0f && v.x == 10.0f);
        upper = upper || (v.y == 1.0f && v.x == 0.0f);
    }
    EXPECT_TRUE(lower && upper);
    EXPECT_TRUE(SamePoint(shape.outline.front(), shape.outline.back()));
}

TEST(ShapeArea, RoundedOutlineGivesEveryCornerSixPoints)
{
    const std::vector<GenericVec2> square = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
    std::vector<ShapeVertex> out;
    RoundedOutline(out, square, 0.0f);
    EXPECT_EQ(out.size(), 4u * (6 + 2) + 1);
    RoundedOutline(out, {}, 1.0f);
    EXPECT_TRUE(out.empty());
}

TEST(ShapeArea, RadiiFromDataKeepOutlinesBounded)
{
    // A capsule outline has two corners; a circle at most 100 segments. Negative, enormous and
    // undefined radii give the least or the most points, never an undefined count.
    struct Case
    {
        float radius;
        size_t capsulePoints;
        size_t circlePoints;
    };
    const Case cases[] = {
        {-10.0f, 2 * (6 + 2) + 1, 0},
        {std::nanf(""), 2 * (6 + 2) + 1, 0},
        {1e12f, 2 * (1024 + 2) + 1, 101},
        {1e30f, 2 * (1024 + 2) + 1, 101},
    };
    for (const Case& c : cases)
    {
        std::vector<ShapeVertex> out;
        const std::vector<GenericVec2> segment = {{0, 0}, {10, 0}};
        RoundedOutline(out, segment, c.radius);
        EXPECT_EQ(out.size(), c.capsulePoints) << c.radius;
        eShapeArea shape;
        shape.Create(eBoundingCircle2({0, 0}, c.radius));
        EXPECT_EQ(shape.outline.size(), c.circlePoints) << c.radius;
    }
}

TEST(ShapeArea, CompoundOutlinesEachPartAsItsOwnStrip)
{
    eCompoundArea compound;
    compound.AddPart(std::make_unique<eBoundingBox2>(GenericVec2{0, 0}, GenericVec2{1, 1}));
    compound.AddPart(std::make_unique<eBoundingObb2>(GenericVec2{5, 5}, GenericVec2{1, 0}, GenericVec2{1, 1}));
    eShapeArea shape;
    shape.Create(compound);
    EXPECT_EQ(shape.outline.size(), 10u);
    RecordingSink sink;
    EXPECT_TRUE(shape.Paint(sink));
    ASSERT_EQ(sink.strips.size(), 2u);
    EXPECT_EQ(sink.strips[0].vertices.size(), 5u);
    EXPECT_EQ(sink.strips[1].vertices[0].x, 6.0f);
}

TEST(ShapeArea, PaintLayersAndRectangles)
{
    eShapeArea shape;
    shape.Create(eBoundingBox2({0, 0}, {1, 1}));
    RecordingSink sink;
    shape.Paint(sink);
    shape.layerFlag = true;
    shape.Paint(sink);
    shape.Paint(sink, 33);
    ASSERT_EQ(sink.strips.size(), 3u);
    EXPECT_EQ(sink.strips[0].layer, 34);
    EXPECT_EQ(sink.strips[1].layer, 8);
    EXPECT_EQ(sink.strips[2].layer, 33);
    EXPECT_EQ(sink.strips[0].flags, 0x380u);

    RecordingSink rects;
    eShapeArea::PaintPixelRect(rects, 0, 0, 10, 5, 0xff00ff00, -1, {}, 7);
    ASSERT_EQ(rects.strips.size(), 1u);
    const auto& v = rects.strips[0].vertices;
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0].x, 9.0f);
    EXPECT_EQ(v[0].y, 4.0f);
    EXPECT_EQ(v[1].x, 0.0f);
    EXPECT_EQ(v[2].y, 0.0f);
    EXPECT_EQ(v[3].x, 9.0f);
    EXPECT_EQ(v[0].z, 0.5f);
    EXPECT_EQ(v[0].color, 0xff00ff00u);
    EXPECT_EQ(rects.strips[0].layer, 8);
    EXPECT_EQ(rects.strips[0].tag, 7u);
    eShapeArea::PaintSegment(rects, {0, 0, 1}, {1, 1, 2}, 0xffffffff);
    EXPECT_EQ(rects.strips[1].vertices.size(), 2u);

    eShapeArea empty;
    EXPECT_FALSE(empty.Paint(sink)); // nothing to paint
}

TEST(ShapeArea, SectorsAndArcs)
{
    eShapeArea shape;
    shape.CreateArc({0, 0}, {0, 2}, 0.5f);
    EXPECT_EQ(shape.outline.size(), 31u);
    EXPECT_NEAR(shape.outline[15].y, 2.0f, 1e-6f);
    shape.CreateSector({0, 0}, {0, 2}, 0.5f);
    EXPECT_EQ(shape.outline.size(), 33u);
    EXPECT_EQ(shape.outline[0].x, 0.0f);
    // With exponent 1 the power sector has straight sides ending on the arc.
    shape.CreatePowerSector({0, 0}, {0, 2}, 0.5f, 1.0f);
    EXPECT_EQ(shape.outline.size(), 1u + 31 + 31 + 31 + 1);
    EXPECT_NEAR(shape.outline[31].x, shape.outline[32].x, 1e-4f);
    EXPECT_NEAR(shape.outline[31].y, shape.outline[32].y, 1e-4f);
}
