// Camera clippers, the camera limits and the map border.

#include "core/console_variable.h"
#include "core/debug_print.h"
#include "data/dda/accessors.h"
#include "data/dda/value.h"
#include "data/registry.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "io/stream.h"
#include "scene/clippers.h"
#include "scene/map_border.h"
#include "scene/registered_entity.h"
#include "scene/scene_files.h"
#include "scene/scene_players.h"
#include "scene/scene_test_support.h"
#include "scene/territory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace KvCameraClipTest
{
    eBoundingBox2 Box(float x0, float y0, float x1, float y1)
    {
        return eBoundingBox2(GenericVec2{x0, y0}, GenericVec2{x1, y1});
    }

    void ExpectBox(const eBoundingBox2& box, float x0, float y0, float x1, float y1, const char* what)
    {
        EXPECT_EQ(box.min.x, x0) << what;
        EXPECT_EQ(box.min.y, y0) << what;
        EXPECT_EQ(box.max.x, x1) << what;
        EXPECT_EQ(box.max.y, y1) << what;
    }

    class CameraClip : public KvSceneTest::eSceneFixture
    {
    protected:
        void SetUp() override
        {
            eSceneFixture::SetUp();
            eRegistry::Root().RemoveChildren("camera_clip");
            Scene::MinCameraLimit() = {200, 20, 50};
            Scene::MaxCameraLimit() = {650, 20, 50};
            Scene::ResetClippers();
            Scene::Clippers().Reset();
            Scene::ResetCurrentPlayer();
            Scene::SceneCameraState() = Scene::eCameraState();
            Scene::SetCameraUpdateHook([this](const char* changed) { updates.push_back(changed); });
            SetCamClip(1);
        }
        void TearDown() override
        {
            Scene::SetCameraUpdateHook(nullptr);
            eRegistry::Root().RemoveChildren("camera_clip");
            Scene::MinCameraLimit() = {200, 20, 50};
            Scene::MaxCameraLimit() = {650, 20, 50};
            Scene::ResetClippers();
            Scene::ReleaseMapBorder();
            Scene::ResetCurrentPlayer();
            SetCamClip(1);
            eSceneFixture::TearDown();
        }

        static void SetCamClip(int32_t value)
        {
            if (Core::ConsoleVariable* v = Core::ConsoleVariable::Find("cam_clip"))
                *static_cast<int32_t*>(v->Value()) = value;
        }

        std::vector<std::string> updates;
    };

    TEST_F(CameraClip, ClampKeepsPointsInsideTheWorldAndTheHeightBand)
    {
        Scene::eClipper clipper;
        clipper.SetBox(Scene::CLIP_WORLD, Box(0, 0, 1000, 1000));
        struct eCase
        {
            float in[3];
            float margin;
            float out[3];
            bool moved;
        } cases[] = {
            {{1000 - 50 + 10, 500, 0}, 50, {950, 500, 0}, true},
            {{500, 500, 100}, 50, {500, 500, 100}, false},
            {{10, 990, 0}, 0, {10, 990, 0}, false},
            // A margin beyond half the width: the upper bound wins.
            {{500, 500, 0}, 600, {400, 400, 0}, true},
            {{500, 500, -2000}, 0, {500, 500, -1024}, true},
            {{500, 500, 5000}, 0, {500, 500, 4096}, true},
            {{-5, 2000, 0}, 0, {0, 1000, 0}, true},
        };
        for (const eCase& c : cases)
        {
            float p[3] = {c.in[0], c.in[1], c.in[2]};
            EXPECT_EQ(clipper.Clamp(p, c.margin), c.moved) << c.in[0] << " " << c.in[1] << " " << c.in[2];
            EXPECT_EQ(p[0], c.out[0]);
            EXPECT_EQ(p[1], c.out[1]);
            EXPECT_EQ(p[2], c.out[2]);
        }
    }

    TEST_F(CameraClip, ClampSegmentCutsAtTheWorldBox)
    {
        Scene::eClipper clipper;
        clipper.SetBox(Scene::CLIP_WORLD, Box(-100, -100, 100, 100));
        const float origin[3] = {0, 0, 0};
        float p[3] = {300, 0, 0};
        EXPECT_TRUE(clipper.ClampSegment(origin, p));
        EXPECT_FLOAT_EQ(p[0], 100);
        EXPECT_FLOAT_EQ(p[1], 0);
        float inside[3] = {50, 20, 10};
        EXPECT_FALSE(clipper.ClampSegment(origin, inside));
        EXPECT_EQ(inside[0], 50);
        float up[3] = {0, 0, 9000};
        EXPECT_TRUE(clipper.ClampSegment(origin, up));
        EXPECT_FLOAT_EQ(up[2], 4096);
    }

    TEST_F(CameraClip, HazeFollowsThePatherAndOperationsCombineRectangles)
    {
        Scene::eClipper a;
        ExpectBox(a.haze, -500, -500, 500, 500, "a new clipper's haze");
        a.SetBox(Scene::CLIP_PATHER, Box(0, 0, 1000, 1000));
        ExpectBox(a.haze, -500, -500, 1500, 1500, "haze of the pather");
        a.SetBox(Scene::CLIP_WORLD, Box(0, 0, 100, 100));
        Scene::eClipper b;
        b.SetBox(Scene::CLIP_WORLD, Box(50, 50, 200, 300));
        b.SetBox(Scene::CLIP_PATHER, Box(50, 50, 200, 300));
        Scene::eClipper both = a;
        EXPECT_TRUE(both.Intersect(b));
        ExpectBox(both.world, 50, 50, 100, 100, "intersection");
        ExpectBox(both.haze, -450, -450, 700, 800, "haze after the intersection");
        Scene::eClipper apart;
        apart.SetBox(Scene::CLIP_WORLD, Box(500, 500, 600, 600));
        Scene::eClipper none = a;
        EXPECT_FALSE(none.Intersect(apart));
        a.Include(b);
        ExpectBox(a.world, 0, 0, 200, 300, "union");
        ExpectBox(a.GetBox(7), 0, 0, 0, 0, "unknown kind");
    }

    TEST_F(CameraClip, TextsOfRangesAndRectangles)
    {
        std::string text;
        DDA::eAccessor<tRange<float>>::Text({1.5f, 2.0f}, text, DDA::DefaultAttributes());
        EXPECT_EQ(text, "(1.5 2)");
        DDA::eAccessor<eBoundingBox2>::Text(Box(-128, -128, 128, 128), text, DDA::DefaultAttributes());
        EXPECT_EQ(text, "{(-128 -128) (128 128)}");
        DDA::eValue holder;
        DDA::eAccessor<eBoundingBox2>::Pack(Box(1, 2, 3, 4), holder);
        eBoundingBox2 back;
        DDA::eAccessor<eBoundingBox2>::Unpack(holder, back);
        ExpectBox(back, 1, 2, 3, 4, "packed and unpacked");
    }

    TEST_F(CameraClip, UpdateCommonWidensTheFirstClipperAndSetClipForAllCopiesByName)
    {
        Scene::eClippers& clippers = Scene::Clippers();
        ASSERT_EQ(clippers.size(), 1u);
        EXPECT_EQ(clippers.At(0)->name.ToString(), "[auto]");
        clippers.At(0)->SetBox(Scene::CLIP_WORLD, Box(0, 0, 100, 100));
        auto* second = static_cast<Scene::eClipper*>(clippers.CreateElement("north"));
        second->SetBox(Scene::CLIP_WORLD, Box(50, 50, 200, 300));
        second->distance = {100, 900};
        clippers.Add(second);
        clippers.UpdateCommon();
        ExpectBox(clippers.At(0)->world, 0, 0, 200, 300, "first element");
        ExpectBox(clippers.common.world, 0, 0, 200, 300, "common");

        clippers.SetClipForAll(eTag("north"));
        EXPECT_EQ(clippers.players[5].name.ToString(), "north");
        EXPECT_EQ(clippers.players[17].distance.max, 900);
        clippers.SetClipForAll(eTag("nowhere"));
        EXPECT_EQ(clippers.clipForAll.ToString(), "nowhere");
        EXPECT_EQ(clippers.players[0].name.ToString(), "");
        ExpectBox(clippers.players[0].world, 0, 0, 200, 300, "unknown name: common values");
        EXPECT_EQ(&clippers.Find(eTag("nowhere")), &clippers.common);
    }

    TEST_F(CameraClip, PlayerClipsAreRefusedBeyondTheLastPlayerAndEntitiesFindTheirs)
    {
        Scene::eClippers& clippers = Scene::Clippers();
        Scene::eClipper wide;
        wide.SetBox(Scene::CLIP_WORLD, Box(0, 0, 5000, 5000));
        Debug::eOutputCapture capture;
        clippers.SetPlayerClip(18, wide);
        clippers.SetPlayerClip(255, wide);
        EXPECT_NE(capture.Text().find("out of range"), std::string::npos);
        clippers.SetPlayerClip(3, wide);
        Scene::eRegisteredEntity actor;
        actor.isActor = true;
        actor.player = 3;
        EXPECT_EQ(clippers.ForEntity(&actor).world.max.x, 5000);
        actor.player = 255;
        EXPECT_EQ(&clippers.ForEntity(&actor), &clippers.common);
        Scene::eRegisteredEntity thing;
        thing.player = 3;
        EXPECT_EQ(&clippers.ForEntity(&thing), &clippers.common) << "not an actor";
    }

    TEST_F(CameraClip, TheLocalPlayersClipperChangeIsAnnounced)
    {
        struct eListener : eEventable
        {
            eListener() { Subscribe(Events::Scene::cmSceneClipUpdated::kId); }
            void OnEvent(eEvent&) override { ++heard; }
            int heard = 0;
        } listener;
        Scene::SelectPlayer(2);
        Scene::eClipper c;
        Scene::Clippers().SetPlayerClip(1, c);
        EXPECT_EQ(listener.heard, 0);
        Scene::Clippers().SetPlayerClip(2, c);
        EXPECT_EQ(listener.heard, 1);
        Scene::Clippers().SetClipForAll(eTag());
        EXPECT_EQ(listener.heard, 2) << "once for the local player";
    }

    TEST_F(CameraClip, SceneBlocksReachTheClippersAndComeBack)
    {
        auto read = [](int32_t keyword, const char* text) {
            eSDLReader reader;
            reader.OpenText(text);
            reader.PushKeywords(Scene::SceneFileKeywords());
            Scene::ReadSceneBlocks(keyword, reader);
        };
        read(Scene::kwClips,
             "{\"west\" {world -10 -20 100 200} {pather 0 0 50 50} {distance 100 800} {viewAngle 10 60}}"
             "{\"east\" {world 100 -20 300 50}}}");
        Scene::eClippers& clippers = Scene::Clippers();
        ASSERT_EQ(clippers.size(), 2u);
        ExpectBox(clippers.At(0)->haze, -500, -500, 550, 550, "haze of the read pather");
        ExpectBox(clippers.common.world, -10, -20, 300, 200, "common after the block");
        EXPECT_EQ(clippers.At(1)->distance.max, 0) << "an element read starts from the defaults";
        read(Scene::kwClipForAll, "\"east\"}");
        EXPECT_EQ(clippers.players[4].name.ToString(), "east");

        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            writer.PushKeywords(Scene::SceneFileKeywords());
            clippers.WriteClipsBlock(writer);
            EXPECT_TRUE(clippers.WriteClipForAllBlock(writer));
            writer.Close();
        }
        const std::string text = out.Content();
        EXPECT_NE(text.find("Clips"), std::string::npos);
        EXPECT_NE(text.find("\"west\""), std::string::npos);
        EXPECT_NE(text.find("ClipForAll"), std::string::npos);
        EXPECT_EQ(text.find("water"), std::string::npos) << "a zero water level is not written";

        Debug::eOutputCapture capture;
        read(Scene::kwClip, "{world 0 0 10 10}}");
        EXPECT_NE(capture.Text().find("Obsolete block clip. Resave map"), std::string::npos);
        ExpectBox(clippers.At(0)->world, 0, -20, 300, 50, "the obsolete block fills the first clipper, widened by the rest");
        EXPECT_EQ(clippers.clipForAll.ToString(), "");
    }

    TEST_F(CameraClip, CameraLimitsFromTheRegistry)
    {
        Scene::eCameraLimit limit{200, 20, 50};
        eRegistryKey::FromString("camera_clip/min_distance/viewmin").SetValue("100");
        eRegistryKey::FromString("camera_clip/min_distance/viewmax").SetValue("-100");
        eRegistryKey::FromString("camera_clip/min_distance/distance").SetValue("0");
        Scene::ReadCameraLimit(limit, "min_distance");
        EXPECT_EQ(limit.viewmin, -90);
        EXPECT_EQ(limit.viewmax, -90);
        EXPECT_EQ(limit.distance, 1);
        Scene::eCameraLimit untouched{5, 6, 7};
        Scene::ReadCameraLimit(untouched, "max_distance");
        EXPECT_EQ(untouched.distance, 5) << "a missing node leaves the record";
        eRegistryKey::FromString("camera_clip/max_distance/distance").SetValue("nan");
        Scene::ReadCameraLimit(untouched, "max_distance");
        EXPECT_EQ(untouched.distance, 5) << "a value that is no number keeps the component";
    }

    TEST_F(CameraClip, DistanceAndViewAngleStayInsideTheLimits)
    {
        struct eCase
        {
            int32_t camClip;
            float distance, expectDistance;
            float angle, expectAngle;
        } cases[] = {
            {0, 0.5f, 1, 120, 90},
            {0, 5000, 5000, -10, 0},
            {1, 100, 200, 10, 20},
            {1, 1000, 650, 70, 50},
        };
        for (const eCase& c : cases)
        {
            SetCamClip(c.camClip);
            Scene::Clippers().ApplyCameraDistance(c.distance);
            EXPECT_FLOAT_EQ(Scene::GetCameraDistance(), c.expectDistance);
            Scene::SetCameraViewAngle(c.angle);
            EXPECT_NEAR(Scene::GetCameraViewAngle(), c.expectAngle, 0.001f);
        }
        EXPECT_EQ(updates.front(), "Distance");
        EXPECT_EQ(updates.back(), "ViewAngle");
        Scene::SetCameraYaw(30);
        Scene::SetCameraFov(60);
        EXPECT_NEAR(Scene::GetCameraYaw(), 30, 0.001f);
        EXPECT_EQ(updates.back(), "FOV");
    }

    TEST_F(CameraClip, TheViewAngleIsCarriedAlongWhenTheBandMoves)
    {
        Scene::MinCameraLimit() = {100, 10, 40};
        Scene::MaxCameraLimit() = {300, 30, 60};
        Scene::Clippers().ApplyCameraDistance(100);
        Scene::SetCameraViewAngle(25);
        Scene::Clippers().ApplyCameraDistance(300);
        EXPECT_NEAR(Scene::GetCameraViewAngle(), 45, 0.001f);
        EXPECT_NEAR(Scene::LimitAt(&Scene::eCameraLimit::viewmin, 200), 20, 0.001f);
    }

    TEST_F(CameraClip, ResetCameraAsksForTheCommonClippersRangeOrTheRegistrysDefault)
    {
        Scene::Clippers().common.distance = {0, 1000};
        Scene::Clippers().common.viewAngle = {0, 60};
        Scene::ResetCamera();
        EXPECT_FLOAT_EQ(Scene::GetCameraDistance(), 650);
        EXPECT_NEAR(Scene::GetCameraViewAngle(), 42, 0.001f);
        eRegistryKey::FromString("camera_clip/default/distance").SetValue("300");
        eRegistryKey::FromString("camera_clip/default/viewAngle").SetValue("30");
        Scene::ResetCamera();
        EXPECT_FLOAT_EQ(Scene::GetCameraDistance(), 300);
        EXPECT_NEAR(Scene::GetCameraViewAngle(), 30, 0.001f);
    }

    TEST_F(CameraClip, TheBorderRunsAlongTheLocalPlayersPatherRectangle)
    {
        Scene::eClippers& clippers = Scene::Clippers();
        Scene::eClipper local;
        local.SetBox(Scene::CLIP_PATHER, Box(0, 0, 1000, 500));
        Scene::SelectPlayer(1);
        clippers.SetPlayerClip(1, local);
        Scene::BuildMapBorder();
        const Scene::eMapBorder* border = Scene::CurrentMapBorder();
        ASSERT_TRUE(border && border->mesh);
        EXPECT_EQ(border->sprite.resource, "/interface/scene/action_visual/border");
        EXPECT_EQ(border->mesh->strips, (std::vector<size_t>{2, 4, 6, 8}));
        const GenericVec3& corner = border->mesh->vertices[1];
        EXPECT_EQ(corner.x, 1000);
        EXPECT_EQ(corner.y, 0);
        EXPECT_FLOAT_EQ(corner.z, 2.0f) << "laid 0.1 x 20 above the flat ground";

        // Without a local player the common clipper's rectangle is used.
        Scene::ResetCurrentPlayer();
        clippers.common.SetBox(Scene::CLIP_PATHER, Box(-50, -50, 50, 50));
        Scene::BuildMapBorder();
        EXPECT_EQ(Scene::CurrentMapBorder()->mesh->vertices[0].x, -50);
    }

    TEST_F(CameraClip, ARebuildDuringTheStepWaitsForThePostStep)
    {
        Scene::BuildMapBorder();
        const Scene::eMapBorder* painted = Scene::CurrentMapBorder();
        Scene::SelectPlayer(0);
        Scene::SetSceneStage(Scene::Loading);
        Scene::Clippers().SetClipForAll(eTag());
        EXPECT_FALSE(Scene::MapBorderPending()) << "no rebuild while loading";
        Scene::SetSceneStage(Scene::Running);
        Scene::Clippers().SetClipForAll(eTag());
        EXPECT_TRUE(Scene::MapBorderPending());
        EXPECT_EQ(Scene::CurrentMapBorder(), painted) << "the painted border stays until the post-step";
        Scene::SwapPendingMapBorder();
        EXPECT_FALSE(Scene::MapBorderPending());
        EXPECT_NE(Scene::CurrentMapBorder(), nullptr);
    }

    TEST_F(CameraClip, DrapingFollowsTheGroundAndRefusesABadLayout)
    {
        std::vector<GenericVec3> quad = {{0, 0, 50}, {10, 0, 50}};
        std::span<uint8_t> bytes(reinterpret_cast<uint8_t*>(quad.data()), quad.size() * sizeof(GenericVec3));
        Scene::DrapeMeshOnGround(bytes, sizeof(GenericVec3), 0, Matrix4x3::Identity(), 1.5f);
        EXPECT_FLOAT_EQ(quad[0].z, 30.0f);
        EXPECT_EQ(quad[1].x, 10);
        EXPECT_EQ(KvTest::FatalMessage([&] { Scene::DrapeMeshOnGround(bytes, 8, 0, Matrix4x3::Identity(), 0); }),
                  "Invalid vertex element");
    }

    TEST_F(CameraClip, LinkingIntoAPlace)
    {
        struct eHost : Scene::eRegisteredEntity
        {
            int32_t PlaceCount() const override { return 2; }
            bool ScenePlaceFree(int place) const override { return free[place]; }
            bool LinkIntoScenePlace(Scene::eRegisteredEntity* e, int place) override
            {
                linked.push_back(place);
                return true;
            }
            void RememberPendingLink(int place, uint32_t entityId) override { pending.push_back({place, entityId}); }
            bool free[2] = {false, true};
            std::vector<int> linked;
            std::vector<std::pair<int, uint32_t>> pending;
        } host;
        Scene::eRegisteredEntity rider;
        rider.id = 77;
        host.SetFlag(Scene::ENTITY_SPAWNED, true);
        EXPECT_TRUE(Scene::LinkIntoPlace(&rider, &host, -1));
        EXPECT_EQ(host.linked, std::vector<int>{1});
        host.free[1] = false;
        Debug::eOutputCapture capture;
        EXPECT_FALSE(Scene::LinkIntoPlace(&rider, &host, -1));
        EXPECT_NE(capture.Text().find("Link failed: entity 77 to "), std::string::npos);
        host.SetFlag(Scene::ENTITY_SPAWNED, false);
        EXPECT_TRUE(Scene::LinkIntoPlace(&rider, &host, 0));
        EXPECT_EQ(host.pending, (std::vector<std::pair<int, uint32_t>>{{0, 77}})) << "waits for the host's spawn";
        EXPECT_EQ(Scene::SceneSoundObstruction({0, 0, 0}, 0, 0.5f), 1.0f);
    }
}
