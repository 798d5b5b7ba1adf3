// Skeleton bounds on their schedule and filing in the view pyramid.

#include <atomic>
#include <chrono>
#include <thread>

#include "base/quant_control.h"
#include "entity/bone.h"
#include "entity/entity.h"
#include "entity/skeleton.h"
#include "entity/view.h"
#include "entity/view_pyramid.h"
#include "entity_test_support.h"

namespace
{
    using KvEntityTest::eHeld;
    using SpatialPyramid::ViewPyramid;

    class ViewPyramidTest : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            ViewPyramid().Init(7, {0, 0}, {6400, 6400});
            Core::QuantControl().SetCounter(0);
        }
        void TearDown() override
        {
            ViewPyramid().Clear();
            Core::QuantControl().SetCounter(0);
            eEntityFixture::TearDown();
        }

        // A spawned-like entity at a point whose skeleton has one view with a box.
        static eEntity* Prop(const GenericVec3& at, const Box3& box)
        {
            eEntity* entity = eReferenced::New<eEntity>();
            entity->flags &= ~eEntity::RAW;
            entity->resourceId = eResourceName("prop");
            eSkeleton* skeleton = entity->EnsureSkeleton();
            eView* view = eReferenced::New<eView>(eView::KIND_MESH);
            view->hasBox = true;
            view->box = box;
            skeleton->AttachView(view, 0, 1, 0);
            entity->placement.o = at;
            entity->SetMatrix(3, 0);
            return entity;
        }

        static const View::eNode& Root() { return ViewPyramid().NodeAt(0, 0, 0); }
    };

    const Box3 kSmall{{-10, -10, 0}, {10, 10, 20}};

TEST_F(ViewPyramidTest, SevenLevelsOfNodesOverTheMap)
{
    EXPECT_EQ(ViewPyramid().NodeCount(), 5461);
    EXPECT_EQ(ViewPyramid().LeafCount(), 4096);
    EXPECT_EQ(Root().objectCount, 0);
}

TEST_F(ViewPyramidTest, SkeletonsAreFiledByTheirVisualCentreAndMove)
{
    eHeld<eEntity> prop(Prop({150, 150, 0}, kSmall));
    eSkeleton* skeleton = prop->skeleton;
    EXPECT_TRUE(skeleton->UpdateBounds(true));
    EXPECT_TRUE(skeleton->HasFlag32(eSkeleton::IN_PYRAMID));
    EXPECT_EQ(skeleton->visualBox.min, GenericVec3(140, 140, 0));
    EXPECT_EQ(ViewPyramid().LeafAt(1, 1).size(), 1u);
    EXPECT_EQ(Root().objectCount, 1);
    EXPECT_EQ(Root().shadowCount, 1);   // 20 units high: a shadow caster

    // Outside the map: the nearest border cell.
    prop->placement.o = GenericVec3(-500, 9000, 0);
    prop->SetMatrix(3, 0);
    skeleton->UpdateBounds(true);
    EXPECT_EQ(ViewPyramid().LeafAt(0, 63).size(), 1u);
    EXPECT_TRUE(ViewPyramid().LeafAt(1, 1).empty());
    EXPECT_EQ(Root().objectCount, 1);
}

TEST_F(ViewPyramidTest, BoundsFollowTheScheduleAndTranslateInBetween)
{
    eHeld<eEntity> prop(Prop({150, 150, 0}, kSmall));
    eSkeleton* skeleton = prop->skeleton;
    skeleton->SetDirty(true);
    ASSERT_TRUE(skeleton->HasFlag32(eSkeleton::IN_UPDATE_LIST));
    Core::QuantControl().SetCounter(1000);
    ViewPyramid().ProcessUpdateList(false);   // first full update: leaves the list
    EXPECT_FALSE(skeleton->HasFlag32(eSkeleton::IN_UPDATE_LIST));
    EXPECT_EQ(skeleton->nextFullUpdate, 1400u);

    skeleton->SetDirty(true);
    Core::QuantControl().SetCounter(1100);
    EXPECT_FALSE(skeleton->UpdateBounds(false));   // standing still before its time
    prop->placement.o = GenericVec3(250, 150, 0);
    EXPECT_FALSE(skeleton->UpdateBounds(false));   // moved: translated only, stays dirty
    EXPECT_EQ(skeleton->visualBox.min, GenericVec3(240, 140, 0));
    EXPECT_TRUE(skeleton->HasFlag32(eSkeleton::BOUNDS_DIRTY));
    EXPECT_EQ(ViewPyramid().LeafAt(2, 1).size(), 1u);

    // After a long pause the schedule catches up in 0.4 s steps.
    Core::QuantControl().SetCounter(3000);
    EXPECT_TRUE(skeleton->UpdateBounds(false));
    EXPECT_EQ(skeleton->nextFullUpdate, 1800u);
}

TEST_F(ViewPyramidTest, FlatOrShadowlessSkeletonsCountOnlyAsObjects)
{
    eHeld<eEntity> flat(Prop({100, 100, 0}, {{-0.4f, -0.4f, 0}, {0.4f, 0.4f, 0.5f}}));
    eHeld<eEntity> noShadow(Prop({300, 100, 0}, kSmall));
    noShadow->skeleton->SetFlag32(eSkeleton::NO_CAST_SHADOWS, true);
    flat->skeleton->UpdateBounds(true);
    noShadow->skeleton->UpdateBounds(true);
    EXPECT_FALSE(flat->skeleton->HasFlag32(eSkeleton::VOLUME_HAS_SIZE));
    EXPECT_EQ(Root().objectCount, 2);
    EXPECT_EQ(Root().shadowCount, 0);
}

TEST_F(ViewPyramidTest, RefusedSkeletonIsFiledOnceItsBoundsAreValid)
{
    eHeld<eEntity> huge(Prop({100, 100, 0}, {{-1e7f, 0, 0}, {1e7f, 1, 1}}));
    huge->skeleton->UpdateBounds(true);
    EXPECT_EQ(KvEntityTest::CountLines("eViewPyramid::Insert failed: invalid bounding box prop(-1 entity)"), 1);
    EXPECT_FALSE(ViewPyramid().Contains(huge->skeleton));

    huge->skeleton->Views()[0].view->box = kSmall;
    huge->skeleton->UpdateBounds(true);
    EXPECT_TRUE(ViewPyramid().Contains(huge->skeleton));
    EXPECT_EQ(Root().objectCount, 1);
}

TEST_F(ViewPyramidTest, QueriesSkipEmptyAndRejectedNodes)
{
    eHeld<eEntity> west(Prop({100, 100, 0}, kSmall));
    eHeld<eEntity> east(Prop({6000, 100, 0}, kSmall));
    west->skeleton->UpdateBounds(true);
    east->skeleton->UpdateBounds(true);
    std::vector<eSkeleton*> found;
    ViewPyramid().Query(found, [](const Box3& box) { return box.min.x < 3200; });
    EXPECT_EQ(found, std::vector<eSkeleton*>{west->skeleton});

    // Inactive entities leave the pyramid and come back dirty.
    eEntity::SetInactive(west.get(), true);
    EXPECT_FALSE(ViewPyramid().Contains(west->skeleton));
    eEntity::SetInactive(west.get(), false);
    EXPECT_TRUE(west->skeleton->HasFlag32(eSkeleton::IN_UPDATE_LIST));
}

TEST_F(ViewPyramidTest, ShadowBoxesGrowByTheirGroundHitsAndForcedVisibility)
{
    eHeld<eEntity> prop(Prop({100, 100, 0}, kSmall));
    prop->skeleton->UpdateBounds(true);
    EXPECT_EQ(prop->skeleton->shadowBox.min, prop->skeleton->volumeBox.min);   // no terrain: the volume box
    EXPECT_EQ(prop->skeleton->shadowBox.max, prop->skeleton->volumeBox.max);

    eBoundsServices& services = BoundsServices();
    services.hasShadowDirection = true;
    services.shadowDirection = GenericVec3(0.6f, 0.0f, -0.8f);
    services.terrainSegmentHit = [](const GenericVec3& start, const GenericVec3& end, GenericVec3& hit) {
        const float t = start.z / (start.z - end.z);   // the plane z = 0
        hit = start + (end - start) * t;
        return true;
    };
    prop->skeleton->UpdateBounds(true);
    EXPECT_NEAR(prop->skeleton->shadowBox.max.x, 110.0f + 15.0f, 1e-3f);   // 20 high, cast 15 along x
    EXPECT_EQ(prop->skeleton->shadowBox.min.x, 90.0f);

    // Forced visibility by the owner's class and the control's switches.
    eSkeleton& skeleton = *prop->skeleton;
    EXPECT_FALSE(skeleton.IsForcedVisible());
    services.gameControl = true;
    skeleton.SetFlag32(eSkeleton::HUMAN_OWNER, true);
    EXPECT_FALSE(skeleton.IsForcedVisible());
    services.silhouettes[1] = 1;
    EXPECT_TRUE(skeleton.IsForcedVisible());
    skeleton.SetFlag32(eSkeleton::INTERIOR, true);   // an interior only follows the first switch
    EXPECT_FALSE(skeleton.IsForcedVisible());
    services = eBoundsServices{};
}

TEST_F(ViewPyramidTest, UpdateListWaitsForItsLockHoweverLongItIsHeld)
{
    eHeld<eEntity> prop(Prop({100, 100, 0}, kSmall));
    eSkeleton* skeleton = prop->skeleton;
    ViewPyramid().ProcessUpdateList(true);
    ASSERT_TRUE(ViewPyramid().UpdateList().empty());

    std::atomic<bool> added{false}, processed{false};
    std::thread adder, pass;
    {
        SpatialPyramid::eViewPyramid::eUpdateListLock held(ViewPyramid());
        ViewPyramid().AddToUpdateList(skeleton);   // the holder passes its own lock
        adder = std::thread([&] {
            ViewPyramid().AddToUpdateList(skeleton);
            added = true;
        });
        pass = std::thread([&] {
            ViewPyramid().ProcessUpdateList(false);
            processed = true;
        });
        // Longer than a million yields take: the waiters must still be waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        EXPECT_FALSE(added);
        EXPECT_FALSE(processed) << "the pass takes the list under the lock";
        EXPECT_EQ(ViewPyramid().UpdateList().size(), 1u);
    }
    adder.join();
    pass.join();
    EXPECT_TRUE(added);
    EXPECT_TRUE(processed);
}
}
