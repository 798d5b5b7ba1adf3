#include "geometry/mesh_clipper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "geometry/polygon.h"

namespace MeshClipperTest
{
    ePolygon2 Rect(float x0, float y0, float x1, float y1)
    {
        const GenericVec2 v[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        ePolygon2 p;
        BuildPolygonEdges(p, v, GenericVec2{(x0 + x1) * 0.5f, (y0 + y1) * 0.5f});
        return p;
    }

    float SignedArea(const GenericVec2& a, const GenericVec2& b, const GenericVec2& c)
    {
        return 0.5f * Cross(b - a, c - a);
    }

    float OutputArea(const eMeshClipper& clipper)
    {
        float area = 0.0f;
        for (const eClippedTriangle& t : clipper.output)
            area += SignedArea(clipper.positions[t.index[0]], clipper.positions[t.index[1]], clipper.positions[t.index[2]]);
        return area;
    }

    float LiveArea(const std::vector<eClipTriangle>& list)
    {
        float area = 0.0f;
        for (const eClipTriangle& t : list)
            if (t.source != -1)
                area += SignedArea(t.corner[0], t.corner[1], t.corner[2]);
        return area;
    }

    void ExpectWelded(const eMeshClipper& clipper)
    {
        for (size_t i = 0; i < clipper.positions.size(); ++i)
            for (size_t j = i + 1; j < clipper.positions.size(); ++j)
            {
                const GenericVec2 d = clipper.positions[i] - clipper.positions[j];
                EXPECT_FALSE(std::fabs(d.x) <= 1e-5f && std::fabs(d.y) <= 1e-5f) << i << " and " << j;
            }
        for (const eClippedTriangle& t : clipper.output)
            for (uint16_t n : t.index)
                EXPECT_LT(n, clipper.positions.size());
    }
}

TEST(MeshClipper, IntersectLines)
{
    float t = 9, s = 9;
    EXPECT_TRUE(IntersectLines({0, 0}, {1, 0}, {2, -1}, {0, 2}, t, s));
    EXPECT_FLOAT_EQ(t, 2.0f);
    EXPECT_FLOAT_EQ(s, 0.5f);
    EXPECT_FALSE(IntersectLines({0, 0}, {1, 0}, {2, -1}, {3, 0}, t, s));
    EXPECT_EQ(t, 0.0f);
    EXPECT_EQ(s, 0.0f);
}

TEST(MeshClipper, SplitTriangleCases)
{
    // Clockwise triangle (0,0) (0,4) (4,0): edges 0: up the y axis, 1: the slope, 2: along x.
    eClipTriangle cw;
    cw.corner[0] = {0, 0};
    cw.corner[1] = {0, 4};
    cw.corner[2] = {4, 0};
    cw.source = 7;
    eClipTriangle ccw = cw;
    std::swap(ccw.corner[1], ccw.corner[2]);
    struct Case
    {
        const char* name;
        const eClipTriangle* triangle;
        GenericVec2 a, b;
        size_t pieces;
    };
    const Case cases[] = {
        {"horizontal line across", &cw, {-1, 1}, {9, 1}, 3},
        {"segment ends short of it", &cw, {-9, 1}, {-5, 1}, 0},
        {"segment starts past it", &cw, {6, 1}, {9, 1}, 0},
        {"clockwise: an end inside cuts along the whole line", &cw, {1, 1}, {1.5f, 1}, 3},
        {"counter-clockwise: an end inside does not count", &ccw, {1, 1}, {1.5f, 1}, 0},
        {"counter-clockwise cut within the segment", &ccw, {-1, 1}, {9, 1}, 3},
        {"line along an edge is parallel to it", &cw, {-1, 0}, {9, 0}, 3},
        {"line missing the triangle", &cw, {-1, 5}, {9, 5}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<eClipTriangle> scratch;
        const GenericVec2 u = (c.b - c.a) / Length(c.b - c.a);
        const bool split = SplitTriangle(c.a, c.b, u, Length(c.b - c.a), *c.triangle, scratch);
        EXPECT_EQ(split, c.pieces != 0);
        ASSERT_EQ(scratch.size(), c.pieces);
        if (!split)
            continue;
        const float whole = MeshClipperTest::SignedArea(c.triangle->corner[0], c.triangle->corner[1], c.triangle->corner[2]);
        EXPECT_NEAR(MeshClipperTest::LiveArea(scratch), whole, 1e-4f);
        for (const eClipTriangle& piece : scratch)
        {
            EXPECT_EQ(piece.source, 7);
            // Winding kept (a piece may be flat when the line runs along an edge).
            EXPECT_GE(MeshClipperTest::SignedArea(piece.corner[0], piece.corner[1], piece.corner[2]) * whole, 0.0f);
        }
    }

    // The first piece is the corner cut off; equal diagonals take (P, Q, c_m) and (c_k, P, c_m).
    eClipTriangle peak;
    peak.corner[0] = {0, 0};
    peak.corner[1] = {1, 2};
    peak.corner[2] = {2, 0};
    peak.source = 1;
    std::vector<eClipTriangle> scratch;
    ASSERT_TRUE(SplitTriangle({-1, 1}, {5, 1}, {1, 0}, 6, peak, scratch));
    ASSERT_EQ(scratch.size(), 3u);
    const GenericVec2 expected[3][3] = {{{0.5f, 1}, {1, 2}, {1.5f, 1}},  // P on edge 0, c1, Q on edge 1
                                        {{0.5f, 1}, {1.5f, 1}, {2, 0}},  // |c0 - Q| = |c2 - P|
                                        {{0, 0}, {0.5f, 1}, {2, 0}}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(scratch[size_t(i)].corner[k], expected[i][k]) << i << "," << k;

    // A line through a corner crosses all three edges; the pair meeting in that corner would cut
    // nothing, so the cut goes through the corner and across the opposite edge.
    eClipTriangle corner;
    corner.corner[0] = {-1, 3};
    corner.corner[1] = {1, 1};
    corner.corner[2] = {-1, 0};
    corner.source = 2;
    scratch.clear();
    ASSERT_TRUE(SplitTriangle({0.999f, 1}, {0.001f, 1}, {-1, 0}, 0.998f, corner, scratch));
    for (const eClipTriangle& piece : scratch)
    {
        const bool above = piece.corner[0].y >= 1 && piece.corner[1].y >= 1 && piece.corner[2].y >= 1;
        const bool below = piece.corner[0].y <= 1 && piece.corner[1].y <= 1 && piece.corner[2].y <= 1;
        EXPECT_TRUE(above || below);
    }
    EXPECT_NEAR(MeshClipperTest::LiveArea(scratch), -3.0f, 1e-4f);

    // The longer diagonal is not cut: (c_k, P, Q) and (c_k, Q, c_m).
    peak.corner[1] = {0, 2};
    scratch.clear();
    ASSERT_TRUE(SplitTriangle({-1, 1}, {5, 1}, {1, 0}, 6, peak, scratch));
    EXPECT_EQ(scratch[1].corner[0], GenericVec2(0, 0));
    EXPECT_EQ(scratch[1].corner[1], GenericVec2(0, 1));
    EXPECT_EQ(scratch[1].corner[2], GenericVec2(1, 1));
    EXPECT_EQ(scratch[2].corner[2], GenericVec2(2, 0));
}

TEST(MeshClipper, ClipKeepsAreasByMode)
{
    // The square [0, 1]^2 lies wholly inside the clockwise triangle of area 8.
    struct Case
    {
        int32_t mode;
        float area;
    };
    for (const Case& c : {Case{ClipKeepInside, -1.0f}, Case{ClipKeepOutside, -7.0f}, Case{ClipKeepAll, -8.0f}})
    {
        SCOPED_TRACE(c.mode);
        eMeshClipper clipper;
        AddClipTriangle(clipper.triangles, {-1, -1}, {-1, 3}, {3, -1}, 0);
        clipper.Clip(MeshClipperTest::Rect(0, 0, 1, 1), c.mode);
        ASSERT_TRUE(clipper.ResultUsable());
        EXPECT_NEAR(MeshClipperTest::OutputArea(clipper), c.area, 1e-3f);
        MeshClipperTest::ExpectWelded(clipper);
        for (const eClippedTriangle& t : clipper.output)
            EXPECT_EQ(t.source, 0);
    }

    // A flat piece lying on the polygon's edge has its centroid on the boundary (distance 0):
    // both modes keep it.
    for (int32_t mode : {ClipKeepInside, ClipKeepOutside})
    {
        SCOPED_TRACE(mode);
        eMeshClipper clipper;
        AddClipTriangle(clipper.triangles, {0, 0.25f}, {0, 0.5f}, {0, 0.75f}, 3);
        clipper.Clip(MeshClipperTest::Rect(0, 0, 1, 1), mode);
        ASSERT_EQ(clipper.output.size(), 1u);
        EXPECT_EQ(clipper.output[0].source, 3);
    }

    // A strip of two triangles half covered by the polygon: each keeps its half.
    eMeshClipper strip;
    AddClipTriangle(strip.triangles, {0, 0}, {0, 2}, {2, 0}, 4);
    AddClipTriangle(strip.triangles, {2, 0}, {0, 2}, {2, 2}, 5);
    strip.Clip(MeshClipperTest::Rect(-1, -1, 1, 3), ClipKeepInside);
    float area4 = 0, area5 = 0;
    for (const eClippedTriangle& t : strip.output)
    {
        const float a = MeshClipperTest::SignedArea(strip.positions[t.index[0]], strip.positions[t.index[1]],
                                                    strip.positions[t.index[2]]);
        (t.source == 4 ? area4 : area5) += a;
    }
    EXPECT_NEAR(area4, -1.5f, 1e-3f);
    EXPECT_NEAR(area5, -0.5f, 1e-3f);
    MeshClipperTest::ExpectWelded(strip);
}

TEST(MeshClipper, WeldingJoinsCornersWithinTolerance)
{
    ePolygon2 none;  // no edges: nothing is cut
    struct Case
    {
        const char* name;
        GenericVec2 moved;
        size_t positions, triangles;
    };
    const Case cases[] = {
        {"shared corner", {2, 2}, 4, 2},
        {"within 1e-5", {2.000005f, 1.999995f}, 4, 2},
        {"beyond 1e-5", {2.00003f, 2}, 5, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        eMeshClipper clipper;
        AddClipTriangle(clipper.triangles, {0, 0}, {0, 2}, {2, 2}, 0);
        AddClipTriangle(clipper.triangles, {0, 0}, c.moved, {2, 0}, 1);
        clipper.Clip(none, ClipKeepAll);
        EXPECT_EQ(clipper.positions.size(), c.positions);
        EXPECT_EQ(clipper.output.size(), c.triangles);
        EXPECT_EQ(clipper.positions[2], GenericVec2(2, 2));  // the first one seen is kept
    }
    eMeshClipper collapsed;
    AddClipTriangle(collapsed.triangles, {0, 0}, {0, 0.000004f}, {2, 0}, 0);
    collapsed.Clip(none, ClipKeepAll);
    EXPECT_TRUE(collapsed.output.empty());
    EXPECT_FALSE(collapsed.ResultUsable());
}

TEST(MeshClipper, MorePositionsThanSixteenBitsIsNotUsable)
{
    eMeshClipper clipper;
    for (int i = 0; i < 22000; ++i)
    {
        const float x = float(i) * 3.0f;
        AddClipTriangle(clipper.triangles, {x, 0}, {x, 1}, {x + 1, 0}, i);
    }
    clipper.Clip(ePolygon2{}, ClipKeepAll);
    EXPECT_EQ(clipper.positions.size(), 66000u);
    EXPECT_FALSE(clipper.ResultUsable());
    clipper.Reset();
    EXPECT_TRUE(clipper.triangles.empty() && clipper.positions.empty() && clipper.output.empty());
}

TEST(MeshClipper, InterpolatorGivesPlaneHeightAndBarycentricValues)
{
    eTriangleInterpolator in;
    in.Build({0, 0, 1}, {0, 4, 1}, {4, 0, 3});  // z rises with x
    ASSERT_TRUE(in.valid);
    EXPECT_EQ(in.droppedAxis, 2);
    EXPECT_NEAR(in.SetPoint({2, 1}), 2.0f, 1e-5f);
    EXPECT_NEAR(in.Interpolate(10, 20, 30), 10 + 10 * 0.25f + 20 * 0.5f, 1e-4f);
    in.SetPoint({0, 4});
    EXPECT_NEAR(in.Interpolate(10, 20, 30), 20.0f, 1e-4f);

    eTriangleInterpolator wall;
    wall.Build({0, 0, 0}, {0, 0, 1}, {1, 0, 0});  // vertical: the y axis is dropped
    EXPECT_EQ(wall.droppedAxis, 1);
    EXPECT_EQ(wall.SetPoint({0.5f, 0}), 1e38f);

    eTriangleInterpolator line;
    line.Build({0, 0, 0}, {1, 1, 0}, {2, 2, 0});
    EXPECT_FALSE(line.valid);
}

namespace MeshClipperTest
{
    struct eVertex
    {
        GenericVec3 position, normal;
        uint32_t colour;
        GenericVec2 uv;
    };

    VertexAccess::eLayout FullLayout()
    {
        using namespace VertexAccess;
        eLayout l;
        l.Add(ElementPosition, 12).Add(ElementNormal, 12).Add(ElementColor, 4).Add(ElementTexCoord, 8);
        return l;
    }
}

TEST(MeshClipper, WriteMeshInterpolatesTheSourceTriangle)
{
    using namespace MeshClipperTest;
    const VertexAccess::eLayout layout = FullLayout();
    ASSERT_EQ(layout.streams[0].vertexSize, int32_t(sizeof(eVertex)));
    // A slope z = x with colour and texture coordinates running across it.
    std::vector<eVertex> source = {
        {{0, 0, 0}, {0, 0, 1}, 0xff000000u, {0, 0}},
        {{0, 4, 0}, {0, 0, 1}, 0xff0000ffu, {0, 1}},
        {{4, 0, 4}, {0, 0, 1}, 0xffff0000u, {1, 0}},
    };
    const uint16_t sourceIndices[3] = {0, 1, 2};
    eMeshClipper clipper;
    AddClipTriangle(clipper.triangles, {0, 0}, {0, 4}, {4, 0}, 0);
    clipper.Clip(Rect(-1, -1, 2, 5), ClipKeepInside);
    ASSERT_TRUE(clipper.ResultUsable());
    std::vector<eVertex> destination(clipper.positions.size());
    std::vector<uint16_t> indices(clipper.output.size() * 3);
    const VertexAccess::eAccessor dst(destination.data(), sizeof(eVertex), layout);
    const VertexAccess::eAccessor src(source.data(), sizeof(eVertex), layout);
    clipper.WriteMesh(dst, indices.data(), src, sourceIndices);
    for (size_t r = 0; r < clipper.output.size(); ++r)
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(indices[3 * r + size_t(k)], clipper.output[r].index[k]);
    for (size_t n = 0; n < destination.size(); ++n)
    {
        const GenericVec2 q = clipper.positions[n];
        const eVertex& v = destination[n];
        SCOPED_TRACE(n);
        EXPECT_NEAR(v.position.x, q.x, 1e-6f);
        EXPECT_NEAR(v.position.z, q.x, 1e-5f);  // the plane z = x
        EXPECT_NEAR(v.uv.x, q.x / 4.0f, 1e-5f);
        EXPECT_NEAR(v.uv.y, q.y / 4.0f, 1e-5f);
        EXPECT_EQ(v.colour >> 24, 0xffu);
        // Red follows x, blue follows y (channels truncated).
        EXPECT_NEAR(double((v.colour >> 16) & 0xff), std::floor(255.0 * q.x / 4.0), 1.0);
        EXPECT_NEAR(double(v.colour & 0xff), std::floor(255.0 * q.y / 4.0), 1.0);
        EXPECT_EQ(v.normal, GenericVec3(0, 0, 1));
    }
}

TEST(MeshClipper, WriteMeshFallbacks)
{
    using namespace MeshClipperTest;
    using namespace VertexAccess;
    // Source without colour; the wall triangle is degenerate in the clip frame.
    struct eBare
    {
        GenericVec3 position, normal;
        GenericVec2 uv;
    };
    eLayout bare;
    bare.Add(ElementPosition, 12).Add(ElementNormal, 12).Add(ElementTexCoord, 8);
    std::vector<eBare> source = {
        {{0, 0, 0}, {0, 0, 1}, {0, 0}},  {{0, 4, 0}, {0, 0, -1}, {0, 1}}, {{4, 0, 0}, {0, 0, 1}, {1, 0}},
        {{10, 0, 0}, {1, 0, 0}, {5, 6}}, {{10, 0, 5}, {1, 0, 0}, {7, 8}}, {{10, 1, 0}, {1, 0, 0}, {9, 9}},
    };
    const uint16_t sourceIndices[6] = {0, 1, 2, 3, 4, 5};
    eMeshClipper clipper;
    AddClipTriangle(clipper.triangles, {0, 0}, {0, 4}, {4, 0}, 0);
    AddClipTriangle(clipper.triangles, {10, 0}, {10, 0.5f}, {10.5f, 0}, 1);
    AddClipTriangle(clipper.triangles, {0, 0}, {0, 2}, {2, 0}, 0);
    clipper.Clip(ePolygon2{}, ClipKeepAll);
    ASSERT_EQ(clipper.positions.size(), 8u);
    const eLayout full = FullLayout();
    std::vector<eVertex> destination(clipper.positions.size());
    std::vector<uint16_t> indices(clipper.output.size() * 3);
    clipper.WriteMesh(eAccessor(destination.data(), sizeof(eVertex), full), indices.data(),
                      eAccessor(source.data(), sizeof(eBare), bare), sourceIndices);
    for (const eVertex& v : destination)
        EXPECT_EQ(v.colour, 0xFFFFFFFFu);  // no colour in the source: white
    EXPECT_NEAR(Distance(destination[1].normal, GenericVec3(0, 0, -1)), 0.0f, 1e-5f);
    // Halfway between the normals (0, 0, 1) and (0, 0, -1) nothing is left: the unit z axis.
    EXPECT_EQ(destination[6].normal, GenericVec3(0, 0, 1));
    for (size_t n = 3; n < 6; ++n)
    {
        EXPECT_EQ(destination[n].position, GenericVec3(10, 0, 0));  // the wall's first vertex
        EXPECT_EQ(destination[n].normal, GenericVec3(1, 0, 0));
        EXPECT_EQ(destination[n].uv, GenericVec2(5, 6));
    }
}

TEST(MeshClipperDeathTest, MissingSourceElementIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    using namespace VertexAccess;
    eLayout positionsOnly;
    positionsOnly.Add(ElementPosition, 12);
    eLayout withNormal;
    withNormal.Add(ElementPosition, 12).Add(ElementNormal, 12);
    std::vector<GenericVec3> source = {{0, 0, 0}, {0, 4, 0}, {4, 0, 0}};
    const uint16_t sourceIndices[3] = {0, 1, 2};
    eMeshClipper clipper;
    AddClipTriangle(clipper.triangles, {0, 0}, {0, 4}, {4, 0}, 0);
    clipper.Clip(ePolygon2{}, ClipKeepAll);
    std::vector<float> destination(6 * 3);
    std::vector<uint16_t> indices(3);
    EXPECT_DEATH(clipper.WriteMesh(eAccessor(destination.data(), 24, withNormal), indices.data(),
                                   eAccessor(source.data(), 12, positionsOnly), sourceIndices),
                 "Invalid vertex element");
    // A layout that claims more than the vertex holds.
    eLayout tooLong = positionsOnly;
    tooLong.streams[0].vertexSize = 8;
    EXPECT_DEATH(eAccessor(source.data(), 12, tooLong).ReadVec3(0, ElementPosition), "Invalid vertex element");
    EXPECT_DEATH(eAccessor(source.data(), 12, positionsOnly).ReadVec2(0, ElementTexCoord, 8), "Invalid vertex element");
}

TEST(MeshClipper, ClipsFromManyThreadsAgree)
{
    auto run = [] {
        eMeshClipper clipper;
        for (int i = 0; i < 50; ++i)
        {
            const float x = float(i % 10), y = float(i / 10);
            AddClipTriangle(clipper.triangles, {x, y}, {x, y + 1}, {x + 1, y}, 2 * i);
            AddClipTriangle(clipper.triangles, {x + 1, y}, {x, y + 1}, {x + 1, y + 1}, 2 * i + 1);
        }
        clipper.Clip(MeshClipperTest::Rect(2.5f, 0.5f, 7.25f, 3.3f), ClipKeepOutside);
        return clipper;
    };
    const eMeshClipper reference = run();
    EXPECT_NEAR(MeshClipperTest::OutputArea(reference), -(50.0f - 4.75f * 2.8f), 1e-3f);
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < 4; ++k)
        threads.emplace_back([&, k] {
            for (int round = 0; round < 10; ++round)
            {
                const eMeshClipper c = run();
                if (c.positions != reference.positions || c.output.size() != reference.output.size())
                    ++mismatches[k];
            }
        });
    for (auto& t : threads)
        t.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}
