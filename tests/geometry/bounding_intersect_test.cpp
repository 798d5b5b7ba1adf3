#include "geometry/bounding_intersect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace
{
std::unique_ptr<eBoundingPolygon2> AreaSquare(float cx, float cy, float half, float radius)
{
    const std::vector<GenericVec2> v = {
        {cx - half, cy - half}, {cx + half, cy - half}, {cx + half, cy + half}, {cx - half, cy + half}};
    return std::make_unique<eBoundingPolygon2>(v, GenericVec2{cx, cy}, radius);
}

bool Meet(const eBoundingObject& a, const eBoundingObject& b)
{
    return ObjectsIntersect(a.TypeCode(), a, b.TypeCode(), b);
}

struct PairCase
{
    const char* what;
    std::shared_ptr<eBoundingObject> a;
    std::shared_ptr<eBoundingObject> b;
    bool meets;
};

template <class T, class... Args>
std::shared_ptr<eBoundingObject> Make(Args&&... args)
{
    return std::make_shared<T>(std::forward<Args>(args)...);
}

void CheckBothOrders(const std::vector<PairCase>& cases)
{
    for (const PairCase& c : cases)
    {
        EXPECT_EQ(Meet(*c.a, *c.b), c.meets) << c.what;
        EXPECT_EQ(Meet(*c.b, *c.a), c.meets) << c.what << " (swapped)";
    }
}

std::shared_ptr<eBoundingObject> Compound(std::vector<std::unique_ptr<eBoundingArea>> parts)
{
    auto c = std::make_shared<eCompoundArea>();
    for (auto& p : parts)
        c->AddPart(std::move(p));
    return c;
}
} // namespace

TEST(AreasIntersect, TableOfPairsTouchingCountsAsMeeting)
{
    using V = GenericVec2;
    std::vector<PairCase> cases = {
        {"box box sharing an edge", Make<eBoundingBox2>(V{0, 0}, V{1, 1}), Make<eBoundingBox2>(V{1, 0}, V{2, 1}), true},
        {"box box apart", Make<eBoundingBox2>(V{0, 0}, V{1, 1}), Make<eBoundingBox2>(V{1.01f, 0}, V{2, 1}), false},
        {"box circle at corner", Make<eBoundingBox2>(V{0, 0}, V{1, 1}), Make<eBoundingCircle2>(V{4, 5}, 5.0f), true},
        {"box circle near corner", Make<eBoundingBox2>(V{0, 0}, V{1, 1}), Make<eBoundingCircle2>(V{4, 5}, 4.99f), false},
        {"box capsule", Make<eBoundingBox2>(V{0, 0}, V{1, 1}), Make<eBoundingCapsule2>(V{-5, 3}, V{5, 3}, 2.0f), true},
        {"box capsule apart", Make<eBoundingBox2>(V{0, 0}, V{1, 1}), Make<eBoundingCapsule2>(V{-5, 3}, V{5, 3}, 1.9f), false},
        {"box polygon", Make<eBoundingBox2>(V{0, 0}, V{1, 1}), std::shared_ptr<eBoundingObject>(AreaSquare(3, 0.5f, 0.5f, 1.5f)), true},
        {"box polygon apart", Make<eBoundingBox2>(V{0, 0}, V{1, 1}), std::shared_ptr<eBoundingObject>(AreaSquare(3, 0.5f, 0.5f, 1.4f)), false},
        {"circle circle 2 apart", Make<eBoundingCircle2>(V{0, 0}, 1.0f), Make<eBoundingCircle2>(V{2, 0}, 1.0f), true},
        {"circle circle 2.0001 apart", Make<eBoundingCircle2>(V{0, 0}, 1.0f), Make<eBoundingCircle2>(V{2.0001f, 0}, 1.0f), false},
        {"circle capsule", Make<eBoundingCircle2>(V{5, 3}, 1.0f), Make<eBoundingCapsule2>(V{0, 0}, V{10, 0}, 2.0f), true},
        {"circle capsule apart", Make<eBoundingCircle2>(V{5, 3.1f}, 1.0f), Make<eBoundingCapsule2>(V{0, 0}, V{10, 0}, 2.0f), false},
        {"circle polygon", Make<eBoundingCircle2>(V{4, 0}, 1.0f), std::shared_ptr<eBoundingObject>(AreaSquare(0, 0, 1, 2)), true},
        {"circle polygon apart", Make<eBoundingCircle2>(V{4.1f, 0}, 1.0f), std::shared_ptr<eBoundingObject>(AreaSquare(0, 0, 1, 2)), false},
        {"capsule capsule crossing", Make<eBoundingCapsule2>(V{0, -5}, V{0, 5}, 0.1f), Make<eBoundingCapsule2>(V{-5, 0}, V{5, 0}, 0.1f), true},
        {"capsule capsule parallel", Make<eBoundingCapsule2>(V{0, 0}, V{5, 0}, 1.0f), Make<eBoundingCapsule2>(V{2, 2}, V{8, 2}, 1.0f), true},
        {"capsule capsule parallel apart", Make<eBoundingCapsule2>(V{0, 0}, V{5, 0}, 1.0f), Make<eBoundingCapsule2>(V{2, 2.1f}, V{8, 2.1f}, 1.0f), false},
        {"capsule polygon", Make<eBoundingCapsule2>(V{3, -5}, V{3, 5}, 1.0f), std::shared_ptr<eBoundingObject>(AreaSquare(0, 0, 1, 1)), true},
        {"capsule polygon apart", Make<eBoundingCapsule2>(V{3.1f, -5}, V{3.1f, 5}, 1.0f), std::shared_ptr<eBoundingObject>(AreaSquare(0, 0, 1, 1)), false},
        {"obb box", Make<eBoundingObb2>(V{0, 0}, V{0.70710678f, 0.70710678f}, V{2, 0.5f}), Make<eBoundingBox2>(V{1.2f, 1.2f}, V{3, 3}), true},
        {"obb box apart", Make<eBoundingObb2>(V{0, 0}, V{0.70710678f, 0.70710678f}, V{1, 0.5f}), Make<eBoundingBox2>(V{1.2f, 1.2f}, V{3, 3}), false},
        {"obb circle", Make<eBoundingObb2>(V{0, 0}, V{0, 1}, V{2, 1}), Make<eBoundingCircle2>(V{2, 0}, 1.0f), true},
        {"obb circle apart", Make<eBoundingObb2>(V{0, 0}, V{0, 1}, V{2, 1}), Make<eBoundingCircle2>(V{2.01f, 0}, 1.0f), false},
        {"obb capsule", Make<eBoundingObb2>(V{0, 0}, V{1, 0}, V{2, 1}), Make<eBoundingCapsule2>(V{3, -5}, V{3, 5}, 1.0f), true},
        {"obb capsule apart", Make<eBoundingObb2>(V{0, 0}, V{1, 0}, V{2, 1}), Make<eBoundingCapsule2>(V{3.1f, -5}, V{3.1f, 5}, 1.0f), false},
        {"obb obb crossed", Make<eBoundingObb2>(V{0, 0}, V{1, 0}, V{5, 0.5f}), Make<eBoundingObb2>(V{0, 0}, V{0, 1}, V{5, 0.5f}), true},
        {"obb obb apart", Make<eBoundingObb2>(V{0, 0}, V{1, 0}, V{1, 1}), Make<eBoundingObb2>(V{3, 0}, V{0.70710678f, 0.70710678f}, V{0.5f, 0.5f}), false},
        {"obb polygon", Make<eBoundingObb2>(V{0, 0}, V{1, 0}, V{1, 1}), std::shared_ptr<eBoundingObject>(AreaSquare(3, 0, 1, 0)), false},
        {"obb polygon touching", Make<eBoundingObb2>(V{0, 0}, V{1, 0}, V{1, 1}), std::shared_ptr<eBoundingObject>(AreaSquare(3, 0, 1, 1.0f)), true},
        {"polygon polygon", std::shared_ptr<eBoundingObject>(AreaSquare(0, 0, 1, 1)), std::shared_ptr<eBoundingObject>(AreaSquare(4, 0, 1, 1)), true},
        {"polygon polygon apart", std::shared_ptr<eBoundingObject>(AreaSquare(0, 0, 1, 1)), std::shared_ptr<eBoundingObject>(AreaSquare(4, 0, 1, 0.9f)), false},
    };
    CheckBothOrders(cases);
}

TEST(AreasIntersect, CompoundsAreRejectedByTheirCircleThenAskTheirParts)
{
    using V = GenericVec2;
    std::vector<std::unique_ptr<eBoundingArea>> parts;
    parts.push_back(std::make_unique<eBoundingCircle2>(V{-5, 0}, 1.0f));
    parts.push_back(std::make_unique<eBoundingCircle2>(V{5, 0}, 1.0f));
    auto compound = Compound(std::move(parts)); // circle centre (0, 0), radius 12
    std::vector<PairCase> cases = {
        {"part hit", compound, Make<eBoundingBox2>(V{5.5f, -1}, V{7, 1}), true},
        {"gap between parts", compound, Make<eBoundingCircle2>(V{0, 0}, 2.0f), false},
        {"touching only the bounding circle", compound, Make<eBoundingCircle2>(V{0, 13}, 1.0f), false},
        {"obb on a part", compound, Make<eBoundingObb2>(V{-5, 2}, V{1, 0}, V{1, 1}), true},
    };
    CheckBothOrders(cases);

    // Compound against compound descends into both.
    std::vector<std::unique_ptr<eBoundingArea>> others;
    others.push_back(std::make_unique<eBoundingBox2>(V{5.9f, -1}, V{7, 1}));
    std::vector<std::unique_ptr<eBoundingArea>> far;
    far.push_back(std::make_unique<eBoundingBox2>(V{-1, -1}, V{1, 1}));
    CheckBothOrders({{"compound compound meeting", compound, Compound(std::move(others)), true},
                     {"compound compound in the gap", compound, Compound(std::move(far)), false}});

    // A compound nested in a compound.
    std::vector<std::unique_ptr<eBoundingArea>> inner;
    inner.push_back(std::make_unique<eBoundingCircle2>(V{20, 0}, 1.0f));
    auto nested = std::make_unique<eCompoundArea>();
    nested->AddPart(std::make_unique<eBoundingCircle2>(V{20, 0}, 1.0f));
    std::vector<std::unique_ptr<eBoundingArea>> outerParts;
    outerParts.push_back(std::move(nested));
    auto outer = Compound(std::move(outerParts));
    CheckBothOrders({{"nested compound", outer, Make<eBoundingCircle2>(V{21.5f, 0}, 0.5f), true},
                     {"nested compound against compound", outer, compound, false}});
}

TEST(AreaDistance, HandComputedValues)
{
    using V = GenericVec2;
    struct Case { const char* what; std::shared_ptr<eBoundingArea> a; std::shared_ptr<eBoundingArea> b; float distance; };
    const Case cases[] = {
        {"circles touching", std::make_shared<eBoundingCircle2>(V{0, 0}, 1.0f), std::make_shared<eBoundingCircle2>(V{2, 0}, 1.0f), 0.0f},
        {"circles apart", std::make_shared<eBoundingCircle2>(V{0, 0}, 1.0f), std::make_shared<eBoundingCircle2>(V{2.0001f, 0}, 1.0f), 0.0001f},
        {"circles overlapping", std::make_shared<eBoundingCircle2>(V{0, 0}, 1.0f), std::make_shared<eBoundingCircle2>(V{1, 0}, 1.0f), -1.0f},
        {"capsule circle", std::make_shared<eBoundingCapsule2>(V{0, 0}, V{10, 0}, 1.0f), std::make_shared<eBoundingCircle2>(V{5, 4}, 1.0f), 2.0f},
        {"capsule capsule", std::make_shared<eBoundingCapsule2>(V{0, 0}, V{10, 0}, 1.0f), std::make_shared<eBoundingCapsule2>(V{13, 4}, V{20, 4}, 1.0f), 3.0f},
        {"obb circle", std::make_shared<eBoundingObb2>(V{0, 0}, V{1, 0}, V{2, 1}), std::make_shared<eBoundingCircle2>(V{5, 5}, 1.0f), 4.0f},
        {"obb capsule", std::make_shared<eBoundingObb2>(V{0, 0}, V{1, 0}, V{2, 1}), std::make_shared<eBoundingCapsule2>(V{5, -3}, V{5, 3}, 1.0f), 2.0f},
        {"obb obb", std::make_shared<eBoundingObb2>(V{0, 0}, V{1, 0}, V{2, 1}), std::make_shared<eBoundingObb2>(V{0, 5}, V{1, 0}, V{2, 1}), 3.0f},
        {"obb polygon", std::make_shared<eBoundingObb2>(V{0, 0}, V{1, 0}, V{2, 1}), AreaSquare(6, 0, 1, 0.5f), 2.5f},
        {"polygon circle", AreaSquare(0, 0, 1, 1), std::make_shared<eBoundingCircle2>(V{0, 5}, 1.0f), 2.0f},
        {"polygon capsule", AreaSquare(0, 0, 1, 1), std::make_shared<eBoundingCapsule2>(V{5, -3}, V{5, 3}, 1.0f), 2.0f},
        {"polygon polygon", AreaSquare(0, 0, 1, 1), AreaSquare(0, 8, 1, 1), 4.0f},
        // Boxes measure as the oriented boxes they are; compounds as their nearest part.
        {"box circle", std::make_shared<eBoundingBox2>(V{0, 0}, V{2, 2}), std::make_shared<eBoundingCircle2>(V{5, 6}, 1.0f), 4.0f},
        {"box box", std::make_shared<eBoundingBox2>(V{0, 0}, V{2, 2}), std::make_shared<eBoundingBox2>(V{5, 0}, V{6, 1}), 3.0f},
        {"box polygon", std::make_shared<eBoundingBox2>(V{0, 0}, V{2, 2}), AreaSquare(1, -4, 1, 0.5f), 2.5f},
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(AreaDistance(*c.a, *c.b), c.distance, 1e-4f) << c.what;
        EXPECT_NEAR(AreaDistance(*c.b, *c.a), c.distance, 1e-4f) << c.what << " (swapped)";
    }

    auto compound = std::make_shared<eCompoundArea>();
    compound->AddPart(std::make_unique<eBoundingCircle2>(V{-10, 0}, 1.0f));
    compound->AddPart(std::make_unique<eBoundingBox2>(V{4, -1}, V{6, 1}));
    const eBoundingCircle2 probe({9, 0}, 1.0f);
    EXPECT_NEAR(AreaDistance(*compound, probe), 2.0f, 1e-4f);
    EXPECT_NEAR(AreaDistance(probe, *compound), 2.0f, 1e-4f);
    EXPECT_NEAR(AreaDistance(*compound, *compound), -2.0f, 1e-4f); // overlapping parts
}

TEST(BoundingVolumesIntersect, TableOfSweptSpherePairs)
{
    using V = GenericVec3;
    const Matrix3 flat = Matrix3::Identity();
    std::vector<PairCase> cases = {
        {"spheres touching", Make<eBoundingSphere3>(V{0, 0, 0}, 1.0f), Make<eBoundingSphere3>(V{0, 0, 2}, 1.0f), true},
        {"spheres apart", Make<eBoundingSphere3>(V{0, 0, 0}, 1.0f), Make<eBoundingSphere3>(V{0, 0, 2.001f}, 1.0f), false},
        {"sphere capsule touching", Make<eBoundingSphere3>(V{5, 3, 0}, 1.0f), Make<eBoundingCapsule3>(V{0, 0, 0}, V{10, 0, 0}, 2.0f), true},
        {"sphere capsule beyond end", Make<eBoundingSphere3>(V{13.1f, 0, 0}, 1.0f), Make<eBoundingCapsule3>(V{0, 0, 0}, V{10, 0, 0}, 2.0f), false},
        {"sphere lozenge above middle", Make<eBoundingSphere3>(V{2, 1, 3}, 1.0f), Make<eBoundingLozenge3>(V{0, 0, 0}, flat, 4.0f, 2.0f, 2.0f), true},
        {"sphere lozenge off corner", Make<eBoundingSphere3>(V{7, 5, 0}, 1.0f), Make<eBoundingLozenge3>(V{0, 0, 0}, flat, 4.0f, 2.0f, 2.0f), false},
        {"capsules crossing", Make<eBoundingCapsule3>(V{0, -5, 1}, V{0, 5, 1}, 0.5f), Make<eBoundingCapsule3>(V{-5, 0, 0}, V{5, 0, 0}, 0.5f), true},
        {"capsules crossing apart", Make<eBoundingCapsule3>(V{0, -5, 1.1f}, V{0, 5, 1.1f}, 0.5f), Make<eBoundingCapsule3>(V{-5, 0, 0}, V{5, 0, 0}, 0.5f), false},
        {"capsule through lozenge", Make<eBoundingCapsule3>(V{1, 1, -5}, V{1, 1, 5}, 0.1f), Make<eBoundingLozenge3>(V{0, 0, 0}, flat, 4.0f, 2.0f, 0.1f), true},
        {"capsule beside lozenge", Make<eBoundingCapsule3>(V{6, 1, -5}, V{6, 1, 5}, 1.0f), Make<eBoundingLozenge3>(V{0, 0, 0}, flat, 4.0f, 2.0f, 1.0f), true},
        {"capsule beside lozenge apart", Make<eBoundingCapsule3>(V{6.1f, 1, -5}, V{6.1f, 1, 5}, 1.0f), Make<eBoundingLozenge3>(V{0, 0, 0}, flat, 4.0f, 2.0f, 1.0f), false},
        {"capsule over lozenge", Make<eBoundingCapsule3>(V{1, 0.5f, 3}, V{3, 1.5f, 4}, 1.0f), Make<eBoundingLozenge3>(V{0, 0, 0}, flat, 4.0f, 2.0f, 2.0f), true},
        {"capsule over lozenge apart", Make<eBoundingCapsule3>(V{1, 0.5f, 3.1f}, V{3, 1.5f, 4}, 1.0f), Make<eBoundingLozenge3>(V{0, 0, 0}, flat, 4.0f, 2.0f, 2.0f), false},
        {"lozenges stacked", Make<eBoundingLozenge3>(V{0, 0, 0}, flat, 4.0f, 2.0f, 1.0f), Make<eBoundingLozenge3>(V{1, 1, 2}, flat, 4.0f, 2.0f, 1.0f), true},
        {"lozenges stacked apart", Make<eBoundingLozenge3>(V{0, 0, 0}, flat, 4.0f, 2.0f, 1.0f), Make<eBoundingLozenge3>(V{1, 1, 2.01f}, flat, 4.0f, 2.0f, 1.0f), false},
        {"sphere box", Make<eBoundingSphere3>(V{3, 0, 0}, 1.0f), Make<eBoundingBox3>(V{-2, -2, -2}, V{2, 2, 2}), true},
        {"sphere box apart", Make<eBoundingSphere3>(V{3, 3, 0}, 1.0f), Make<eBoundingBox3>(V{-2, -2, -2}, V{2, 2, 2}), false},
        {"boxes sharing a face", Make<eBoundingBox3>(V{0, 0, 0}, V{1, 1, 1}), Make<eBoundingBox3>(V{1, 0, 0}, V{2, 1, 1}), true},
        {"boxes apart", Make<eBoundingBox3>(V{0, 0, 0}, V{1, 1, 1}), Make<eBoundingBox3>(V{1, 1.1f, 0}, V{2, 2, 1}), false},
        // Box volumes against capsules and lozenges are measured, not refused.
        {"box capsule", Make<eBoundingBox3>(V{0, 0, 0}, V{2, 2, 2}), Make<eBoundingCapsule3>(V{-5, 3, 1}, V{5, 3, 1}, 1.0f), true},
        {"box capsule apart", Make<eBoundingBox3>(V{0, 0, 0}, V{2, 2, 2}), Make<eBoundingCapsule3>(V{-5, 3.1f, 1}, V{5, 3.1f, 1}, 1.0f), false},
        {"box capsule diagonal", Make<eBoundingBox3>(V{0, 0, 0}, V{2, 2, 2}), Make<eBoundingCapsule3>(V{4, 0, 0}, V{0, 4, 0}, 0.1f), true},
        {"box lozenge", Make<eBoundingBox3>(V{0, 0, 0}, V{2, 2, 2}), Make<eBoundingLozenge3>(V{-1, -1, 3}, flat, 4.0f, 4.0f, 1.0f), true},
        {"box lozenge apart", Make<eBoundingBox3>(V{0, 0, 0}, V{2, 2, 2}), Make<eBoundingLozenge3>(V{-1, -1, 3.1f}, flat, 4.0f, 4.0f, 1.0f), false},
        {"box lozenge corner", Make<eBoundingBox3>(V{0, 0, 0}, V{2, 2, 2}), Make<eBoundingLozenge3>(V{3, 3, 3}, flat, 4.0f, 4.0f, 1.8f), true},
    };
    CheckBothOrders(cases);
    // A touching sphere meets while its surface point is not contained (strict).
    const eBoundingSphere3 sphere({0, 0, 0}, 1.0f);
    EXPECT_FALSE(sphere.ContainsPoint({1, 0, 0}));
}

TEST(BoundingVolumesIntersect, CompoundAsksEveryPart)
{
    using V = GenericVec3;
    auto compound = std::make_shared<eCompoundVolume>();
    compound->AddPart(std::make_unique<eBoundingSphere3>(V{-5, 0, 0}, 1.0f));
    compound->AddPart(std::make_unique<eBoundingCapsule3>(V{5, 0, 0}, V{5, 0, 5}, 1.0f));
    auto other = std::make_shared<eCompoundVolume>();
    other->AddPart(std::make_unique<eBoundingSphere3>(V{6.5f, 0, 4}, 0.5f));
    std::vector<PairCase> cases = {
        {"part hit", compound, Make<eBoundingSphere3>(V{5, 0, 7}, 1.0f), true},
        {"between parts", compound, Make<eBoundingSphere3>(V{0, 0, 0}, 1.0f), false},
        {"box against part", compound, Make<eBoundingBox3>(V{-7, -1, -1}, V{-6, 1, 1}), true},
        {"compound against compound", compound, other, true},
        {"empty compound", std::make_shared<eCompoundVolume>(), Make<eBoundingSphere3>(V{0, 0, 0}, 100.0f), false},
    };
    CheckBothOrders(cases);
}

TEST(ObjectsIntersect, AreasMeetVolumesByTheirShadow)
{
    using V3 = GenericVec3;
    using V2 = GenericVec2;
    Matrix3 tilted = Matrix3::Identity();
    RotateMatrixAroundY(tilted, 1.2f); // height must not matter
    std::vector<PairCase> cases = {
        {"circle under sphere", Make<eBoundingCircle2>(V2{3, 0}, 1.0f), Make<eBoundingSphere3>(V3{0, 0, 500}, 2.0f), true},
        {"circle beside sphere", Make<eBoundingCircle2>(V2{3.1f, 0}, 1.0f), Make<eBoundingSphere3>(V3{0, 0, 500}, 2.0f), false},
        {"box under capsule", Make<eBoundingBox2>(V2{0, 0}, V2{1, 1}), Make<eBoundingCapsule3>(V3{3, -3, 0}, V3{3, 3, 90}, 2.0f), true},
        {"box beside capsule", Make<eBoundingBox2>(V2{0, 0}, V2{1, 1}), Make<eBoundingCapsule3>(V3{3.1f, -3, 0}, V3{3.1f, 3, 90}, 2.0f), false},
        {"vertical capsule is a circle", Make<eBoundingCircle2>(V2{2, 0}, 1.0f), Make<eBoundingCapsule3>(V3{0, 0, 0}, V3{0, 0, 10}, 1.0f), true},
        {"circle under tilted lozenge", Make<eBoundingCircle2>(V2{0.3f, 1}, 0.1f), Make<eBoundingLozenge3>(V3{0, 0, 0}, tilted, 4.0f, 2.0f, 0.0f), true},
        {"circle past tilted lozenge", Make<eBoundingCircle2>(V2{2.0f, 1}, 0.1f), Make<eBoundingLozenge3>(V3{0, 0, 0}, tilted, 4.0f, 2.0f, 0.0f), false},
        {"box volume shadow", Make<eBoundingCircle2>(V2{3, 0}, 1.0f), Make<eBoundingBox3>(V3{-2, -2, 50}, V3{2, 2, 60}), true},
    };
    CheckBothOrders(cases);

    auto volumes = std::make_shared<eCompoundVolume>();
    volumes->AddPart(std::make_unique<eBoundingSphere3>(V3{10, 0, 0}, 1.0f));
    CheckBothOrders({{"compound volume shadow", Make<eBoundingCircle2>(V2{12, 0}, 1.0f), volumes, true},
                     {"compound volume shadow apart", Make<eBoundingCircle2>(V2{0, 0}, 1.0f), volumes, false}});
}

TEST(ObjectsIntersectDeathTest, UnknownCombinationsEndTheProgram)
{
    const eBoundingCircle2 circle({0, 0}, 1);
    EXPECT_DEATH(ObjectsIntersect(0x30, circle, 0x11, circle), "Unknown bounding object types combination");
    EXPECT_DEATH(AreasIntersect(0x11, circle, 0x16, circle), "Unknown combination of bounding area types");
    const eBoundingSphere3 sphere({0, 0, 0}, 1);
    EXPECT_DEATH(BoundingVolumesIntersect(0x20, sphere, 0x25, sphere), "Unknown combination of bounding area types");
}

TEST(ObjectsIntersect, HandlersMeetOthersAsTheBoxTheyAre)
{
    // A query around a point must not find every body of the world.
    const eBoundingBox3 handler({100, 100, 100}, {101, 101, 101});
    const eBoundingBox3 nearHandler({101, 100, 100}, {102, 101, 101});
    const eBoundingCircle2 farCircle({0, 0}, 1), nearCircle({102, 100}, 1.5f);
    const eBoundingSphere3 farSphere({0, 0, 0}, 1), nearSphere({100, 100, 99}, 1.5f);
    struct Case
    {
        int code;
        const eBoundingObject* other;
        bool meets;
    };
    const Case cases[] = {
        {0x11, &farCircle, false},  {0x11, &nearCircle, true},  {0x20, &farSphere, false},
        {0x20, &nearSphere, true},  {kBoundingHandler, &nearHandler, true},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(ObjectsIntersect(kBoundingHandler, handler, c.code, *c.other), c.meets) << c.code;
        EXPECT_EQ(ObjectsIntersect(c.code, *c.other, kBoundingHandler, handler), c.meets) << c.code;
    }
    const eBoundingBox3 apart({200, 100, 100}, {201, 101, 101});
    EXPECT_FALSE(ObjectsIntersect(kBoundingHandler, handler, kBoundingHandler, apart));
}

TEST(SmallAreaQueries, Box2OverlapIsStrict)
{
    Box2 out;
    EXPECT_FALSE(Box2Overlap(out, {{0, 0}, {1, 1}}, {{1, 0}, {2, 1}}));
    EXPECT_TRUE(Box2Overlap(out, {{0, 0}, {2, 2}}, {{1, -1}, {3, 1}}));
    EXPECT_EQ(out.min, (GenericVec2{1, 0}));
    EXPECT_EQ(out.max, (GenericVec2{2, 1}));
    Box2FromBox3(out, {{1, 2, 3}, {4, 5, 6}});
    EXPECT_EQ(out.max, (GenericVec2{4, 5}));
}

TEST(SmallAreaQueries, Box2LineCrossings)
{
    const Box2 box{{0, 0}, {4, 2}};
    GenericVec2 behind{-9, -9}, ahead{-9, -9};
    Box2LineCrossings(box, {2, 1}, {1, 0}, behind, ahead);
    EXPECT_EQ(behind, (GenericVec2{0, 1}));
    EXPECT_EQ(ahead, (GenericVec2{4, 1}));
    // A line through corners only crosses no edge strictly inside: outputs stay.
    GenericVec2 b2{-9, -9}, a2{-9, -9};
    Box2LineCrossings(box, {-2, -1}, {2, 1}, b2, a2);
    EXPECT_EQ(b2, (GenericVec2{-9, -9}));
    EXPECT_EQ(a2, (GenericVec2{-9, -9}));
}

TEST(SmallAreaQueries, CircleLensBounds)
{
    eBoundingCircle2 out;
    EXPECT_FALSE(CircleLensBounds(out, {{0, 0}, 1}, {{3, 0}, 1}));
    ASSERT_TRUE(CircleLensBounds(out, {{0, 0}, 2}, {{0, 0}, 2}));
    EXPECT_EQ(out.center, (GenericVec2{0, 0})); // equal circles at distance 0: the second
    ASSERT_TRUE(CircleLensBounds(out, {{0, 0}, 1}, {{0.5f, 0}, 5}));
    EXPECT_EQ(out.radius, 1.0f); // inside the other
    ASSERT_TRUE(CircleLensBounds(out, {{0, 0}, 5}, {{8, 0}, 5}));
    EXPECT_NEAR(out.center.x, 4.0f, 1e-5f);
    EXPECT_NEAR(out.radius, 3.0f, 1e-5f); // through the crossings (4, +-3)
}

TEST(SmallAreaQueries, SweptCirclesContact)
{
    float t[2];
    EXPECT_TRUE(SweptCirclesContact({0, 0}, {10, 0}, 1, {1, 0}, {11, 0}, 1, t));
    EXPECT_EQ(t[0], 0.0f);
    EXPECT_FALSE(SweptCirclesContact({0, 0}, {10, 0}, 1, {0, 5}, {10, 5}, 1, t)); // parallel, apart
    ASSERT_TRUE(SweptCirclesContact({0, 0}, {0, 0}, 1, {10, 0}, {0, 0}, 1, t));
    EXPECT_NEAR(t[0], 0.8f, 1e-5f);
    EXPECT_NEAR(t[1], 1.2f, 1e-5f);
}

TEST(AreaProximity, CapsuleAndObbSurfaces)
{
    const eBoundingCapsule2 cap({0, 0}, {10, 0}, 2);
    const AreaProximity pc(cap);
    GenericVec2 nearest;
    EXPECT_EQ(pc.AxisPoint({4, 7}), (GenericVec2{4, 0}));
    EXPECT_FLOAT_EQ(pc.SurfaceDistance({4, 7}, nearest), 5.0f);
    EXPECT_EQ(nearest, (GenericVec2{4, 2}));
    EXPECT_FLOAT_EQ(pc.SurfaceDistance({4, -1}, nearest), -1.0f);
    EXPECT_EQ(nearest, (GenericVec2{4, -2}));
    EXPECT_FLOAT_EQ(pc.SurfaceDistance({13, 4}, nearest), 3.0f);
    EXPECT_NEAR(nearest.x, 11.2f, 1e-5f);
    EXPECT_FLOAT_EQ(pc.SurfaceDistance({0, 0}, nearest), -2.0f);

    const eBoundingObb2 box({0, 0}, {1, 0}, {4, 1});
    const AreaProximity pb(box);
    EXPECT_EQ(pb.AxisPoint({9, 5}), (GenericVec2{3, 0}));
    EXPECT_FLOAT_EQ(pb.SurfaceDistance({1, 0.5f}, nearest), -0.5f);
    EXPECT_EQ(nearest, (GenericVec2{1, 1}));
    EXPECT_FLOAT_EQ(pb.SurfaceDistance({3.8f, 0}, nearest), -0.2f);
    EXPECT_NEAR(nearest.x, 4.0f, 1e-6f);
    EXPECT_FLOAT_EQ(pb.SurfaceDistance({7, 5}, nearest), 5.0f);
    EXPECT_EQ(nearest, (GenericVec2{4, 1}));

    const eBoundingCircle2 circle({1, 1}, 1);
    const AreaProximity other(circle);
    EXPECT_EQ(other.AxisPoint({5, 5}), (GenericVec2{1, 1}));
    EXPECT_FLOAT_EQ(other.SurfaceDistance({1, 4}, nearest), 2.0f);
    EXPECT_EQ(nearest, (GenericVec2{1, 2}));
}
