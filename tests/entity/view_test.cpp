// Views as the factory makes them from their blocks: the word chooses the class, the view keywords
// set flags, layer, name and delay, view files name views, NightOnly views follow the night, and
// copies keep every flag.

#include <cstring>

#include "entity/bone.h"
#include "entity/skeleton.h"
#include "entity/view.h"
#include "entity_test_support.h"
#include "support/view_block.h"

namespace
{
    bool TestLayers(const std::string& name, int32_t& id)
    {
        static const struct
        {
            const char* name;
            int32_t id;
        } kLayers[] = {{"ground", 4}, {"alpha", 18}, {"shadowcaster", -2}};
        for (const auto& layer : kLayers)
            if (strcasecmp(layer.name, name.c_str()) == 0)
            {
                id = layer.id;
                return true;
            }
        return false;
    }

    bool night = false;
    bool IsNight()
    {
        return night;
    }

    class Views : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            SetViewLayerLookup(&TestLayers);
            SetViewNightQuery(&IsNight);
        }
        void TearDown() override
        {
            SetViewLayerLookup(nullptr);
            SetViewNightQuery(nullptr);
            eEntityFixture::TearDown();
        }
    };

    eView* Make(const std::string& block, std::string* error = nullptr, bool local = false)
    {
        return KvTest::ViewFromBlock(block, error, local);
    }

TEST_F(Views, TheFactoryWordChoosesTheClassWhateverItsCase)
{
    struct Case
    {
        const char* block;
        int32_t kind;
        bool decal;
        const char* name;
    };
    const Case kCases[] = {
        {R"({SpriteView "smoke"})", eView::KIND_SPRITE, false, "smoke"},
        {R"({spriteview "smoke"})", eView::KIND_SPRITE, false, "smoke"},
        {R"({LightView "lamp"})", eView::KIND_LIGHT, false, "lamp"},
        {R"({DecalView "print"})", eView::KIND_SPRITE, true, "print"},
        {R"({ParticleView "fire"})", eView::KIND_PARTICLE, false, "fire"},
        {R"({VolumeView "/models/Crate.ply"})", eView::KIND_MESH, false, "crate"},
        // A view named by a file the tree lacks is the plain mesh view scenes describe by a box.
        {R"({View "hull" {Box -1 -1 0 1 1 2}})", eView::KIND_MESH, false, "hull"},
    };
    data.Resource("models/crate.ply", "EPLY");
    for (const Case& c : kCases)
    {
        std::string error;
        KvEntityTest::eHeld<eView> view(Make(c.block, &error));
        ASSERT_TRUE(view.get()) << c.block << ": " << error;
        EXPECT_EQ(view->Kind(), c.kind) << c.block;
        EXPECT_EQ(view->decalView, c.decal) << c.block;
        EXPECT_EQ(view->name.ToString(), c.name) << c.block;
    }

    std::string error;
    EXPECT_EQ(Make(R"({BogusView "x"})", &error), nullptr);
    EXPECT_EQ(error, "Unknown view - bogusview");
    EXPECT_EQ(Make(R"({VolumeView "/models/missing.ply"})", &error), nullptr);
    EXPECT_EQ(error, "Model not found: /models/missing.ply");
}

TEST_F(Views, KeywordsSetFlagsLayerNameAndDelay)
{
    struct Case
    {
        const char* body;
        uint32_t set;
        uint32_t clear;
        int32_t layer;
        int32_t delay;
        const char* error;
    };
    const Case kCases[] = {
        {"{Ground}", eView::GROUND, 0, 4, 0, ""},
        {"{Ground} {Layer alpha}", eView::GROUND, 0, 18, 0, ""},
        {"{Layer ALPHA} {Ground}", eView::GROUND, 0, 18, 0, ""},
        {"{Layer shadowcaster}", 0, 0, -1, 0, "Unknown layer"},
        {"{Layer nowhere}", 0, 0, -1, 0, "Unknown layer"},
        {"{Visible}", 0, eView::HIDDEN, -1, 0, ""},
        {"{Visible 0}", eView::HIDDEN, 0, -1, 0, ""},
        {"{Local}", eView::LOCAL, 0, -1, 0, ""},
        {"{Local 0}", 0, eView::LOCAL, -1, 0, ""},
        {"{NotifyOwner} {Fire} {NightOnly}", eView::NOTIFY_OWNER | eView::FIRE | eView::NIGHT_ONLY, 0, -1, 0, ""},
        {"{DecalTarget} {DecalTargetDynamic}", eView::DECAL_TARGET | eView::DECAL_TARGET_DYNAMIC, 0, -1, 0, ""},
        {"{NoGroupMesh}", eView::NO_GROUP_MESH, 0, -1, 0, ""},
        {"{NoCastShadows} {NoGetShadows}", 0, eView::CASTS_SHADOWS | eView::GETS_SHADOWS, -1, 0, ""},
        {"{Delay 1.5}", 0, 0, -1, 1500, ""},
        {"{Delay nan}", 0, 0, -1, 0, "Number expected!"},
        {"{Delay 1e30}", 0, 0, -1, 0, "Invalid delay"},
    };
    for (const Case& c : kCases)
    {
        const std::string block = std::string("{SpriteView \"v\" ") + c.body + "}";
        std::string error;
        KvEntityTest::eHeld<eView> view(Make(block, &error));
        if (*c.error)
        {
            EXPECT_EQ(view.get(), nullptr) << block;
            EXPECT_NE(error.find(c.error), std::string::npos) << block << ": " << error;
            continue;
        }
        ASSERT_TRUE(view.get()) << block << ": " << error;
        EXPECT_EQ(view->flags & c.set, c.set) << block;
        EXPECT_EQ(view->flags & c.clear, 0u) << block;
        EXPECT_EQ(view->layer, c.layer) << block;
        EXPECT_EQ(view->startDelay, c.delay) << block;
        EXPECT_EQ(view->name.ToString(), "v") << block;
    }

    KvEntityTest::eHeld<eView> named(Make(R"({SpriteView {Name "Shadow"}})"));
    EXPECT_EQ(named->name, eTag("Shadow"));
}

TEST_F(Views, NoGroupMeshIsIgnoredOnRequestAndThenClearsTheFlag)
{
    bool& ignore = KvEntityTest::ConsoleValue<bool>("r_ignoreNoGroupMesh");
    ignore = true;
    KvEntityTest::eHeld<eView> view(Make("{SpriteView {NoGroupMesh}}"));
    ignore = false;
    EXPECT_FALSE(view->flags & eView::NO_GROUP_MESH);

    KvEntityTest::eHeld<eView> copy(static_cast<eView*>(view->CreateSameClass()));
    view->flags |= eView::NO_GROUP_MESH;
    copy->CopyFrom(*view.get(), 0);
    EXPECT_TRUE(copy->flags & eView::NO_GROUP_MESH);
}

TEST_F(Views, LocalFlagsComeFromTheOwnerAndFromCopies)
{
    KvEntityTest::eHeld<eView> local(Make("{SpriteView}", nullptr, true));
    EXPECT_TRUE(local->IsLocal());
    EXPECT_EQ(local->TransformMode(), 6);

    KvEntityTest::eHeld<eView> source(Make("{SpriteView {Fire} {Ground}}"));
    EXPECT_EQ(source->TransformMode(), 2);
    KvEntityTest::eHeld<eView> copy(static_cast<eView*>(source->CreateSameClass()));
    copy->CopyFrom(*source.get(), 4);
    EXPECT_EQ(copy->flags & ~eView::LOCAL, source->flags);
    EXPECT_TRUE(copy->IsLocal()) << "copy flag bit 2 makes the copy local";
    EXPECT_EQ(copy->layer, 4);
}

TEST_F(Views, NightOnlyViewsAreEnabledOnlyAtNight)
{
    KvEntityTest::eHeld<eView> view(Make("{LightView {NightOnly}}"));
    night = false;
    view->SetEnabled(1);
    EXPECT_FALSE(view->flags & eView::RUNNING);
    night = true;
    view->SetEnabled(1);
    EXPECT_TRUE(view->flags & eView::RUNNING);
    view->SetEnabled(2);
    EXPECT_FALSE(view->flags & eView::RUNNING);
    night = false;
}

TEST_F(Views, ViewFilesNameViewsAndCyclesEndInAnErrorNamingTheFile)
{
    data.Resource("views/smoke.view", R"({Smoke {SpriteView "smoke" {Ground}}})");
    data.Resource("views/loop.view", R"({Loop {View "/views/loop.view"}})");
    KvEntityTest::eHeld<eView> smoke(Make(R"({View "/views/smoke.view"})"));
    ASSERT_TRUE(smoke.get());
    EXPECT_EQ(smoke->Kind(), eView::KIND_SPRITE);
    EXPECT_EQ(smoke->layer, 4);
    EXPECT_EQ(smoke->name.ToString(), "smoke");

    std::string error;
    EXPECT_EQ(Make(R"({View "/views/loop.view"})", &error), nullptr);
    EXPECT_NE(error.find("/views/loop.view"), std::string::npos) << error;
}

TEST_F(Views, AlignParametersOfTheBoneMakeTheViewBoneAligned)
{
    eSDLReader reader;
    reader.OpenText(R"({Bone {Name "a"} {Parameters "align=1"} {SpriteView "s"}} {Bone {Name "b"} {SpriteView "t"}})");
    KvEntityTest::eHeld<eSkeleton> skeleton(eReferenced::New<eSkeleton>());
    skeleton->Read(reader);
    reader.Close();
    eView* aligned = skeleton->FindBone(eTag("a"))->Views()[0].view;
    eView* plain = skeleton->FindBone(eTag("b"))->Views()[0].view;
    EXPECT_TRUE(aligned->flags & eView::BONE_ALIGNED);
    EXPECT_EQ(aligned->TransformMode(), 10);
    EXPECT_FALSE(plain->flags & eView::BONE_ALIGNED);
}
}
