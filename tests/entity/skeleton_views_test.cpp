// Skeleton view settings over the walk of the tree's views: shadows reach the shadow sprite and
// the mesh views, a setting that does not change leaves the views alone, and switching views off
// waits out the scene's destruction.

#include "entity/skeleton.h"
#include "entity/view.h"
#include "entity_test_support.h"
#include "scene/scene.h"

namespace
{
    class SkeletonViews : public KvEntityTest::eEntityFixture
    {
    };

    eSkeleton* Read(const std::string& text)
    {
        eSkeleton* skeleton = eReferenced::New<eSkeleton>();
        eSDLReader reader;
        reader.OpenText(text);
        skeleton->Read(reader);
        reader.Close();
        return skeleton;
    }

TEST_F(SkeletonViews, ShadowsReachTheShadowSpriteAndTheMeshViews)
{
    KvEntityTest::eHeld<eSkeleton> skeleton(Read("{Bone {Name \"hull\"} {View \"hull\"} {SpriteView \"shadow\"} {SpriteView \"smoke\"}}"));
    eView* mesh = skeleton->FindBone(eTag("hull"))->Views()[0].view;
    eView* shadow = skeleton->FindBone(eTag("hull"))->Views()[1].view;
    eView* smoke = skeleton->FindBone(eTag("hull"))->Views()[2].view;
    EXPECT_TRUE(skeleton->SetUseShadow(true));
    EXPECT_EQ(mesh->flags & 0x300u, 0u) << "the value it has already: the views are not touched";

    skeleton->SetFlag32(eSkeleton::NO_CAST_SHADOWS, true);
    EXPECT_TRUE(skeleton->SetUseShadow(false));
    EXPECT_TRUE(skeleton->SetUseShadow(true));
    EXPECT_EQ(mesh->flags & 0x300u, 0x200u) << "received, not cast";
    EXPECT_TRUE(shadow->flags & eView::HIDDEN);
    EXPECT_FALSE(smoke->flags & eView::HIDDEN);

    KvEntityTest::eHeld<eSkeleton> bare(Read("{Bone {Name \"pole\"} {SpriteView \"flag\"}}"));
    EXPECT_FALSE(bare->SetUseShadow(true));
    EXPECT_FALSE(bare->HasFlag32(eSkeleton::SHADOWS));
}

TEST_F(SkeletonViews, SwitchingOffWaitsOutTheScenesDestruction)
{
    KvEntityTest::eHeld<eSkeleton> skeleton(Read("{Bone {Name \"hull\"} {View \"hull\"} {ParticleView \"fire\"}}"));
    eView* mesh = skeleton->FindBone(eTag("hull"))->Views()[0].view;
    Scene::SetSceneStage(Scene::Destroying);
    skeleton->SwitchViewsOff();
    Scene::SetSceneStage(Scene::None);
    EXPECT_TRUE(mesh->flags & eView::SHOWN);
    skeleton->SetFlag32(eSkeleton::SPECIAL_MESH, true);
    skeleton->SwitchViewsOff();
    EXPECT_FALSE(mesh->flags & eView::SHOWN);
    EXPECT_TRUE(mesh->flags & eView::FINISHED);
    EXPECT_FALSE(skeleton->FindBone(eTag("hull"))->Views()[1].view->flags & eView::SHOWN);
}
}
