// Skeleton view settings over the walk of the tree's views: shadows reach the shadow sprite and
// the mesh views, a setting that does not change leaves the views alone, decals and their order
// reach only decal views, the rim light and the morph opacity reach the mesh materials, skins bind
// to the nearest bone of their name, and switching views off waits out the scene's destruction.

#include <cmath>

#include "entity/mesh_material.h"
#include "entity/multi_mesh.h"
#include "entity/skeleton.h"
#include "entity/view.h"
#include "entity_test_support.h"
#include "scene/scene.h"
#include "support/fatal_trap.h"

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
    skeleton->SwitchOffViews();
    Scene::SetSceneStage(Scene::None);
    EXPECT_TRUE(mesh->flags & eView::SHOWN);
    skeleton->SetFlag32(eSkeleton::SPECIAL_MESH, true);
    skeleton->SwitchOffViews();
    EXPECT_FALSE(mesh->flags & eView::SHOWN);
    EXPECT_TRUE(mesh->flags & eView::FINISHED);
    EXPECT_FALSE(skeleton->FindBone(eTag("hull"))->Views()[1].view->flags & eView::SHOWN);
}

    eView* ViewOf(eSkeleton& skeleton, const char* bone, size_t index)
    {
        return skeleton.FindBone(eTag(bone))->Views()[index].view;
    }

    eMeshMaterial* AddMaterial(eView& view, int32_t kind)
    {
        if (!view.mesh)
            view.mesh = eReferenced::New<eMultiMesh>(4, 12);
        view.mesh->materials.push_back(std::make_unique<eMeshMaterial>(kind));
        return view.mesh->materials.back().get();
    }

    Matrix4x3 Translation(float x, float y, float z)
    {
        Matrix4x3 m;
        m.o = {x, y, z};
        return m;
    }

TEST_F(SkeletonViews, DecalsAndTheirOrderReachOnlyDecalViews)
{
    KvEntityTest::eHeld<eSkeleton> skeleton(
        Read("{Bone {Name \"hull\"} {SpriteView \"smoke\"} {Bone {Name \"track\"} {DecalView \"print\"}}}"));
    eView* smoke = ViewOf(*skeleton, "hull", 0);
    eView* print = ViewOf(*skeleton, "track", 0);
    ASSERT_TRUE(print->decalView);
    EXPECT_FALSE(smoke->decalView);

    EXPECT_TRUE(skeleton->SetUseDecal(true));
    EXPECT_TRUE(skeleton->HasFlag32(eSkeleton::DECALS));
    EXPECT_TRUE(print->flags & eView::DECAL);
    EXPECT_FALSE(smoke->flags & eView::DECAL) << "a plain sprite ignores the decal switch";
    EXPECT_EQ(print->reprojectCount, 1);
    EXPECT_TRUE(skeleton->SetUseDecal(true));
    EXPECT_EQ(print->reprojectCount, 1) << "a decal view already on is not projected again";
    EXPECT_TRUE(skeleton->SetUseDecal(false));
    EXPECT_FALSE(print->flags & eView::DECAL);
    EXPECT_EQ(print->reprojectCount, 2);

    EXPECT_TRUE(skeleton->SetDecalOrder(0x103));
    EXPECT_EQ(skeleton->decalOrder, 3) << "the order is kept in 8 bits";
    EXPECT_EQ(print->decalOrder, 3);
    EXPECT_EQ(print->reprojectCount, 3);
    EXPECT_TRUE(skeleton->SetDecalOrder(3));
    EXPECT_EQ(print->reprojectCount, 3) << "an unchanged order does not re-project";

    KvEntityTest::eHeld<eSkeleton> bare(Read("{Bone {Name \"pole\"} {SpriteView \"flag\"}}"));
    EXPECT_FALSE(bare->SetUseDecal(true));
    EXPECT_FALSE(bare->HasFlag32(eSkeleton::DECALS)) << "no decal view: the flag stays clear though asked for";
    bare->decalOrder = 7;
    EXPECT_FALSE(bare->SetDecalOrder(5));
    EXPECT_EQ(bare->decalOrder, 0);
}

TEST_F(SkeletonViews, RimLightAndMorphOpacityReachTheMeshMaterials)
{
    struct eBigView : eView
    {
        eBigView() : eView(KIND_MESH) {}
        int32_t IsBig() const override { return 1; }
    };
    KvEntityTest::eHeld<eSkeleton> skeleton(Read("{Bone {Name \"hull\"} {View \"hull\"} {Bone {Name \"turret\"} {View \"turret\"}}}"));
    eView* hull = ViewOf(*skeleton, "hull", 0);
    eView* turret = ViewOf(*skeleton, "turret", 0);
    auto* big = eReferenced::New<eBigView>();
    skeleton->FindBone(eTag("hull"))->AttachView(big, 0, 0, 0);
    eMeshMaterial* plain = AddMaterial(*hull, 0);
    eMeshMaterial* morph = AddMaterial(*turret, eMeshMaterial::KIND_TWO_TEXTURE_MORPH);
    eMeshMaterial* terrain = AddMaterial(*big, eMeshMaterial::KIND_TWO_TEXTURE_MORPH);

    skeleton->SetRimLight(true);
    EXPECT_TRUE(skeleton->HasFlag32(eSkeleton::RIM_LIGHT));
    EXPECT_TRUE(plain->flags & eMeshMaterial::RIM_LIGHT);
    EXPECT_TRUE(morph->flags & eMeshMaterial::RIM_LIGHT);
    EXPECT_FALSE(terrain->flags & eMeshMaterial::RIM_LIGHT) << "big mesh views keep their materials unlit";
    skeleton->SetRimLight(false);
    EXPECT_FALSE(plain->flags & eMeshMaterial::RIM_LIGHT);

    struct eCase
    {
        uint8_t opacity;
        float expected;
    };
    for (const eCase& c : {eCase{255, 1.0f}, eCase{0, 0.0f}, eCase{51, 0.2f}})
    {
        skeleton->morphOpacity = c.opacity;
        EXPECT_TRUE(skeleton->ApplyMorphOpacity());
        EXPECT_FLOAT_EQ(morph->morphOpacity, c.expected) << int(c.opacity);
        EXPECT_FLOAT_EQ(terrain->morphOpacity, c.expected) << "big meshes morph too";
        EXPECT_FLOAT_EQ(plain->morphOpacity, 1.0f) << "only morph materials";
    }

    morph->declaresMorphOpacity = false;
    const std::string fatal = KvTest::FatalMessage([&] { skeleton->ApplyMorphOpacity(); });
    EXPECT_NE(fatal.find("morph_opacity"), std::string::npos) << fatal;
}

TEST_F(SkeletonViews, SkinsBindToTheNearestBoneOfTheirNameAndRebindTakesThePresentPose)
{
    // Two bones named "wheel": the skin of the view on "hull/body" finds the one below "hull"
    // before the one below "rear".
    KvEntityTest::eHeld<eSkeleton> skeleton(Read(
        "{Bone {Name \"rear\"} {Bone {Name \"wheel\"}}} {Bone {Name \"hull\"} {Bone {Name \"wheel\"}} {Bone {Name \"body\"} {View \"body\"}}}"));
    eBone* hull = skeleton->FindBone(eTag("hull"));
    eBone* body = hull->FindBone(eTag("body"));
    eBone* nearWheel = hull->FindBone(eTag("wheel"));
    eView* view = ViewOf(*skeleton, "body", 0);
    view->mesh = eReferenced::New<eMultiMesh>(4, 12);
    view->mesh->skinBones = {eTag("wheel"), eTag("rear"), eTag("missing")};
    body->SetTransform(Translation(0, 0, 2));
    nearWheel->SetTransform(Translation(3, 0, 0));

    skeleton->BindViews();
    ASSERT_EQ(view->skin.size(), 3u);
    EXPECT_EQ(view->skin[0].bone, nearWheel);
    EXPECT_EQ(view->skin[1].bone, skeleton->FindBone(eTag("rear"))) << "else anywhere in the skeleton";
    EXPECT_EQ(view->skin[2].bone, nullptr);
    EXPECT_FLOAT_EQ(view->skin[0].bind.o[0], 0.0f) << "binding keeps the bind pose";

    skeleton->RebindSkins();
    // From the body's frame (z = 2) to the wheel's (x = 3): a vertex at the body's origin lies at
    // (-3, 0, 2) from the wheel.
    EXPECT_FLOAT_EQ(view->skin[0].bind.o[0], -3.0f);
    EXPECT_FLOAT_EQ(view->skin[0].bind.o[2], 2.0f);
    EXPECT_FLOAT_EQ(view->skin[1].bind.o[2], 2.0f);
}

TEST_F(SkeletonViews, AfterReadingARawOwnerSettlesShadowsSkinsAndSpecialMeshes)
{
    KvEntityTest::eHeld<eEntity> owner(eReferenced::New<eEntity>());
    owner->flags |= eEntity::RAW;
    KvEntityTest::eHeld<eSkeleton> skeleton(Read("{Bone {Name \"hull\"} {View \"hull\"} {SpriteView \"shadow\"} {Bone {Name \"gun\"}}}"));
    skeleton->owner = owner.get();
    eView* mesh = ViewOf(*skeleton, "hull", 0);
    eView* shadow = ViewOf(*skeleton, "hull", 1);
    mesh->mesh = eReferenced::New<eMultiMesh>(4, 12);
    mesh->mesh->skinBones = {eTag("gun")};
    mesh->flags |= 0x4000u;
    skeleton->FindBone(eTag("gun"))->SetTransform(Translation(0, 5, 0));
    // As the model file gives them; the shadow switch is on and unchanged, so only the raw
    // owner's step touches the bits.
    mesh->flags |= eView::CASTS_SHADOWS | eView::GETS_SHADOWS;
    skeleton->SetFlag32(eSkeleton::NO_CAST_SHADOWS, true);

    skeleton->AfterEntityRead();
    EXPECT_EQ(mesh->flags & (eView::CASTS_SHADOWS | eView::GETS_SHADOWS), eView::GETS_SHADOWS)
        << "\"NoCastShadows\": the mesh still receives shadows";
    EXPECT_FALSE(shadow->flags & eView::HIDDEN);
    EXPECT_TRUE(skeleton->HasFlag32(eSkeleton::SPECIAL_MESH));
    ASSERT_EQ(mesh->skin.size(), 1u);
    EXPECT_FLOAT_EQ(mesh->skin[0].bind.o[1], -5.0f) << "the present pose became the bind pose";
    EXPECT_FALSE(skeleton->HasFlag32(eSkeleton::HUMAN_OWNER | eSkeleton::HOLDS_STUFF | eSkeleton::INTERIOR))
        << "an owner that is no game entity";

    skeleton->PropagateOwnerFlag();
    EXPECT_EQ(mesh->firstState, 1) << "the owner's raw bit";
    skeleton->ReleaseViewResources();
    EXPECT_TRUE(shadow->resourcesReleased && mesh->resourcesReleased);
    skeleton->RestoreViewResources();
    EXPECT_FALSE(shadow->resourcesReleased || mesh->resourcesReleased);
    skeleton->owner = nullptr;
}
}
