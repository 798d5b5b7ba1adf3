#include "geometry/debug_wireframe.h"

#include <gtest/gtest.h>

#include <vector>

namespace DebugWireframeTest
{
    struct Line
    {
        GenericVec3 a, b;
        uint32_t colour;
    };

    class eCollect : public eDebugLineSink
    {
    public:
        explicit eCollect(size_t cap = 100000) : capacity(cap) {}
        bool AddLine(const GenericVec3& a, const GenericVec3& b, uint32_t colour) override
        {
            if (lines.size() >= capacity)
                return false;
            lines.push_back({a, b, colour});
            return true;
        }
        size_t capacity;
        std::vector<Line> lines;
    };
}

TEST(DebugWireframe, BoxDrawsTwelveEdgesFromTheFirstCorner)
{
    DebugWireframeTest::eCollect sink;
    EXPECT_TRUE(PaintWireBox(GenericVec3{1, 1, 1}, Matrix4x3::Identity(), 0xff123456u, &sink));
    ASSERT_EQ(sink.lines.size(), 12u);
    EXPECT_EQ(sink.lines[0].a, GenericVec3(-1, -1, -1));
    EXPECT_EQ(sink.lines[0].b, GenericVec3(-1, -1, 1));
    EXPECT_EQ(sink.lines[11].a, GenericVec3(-1, 1, -1));
    EXPECT_EQ(sink.lines[11].b, GenericVec3(1, 1, -1));
    for (const auto& l : sink.lines)
    {
        EXPECT_EQ(l.colour, 0xff123456u);
        EXPECT_FLOAT_EQ(Distance(l.a, l.b), 2.0f);  // every line is one edge
    }
}

TEST(DebugWireframe, BoxReportsAFullSink)
{
    DebugWireframeTest::eCollect sink(11);
    EXPECT_FALSE(PaintWireBox(GenericVec3{1, 1, 1}, Matrix4x3::Identity(), 0, &sink));
    EXPECT_EQ(sink.lines.size(), 11u);
}

TEST(DebugWireframe, BoundsAreCentredOnTheBox)
{
    DebugWireframeTest::eCollect sink;
    Matrix4x3 m;
    m.o = GenericVec3{10, 0, 0};
    PaintWireBounds(Box3{{0, 0, 0}, {2, 2, 2}}, m, 0, &sink);
    ASSERT_EQ(sink.lines.size(), 12u);
    EXPECT_EQ(sink.lines[0].a, GenericVec3(10, 0, 0));
    EXPECT_EQ(sink.lines[0].b, GenericVec3(10, 0, 2));
    EXPECT_EQ(sink.lines[6].a, GenericVec3(12, 2, 2));
}

TEST(DebugWireframe, SphereAndConeLineCounts)
{
    struct Case
    {
        float radius;
        size_t lines;
    };
    for (const Case& c : {Case{10.0f, 60u}, Case{10.5f, 240u}, Case{0.5f, 60u}})
    {
        DebugWireframeTest::eCollect sink;
        PaintWireSphere(c.radius, Matrix4x3::Identity(), 0, &sink);
        EXPECT_EQ(sink.lines.size(), c.lines) << c.radius;
        for (const auto& l : sink.lines)
            EXPECT_NEAR(Length(l.a), c.radius, c.radius * 1e-5f);
    }
    DebugWireframeTest::eCollect cone;
    PaintWireCone(10.0f, 1.0f, Matrix4x3::Identity(), 0, &cone);
    ASSERT_EQ(cone.lines.size(), 121u);  // 10 generators, 10 + 1 rim, 100 cap
    EXPECT_EQ(cone.lines[0].a, GenericVec3(0, 0, 0));
    for (const auto& l : cone.lines)
        EXPECT_NEAR(Length(l.b), 10.0f, 1e-4f);  // every line ends on the cap or the rim
}

TEST(DebugWireframe, NoSinkUsesTheDefault)
{
    DebugWireframeTest::eCollect sink;
    PaintWireBox(GenericVec3{1, 1, 1}, Matrix4x3::Identity(), 0, nullptr);  // dropped, no default
    SetDefaultDebugLineSink(&sink);
    PaintWireBox(GenericVec3{1, 1, 1}, Matrix4x3::Identity(), 0, nullptr);
    SetDefaultDebugLineSink(nullptr);
    EXPECT_EQ(sink.lines.size(), 12u);
}
