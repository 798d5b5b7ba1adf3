#include <gtest/gtest.h>

#include <cmath>

#include "entity/entity.h"
#include "entity/entity_area.h"
#include "geometry/polygon.h"
#include "support/fatal_trap.h"

namespace
{
    Matrix4x3 TurnAboutZ(float angle, const GenericVec3& origin)
    {
        const float c = std::cos(angle), s = std::sin(angle);
        return {{c, s, 0}, {-s, c, 0}, {0, 0, 1}, origin};
    }

    TEST(EntityAreaBounds, TransformsFollowTheirShape)
    {
        const Matrix4x3 quarter = TurnAboutZ(1.5707964f, {100, 50, 7});
        const float scale = 2.0f;

        eBoundingCircle2 circle({3, 0}, 4), circleOut;
        Entity::TransformBounding(circle, quarter, circleOut, scale);
        EXPECT_NEAR(circleOut.center.x, 100.0f, 1e-4f);
        EXPECT_NEAR(circleOut.center.y, 56.0f, 1e-4f);
        EXPECT_EQ(circleOut.radius, 8.0f);

        eBoundingObb2 obb({0, 0}, {1, 0}, {5, 2}), obbOut;
        Entity::TransformBounding(obb, quarter, obbOut, scale);
        EXPECT_NEAR(obbOut.axis.x, 0.0f, 1e-5f);
        EXPECT_NEAR(obbOut.axis.y, 1.0f, 1e-5f);
        EXPECT_NEAR(obbOut.extent.x, 10.0f, 1e-4f);
        EXPECT_NEAR(obbOut.extent.y, 4.0f, 1e-4f);

        eBoundingSphere3 sphere({0, 0, 1}, 3), sphereOut;
        Entity::TransformBounding(sphere, quarter, sphereOut, 1.0f);
        EXPECT_NEAR(sphereOut.center.z, 8.0f, 1e-5f);

        // The handler grows to enclose itself turned by 45 degrees.
        eBoundingHandler handler(Box3{{-10, -10, 0}, {10, 10, 4}}), handlerOut;
        Entity::TransformBounding(handler, TurnAboutZ(0.78539816f, {0, 0, 0}), handlerOut, 1.0f);
        EXPECT_NEAR(handlerOut.max.x, 14.142136f, 1e-4f);
        EXPECT_NEAR(handlerOut.min.y, -14.142136f, 1e-4f);
        EXPECT_NEAR(handlerOut.max.z, 4.0f, 1e-5f);

        Entity::MoveBounding(handler, {1, 2, 3}, handlerOut, 0.5f);
        EXPECT_EQ(handlerOut.min, (GenericVec3{-4, -3, 3}));
        EXPECT_EQ(handlerOut.max, (GenericVec3{6, 7, 5}));
    }

    TEST(EntityAreaBounds, CollapsedSegmentsGetTheDefaultDirection)
    {
        eBoundingCapsule2 capsule({1, 1}, {1.001f, 1}, 2), capsuleOut;
        Entity::TransformBounding(capsule, TurnAboutZ(0.3f, {0, 0, 0}), capsuleOut, 1.0f);
        EXPECT_EQ(capsuleOut.direction, (GenericVec2{1, 0}));
        EXPECT_EQ(capsuleOut.length, 0.0f);

        eBoundingObb2 flat({0, 0}, {0, 1}, {0.001f, 3}), flatOut;
        Entity::TransformBounding(flat, TurnAboutZ(0.3f, {0, 0, 0}), flatOut, 1.0f);
        EXPECT_EQ(flatOut.axis, (GenericVec2{1, 0}));
        EXPECT_EQ(flatOut.extent.x, 0.0f);
        EXPECT_NEAR(flatOut.extent.y, 3.0f, 1e-5f);
    }

    TEST(EntityAreaBounds, AMirroringTransformKeepsPolygonsCounterClockwise)
    {
        const GenericVec2 square[] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
        eBoundingPolygon2 polygon(square, {2, 2}, 0.0f), out;
        Matrix4x3 mirror;
        mirror.x = {-1, 0, 0};
        Entity::TransformBounding(polygon, mirror, out, 1.0f);
        ASSERT_EQ(out.polygon.count, 4);
        const GenericVec2 a = out.polygon.Vertex(0), b = out.polygon.Vertex(1), c = out.polygon.Vertex(2);
        EXPECT_GT(Cross(b - a, c - b), 0.0f);
        EXPECT_TRUE(out.ContainsPoint2({-2, 2}));
        EXPECT_FALSE(out.ContainsPoint2({2, 2}));
    }

    TEST(EntityAreaBounds, UnsupportedShapesAndMismatchesAreFatal)
    {
        eBoundingBox3 box({0, 0, 0}, {1, 1, 1}), boxOut;
        eBoundingCircle2 circle;
        eBoundingSphere3 sphere;
        EXPECT_EQ(KvTest::FatalMessage([&] { Entity::TransformBounding(box, Matrix4x3{}, boxOut, 1.0f); }),
                  "rotate not supported for this bounding object");
        EXPECT_EQ(KvTest::FatalMessage([&] { Entity::MoveBounding(box, {}, boxOut, 1.0f); }),
                  "move not supported for this bounding object");
        EXPECT_EQ(KvTest::FatalMessage([&] { Entity::TransformBounding(circle, Matrix4x3{}, sphere, 1.0f); }),
                  "bounding objects type doesn't match");
    }

    TEST(EntityAreaObstacles, HeightTestAndShapeChoice)
    {
        struct eCase
        {
            float low, high;
            bool ignore;
            bool counts;
        };
        // With no ground the heights are the z values.
        const eCase cases[] = {
            {0, 30, false, true},    {24, 30, false, true},  {24.5f, 40, false, false},
            {0, 7.9f, false, false}, {0, 8, false, true},    {30, 40, true, true},
        };
        for (const eCase& c : cases)
        {
            const GenericVec3 points[] = {{0, 0, c.low}, {1, 0, c.high}};
            EXPECT_EQ(Entity::CountsAsObstacle(points, c.ignore), c.counts) << c.low << " " << c.high;
        }

        // A long crate gives a rectangle; a square's corners give the circle through them only when
        // it is not larger than the square (it always is: the rectangle wins).
        const GenericVec3 longBox[] = {{0, 0, 0}, {40, 0, 0}, {40, 10, 0}, {0, 10, 0}};
        auto shape = Entity::ObstacleShape(longBox);
        ASSERT_EQ(shape->TypeCode(), kBoundingObb2);
        EXPECT_NEAR(static_cast<eBoundingObb2&>(*shape).center.x, 20.0f, 1e-4f);

        // Points on a circle: the fitted rectangle is larger than the circle, which wins.
        std::vector<GenericVec3> ring;
        for (int i = 0; i < 36; ++i)
            ring.push_back({10.0f * std::cos(i * 0.17453292f), 10.0f * std::sin(i * 0.17453292f), 0.0f});
        shape = Entity::ObstacleShape(ring);
        ASSERT_EQ(shape->TypeCode(), kBoundingCircle2);
        EXPECT_NEAR(static_cast<eBoundingCircle2&>(*shape).radius, 10.0f, 1e-4f);

        // A single point: circle and rectangle both of area 0, so the circle.
        const GenericVec3 single[] = {{5, 5, 0}};
        EXPECT_EQ(Entity::ObstacleShape(single)->TypeCode(), kBoundingCircle2);
    }

    TEST(EntityAreaObstacles, MainBoxGrowsOnlyAroundPoints)
    {
        EXPECT_EQ(Entity::MainAreaBox({}).min, (GenericVec3{0, 0, 0}));
        EXPECT_EQ(Entity::MainAreaBox({}).max, (GenericVec3{0, 0, 0}));
        const GenericVec3 points[] = {{-35, -20, 0}, {35, 20, 45}};
        const Box3 box = Entity::MainAreaBox(points);
        EXPECT_EQ(box.min, (GenericVec3{-45, -30, -10}));
        EXPECT_EQ(box.max, (GenericVec3{45, 30, 55}));
    }
}
