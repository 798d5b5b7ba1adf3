// Level-of-detail sets and choices; texture modifications with aliases, queued and dropped.

#include "base/app_events.h"
#include "base/event.h"
#include "entity/entity.h"
#include "entity/lod_control.h"
#include "entity/skeleton.h"
#include "entity/view.h"
#include "entity_test_support.h"
#include "io/repository.h"
#include "text/randomizer.h"

namespace
{
    using KvEntityTest::eHeld;

    class LevelOfDetail : public KvEntityTest::eEntityFixture
    {
    protected:
        void TearDown() override
        {
            ClearLODClasses();
            SetModelQuality(0);
            KvEntityTest::ConsoleValue<int32_t>("r_modelq_type") = 3;
            for (int32_t variant = 0; variant < 4; ++variant)
                LODOptions(variant) = eLODOptions{};
            LODViewState() = {};
            SetCurrentLODVariant(0, 0.0f);
            eEntityFixture::TearDown();
        }

        void Set(const std::string& text, int32_t variant = 0)
        {
            data.Resource("set/lod.set", "{levelofdetail " + text + "}");
            ReadLODSet("/set/lod.set", "levelofdetail", variant);
        }
    };

    class TextureMods : public KvEntityTest::eEntityFixture
    {
    protected:
        // A skeleton owned by an entity, whose one view uses two textures with offered names.
        void SetUp() override
        {
            eEntityFixture::SetUp();
            entity = eReferenced::New<eEntity>();
            entity->flags &= ~eEntity::RAW;
            entity->resourceId = eResourceName("truck");
            eView* view = eReferenced::New<eView>(eView::KIND_MESH);
            view->textures.push_back({eResourceName("/texture/body"), {eTag("winter"), eTag("desert")}, eTag()});
            view->textures.push_back({eResourceName("/texture/wheel"), {eTag("winter")}, eTag()});
            entity->EnsureSkeleton()->AttachView(view, 0, 1, 0);
            body = &view->textures[0];
            wheel = &view->textures[1];
        }
        void TearDown() override
        {
            DropPendingTexMods();
            entity->Release();
            eEntityFixture::TearDown();
        }

        eEntity* entity = nullptr;
        eView::eTextureUse* body = nullptr;
        eView::eTextureUse* wheel = nullptr;
    };

TEST_F(LevelOfDetail, LevelsInheritSwitchesAndCountUp)
{
    Set("{\"tree\" {distance 50 {nofog} {parallaxstepsk 0.5}} {distance 100}} {zoomfactor 0.25} {MinZoom 3}");
    eLODClass* tree = FindLODClass("tree");
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->levels[0].size(), 2u);
    EXPECT_EQ(tree->levels[0][1].Number(), 2);
    EXPECT_TRUE(tree->levels[0][1].flags & eLODLevel::NO_FOG);
    EXPECT_EQ(tree->levels[0][1].parallaxStepScale, 0.5f);
    EXPECT_EQ(LODOptions(0).zoomFactor, 0.25f);
    EXPECT_EQ(LODOptions(0).minZoom, 3.0f);
    EXPECT_EQ(FindLODClass("Tree"), nullptr);
}

TEST_F(LevelOfDetail, SetErrorsAreFatal)
{
    struct eCase
    {
        const char* text;
        const char* message;
    };
    const eCase cases[] = {
        {"{\"a\" {distance 50} {distance 50}}", "Distance should be farther than previous one"},
        {"{\"b\" {distance 0}}", "Distance should be farther than previous one"},
        {"{\"c\"}", "Empty LOD class 'c' in /set/lod.set"},
        {"{\"d\" {range 50}}", "unexpected token"},
        {"{\"e\" {distance 50 {shiny}}}", "unexpected token"},
        {"{brightness 2}", "unexpected token"},
    };
    for (const eCase& c : cases)
    {
        std::string message = KvDataTest::FatalMessage([&] { Set(c.text); });
        EXPECT_NE(message.find(c.message), std::string::npos) << c.text << " -> " << message;
    }
}

TEST_F(LevelOfDetail, ASetFromAModWithErrorsIsLeftOut)
{
    Set("{\"tank\" {distance 50}}");
    const eLODClass* tank = FindLODClass("tank");
    ASSERT_NE(tank, nullptr);
    // The mod's set adds a level, an option and a class before its error.
    data.Tree().Write("mod/set/lod.set",
                      "{levelofdetail {\"tank\" {distance 80}} {zoomfactor 3} {\"jeep\" {distance 10}} {\"tank\" {distance 90} {distance 90}}}");
    IO::Repository::MountFolder(eResourceName(data.Tree().Root().string() + "/mod/set/"), "resource/set/");
    ReadLODSet("/set/lod.set", "levelofdetail", 0);
    EXPECT_EQ(KvEntityTest::CountLines("Level-of-detail set /set/lod.set left out"), 1);
    EXPECT_EQ(KvEntityTest::CountLines("Distance should be farther than previous one"), 1);
    ASSERT_EQ(LODClassLevels(*tank).size(), 1u);
    EXPECT_EQ(LODClassLevels(*tank)[0].distance, 50.0f);
    EXPECT_EQ(LODOptions(0).zoomFactor, 0.0f);
    ASSERT_NE(FindLODClass("jeep"), nullptr);
    EXPECT_TRUE(LODClassLevels(*FindLODClass("jeep")).empty());
}

TEST_F(LevelOfDetail, ChoiceByDistanceQualityZoomAndVariant)
{
    Set("{\"two\" {distance 100} {distance 200}} {\"none\" {distance 100}}");
    Set("{\"two\" {distance 10} {distance 20}}", 2);
    eLODClass& two = *FindLODClass("two");
    EmptyLODLevels();
    Set("{\"two\" {distance 100} {distance 200}}");
    Set("{\"two\" {distance 10} {distance 20}}", 2);
    ASSERT_EQ(&two, FindLODClass("two"));   // reloads keep the class where skeletons point at it

    struct eCase
    {
        int32_t type;
        int32_t quality;
        float distance;
        float zoom;
        int32_t variant;
        int32_t level;
    };
    LODOptions(2).zoomFactor = 0.5f;
    const eCase cases[] = {
        {3, 0, 50, 0, 0, 0},
        {3, 0, 100, 0, 0, 1},
        {3, 0, 250, 0, 0, 2},
        {3, 1, 0, 0, 0, 1},     // medium quality never shows the full model
        {3, 2, 150, 0, 0, 2},
        {0, 2, 500, 0, 0, 2},   // clamped to the list
        {0, 1, 0, 0, 0, 1},
        {1, 1, 0, 0, 0, 2},     // 500 added at medium quality
        {2, 2, 40, 0, 0, 1},    // distance tripled at low quality
        {3, 0, 25, 4, 2, 0},    // zoom 4 x 0.5 + 1 triples the thresholds
        {3, 0, 30, 4, 2, 1},
    };
    int32_t& type = KvEntityTest::ConsoleValue<int32_t>("r_modelq_type");
    for (const eCase& c : cases)
    {
        type = c.type;
        SetModelQuality(c.quality);
        EXPECT_EQ(SelectLODLevel(two, c.distance, c.zoom, c.variant).Number(), c.level)
            << c.type << " " << c.quality << " " << c.distance;
    }
    type = 3;
    SetModelQuality(1);
    EXPECT_EQ(&SelectLODLevel(*FindLODClass("none"), 0, 0, 1), &DefaultLODLevel());   // no levels in variant 1
}

TEST_F(LevelOfDetail, ScenarioViewingWinsOverDirectControl)
{
    LODViewState() = {true, true, true, 5.0f, false, false};
    UpdateLODVariant();
    float zoom = 0;
    EXPECT_EQ(CurrentLODVariant(&zoom), 2);
    EXPECT_EQ(zoom, 5.0f);
    LODViewState().scenarioMode = true;
    UpdateLODVariant();
    EXPECT_EQ(CurrentLODVariant(&zoom), 3);
    LODViewState() = {};
    UpdateLODVariant();
    EXPECT_EQ(CurrentLODVariant(nullptr), 0);
}

TEST_F(LevelOfDetail, ShippedSetsLoadAndEntitiesHideByLevel)
{
    IO::Repository::MountFolder(eResourceName(KvTest::GameData().string() + "/resource/"), "resource/");
    LoadLODSets();
    ASSERT_NE(FindLODClass("small"), nullptr);

    eHeld<eEntity> prop(eReferenced::New<eEntity>());
    prop->EnsureSkeleton()->SetLODClass("small");
    eView* view = eReferenced::New<eView>(eView::KIND_MESH);
    view->name = eTag("crate");
    prop->skeleton->AttachView(view, 0, 1, 0);
    std::vector<std::string> log;
    ePaintContext context;
    context.log = &log;
    context.viewerPosition = GenericVec3(100, 0, 0);
    prop->Paint(context);
    context.viewerPosition = GenericVec3(5000, 0, 0);
    prop->Paint(context);
    prop->viewMode = 2;   // a view model: no level of detail, never hidden by it
    prop->Paint(context);
    EXPECT_EQ(log, (std::vector<std::string>{"crate 0 255", "crate 0 255"}));

    std::vector<std::string> choices;
    prop->skeleton->ListLODChoices(choices);
    EXPECT_EQ(choices, (std::vector<std::string>{"auto", "high poly", "lod 1 (400+)", "lod 2 (900+)", "lod 3 (1600+)"}));
}

TEST_F(TextureMods, AliasesPickTargetsWithTheCurrentGenerator)
{
    eSDLReader reader;
    reader.OpenText("{\"camo\" \"winter\"} {\"camo\" \"desert\"} {\"camo\" \"jungle\"} {\"cold\" \"winter\"}");
    entity->skeleton->ReadTexModAliases(reader);
    reader.Close();

    // From state 77 the draws are (state >> 8) = 11037035, 14145355, 3715061, 140866, 15556201;
    // modulo 3 they pick targets 2, 1, 2, 1, 1.
    XRnd::eRandomizer generator(77);
    Entity::eGeneratorScope scope(generator);
    const char* const picks[5] = {"jungle", "desert", "jungle", "desert", "desert"};
    for (const char* pick : picks)
    {
        bool matched = false;
        EXPECT_EQ(entity->skeleton->ResolveTexModAlias(eTag("camo"), &matched), eTag(pick));
        EXPECT_TRUE(matched);
    }
    bool matched = true;
    EXPECT_EQ(entity->skeleton->ResolveTexModAlias(eTag("cold"), &matched), eTag("winter"));
    EXPECT_EQ(entity->skeleton->ResolveTexModAlias(eTag("plain"), &matched), eTag("plain"));
    EXPECT_FALSE(matched);
    EXPECT_EQ(generator.Count(), 5u);
}

TEST_F(TextureMods, ImmediateQueuedAndDroppedApplications)
{
    eSkeleton& skeleton = *entity->skeleton;
    skeleton.SetTexModByName(eTag("winter"), false, false);
    EXPECT_EQ(body->current, eTag("winter"));
    EXPECT_EQ(wheel->current, eTag("winter"));

    skeleton.SetTexModByName(eTag("desert"), false, true);   // during a frame: queued
    EXPECT_EQ(PendingTexModCount(), 1u);
    EXPECT_EQ(body->current, eTag("winter"));
    Events::cmFrameFinallyRender finally;
    SendEvent(finally);
    EXPECT_EQ(PendingTexModCount(), 0u);
    EXPECT_EQ(body->current, eTag("desert"));
    EXPECT_EQ(wheel->current, eTag());

    skeleton.SetTexModByName(eTag("winter"), false, true);
    eEvent destroy(4019);
    SendEvent(destroy);
    EXPECT_EQ(PendingTexModCount(), 0u);
    EXPECT_EQ(body->current, eTag("desert"));

    skeleton.SetTexModByName(eTag("arctic"), false, false);   // not offered: nothing happens
    EXPECT_EQ(body->current, eTag("desert"));
    skeleton.SetTexModByName(eTag(), false, false);            // empty: a set without name
    EXPECT_EQ(body->current, eTag());
    skeleton.ResetTexMods(1);
    EXPECT_EQ(PendingTexModCount(), 0u);
}

TEST_F(TextureMods, UnmetEntriesAreReportedWithTheOwner)
{
    eViewTexMod set;
    set.SetEntry(eResourceName("/texture/wheel"), eTag("desert"));
    entity->skeleton->SetTexMods(set, true, false);
    EXPECT_EQ(KvEntityTest::CountLines("texture /texture/wheel has no modification desert truck(-1 entity)"), 1);
    std::map<std::string, std::set<std::string>> choices;
    CollectTexModChoices(*entity->skeleton, choices);
    EXPECT_EQ(choices[""], (std::set<std::string>{"desert", "winter"}));
    EXPECT_EQ(choices["/texture/wheel"], (std::set<std::string>{"winter"}));
}

TEST_F(TextureMods, SelectionChoicesFollowTheSelection)
{
    static eEntity* selected = nullptr;
    selected = entity;
    SetSelectionSource([] { return std::vector<eEntity*>{selected}; });
    std::vector<std::string> any, wheel, none;
    ListTexModChoices(any, nullptr);
    EXPECT_EQ(any, (std::vector<std::string>{"", "desert", "winter"}));
    const std::string wheelName = "/texture/wheel";
    ListTexModChoices(wheel, &wheelName);
    EXPECT_EQ(wheel, (std::vector<std::string>{"", "winter"}));

    selected = nullptr;
    ListTexModChoices(none, nullptr);   // not stale yet: the old map answers
    EXPECT_EQ(none.size(), 3u);
    eEvent selectionChanged(4096);
    SendEvent(selectionChanged);
    none.clear();
    ListTexModChoices(none, nullptr);
    EXPECT_TRUE(none.empty());
    SetSelectionSource(nullptr);
}
}
