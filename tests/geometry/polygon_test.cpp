#include "geometry/polygon.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
ePolygon2 PolygonSquare(float x0, float y0, float x1, float y1, bool clockwise = false)
{
    std::vector<GenericVec2> v = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    if (clockwise)
        v = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
    ePolygon2 p;
    BuildPolygonEdges(p, v, {(x0 + x1) / 2, (y0 + y1) / 2});
    return p;
}

void ExpectCounterClockwise(const ePolygon2& p)
{
    for (int i = 0; i < p.count; ++i)
    {
        const ePolygonEdge& e = p.edges[i];
        const ePolygonEdge& n = p.edges[(i + 1) % p.count];
        EXPECT_EQ(e.b, n.a);
        EXPECT_GT(Cross(e.delta, n.delta), 0.0f) << "corner " << i;
    }
}
} // namespace

TEST(PolygonEdge, LinesMeasurePastStartBeforeEndAndOutside)
{
    ePolygonEdge e;
    e.Set({0, 0}, {4, 0});
    EXPECT_FLOAT_EQ(e.startLine.Value({1, 5}), 1.0f);
    EXPECT_FLOAT_EQ(e.endLine.Value({1, 5}), 3.0f);
    EXPECT_FLOAT_EQ(e.sideLine.Value({1, -2}), 2.0f); // right of travel is outside
    e.Translate({1, 1});
    EXPECT_EQ(e.a, (GenericVec2{1, 1}));
    EXPECT_FLOAT_EQ(e.startLine.Value({1, 5}), 0.0f);
    EXPECT_FLOAT_EQ(e.sideLine.Value({1, -2}), 3.0f);

    ePolygonEdge degenerate;
    degenerate.Set({2, 2}, {2, 2});
    EXPECT_EQ(degenerate.Direction(), (GenericVec2{1, 0}));
}

TEST(BuildPolygonEdges, ClockwiseInputComesOutCounterClockwiseWithSameVertices)
{
    const ePolygon2 ccw = PolygonSquare(0, 0, 2, 2);
    const ePolygon2 cw = PolygonSquare(0, 0, 2, 2, true);
    ExpectCounterClockwise(ccw);
    ExpectCounterClockwise(cw);
    EXPECT_EQ(cw.count, 4);
    for (const GenericVec2 v : {GenericVec2{0, 0}, GenericVec2{2, 0}, GenericVec2{2, 2}, GenericVec2{0, 2}})
    {
        bool found = false;
        for (int i = 0; i < cw.count; ++i)
            found = found || cw.Vertex(i) == v;
        EXPECT_TRUE(found);
    }
    // A quad given clockwise to FromQuad as well.
    ExpectCounterClockwise(ePolygon2::FromQuad({0, 0}, {0, 1}, {1, 1}, {1, 0}));
    EXPECT_EQ(ePolygon2::FromQuad({0, 0}, {0, 1}, {1, 1}, {1, 0}).center, (GenericVec2{0.5f, 0.5f}));
}

TEST(BuildPolygonEdges, NonConvexCounterClockwiseInputIsReversed)
{
    const std::vector<GenericVec2> v = {{0, 0}, {4, 0}, {2, 1}, {4, 4}, {0, 4}};
    ePolygon2 p;
    BuildPolygonEdges(p, v, {2, 2});
    EXPECT_EQ(p.edges[0].a, (GenericVec2{0, 0}));
    EXPECT_EQ(p.edges[0].b, (GenericVec2{0, 4}));
}

TEST(PolygonPointDistance, TableOfRegions)
{
    const ePolygon2 sq = PolygonSquare(0, 0, 4, 2);
    struct Case { GenericVec2 p; float distance; GenericVec2 closest; };
    const Case cases[] = {
        {{1, 1}, -1.0f, {1, 0}},     // inside, bottom and top equally near: first scan wins
        {{3.5f, 1}, -0.5f, {4, 1}},  // inside, nearest the right edge
        {{2, 0.2f}, -0.2f, {2, 0}},
        {{2, -3}, 3.0f, {2, 0}},     // edge region
        {{7, 6}, 5.0f, {4, 2}},      // vertex region: Euclidean
        {{-3, -4}, 5.0f, {0, 0}},
        {{4, 1}, 0.0f, {4, 1}},      // on the boundary
        {{4, 2}, 0.0f, {4, 2}},      // on a corner
    };
    for (const Case& c : cases)
    {
        GenericVec2 closest, point;
        const float d = sq.PointDistance(c.p, closest, point);
        EXPECT_NEAR(d, c.distance, 1e-5f) << c.p.x << "," << c.p.y;
        EXPECT_NEAR(closest.x, c.closest.x, 1e-5f) << c.p.x << "," << c.p.y;
        EXPECT_NEAR(closest.y, c.closest.y, 1e-5f) << c.p.x << "," << c.p.y;
        EXPECT_EQ(point, c.p);
    }
}

TEST(PolygonPointDistance, SegmentPolygonMeasuresToTheSegment)
{
    const ePolygon2 seg = ePolygon2::FromSegment({0, 0}, {10, 0});
    EXPECT_EQ(seg.count, 2);
    EXPECT_EQ(seg.center, (GenericVec2{5, 0}));
    EXPECT_NEAR(seg.PointDistance({5, 3}), 3.0f, 1e-5f);
    EXPECT_NEAR(seg.PointDistance({5, -2}), 2.0f, 1e-5f);
    EXPECT_NEAR(seg.PointDistance({13, 4}), 5.0f, 1e-5f);
    EXPECT_NEAR(seg.PointDistance({-3, -4}), 5.0f, 1e-5f);
}

TEST(PolygonDistance, TableOfPlacements)
{
    const ePolygon2 a = PolygonSquare(0, 0, 2, 2);
    struct Case { const char* what; ePolygon2 b; float distance; };
    const Case cases[] = {
        {"edge to edge", PolygonSquare(5, 0, 7, 2), 3.0f},
        {"edge to edge, offset", PolygonSquare(3, 1, 5, 3), 1.0f},
        {"corner to corner", PolygonSquare(5, 6, 6, 7), 5.0f},
        {"above", PolygonSquare(0.5f, 4, 1.5f, 5), 2.0f},
        {"touching", PolygonSquare(2, 0, 4, 2), 0.0f},
        {"overlapping", PolygonSquare(1, 1, 3, 3), -1.0f}, // a vertex inside: negative
        {"segment far", ePolygon2::FromSegment({-4, 1}, {-1, 1}), 1.0f},
        {"segment across", ePolygon2::FromSegment({-1, 1}, {3, 1}), -1.0f},
    };
    for (const Case& c : cases)
    {
        GenericVec2 ca, cb;
        const float ab = a.PolygonDistance(c.b, ca, cb), ba = c.b.PolygonDistance(a);
        if (c.distance < 0.0f)
        {
            // Overlap: the walks report a negative or zero distance, whatever the feature they end on.
            EXPECT_LE(ab, 0.0f) << c.what;
            EXPECT_LE(ba, 0.0f) << c.what << " (swapped)";
            continue;
        }
        EXPECT_NEAR(ab, c.distance, 1e-4f) << c.what;
        EXPECT_NEAR(ba, c.distance, 1e-4f) << c.what << " (swapped)";
        if (c.distance > 0.0f)
        {
            EXPECT_NEAR(Distance(ca, cb), c.distance, 1e-4f) << c.what;
        }
    }
}

TEST(PolygonDistance, CrossingEdgesReportTheCrossingPoint)
{
    const ePolygon2 a = PolygonSquare(0, 0, 2, 2);
    const ePolygon2 b = ePolygon2::FromQuad({1, -1}, {3, -1}, {3, 1}, {1, 1});
    GenericVec2 ca, cb;
    EXPECT_EQ(a.PolygonDistance(b, ca, cb), 0.0f);
    EXPECT_NEAR(ca.x, cb.x, 1e-5f);
    EXPECT_NEAR(ca.y, cb.y, 1e-5f);
    // The crossing lies on both boundaries.
    EXPECT_NEAR(a.PointDistance(ca), 0.0f, 1e-5f);
    EXPECT_NEAR(b.PointDistance(cb), 0.0f, 1e-5f);
}

TEST(PolygonDistance, ManyRotatedPairsAgreeWithBruteForce)
{
    // Hexagons at various places and turns against a fixed quad: the walk must match the
    // smallest vertex-to-polygon distance whenever they are apart.
    const ePolygon2 quad = ePolygon2::FromQuad({0, 0}, {3, 0}, {3, 1}, {0, 1});
    for (int k = 0; k < 36; ++k)
    {
        const float ang = k * 0.1745329f;
        const GenericVec2 c{6 * std::cos(ang) + 1.5f, 6 * std::sin(ang) + 0.5f};
        std::vector<GenericVec2> hex;
        for (int i = 0; i < 6; ++i)
            hex.push_back(c + GenericVec2{std::cos(ang + i * 1.0471976f), std::sin(ang + i * 1.0471976f)});
        ePolygon2 h;
        BuildPolygonEdges(h, hex, c);
        float brute = 1e30f;
        for (int i = 0; i < 6; ++i)
            brute = std::min(brute, quad.PointDistance(h.Vertex(i)));
        for (int i = 0; i < 4; ++i)
            brute = std::min(brute, h.PointDistance(quad.Vertex(i)));
        EXPECT_NEAR(quad.PolygonDistance(h), brute, 1e-3f) << "k=" << k;
        EXPECT_NEAR(h.PolygonDistance(quad), brute, 1e-3f) << "k=" << k;
    }
}

TEST(PolygonDistance, EmptyPolygonBehavesAsItsCentre)
{
    ePolygon2 empty;
    BuildPolygonEdges(empty, {}, {3, 4});
    EXPECT_EQ(empty.count, 0);
    EXPECT_FLOAT_EQ(empty.PointDistance({0, 0}), 5.0f);
    const ePolygon2 sq = PolygonSquare(0, 0, 1, 1);
    EXPECT_FLOAT_EQ(empty.PolygonDistance(sq), sq.PointDistance({3, 4}));
    EXPECT_FLOAT_EQ(sq.PolygonDistance(empty), sq.PointDistance({3, 4}));
}
