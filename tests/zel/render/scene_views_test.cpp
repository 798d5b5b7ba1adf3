// The demo village's entities with their real views: the shipped definitions give models, sprites,
// a decal and a light; every entity paints its views into a render context after every step, the
// lights update in the scene's light phase, and the synchronised state stays the same on every run
// with or without workers, the synchronised generator untouched by painting and lights.
#include <gtest/gtest.h>

#include "base/quant_control.h"
#include "entity/demo_scene_fixture.h"
#include "entity/entity.h"
#include "entity/entity_spawn.h"
#include "entity/skeleton.h"
#include "scene/scene.h"
#include "support/scene_step.h"
#include "text/randomizer.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/light_view.h"
#include "zel/render/poly_view.h"
#include "zel/render/render_context.h"
#include "zel/render/render_layers.h"
#include "zel/render/sprite_view.h"

namespace
{
    class SceneViews : public KvEntityTest::DemoScene
    {
    protected:
        void SetUp() override
        {
            DemoScene::SetUp();
            saved = Render::RenderDevice;
            device = Render::CreateRenderDevice("null", -1, 0);
            ASSERT_NE(device, nullptr);
            Render::eHwDeviceSettings settings;
            settings.width = 64;
            settings.height = 64;
            device->Init(settings);
            Render::RenderDevice = device.get();
            Render::AcquireRenderDevice();
            Render::InstallLightServices();
        }
        void TearDown() override
        {
            DemoScene::TearDown();
            Render::ReleaseRenderDevice();
            device.reset();
            Render::RenderDevice = saved;
        }

        struct eRun
        {
            std::vector<uint32_t> crcs;
            size_t polyViews = 0;
            size_t spriteViews = 0;
            size_t lights = 0;
            size_t drawn = 0;
        };

        eRun Run(int32_t workers, bool shuffled, bool paint)
        {
            eRun run;
            KvTest::ResetSimulation(workers, shuffled, 4242);
            ScenePath path;
            path.Parse("demo/village");
            Scene::CreateSceneManager("default", true)->Load(path, false);
            Scene::eScene* scene = Scene::CurrentScene();
            // The village has no lamp of its own: one stands by the barn.
            Core::QuantControl().PushInQuant(true);
            eEntitySpawnInfo().SetDefinition("lamp").SetPosition2D(60, 40).Spawn();
            Core::QuantControl().PopInQuant();
            std::vector<eEntity*> entities;
            for (Scene::eSceneEntity* e : scene->Entities())
                if (auto* entity = dynamic_cast<eEntity*>(e))
                    entities.push_back(entity);
            for (eEntity* entity : entities)
                if (entity->skeleton)
                    entity->skeleton->ForEachView([&](eView& view, eBone&) {
                        run.polyViews += dynamic_cast<ePolyView*>(&view) != nullptr;
                        run.spriteViews += dynamic_cast<eSpriteView*>(&view) != nullptr;
                        if (paint)
                            view.SetEnabled(1);
                    });
            run.lights = Render::GlobalLightManager().Lights().size();
            Render::eContext* context = Render::AcquireContext();
            for (int32_t step = 0; step < 12; ++step)
            {
                Step();
                if (paint)
                {
                    const uint32_t draws = XRnd::SyncedGlobalRandomizer().Count();
                    XRnd::eRandomizer& previous = XRnd::SetCurrentRandomizer(XRnd::SyncedGlobalRandomizer());
                    ePaintContext views;
                    views.render = context;
                    for (eEntity* entity : entities)
                        entity->Paint(views);
                    for (const auto& layer : context->layers)
                        run.drawn += layer->operations.size();
                    context->Reset();
                    XRnd::SetCurrentRandomizer(previous);
                    EXPECT_EQ(XRnd::SyncedGlobalRandomizer().Count(), draws) << "painting draws nothing synchronised";
                }
                run.crcs.push_back(KvTest::SyncedSceneCrc());
            }
            Render::ReleaseContext(context);
            Scene::SceneManager()->Unload();
            Scene::dev_maxClientQuantThreads = 0;
            Scene::dev_shuffleQuantTasks = 0;
            return run;
        }

        std::unique_ptr<Render::eHwDevice> device;
        Render::eHwDevice* saved = nullptr;
    };

    TEST_F(SceneViews, DemoEntitiesWithRealViewsGiveTheSameSynchronisedStateOnEveryRun)
    {
        const eRun plain = Run(0, false, false);
        ASSERT_EQ(plain.crcs.size(), 12u);
        EXPECT_GE(plain.polyViews, 5u) << "the village's models and the lamp post are poly views";
        EXPECT_GE(plain.spriteViews, 2u) << "the lamp's halo and the barn's decal";

        const eRun painted = Run(0, false, true);
        EXPECT_EQ(painted.crcs, plain.crcs);
        EXPECT_GE(painted.lights, 1u) << "the lamp's light registers when enabled";
        EXPECT_GT(painted.drawn, 0u) << "the views queue their primitives";
        EXPECT_EQ(Run(4, false, true).crcs, plain.crcs);
        EXPECT_EQ(Run(4, true, true).crcs, plain.crcs);
        EXPECT_TRUE(Render::GlobalLightManager().Lights().empty()) << "lights leave with their entities";
    }
}
