#include "geometry/bounding_object.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "text/randomizer.h"

namespace
{
// Makes a generator current for one test and restores the previous one.
class RandomizerScope
{
public:
    explicit RandomizerScope(uint32_t seed) : generator(seed), previous(&XRnd::SetCurrentRandomizer(generator)) {}
    ~RandomizerScope() { XRnd::SetCurrentRandomizer(*previous); }
    XRnd::eRandomizer generator;

private:
    XRnd::eRandomizer* previous;
};

eBoundingPolygon2 Square2(float cx, float cy, float half, float radius)
{
    const std::vector<GenericVec2> v = {
        {cx - half, cy - half}, {cx + half, cy - half}, {cx + half, cy + half}, {cx - half, cy + half}};
    return eBoundingPolygon2(v, {cx, cy}, radius);
}

eBoundingLozenge3 FlatLozenge(GenericVec3 origin, float length, float width, float radius)
{
    return eBoundingLozenge3(origin, Matrix3::Identity(), length, width, radius);
}
} // namespace

TEST(BoundingObjects, BorderPointsAreInsideAreasAndBoxesButOutsideSweptSpheres)
{
    const eBoundingBox2 box({0, 0}, {2, 2});
    const eBoundingCircle2 circle({0, 0}, 2);
    const eBoundingCapsule2 capsule({0, 0}, {4, 0}, 1);
    const eBoundingObb2 obb({0, 0}, {1, 0}, {2, 1});
    const eBoundingPolygon2 polygon = Square2(0, 0, 1, 1);
    const eBoundingBox3 box3({0, 0, 0}, {2, 2, 2});
    const eBoundingSphere3 sphere({0, 0, 0}, 2);
    const eBoundingCapsule3 capsule3({0, 0, 0}, {4, 0, 0}, 1);
    const eBoundingLozenge3 lozenge = FlatLozenge({0, 0, 0}, 4, 2, 1);

    struct Case { const char* what; const eBoundingObject* object; GenericVec3 border; GenericVec3 inside; GenericVec3 outside; bool borderInside; };
    const Case cases[] = {
        {"box2", &box, {2, 1, 99}, {1, 1, 0}, {2.001f, 1, 0}, true},
        {"circle2", &circle, {0, 2, 0}, {1, 1, 0}, {0, 2.001f, 0}, true},
        {"capsule2", &capsule, {5, 0, 0}, {2, 0.5f, 0}, {2, 1.001f, 0}, true},
        {"obb2", &obb, {2, 1, 0}, {1, 0.5f, 0}, {2.01f, 0, 0}, true},
        {"polygon2", &polygon, {2, 0, 0}, {1.5f, 0, 0}, {2.001f, 0, 0}, true},
        {"box3", &box3, {2, 2, 2}, {1, 1, 1}, {1, 1, 2.001f}, true},
        {"sphere3", &sphere, {0, 0, 2}, {0, 0, 1.99f}, {0, 0, 2.001f}, false},
        {"capsule3", &capsule3, {5, 0, 0}, {4.5f, 0, 0}, {2, 0, 1.001f}, false},
        {"lozenge3", &lozenge, {2, 1, 1}, {2, 1, 0.99f}, {5.001f, 1, 0}, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.object->ContainsPoint(c.border), c.borderInside) << c.what;
        EXPECT_TRUE(c.object->ContainsPoint(c.inside)) << c.what;
        EXPECT_FALSE(c.object->ContainsPoint(c.outside)) << c.what;
    }
}

TEST(BoundingObjects, ZeroSizes)
{
    EXPECT_TRUE(eBoundingCircle2({1, 1}, 0).ContainsPoint2({1, 1}));
    EXPECT_FALSE(eBoundingCircle2({1, 1}, 0).ContainsPoint2({1, 1.0001f}));
    EXPECT_FALSE(eBoundingSphere3({1, 1, 1}, 0).ContainsPoint({1, 1, 1}));
    // A capsule whose ends coincide is a circle or sphere around them.
    const eBoundingCapsule2 dot({3, 3}, {3, 3}, 2);
    EXPECT_EQ(dot.length, 0.0f);
    EXPECT_EQ(dot.direction, (GenericVec2{1, 0}));
    EXPECT_TRUE(dot.ContainsPoint2({5, 3}));
    EXPECT_FALSE(dot.ContainsPoint2({5.01f, 3}));
    const eBoundingCapsule3 ball({3, 3, 3}, {3, 3, 3}, 2);
    EXPECT_TRUE(ball.ContainsPoint({4.99f, 3, 3}));
    EXPECT_FALSE(ball.ContainsPoint({5, 3, 3}));
}

TEST(BoundingObjects, DegenerateCapsuleVolumeDirectionIsTheDominantSignedAxis)
{
    struct Case { GenericVec3 to; GenericVec3 direction; };
    const Case cases[] = {
        {{0, -0.0001f, 0}, {0, -1, 0}},
        {{0, 0, 0}, {0, 0, 1}},
        {{0.0005f, 0.0001f, 0}, {1, 0, 0}},
        {{0.0005f, 0.0005f, 0}, {0, 0, 1}}, // tie falls to z
    };
    for (const Case& c : cases)
    {
        const eBoundingCapsule3 cap({0, 0, 0}, c.to, 1);
        EXPECT_EQ(cap.length, 0.0f);
        EXPECT_EQ(cap.direction, c.direction);
    }
}

TEST(BoundingObjects, BoundsAndBoundingShapes)
{
    eBoundingBox2 b2;
    eBoundingCircle2 c2;
    eBoundingBox3 b3;
    eBoundingSphere3 s3;

    const eBoundingBox2 box({0, 0}, {6, 8});
    box.BoundingCircle(c2);
    EXPECT_EQ(c2.center, (GenericVec2{3, 4}));
    EXPECT_FLOAT_EQ(c2.radius, 5.0f);
    box.Bounds3(b3);
    EXPECT_EQ(b3.min.z, -1e38f);
    EXPECT_EQ(b3.max.z, 1e38f);
    EXPECT_EQ(b3.max.x, 6.0f);

    const eBoundingCapsule2 cap({0, 0}, {4, 0}, 1);
    cap.Bounds2(b2);
    EXPECT_EQ(b2.min, (GenericVec2{-1, -1}));
    EXPECT_EQ(b2.max, (GenericVec2{5, 1}));
    cap.BoundingCircle(c2);
    EXPECT_EQ(c2.center, (GenericVec2{2, 0}));
    EXPECT_FLOAT_EQ(c2.radius, 3.0f);

    const eBoundingPolygon2 poly = Square2(1, 1, 1, 0.5f);
    poly.Bounds2(b2);
    EXPECT_EQ(b2.min, (GenericVec2{-0.5f, -0.5f}));
    EXPECT_EQ(b2.max, (GenericVec2{2.5f, 2.5f}));
    poly.BoundingCircle(c2);
    EXPECT_FLOAT_EQ(c2.radius, std::sqrt(2.0f) + 0.5f);

    const eBoundingLozenge3 loz = FlatLozenge({0, 0, 0}, 4, 2, 1);
    loz.Bounds3(b3);
    EXPECT_EQ(b3.min, (GenericVec3{-1, -1, -1}));
    EXPECT_EQ(b3.max, (GenericVec3{5, 3, 1}));
    loz.BoundingSphere(s3);
    EXPECT_EQ(s3.center, (GenericVec3{2, 1, 0}));
    EXPECT_FLOAT_EQ(s3.radius, 3.0f); // radius + the larger half side, not the half diagonal

    eBoundingBox3({0, 0, 0}, {2, 2, 2}).BoundingSphere(s3);
    EXPECT_EQ(s3.center, (GenericVec3{1, 1, 1}));
    EXPECT_FLOAT_EQ(s3.radius, std::sqrt(3.0f));
}

TEST(BoundingObjects, ContainsBox)
{
    const Box3 unit{{0, 0, -50}, {1, 1, 50}};
    EXPECT_TRUE(eBoundingBox2({0, 0}, {1, 1}).ContainsBox(unit)); // z ignored
    EXPECT_FALSE(eBoundingBox2({0, 0}, {0.99f, 1}).ContainsBox(unit));
    const Box3 flat{{-1, -1, 0}, {1, 1, 0}};
    EXPECT_TRUE(eBoundingCircle2({0, 0}, std::sqrt(2.0f)).ContainsBox(flat));
    EXPECT_FALSE(eBoundingCircle2({0.1f, 0}, std::sqrt(2.0f)).ContainsBox(flat));
    EXPECT_TRUE(eBoundingBox3({0, 0, 0}, {1, 1, 1}).ContainsBox({{0, 0, 0}, {1, 1, 1}}));
    EXPECT_FALSE(eBoundingBox3({0, 0, 0}, {1, 1, 1}).ContainsBox({{0, 0, 0}, {1, 1, 1.5f}}));
    EXPECT_TRUE(eBoundingSphere3({0, 0, 0}, 2).ContainsBox({{-1, -1, -1}, {1, 1, 1}}));
    EXPECT_FALSE(eBoundingSphere3({0, 0, 0}, 1.7f).ContainsBox({{-1, -1, -1}, {1, 1, 1}}));
    EXPECT_FALSE(eBoundingCapsule2({0, 0}, {9, 0}, 5).ContainsBox({{1, 0, 0}, {1, 0, 0}})); // not tested by capsules
}

TEST(BoundingObjects, MovementKeepsShapes)
{
    eBoundingBox2 box({0, 0}, {2, 4});
    box.MoveTo2({10, 10});
    EXPECT_EQ(box.min, (GenericVec2{9, 8}));
    box.Move({1, 1, 100});
    EXPECT_EQ(box.max, (GenericVec2{12, 13}));

    eBoundingCapsule2 cap({0, 0}, {4, 0}, 1);
    cap.MoveTo2({0, 5});
    EXPECT_EQ(cap.origin, (GenericVec2{-2, 5}));
    EXPECT_EQ(cap.destination, (GenericVec2{2, 5}));

    eBoundingCapsule3 cap3({0, 0, 0}, {0, 0, 4}, 1);
    cap3.MoveTo({1, 1, 1});
    EXPECT_EQ(cap3.origin, (GenericVec3{1, 1, -1}));
    EXPECT_EQ(cap3.destination, (GenericVec3{1, 1, 3}));

    eBoundingLozenge3 loz = FlatLozenge({0, 0, 0}, 4, 2, 1);
    loz.MoveTo({0, 0, 0});
    EXPECT_EQ(loz.origin, (GenericVec3{-2, -1, 0}));

    eBoundingPolygon2 poly = Square2(0, 0, 1, 0);
    poly.MoveTo2({5, 5});
    EXPECT_EQ(poly.polygon.center, (GenericVec2{5, 5}));
    EXPECT_TRUE(poly.ContainsPoint2({5.9f, 5.9f}));
    EXPECT_FALSE(poly.ContainsPoint2({0, 0}));
    poly.Move2({-5, 0});
    EXPECT_TRUE(poly.ContainsPoint2({0.9f, 5.9f}));

    eBoundingObb2 obb({0, 0}, {0, 1}, {2, 1});
    obb.Move2({1, 1});
    EXPECT_EQ(obb.center, (GenericVec2{1, 1}));
    EXPECT_EQ(obb.axis, (GenericVec2{0, 1}));
}

TEST(BoundingObjects, SurfaceAreas)
{
    EXPECT_FLOAT_EQ(eBoundingBox2({0, 0}, {3, 2}).Area(), 6.0f);
    EXPECT_FLOAT_EQ(eBoundingCircle2({0, 0}, 2).Area(), 4 * 3.1415927f);
    EXPECT_NEAR(Square2(5, 5, 1, 7).Area(), 4.0f, 1e-5f); // the radius does not enter
    EXPECT_EQ(eBoundingCapsule2({0, 0}, {4, 0}, 1).Area(), 0.0f);
    EXPECT_EQ(eBoundingObb2({0, 0}, {1, 0}, {1, 1}).Area(), 0.0f);
}

TEST(CompoundArea, AddPartGrowsCircleAndBox)
{
    eCompoundArea compound;
    compound.AddPart(std::make_unique<eBoundingCircle2>(GenericVec2{0, 0}, 1.0f));
    EXPECT_EQ(compound.boundingCircle.center, (GenericVec2{0, 0}));
    EXPECT_EQ(compound.boundingCircle.radius, 1.0f);
    compound.AddPart(std::make_unique<eBoundingCircle2>(GenericVec2{4, 0}, 2.0f));
    EXPECT_EQ(compound.boundingCircle.center, (GenericVec2{2, 0}));
    EXPECT_FLOAT_EQ(compound.boundingCircle.radius, 1 + 2 + 4.0f);
    EXPECT_EQ(compound.boundingBox.min, (GenericVec2{-1, -2}));
    EXPECT_EQ(compound.boundingBox.max, (GenericVec2{6, 2}));
    EXPECT_EQ(compound.DebugText(), "mixed(2)");
}

TEST(CompoundArea, ContainsOnlyInsideItsBoundingCircleAndSomePart)
{
    eCompoundArea compound;
    compound.AddPart(std::make_unique<eBoundingBox2>(GenericVec2{0, 0}, GenericVec2{10, 10}));
    EXPECT_TRUE(compound.ContainsPoint2({5, 5}));
    // The box's corner lies on the circle; a part's point outside the circle does not count.
    compound.boundingCircle.radius = 5.0f;
    EXPECT_FALSE(compound.ContainsPoint2({9, 9}));
    EXPECT_TRUE(compound.ContainsPoint2({6, 6}));
}

TEST(CompoundArea, CloneIsDeepAndMovesLikeTheSource)
{
    eCompoundArea compound;
    compound.AddPart(std::make_unique<eBoundingCircle2>(GenericVec2{1, 0}, 1.0f));
    compound.AddPart(std::make_unique<eBoundingBox2>(GenericVec2{3, 0}, GenericVec2{4, 1}));
    compound.Move2({1, 1});
    auto copy = compound.Clone();
    auto& c = static_cast<eCompoundArea&>(*copy);
    EXPECT_EQ(c.position, (GenericVec2{1, 1}));
    ASSERT_EQ(c.parts.size(), 2u);
    EXPECT_NE(c.parts[0].get(), compound.parts[0].get());
    EXPECT_EQ(c.boundingCircle.center, compound.boundingCircle.center);
    c.MoveTo2({11, 1});
    compound.MoveTo2({11, 1});
    EXPECT_EQ(static_cast<eBoundingBox2&>(*c.parts[1]).min, static_cast<eBoundingBox2&>(*compound.parts[1]).min);
    EXPECT_EQ(static_cast<eBoundingBox2&>(*c.parts[1]).min, (GenericVec2{14, 1}));
}

TEST(CompoundVolume, PartsMergeIntoSphereAndCloneMovesLikeSource)
{
    eCompoundVolume compound;
    compound.position = {1, 1, 1};
    compound.AddPart(std::make_unique<eBoundingSphere3>(GenericVec3{0, 0, 0}, 1.0f));
    compound.AddPart(std::make_unique<eBoundingSphere3>(GenericVec3{4, 0, 0}, 1.0f));
    EXPECT_EQ(compound.boundingSphere.center, (GenericVec3{2, 0, 0}));
    EXPECT_FLOAT_EQ(compound.boundingSphere.radius, 3.0f);
    EXPECT_TRUE(compound.ContainsPoint({4.5f, 0, 0}));
    EXPECT_FALSE(compound.ContainsPoint({2, 0, 0}));

    auto copy = compound.Clone();
    copy->MoveTo({11, 1, 1});
    compound.MoveTo({11, 1, 1});
    auto& c = static_cast<eCompoundVolume&>(*copy);
    EXPECT_EQ(static_cast<eBoundingSphere3&>(*c.parts[1]).center, (GenericVec3{14, 0, 0}));
    EXPECT_EQ(static_cast<eBoundingSphere3&>(*c.parts[1]).center,
              static_cast<eBoundingSphere3&>(*compound.parts[1]).center);
    eBoundingBox3 b;
    compound.Bounds3(b);
    EXPECT_EQ(b.min, (GenericVec3{9, -3, -3}));
}

TEST(MergeSpheres, Cases)
{
    struct Case { eBoundingSphere3 a; eBoundingSphere3 b; GenericVec3 center; float radius; };
    const Case cases[] = {
        {{{0, 0, 0}, 1}, {{0, 0, 0}, 3}, {0, 0, 0}, 3},     // same centre: larger radius
        {{{0, 0, 0}, 5}, {{1, 0, 0}, 1}, {0, 0, 0}, 5},     // b inside a
        {{{1, 0, 0}, 1}, {{0, 0, 0}, 5}, {0, 0, 0}, 5},     // a inside b
        {{{0, 0, 0}, 1}, {{4, 0, 0}, 1}, {2, 0, 0}, 3},     // apart
    };
    for (const Case& c : cases)
    {
        eBoundingSphere3 a = c.a;
        MergeSpheres(a, c.b);
        EXPECT_EQ(a.center, c.center);
        EXPECT_FLOAT_EQ(a.radius, c.radius);
    }
}

TEST(TransformBox, BoundsOfTurnedBox)
{
    Matrix4x3 m{{0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {10, 0, 0}};
    Box3 out;
    TransformBox(out, {{0, 0, 0}, {2, 4, 6}}, m);
    EXPECT_EQ(out.min, (GenericVec3{6, 0, 0}));
    EXPECT_EQ(out.max, (GenericVec3{10, 2, 6}));
}

TEST(RandomPoint, Box2DrawsYThenX)
{
    RandomizerScope scope(12345);
    const GenericVec2 p = eBoundingBox2({2, -5}, {6, 5}).RandomPoint();
    EXPECT_FLOAT_EQ(p.y, -2.1983266f);
    EXPECT_FLOAT_EQ(p.x, 5.9454188f);
    EXPECT_EQ(scope.generator.Count(), 2u);
}

TEST(RandomPoint, CircleDrawsDistanceThenAngle)
{
    RandomizerScope scope(12345);
    const GenericVec2 p = eBoundingCircle2({1, 1}, 2).RandomPoint();
    const float u1 = 0.28016734f, u2 = 0.98635471f;
    const float d = (1 - u1 * u1) * 2, a = u2 * 6.2831855f;
    EXPECT_NEAR(p.x, 1 + std::cos(a) * d, 1e-5f);
    EXPECT_NEAR(p.y, 1 + std::sin(a) * d, 1e-5f);
    EXPECT_EQ(scope.generator.Count(), 2u);
}

TEST(RandomPoint, OtherAreasTryTenTimesThenGiveTheCentre)
{
    RandomizerScope scope(777);
    const eBoundingObb2 line({3, 4}, {1, 0}, {10, 0}); // no inside to hit
    EXPECT_EQ(line.RandomPoint(), (GenericVec2{3, 4}));
    EXPECT_EQ(scope.generator.Count(), 20u);

    RandomizerScope again(777);
    const eBoundingObb2 big({3, 4}, {1, 0}, {10, 10}); // covers its circle's middle
    const GenericVec2 p = big.RandomPoint();
    EXPECT_TRUE(big.ContainsPoint2(p));
    EXPECT_EQ(again.generator.Count() % 2, 0u);
}

TEST(BoundingObjects, DebugTexts)
{
    EXPECT_EQ(eBoundingBox2({0, 1}, {2, 3}).DebugText(), "box2 org=0 1 dst=2 3");
    EXPECT_EQ(eBoundingCircle2({1, 2}, 5).DebugText(), "circle2 c=1 2 r=5");
    EXPECT_EQ(eBoundingCapsule2({0, 0}, {4, 0}, 1).DebugText(), "cap2 so=0 0 sd=4 0 r=1");
    EXPECT_EQ(eBoundingObb2({1, 2}, {1, 0}, {2, 1}).DebugText(), "obb2 center=1 2 axis=1 0 ext=2 1");
    EXPECT_EQ(Square2(1, 1, 1, 2).DebugText(), "obb2 pc=1 1 radius=2");
    EXPECT_EQ(eBoundingBox3({0, 0, 0}, {1, 2, 3}).DebugText(), "box3 org=0 0 0 dst=1 2 3");
    EXPECT_EQ(eBoundingSphere3({1, 2, 3}, 4).DebugText(), "sphere3 center=1 2 3 r=4");
    EXPECT_EQ(eBoundingCapsule3({0, 0, 0}, {1, 0, 0}, 2).DebugText(), "sphere3 r=2");
    EXPECT_EQ(FlatLozenge({0, 0, 0}, 1, 1, 3).DebugText(), "sphere3 r=3");
    EXPECT_EQ(eCompoundVolume().DebugText(), "volume");
}

TEST(BoundingObjects, TypeCodes)
{
    EXPECT_EQ(eBoundingBox2().TypeCode(), 0x10);
    EXPECT_EQ(eBoundingCircle2().TypeCode(), 0x11);
    EXPECT_EQ(eBoundingCapsule2().TypeCode(), 0x12);
    EXPECT_EQ(eBoundingObb2().TypeCode(), 0x13);
    EXPECT_EQ(eBoundingPolygon2().TypeCode(), 0x14);
    EXPECT_EQ(eCompoundArea().TypeCode(), 0x15);
    EXPECT_EQ(eBoundingSphere3().TypeCode(), 0x20);
    EXPECT_EQ(eBoundingBox3().TypeCode(), 0x21);
    EXPECT_EQ(eBoundingCapsule3().TypeCode(), 0x22);
    EXPECT_EQ(eBoundingLozenge3().TypeCode(), 0x23);
    EXPECT_EQ(eCompoundVolume().TypeCode(), 0x24);
}
