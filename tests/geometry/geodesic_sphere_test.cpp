#include "geometry/geodesic_sphere.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace GeodesicSphereTest
{
    // Every directed edge must appear exactly once, and its reverse once: a closed, consistently
    // wound mesh.
    void ExpectClosed(const GeoSphere& s)
    {
        std::map<std::pair<int, int>, int> directed;
        for (size_t t = 0; t < s.triangles.size(); t += 3)
        {
            for (int k = 0; k < 3; ++k)
                ++directed[{s.triangles[t + k], s.triangles[t + (k + 1) % 3]}];
        }
        for (const auto& [edge, count] : directed)
        {
            EXPECT_EQ(count, 1) << edge.first << "-" << edge.second;
            EXPECT_EQ(directed.count({edge.second, edge.first}), 1u) << edge.first << "-" << edge.second;
        }
    }

    // Counter-clockwise from outside: the face normal points away from the centre.
    void ExpectOutwardWinding(const GeoSphere& s)
    {
        for (size_t t = 0; t < s.triangles.size(); t += 3)
        {
            const GenericVec3& a = s.vertices[static_cast<size_t>(s.triangles[t])];
            const GenericVec3& b = s.vertices[static_cast<size_t>(s.triangles[t + 1])];
            const GenericVec3& c = s.vertices[static_cast<size_t>(s.triangles[t + 2])];
            EXPECT_GT(Dot(Cross(b - a, c - a), a + b + c), 0.0f) << "triangle " << t / 3;
        }
    }
}

TEST(GeoSphere, CoarseIsTheIcosahedron)
{
    const GeoSphere& s = GeoSphereCoarse();
    EXPECT_EQ(s.frequency, 1);
    ASSERT_EQ(s.vertices.size(), 12u);
    ASSERT_EQ(s.triangles.size(), 60u);
    EXPECT_EQ(s.vertices[0], GenericVec3(0, 0, 1));
    EXPECT_EQ(s.vertices[11], GenericVec3(0, 0, -1));
    EXPECT_NEAR(s.vertices[1].x, 0.8944272f, 1e-6f);
    EXPECT_NEAR(s.vertices[1].z, 0.4472136f, 1e-6f);
    EXPECT_NEAR(s.vertices[6].z, -0.4472136f, 1e-6f);
    // The lower ring sits half a step round from the upper one.
    EXPECT_NEAR(s.vertices[6].x, 0.8944272f * 0.809017f, 1e-5f);
    EXPECT_NEAR(s.vertices[6].y, 0.8944272f * 0.587785f, 1e-5f);
    const int first[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(s.triangles[static_cast<size_t>(i)], first[i]);
    GeodesicSphereTest::ExpectClosed(s);
    GeodesicSphereTest::ExpectOutwardWinding(s);
}

TEST(GeoSphere, FineSplitsEveryEdgeOnce)
{
    const GeoSphere& s = GeoSphereFine();
    EXPECT_EQ(s.frequency, 2);
    ASSERT_EQ(s.vertices.size(), 42u);
    ASSERT_EQ(s.triangles.size(), 240u);
    for (const GenericVec3& v : s.vertices)
        EXPECT_NEAR(Length(v), 1.0f, 1e-6f);
    EXPECT_NEAR(s.vertices[12].x, 0.5257311f, 1e-6f);
    EXPECT_NEAR(s.vertices[12].y, 0.0f, 1e-6f);
    EXPECT_NEAR(s.vertices[12].z, 0.8506508f, 1e-6f);
    // Vertex 41 is the midpoint of the last edge (11, 10).
    const GenericVec3 mid = s.vertices[11] + s.vertices[10];
    EXPECT_NEAR(Distance(s.vertices[41], mid / Length(mid)), 0.0f, 1e-6f);
    const int first[12] = {0, 12, 13, 12, 1, 17, 12, 17, 13, 13, 17, 2};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(s.triangles[static_cast<size_t>(i)], first[i]);
    GeodesicSphereTest::ExpectClosed(s);
    GeodesicSphereTest::ExpectOutwardWinding(s);
}

TEST(GeoSphere, ArcPointsOfANullStartAreCopies)
{
    GeoSphere s(1);
    s.vertices.clear();
    s.AddArcPoints(GenericVec3{0, 0, 0}, GenericVec3{1, 0, 0}, 3);
    ASSERT_EQ(s.vertices.size(), 2u);
    EXPECT_EQ(s.vertices[0], GenericVec3(0, 0, 0));
    EXPECT_EQ(s.vertices[1], GenericVec3(0, 0, 0));
}
