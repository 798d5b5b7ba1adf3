// The orbit camera and the haze: start values, registry settings with their clamps, the 2-D
// "dialogs" camera, vertical views, projections and picking, copies and reflections, the haze's
// band and constants, and the camera's place outside the battle's checksum.
#include "renderer_fixture.h"

#include "base/syncer.h"
#include "data/registry.h"
#include "scene/scene_files.h"
#include "zel/render/camera.h"
#include "zel/render/haze.h"
#include "zel/render/render_options.h"

#include <cmath>
#include <cstring>

namespace KvCameraTest
{
    using namespace Render;

    void ExpectNear(const GenericVec3& a, const GenericVec3& b, float tolerance, const char* what = "")
    {
        EXPECT_NEAR(a.x, b.x, tolerance) << what;
        EXPECT_NEAR(a.y, b.y, tolerance) << what;
        EXPECT_NEAR(a.z, b.z, tolerance) << what;
    }

    TEST(Camera, ANewCameraOrbitsItsTargetFromTheFront)
    {
        eCamera camera;
        EXPECT_FLOAT_EQ(camera.pitch, 0.610865f);
        EXPECT_EQ(camera.fov, 0.0f);
        camera.Update();
        ExpectNear(camera.frame.eye, {0, 1000 * std::cos(0.610865f), 1000 * std::sin(0.610865f)}, 0.01f);
        EXPECT_EQ(camera.changeCounter, 1);
        camera.SetTarget(camera.target);
        EXPECT_EQ(camera.changeCounter, 1) << "the same target changes nothing";
    }

    TEST(Camera, TheDialogsCameraMapsWorldUnitsToPixels)
    {
        eCamera camera;
        camera.Configure("dialogs", false);
        camera.SetViewportSize(800, 600);
        ExpectNear(camera.target, {400, 300, 0}, 0);
        const GenericVec3 screen = camera.WorldToScreen({100, 150, 0});
        // Pixel (100, 150) from the top-left corner.
        EXPECT_NEAR((screen.x + 1) / 2 * 800, 100, 0.01f);
        EXPECT_NEAR((1 - screen.y) / 2 * 600, 150, 0.01f);
        EXPECT_NEAR(camera.WorldToScreen(camera.target).z, 0.5f, 1e-5f);
    }

    TEST(Camera, LookingStraightDownKeepsTheYawInThePicture)
    {
        eCamera camera;
        camera.pitch = 1.5707963f;
        camera.fov = 0.9f;
        camera.target = {10, 20, 0};
        camera.Update();
        EXPECT_EQ(camera.frame.eye.x, 10.0f);
        EXPECT_EQ(camera.frame.eye.y, 20.0f);
        const GenericVec3 rightAtZero = camera.frame.right;
        camera.yaw = 1.0f;
        camera.Update();
        EXPECT_GT(std::fabs(camera.frame.right.x - rightAtZero.x) + std::fabs(camera.frame.right.y - rightAtZero.y), 0.5f);
    }

    TEST(Camera, RegistrySettingsAreClamped)
    {
        eRegistryNode* node = eRegistry::Root().CreatePath("camera/cliptest", false);
        node->AddChild("zNear", false)->SetValue("0");
        node->AddChild("zFar", false)->SetValue("0.05");
        node->AddChild("depthScale", false)->SetValue("0");
        node->AddChild("Fov", false)->SetValue("45");
        eCamera camera;
        camera.Configure("cliptest", true);
        EXPECT_FLOAT_EQ(camera.zNearSetting, 0.1f);
        EXPECT_FLOAT_EQ(camera.zFarSetting, 0.2f);
        EXPECT_FLOAT_EQ(camera.depthScale, 1e-5f);
        EXPECT_NEAR(camera.fov, 45 * 0.017453292f, 1e-6f);
        EXPECT_NEAR(camera.pitch, 23 * 0.017453292f, 1e-6f) << "a missing key with defaults";
        eRegistry::Root().RemoveChildren("camera");
        eCamera untouched;
        untouched.Configure("nothing_here", true);
        EXPECT_EQ(untouched.distance, 1000.0f);
    }

    class CameraScene : public KvRenderTest::eRendererFixture
    {
    protected:
        eCamera Perspective()
        {
            eCamera camera;
            camera.fov = 1.0f;
            camera.zNearSetting = 1;
            camera.zFarSetting = 3000;
            camera.distance = 500;
            camera.target = {100, 200, 10};
            camera.Update();
            return camera;
        }
    };

    TEST_F(CameraScene, PickingRoundTripsAndFindsTheGround)
    {
        eCamera camera = Perspective();
        for (const GenericVec3& p : {GenericVec3{100, 200, 10}, GenericVec3{150, 260, 0}, GenericVec3{80, 150, 40}})
            ExpectNear(camera.ScreenToWorld(camera.WorldToScreen(p)), p, 0.05f);
        ExpectNear(camera.ScreenToWorldAtHeight({0, 0, 0}, 10), camera.target, 0.05f);
        EXPECT_NEAR(camera.Depth(camera.frame.eye + camera.frame.direction * camera.zNear), 0, 1e-4f);
    }

    TEST_F(CameraScene, CopiesCullWithTheirOwnFrustumAndReflectionsStayMirrored)
    {
        eCamera source = Perspective();
        eCamera copy = source;
        const Box3 box{{90, 190, 0}, {110, 210, 20}};
        EXPECT_TRUE(copy.frustum.IntersectsBox(box));
        source.target = {5000, 5000, 0};
        source.Update();
        EXPECT_TRUE(copy.frustum.IntersectsBox(box)) << "the copy's frustum refers to its own matrices";

        eCamera mirror = Perspective();
        const float plane[4] = {0, 0, 1, 0};
        mirror.SetReflection(plane, true);
        EXPECT_TRUE(mirror.reflected);
        EXPECT_TRUE(mirror.frustum.mirrored);
        mirror.SetDepthBias(1);
        EXPECT_TRUE(mirror.frustum.mirrored) << "a bias keeps the mirrored frustum";
        eCamera plain = mirror;
        EXPECT_FALSE(plain.frustum.mirrored) << "a copy rebuilds its frustum from the matrices";
    }

    TEST_F(CameraScene, TheHazeEndIsTheFarPlane)
    {
        eHaze& haze = Haze();
        const eHaze saved = haze;
        haze.start = 1000;
        haze.end = 3000;
        haze.enabled = true;
        RenderOptions().clipDistance = 1.5f;
        eCamera camera = Perspective();
        EXPECT_FLOAT_EQ(haze.effectiveStart, 1500);
        EXPECT_FLOAT_EQ(haze.effectiveEnd, 4500);
        EXPECT_FLOAT_EQ(camera.zFar, 4500);
        camera.zFarOverride = 9000;
        camera.Update();
        EXPECT_FLOAT_EQ(camera.zFar, 9000) << "an override ignores the haze";

        // A camera pulled back beyond the player's clip pushes the haze back, unless for screenshots.
        SetHazeSceneSource([](eHazeSceneFacts& facts) {
            facts.cameraDistance = 900;
            facts.clipDistance = 650;
            return true;
        });
        haze.Recompute();
        EXPECT_FLOAT_EQ(haze.effectiveEnd, 4750);
        r_hazeForScreenshots = true;
        haze.Recompute();
        EXPECT_FLOAT_EQ(haze.effectiveEnd, 4500);
        r_hazeForScreenshots = false;
        SetHazeSceneSource(nullptr);
        RenderOptions().clipDistance = 1.0f;
        haze = saved;
    }

    TEST(Haze, HooksKeepTheBandOpenAndMaterialsChooseByType)
    {
        eHaze haze;
        haze.start = 2000;
        haze.OnStartChanged();
        haze.end = 1500;
        haze.OnEndChanged();
        EXPECT_FLOAT_EQ(haze.start, 1499);
        EXPECT_FLOAT_EQ(haze.effectiveEnd, 1500);
        haze.start = 5000;
        haze.end = 4200;
        haze.OnStartChanged();
        EXPECT_FLOAT_EQ(haze.end, 5001);
        EXPECT_FLOAT_EQ(haze.effectiveStart, 5000);

        haze.enabled = true;
        haze.effectiveStart = 10;
        haze.effectiveEnd = 20;
        struct Case
        {
            int32_t type;
            bool applies;
        };
        for (const Case c : {Case{-5, true}, Case{2, true}, Case{10, false}, Case{11, true}, Case{12, false}, Case{26, true},
                             Case{31, true}, Case{33, false}})
            EXPECT_EQ(haze.AppliesTo(c.type), c.applies) << c.type;
        haze.effectiveStart = 30;
        EXPECT_FALSE(haze.AppliesTo(2)) << "an empty band draws nothing";
    }

    // Cameras differ per machine: their checksum stays a diagnostic of the syncer and never enters
    // the scene's step checksum.
    TEST(Camera, SyncFoldsFovViewportAndTheFrame)
    {
        eCamera a;
        a.Update();
        eCamera b = a;
        eSyncer sa, sb;
        a.Sync(sa);
        b.Sync(sb);
        EXPECT_EQ(sa.Value(), sb.Value());
        b.yaw = 0.5f;
        b.Update();
        eSyncer sc;
        b.Sync(sc);
        EXPECT_NE(sa.Value(), sc.Value());
    }

    TEST(CameraState, ApplyNeedsAValidStateAndCanKeepTheMatrices)
    {
        eCamera camera;
        camera.Update();
        Scene::eCameraState state;
        bool valid = false;
        state.distance = 77;
        ApplyCameraState(state, valid, camera, false);
        EXPECT_EQ(camera.distance, 1000.0f) << "never read or captured: nothing";

        CaptureCameraState(state, valid, camera);
        EXPECT_TRUE(valid);
        state.distance = 500;
        state.position = {10, 20, 0};
        const Matrix4 before = camera.viewProjection;
        ApplyCameraState(state, valid, camera, true);
        EXPECT_FALSE(valid);
        EXPECT_EQ(camera.distance, 500.0f);
        EXPECT_EQ(std::memcmp(&before, &camera.viewProjection, sizeof before), 0) << "kept matrices";
        EXPECT_FALSE(camera.locked);
    }
}
