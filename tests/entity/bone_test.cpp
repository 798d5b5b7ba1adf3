// Bones and skeletons: transforms and their counters, views by level and mode, the reserved bones,
// local bones, bone saves and the bone-name command.

#include <cmath>
#include <cstdlib>

#include "data/active_template.h"
#include "data/sdl_reader.h"
#include "entity/bone.h"
#include "entity/entity.h"
#include "entity/lod_control.h"
#include "entity/skeleton.h"
#include "entity/view.h"
#include "entity_test_support.h"
#include "text/randomizer.h"

namespace
{
    using KvEntityTest::eHeld;

    class Bones : public KvEntityTest::eEntityFixture
    {
    };

    eBone* NewBone(const char* name)
    {
        eBone* bone = eReferenced::New<eBone>();
        bone->name = eTag(name);
        return bone;
    }

    eView* NewView(const char* name, int32_t kind = eView::KIND_MESH)
    {
        eView* view = eReferenced::New<eView>(kind);
        view->name = eTag(name);
        return view;
    }

    Matrix4x3 Translation(float x, float y, float z)
    {
        Matrix4x3 m;
        m.o = GenericVec3(x, y, z);
        return m;
    }

    eSkeleton* SkeletonFromText(const std::string& text)
    {
        eSkeleton* skeleton = eReferenced::New<eSkeleton>();
        eSDLReader reader;
        reader.OpenText(text);
        skeleton->Read(reader);
        reader.Close();
        return skeleton;
    }

    std::vector<std::string> Painted(eBone& root, uint8_t level)
    {
        std::vector<std::string> log;
        ePaintContext context;
        context.log = &log;
        context.record.lodLevel = level;
        root.PaintViews(context);
        std::vector<std::string> names;
        for (const std::string& line : log)
            names.push_back(line.substr(0, line.find(' ')));
        return names;
    }

TEST_F(Bones, NewBoneAndLazyWorldTransforms)
{
    eHeld<eBone> root(NewBone("root"));
    EXPECT_EQ(root->Skeleton(), root.get());
    EXPECT_EQ(root->flags, eBone::VISIBLE | eBone::ENABLED);
    EXPECT_EQ(root->color, -1);

    eBone* child = NewBone("child");
    eBone::AttachTo(child, root.get());
    EXPECT_EQ(child->Skeleton(), root.get());
    root->UpdateTransforms(true);

    const uint16_t rootChanges = root->changeCount;
    const uint16_t childChanges = child->changeCount;
    root->SetTransform(Translation(1, 2, 3));
    EXPECT_TRUE(root->HasFlag(eBone::DIRTY));
    EXPECT_TRUE(child->HasFlag(eBone::DIRTY));
    EXPECT_EQ(root->changeCount, uint16_t(rootChanges + 1));
    EXPECT_EQ(child->changeCount, uint16_t(childChanges + 1));
    EXPECT_EQ(root->transformCount, 1);

    // A dirty subtree is not walked again.
    child->Invalidate();
    EXPECT_EQ(child->changeCount, uint16_t(childChanges + 1));

    child->SetTransform(Translation(10, 0, 0));
    EXPECT_EQ(child->WorldMatrix().o, GenericVec3(11, 2, 3));
    EXPECT_FALSE(root->HasFlag(eBone::DIRTY));   // read through the child

    // Suppressed count: the change counter moves, the transform counter does not.
    child->SetTransform(Translation(5, 0, 0), true);
    EXPECT_EQ(child->transformCount, 1);

    // Disabled: nothing changes, nothing is counted.
    child->SetMovable(false);
    child->UpdateTransform();
    const uint16_t before = child->changeCount;
    child->SetTransform(Translation(99, 0, 0));
    EXPECT_EQ(child->localF.o.x, 5.0f);
    EXPECT_FALSE(child->HasFlag(eBone::DIRTY));
    EXPECT_EQ(child->changeCount, before);
}

TEST_F(Bones, WorldTransformIsReachedThroughTheParent)
{
    eHeld<eBone> root(NewBone("root"));
    eBone* child = NewBone("child");
    eBone::AttachTo(child, root.get());
    Matrix4x3 parent = Matrix4x3::FromRotation(RotationAroundZ(0.7f), GenericVec3(3, -4, 1));
    root->SetTransform(parent);

    Matrix4x3 wanted = Matrix4x3::FromRotation(RotationAroundZ(-1.1f), GenericVec3(20, 5, 2));
    child->SetWorldTransform(wanted);
    const Matrix4x3& world = child->WorldMatrix();
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(world[i][j], wanted[i][j], 1e-5f);
}

TEST_F(Bones, PrecisionConversionKeepsRowLengths)
{
    Matrix4x3 f;
    f.x = GenericVec3(0.6f, 0.8f, 0.0f);
    f.y = GenericVec3(0.0f, 0.0f, 0.0f);   // degenerate row: signed axis of its largest part
    f.z = GenericVec3(0.0f, -1e-4f, 0.0f);
    Matrix4x3d d = ToDouble(f);
    EXPECT_NEAR(std::sqrt(d.m[0][0] * d.m[0][0] + d.m[0][1] * d.m[0][1]), 1.0, 1e-7);
    EXPECT_DOUBLE_EQ(d.m[1][2], 0.0);   // length 0 stays 0
    EXPECT_NEAR(d.m[2][1], -1e-4, 1e-9);
    Matrix4x3 back = ToFloat(d);
    EXPECT_NEAR(back.x.x, 0.6f, 1e-7f);
}

TEST_F(Bones, MeshViewsHearTheScenesValuesWithTheirBonesWorldPlace)
{
    struct eHeard
    {
        std::string name;
        uint64_t a, b;
        GenericVec3 place;
    };
    static std::vector<eHeard> heard;
    class eListeningView : public eView
    {
    public:
        explicit eListeningView(int32_t kind) : eView(kind) {}
        void OnMeshNotify(uint64_t a, uint64_t b, const Matrix4x3& world) override { heard.push_back({name.ToString(), a, b, world.o}); }
    };
    auto listening = [](const char* name, int32_t kind) {
        eView* view = eReferenced::New<eListeningView>(kind);
        view->name = eTag(name);
        return view;
    };
    heard.clear();
    eHeld<eSkeleton> skeleton(eReferenced::New<eSkeleton>());
    eBone* hull = NewBone("hull");
    eBone* turret = NewBone("turret");
    eBone::AttachTo(hull, skeleton.get());
    eBone::AttachTo(turret, hull);
    hull->SetTransform(Translation(1, 0, 0));
    turret->SetTransform(Translation(0, 2, 0));
    hull->AttachView(listening("body", eView::KIND_MESH), 0, 1, 0);
    hull->AttachView(listening("flag", eView::KIND_SPRITE), 0, 1, 0);
    turret->AttachView(listening("gun", eView::KIND_MESH), 0, 1, 0);
    skeleton->NotifyMeshViews(3, 4);
    ASSERT_EQ(heard.size(), 2u);   // sprites have no mesh hook
    EXPECT_EQ(heard[0].name, "body");
    EXPECT_EQ(heard[0].place, GenericVec3(1, 0, 0));
    EXPECT_EQ(heard[1].name, "gun");
    EXPECT_EQ(heard[1].place, GenericVec3(1, 2, 0));
    EXPECT_EQ(heard[1].a, 3u);
    EXPECT_EQ(heard[1].b, 4u);
}

TEST_F(Bones, ViewsPaintByLevelExtensionModeAndBoneFlags)
{
    eHeld<eBone> root(NewBone("root"));
    root->AttachView(NewView("l1_ext"), 1, 1, 0);
    root->AttachView(NewView("l1"), 1, 0, 0);
    root->AttachView(NewView("l2"), 2, 0, 0);
    root->AttachView(NewView("l3"), 3, 0, 0);
    root->AttachView(NewView("mode1"), 2, 0, 0x2);
    eView* hidden = NewView("hidden");
    hidden->flags |= eView::HIDDEN;
    root->AttachView(hidden, 2, 0, 0);

    struct eCase
    {
        uint8_t level;
        int32_t variant;
        std::vector<std::string> painted;
    };
    const eCase cases[] = {
        {2, 0, {"l1_ext", "l2"}},
        {1, 0, {"l1_ext", "l1"}},
        {3, 0, {"l1_ext", "l3"}},
        {2, 1, {"l1_ext", "l2", "mode1"}},
    };
    for (const eCase& c : cases)
    {
        SetCurrentLODVariant(c.variant, 0.0f);
        EXPECT_EQ(Painted(*root, c.level), c.painted) << int(c.level) << " " << c.variant;
    }
    SetCurrentLODVariant(0, 0.0f);

    eBone* child = NewBone("child");
    child->AttachView(NewView("child_view"), 0, 0, 0);
    eBone::AttachTo(child, root.get());
    root->SetVisible(false);
    EXPECT_EQ(Painted(*root, 0), std::vector<std::string>{"child_view"});
    root->SetVisible(true);
    root->SetMovable(false);
    EXPECT_TRUE(Painted(*root, 0).empty());
}

TEST_F(Bones, LodViewsTakeRunningLevelsAndTheLastExtendsUnlessOff)
{
    eHeld<eSkeleton> plain(SkeletonFromText(
        "{Bone {Name \"b\"} {LODView {View \"a\"} {View \"b\"} {ControlBone {Name \"x\"}} {View \"c\"}}}"));
    eBone* bone = plain->FindBone(eTag("b"));
    ASSERT_EQ(bone->Views().size(), 3u);
    EXPECT_EQ(Painted(*plain, 2), std::vector<std::string>{"c"});
    EXPECT_EQ(Painted(*plain, 5), std::vector<std::string>{"c"});
    EXPECT_TRUE(bone->Views()[0].view->flags & eView::LOD_ALTERNATIVES);
    EXPECT_FALSE(bone->Views()[1].view->flags & eView::LOD_ALTERNATIVES);

    eHeld<eSkeleton> off(SkeletonFromText("{Bone {Name \"b\"} {LODView {View \"a\"} {View \"b\"} {View \"c\"} {OFF}}}"));
    EXPECT_EQ(Painted(*off, 2), std::vector<std::string>{"c"});
    EXPECT_TRUE(Painted(*off, 3).empty());
}

TEST_F(Bones, MovableFlagSkipsSubtreesAlreadyInTheState)
{
    eHeld<eBone> root(NewBone("root"));
    eBone* child = NewBone("child");
    eBone::AttachTo(child, root.get());
    root->flags &= ~eBone::ENABLED;
    root->SetMovable(false);
    EXPECT_TRUE(child->HasFlag(eBone::ENABLED));
    root->SetMovable(true);
    root->SetMovable(false);
    EXPECT_FALSE(child->HasFlag(eBone::ENABLED));
}

TEST_F(Bones, LocalBonesTakeOnlyLocalViewsAndPassTheirFlagDown)
{
    eHeld<eBone> root(NewBone("root"));
    root->flags |= eBone::LOCAL;
    eBone* child = NewBone("child");
    eBone* grandChild = NewBone("grand");
    eBone::AttachTo(grandChild, child);
    eBone::AttachTo(child, root.get());
    EXPECT_TRUE(child->HasFlag(eBone::LOCAL));
    EXPECT_TRUE(grandChild->HasFlag(eBone::LOCAL));

    eView* local = NewView("local");
    local->flags |= eView::LOCAL;
    grandChild->AttachView(local, 0, 0, 0);
    eView* synced = NewView("synced");
    EXPECT_EQ(KvDataTest::FatalMessage([&] { grandChild->AttachView(synced, 0, 0, 0); }),
              "Can not add synced views to local bone");
    synced->Release();
}

TEST_F(Bones, ReservedBonesOfTheSkeleton)
{
    eHeld<eSkeleton> skeleton(eReferenced::New<eSkeleton>());
    EXPECT_EQ(skeleton->name, eTag("root"));
    EXPECT_EQ(skeleton->ScaleBone(true), nullptr);   // no children yet
    for (const char* name : {"a", "b", "c"})
        eBone::AttachTo(NewBone(name), skeleton.get());
    eBone* scale = skeleton->ScaleBone(true);
    ASSERT_NE(scale, nullptr);
    EXPECT_EQ(scale->name, eTag("##scaleBone##"));
    EXPECT_EQ(skeleton->Children().size(), 1u);
    EXPECT_EQ(scale->Children().size(), 3u);
    EXPECT_EQ(skeleton->ScaleBone(true), scale);

    eBone* views = skeleton->ViewsBone();
    EXPECT_EQ(views->name, eTag("##skeleton_views##"));
    EXPECT_EQ(skeleton->ViewsBone(), views);
    eHeld<eBone> plain(NewBone("plain"));
    EXPECT_EQ(plain->ViewsBone(), plain.get());
    EXPECT_TRUE(plain->Children().empty());
}

TEST_F(Bones, ViewVolumeAndCopiesOfSkeletonSettings)
{
    eHeld<eSkeleton> extent(SkeletonFromText("{ViewVolume {Extent 1 2 3}}"));
    EXPECT_TRUE(extent->HasFlag32(eSkeleton::HAS_VIEW_VOLUME));
    EXPECT_EQ(extent->viewVolumeMin, GenericVec3(-1, -2, -3));
    EXPECT_EQ(extent->viewVolumeMax, GenericVec3(1, 2, 3));
    eHeld<eSkeleton> point(SkeletonFromText("{ViewVolume}"));
    EXPECT_TRUE(point->HasFlag32(eSkeleton::HAS_VIEW_VOLUME));
    EXPECT_EQ(point->viewVolumeMax, GenericVec3());

    extent->SetFlag32(eSkeleton::NO_CAST_SHADOWS, true);
    extent->decalOrder = 3;
    eHeld<eSkeleton> copy(static_cast<eSkeleton*>(extent->Instantiate(2)));
    EXPECT_TRUE(copy->HasFlag32(eSkeleton::HAS_VIEW_VOLUME | eSkeleton::NO_CAST_SHADOWS));
    EXPECT_EQ(copy->decalOrder, 3);
    eHeld<eSkeleton> bare(static_cast<eSkeleton*>(extent->Instantiate(2 | 8)));
    EXPECT_FALSE(bare->HasFlag32(eSkeleton::HAS_VIEW_VOLUME));
    EXPECT_EQ(bare->decalOrder, 0);
    EXPECT_EQ(bare->flags32, eSkeleton::DECALS | eSkeleton::SHADOWS);
}

TEST_F(Bones, SwayPhaseIsALocalDrawWithinAQuarter)
{
    XRnd::eRandomizer& local = XRnd::EntityLocalRandomizer();
    XRnd::eRandomizer& synced = XRnd::SyncedGlobalRandomizer();
    // Even inside a simulation step (synchronised generator current) the phase is a local draw.
    Entity::eGeneratorScope step(synced);
    const uint32_t syncedState = synced.Seed(), syncedDraws = synced.Count(), localDraws = local.Count();
    std::srand(5);
    const int firstRand = std::rand();
    std::srand(5);
    for (int i = 0; i < 32; ++i)
    {
        eHeld<eSkeleton> skeleton(eReferenced::New<eSkeleton>());
        EXPECT_GE(skeleton->swayPhase, 0.0f);
        EXPECT_LE(skeleton->swayPhase, 0.25f);
    }
    EXPECT_EQ(local.Count(), localDraws + 32);
    EXPECT_EQ(synced.Seed(), syncedState);
    EXPECT_EQ(synced.Count(), syncedDraws);
    EXPECT_EQ(std::rand(), firstRand) << "the C library's generator is not drawn from";
}

TEST_F(Bones, BoneSavesApplyToTheirPathsAndWorkingViewsSwitchOn)
{
    eHeld<eSkeleton> skeleton(SkeletonFromText(
        "{Bone {Name \"turret\"} {Bone {Name \"gun\"} {ParticleView \"smoke\" {Shown 0}} {ParticleView \"fire\" {Shown 0}}}}"
        "{BoneSave \"turret gun\" {Position 1 2 3} {Visible 0}}"
        "{BoneSave \"turret missing\" {Position 9 9 9}}"
        "{WorkingViews \"smoke fire\"}"));
    eBone* gun = skeleton->FindBone(eTag("gun"));
    ASSERT_NE(skeleton->boneSaves, nullptr);
    skeleton->ApplyBoneSaves(false);
    EXPECT_EQ(skeleton->boneSaves, nullptr);
    EXPECT_EQ(gun->localF.o, GenericVec3(1, 2, 3));
    EXPECT_FALSE(gun->HasFlag(eBone::VISIBLE));
    // One value alone is a blank-separated list of names, as every tag set reads.
    EXPECT_TRUE(gun->Views()[0].view->flags & eView::SHOWN);
    EXPECT_TRUE(gun->Views()[1].view->flags & eView::SHOWN);
}

TEST_F(Bones, BonesNamesCommandSettingsAndPrintout)
{
    std::string printed;
    ASSERT_TRUE(BonesNamesCommand({"1"}, true, printed));
    ASSERT_TRUE(BonesNamesCommand({}, false, printed));
    EXPECT_EQ(printed, "1");
    ASSERT_TRUE(BonesNamesCommand({"0"}, true, printed));
    ASSERT_TRUE(BonesNamesCommand({}, false, printed));
    EXPECT_EQ(printed, "0");
    ASSERT_TRUE(BonesNamesCommand({"a", "b"}, false, printed));
    ASSERT_TRUE(BonesNamesCommand({}, false, printed));
    EXPECT_EQ(printed, "Showing bones started from: \"a\" \"b\"");
    EXPECT_FALSE(BonesNamesCommand({"1", "2"}, true, printed));
    ShownBoneNames().clear();
    const ActiveTemplate::eAtom* atom = ActiveTemplate::FindAtom("v_bonesNames");
    ASSERT_NE(atom, nullptr);
    EXPECT_EQ(atom->hint, "\"name1\" \"name2\" \"...\" - show bones names started from parameters");
}
}
