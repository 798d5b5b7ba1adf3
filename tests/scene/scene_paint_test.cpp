// The scene's paint: collection, slices, outlines, the screenshot and the debug overlays.

#include "core/console_variable.h"
#include "scene/clippers.h"
#include "scene/scene_paint.h"
#include "scene/scene_players.h"
#include "scene/scene_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace KvScenePaintTest
{
    using KvSceneTest::eTestEntity;

    class eRecordingContext : public Scene::ePaintContext
    {
    public:
        void Line(const GenericVec3& a, const GenericVec3& b, uint32_t color, int32_t primitive) override
        {
            lines.push_back({a, b, color});
        }
        void MeshLine(const GenericVec3& a, const GenericVec3& b, uint32_t color, int32_t mesh) override
        {
            meshLines.push_back({a, b, color});
        }
        void Box(const GenericVec3& centre, const GenericVec3& half, uint32_t color) override { boxes.push_back({centre, half, color}); }
        void Text(const GenericVec3&, const std::string& text, int32_t slot) override { texts.push_back(text); }
        void Sprite(const Scene::ePaintSprite& sprite, int32_t layer) override { sprites.push_back(sprite); }
        void PaintEntity(Scene::eSceneEntity& entity) override
        {
            std::lock_guard<std::mutex> guard(*lock);
            painted->push_back({entity.id, viewMask, outlineColor});
        }

        struct eLine
        {
            GenericVec3 a, b;
            uint32_t color;
        };
        struct ePainted
        {
            uint32_t id;
            uint32_t mask;
            int32_t outline;
        };
        std::vector<eLine> lines, meshLines, boxes;
        std::vector<std::string> texts;
        std::vector<Scene::ePaintSprite> sprites;
        std::mutex* lock = nullptr;
        std::vector<ePainted>* painted = nullptr;
    };

    void SetVariable(const char* name, int32_t value)
    {
        Core::ConsoleVariable* v = Core::ConsoleVariable::Find(name);
        ASSERT_NE(v, nullptr) << name;
        if (v->Type().kind == Core::eConsoleKind::Bool)
            *static_cast<bool*>(v->Value()) = value != 0;
        else
            *static_cast<int32_t*>(v->Value()) = value;
    }

    class ScenePaint : public KvSceneTest::eRunningSceneFixture
    {
    protected:
        void SetUp() override
        {
            eRunningSceneFixture::SetUp();
            Scene::PaintHooks() = Scene::ePaintHooks();
            Scene::ResetPaintedFrames();
            Scene::SetPaintWorkerCount(1);
            main.lock = &lock;
            main.painted = &painted;
        }
        void TearDown() override
        {
            Scene::PaintHooks() = Scene::ePaintHooks();
            Scene::SetPaintWorkerCount(1);
            for (const char* name : {"dbg_stopFrustumSelection", "v_EIDs", "v_boxWorld", "v_userBoxWorld", "v_polygonToolHelper"})
                SetVariable(name, 0);
            Scene::ScreenShotView().sprite.reset();
            Scene::ResetClippers();
            Scene::ResetCurrentPlayer();
            eRunningSceneFixture::TearDown();
        }

        eTestEntity& Visible(uint32_t id)
        {
            eTestEntity& e = Add(id);
            e.flags |= 0x40u | 0x80u;
            return e;
        }

        std::mutex lock;
        std::vector<eRecordingContext::ePainted> painted;
        eRecordingContext main;
    };

    TEST_F(ScenePaint, SlicesSplitTheListInFloat)
    {
        const std::pair<int32_t, int32_t> expected[] = {{0, 3}, {3, 6}, {6, 10}};
        for (int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(Scene::PaintSlice(10, i, 3), expected[i]) << i;
        EXPECT_EQ(Scene::PaintSlice(0, 0, 4), (std::pair<int32_t, int32_t>{0, 0}));
    }

    TEST_F(ScenePaint, EveryEntityIsPaintedOnceWithTheUnionOfItsReasons)
    {
        std::vector<Scene::eSceneEntity*> view, second;
        for (uint32_t id = 1; id <= 10; ++id)
        {
            eTestEntity& e = Visible(id);
            view.push_back(&e);
            if (id % 3 == 0)
                second.push_back(&e);
        }
        Add(99).flags |= 0x40u;   // not shown: bit 0x80 is missing
        view.push_back(scene->Entities().back());
        Scene::PaintHooks().inView = [&] { return view; };
        Scene::PaintHooks().secondList = [&] { return second; };
        std::vector<eRecordingContext> workers(4);
        for (eRecordingContext& w : workers)
        {
            w.lock = &lock;
            w.painted = &painted;
        }
        Scene::PaintHooks().workerContext = [&](int32_t i, Scene::ePaintContext&) -> Scene::ePaintContext* { return &workers[size_t(i)]; };
        Scene::SetPaintWorkerCount(4);
        Scene::PaintSceneView(main);
        ASSERT_EQ(painted.size(), 10u);
        std::sort(painted.begin(), painted.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
        for (const auto& p : painted)
            EXPECT_EQ(p.mask & 0xFFu, p.id % 3 == 0 ? 12u : 4u) << p.id;
        EXPECT_EQ(painted[0].mask & 0x400u, 0x400u) << "no fog hides it";
        EXPECT_EQ(Scene::PaintedFrames(), 1u);
        EXPECT_FALSE(Scene::PaintInProgress());

        // A frozen selection keeps the list while the camera moves.
        SetVariable("dbg_stopFrustumSelection", 1);
        view.resize(2);
        Scene::CollectPaintList();
        EXPECT_EQ(scene->PaintList().size(), 11u);
        SetVariable("dbg_stopFrustumSelection", 0);
        Scene::CollectPaintList();
        EXPECT_EQ(scene->PaintList().size(), 5u) << "two in view and the three of the second list";
    }

    TEST_F(ScenePaint, OutlineColours)
    {
        using F = Scene::eOutlineFacts;
        struct eCase
        {
            F facts;
            std::optional<uint32_t> color;
        } cases[] = {
            {F{}, std::nullopt},
            {F{.unit = true, .allied = true}, 0xFFFFFF00u},
            {F{.unit = true}, 0xFFFF0000u},
            {F{.loot = true, .allied = true}, 0xFFFF0000u},
            {F{.unit = true, .pointed = true}, 0xFF00FFFFu},
            {F{.loot = true, .nearDirectUnit = true, .interactionTarget = true}, 0xFF00FF00u},
            {F{.loot = true, .nearDirectUnit = true}, 0xFF007F00u},
        };
        for (const eCase& c : cases)
            EXPECT_EQ(Scene::OutlineColor(c.facts), c.color);
    }

    TEST_F(ScenePaint, TheSaveScreenshotReplacesThePicture)
    {
        Visible(1);
        Scene::PaintHooks().sceneFolder = [] { return std::string("/map/test/"); };
        Events::Scene::cmSC_SaveStateBegin begin;
        SendEvent(begin);
        ASSERT_TRUE(Scene::ScreenShotView().sprite);
        EXPECT_EQ(Scene::ScreenShotView().sprite->resource, "/map/test/screenshot");
        Scene::ScreenShotView().sprite->width = 960;
        Scene::ScreenShotView().sprite->height = 540;
        main.viewWidth = 1920;
        main.viewHeight = 1080;
        Scene::PaintSceneView(main);
        ASSERT_EQ(main.sprites.size(), 1u);
        EXPECT_EQ(main.sprites[0].scaleX, 2.0f);
        EXPECT_TRUE(painted.empty());
        EXPECT_EQ(Scene::PaintedFrames(), 0u);
        Events::Scene::cmSC_SaveStateEnd end;
        SendEvent(end);
        EXPECT_FALSE(Scene::ScreenShotView().sprite);
    }

    TEST_F(ScenePaint, OverlayLabelsAndClipperViews)
    {
        EXPECT_EQ(Scene::IdLabel("ff00ff", 255, true), "<e(shadow)s(9)c(ff00ff)>0xff");
        EXPECT_EQ(Scene::IdLabel("00ff00", 255, false), "<e(shadow)s(9)c(00ff00)>255");
        EXPECT_EQ(Scene::ScaleColor(0xFFFFFF00u, 0.7f), 0xB2B2B200u);

        eTestEntity& e = Visible(255);
        e.flags |= 0x10000u;
        Scene::PaintHooks().inView = [&] { return std::vector<Scene::eSceneEntity*>{&e}; };
        SetVariable("v_EIDs", 2);
        Scene::CollectPaintList();
        Scene::PaintDebugOverlays(main);
        ASSERT_EQ(main.texts.size(), 1u);
        EXPECT_EQ(main.texts[0], "<e(shadow)s(9)c(00ff00)>0xff");

        // The entity layers' views follow the scene's own, game entity first, for entities in view.
        const Scene::eDebugPainters saved = Scene::DebugPainters();
        std::vector<std::string> order;
        Scene::DebugPainters().gameEntity = [&](Scene::ePaintContext&, Scene::eSceneEntity&) { order.push_back("game"); };
        Scene::DebugPainters().actor = [&](Scene::ePaintContext&, Scene::eSceneEntity&) { order.push_back("actor"); };
        Scene::PaintDebugOverlays(main);
        Scene::DebugPainters() = saved;
        EXPECT_EQ(order, (std::vector<std::string>{"game", "actor"}));
        main.texts.clear();

        Scene::ResetCurrentPlayer();
        Scene::Clippers().common.SetBox(Scene::CLIP_WORLD, eBoundingBox2(GenericVec2{0, 0}, GenericVec2{100, 50}));
        SetVariable("v_userBoxWorld", 1);
        Scene::PaintDebugOverlays(main);
        ASSERT_EQ(main.boxes.size(), 4u) << "pather, camera, haze, world of the common clipper";
        EXPECT_EQ(main.boxes[3].color, Scene::ScaleColor(0xFFFF00FFu, 0.7f));
        EXPECT_EQ(main.boxes[3].b.x, 50.0f) << "half the world's width";
        EXPECT_EQ(main.boxes[3].b.z, 200.0f) << "half of the world's height 400";
        EXPECT_EQ(main.lines.size(), 12u);

        main.lines.clear();
        SetVariable("v_userBoxWorld", 0);
        SetVariable("v_polygonToolHelper", 5);
        Scene::PaintDebugOverlays(main);
        ASSERT_EQ(main.lines.size(), 4u);
        EXPECT_FLOAT_EQ(main.lines[0].b.x - main.lines[0].a.x, 100.0f);
        EXPECT_EQ(main.lines[0].color, 0xFFFFA500u);
    }

    TEST_F(ScenePaint, TerrainLinesStepEveryFortyUnits)
    {
        Scene::PaintTerrainLine(main, {0, 0, 0}, {100, 0, 0}, 0xFF7F7F7Fu);
        ASSERT_EQ(main.meshLines.size(), 3u);
        EXPECT_EQ(main.meshLines[0].b.x, 40.0f);
        EXPECT_EQ(main.meshLines[1].b.x, 80.0f);
        EXPECT_EQ(main.meshLines[2].b.x, 100.0f);
        main.meshLines.clear();
        Scene::PaintTerrainRectangle(main, 0, 0, 40, 40);
        EXPECT_EQ(main.meshLines.size(), 4u);
        EXPECT_EQ(main.meshLines[0].color, 0xFF7F7F7Fu);
    }
}
