#include "geometry/dynamic_volume.h"

#include <gtest/gtest.h>

TEST(DynamicVolumes, StoreAsStaticPlacesTheCores)
{
    eDynamicCapsule cap;
    cap.center = {1, 2, 3};
    cap.radius = 0.5f;
    eBoundingCapsule3 staticCap;
    cap.StoreAsStatic(staticCap);
    EXPECT_EQ(staticCap.origin, (GenericVec3{1, 2, 3}));
    EXPECT_EQ(staticCap.destination, (GenericVec3{1, 2, 3}));
    cap.length = 4;
    cap.StoreAsStatic(staticCap);
    EXPECT_EQ(staticCap.origin, (GenericVec3{-1, 2, 3}));
    EXPECT_EQ(staticCap.direction, (GenericVec3{1, 0, 0}));

    eDynamicLozenge loz;
    loz.length = 4;
    loz.width = 2;
    eBoundingLozenge3 staticLoz;
    loz.StoreAsStatic(staticLoz);
    EXPECT_EQ(staticLoz.origin, (GenericVec3{-2, -1, 0}));

    eDynamicSphere sphere;
    sphere.center = {5, 5, 5};
    sphere.radius = 2;
    eBoundingSphere3 staticSphere;
    sphere.StoreAsStatic(staticSphere);
    EXPECT_EQ(staticSphere.center, sphere.center);
    EXPECT_EQ(staticSphere.radius, 2.0f);
}

TEST(DynamicVolumes, IntersectThroughTheStaticForm)
{
    eDynamicCapsule cap;
    cap.length = 10;
    cap.radius = 1;
    EXPECT_TRUE(DynamicVolumeIntersect(cap, eBoundingSphere3({5, 2, 0}, 1)));
    EXPECT_FALSE(DynamicVolumeIntersect(cap, eBoundingSphere3({5, 2.1f, 0}, 1)));
}

TEST(DynamicVolumes, CompoundAnswersFromItsParts)
{
    eDynamicCompoundVolume compound;
    auto a = std::make_unique<eDynamicSphere>();
    a->center = {-5, 0, 0};
    a->radius = 1;
    auto b = std::make_unique<eDynamicLozenge>();
    b->center = {5, 0, 0};
    b->length = 2;
    b->width = 2;
    b->radius = 0.5f;
    compound.parts.push_back(std::move(a));
    compound.parts.push_back(std::move(b));
    EXPECT_TRUE(DynamicVolumeIntersect(compound, eBoundingSphere3({-5, 1.5f, 0}, 0.5f)));
    EXPECT_TRUE(DynamicVolumeIntersect(compound, eBoundingSphere3({5, 0, 1}, 0.5f)));
    EXPECT_FALSE(DynamicVolumeIntersect(compound, eBoundingSphere3({0, 0, 0}, 1)));

    auto copy = compound.Clone();
    ASSERT_EQ(static_cast<eDynamicCompoundVolume&>(*copy).parts.size(), 2u);
    EXPECT_NE(static_cast<eDynamicCompoundVolume&>(*copy).parts[0].get(), compound.parts[0].get());
    eCompoundVolume target;
    compound.StoreAsStatic(target);
    ASSERT_EQ(target.parts.size(), 2u);
    EXPECT_EQ(target.parts[1]->TypeCode(), kBoundingLozenge3);
}

TEST(DynamicVolumesDeathTest, CompoundNeedsACompoundTarget)
{
    eDynamicCompoundVolume compound;
    eBoundingSphere3 sphere;
    EXPECT_DEATH(compound.StoreAsStatic(sphere), "StoreAsStatic\\(\\): Target BoundingVolume must be compound!");
}
