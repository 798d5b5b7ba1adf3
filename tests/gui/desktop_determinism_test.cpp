// The battle's synchronised state does not depend on the interface: the same scene stepped with the
// GUI desktop up, and keyboard and mouse input queued, drained and dispatched between the steps as
// the frame loop does, and a page script whose delays spread at random running every frame, gives
// the same checksums as without it, serially and with four workers in either task order.

#include <optional>

#include "entity/entity_test_support.h"
#include "gui_test_support.h"

#include "device/input/window_messages.h"
#include "entity/entity_scene.h"
#include "entity/entity_spawn.h"
#include "entity/game_entity.h"
#include "entity/view_pyramid.h"
#include "gui/page_script.h"
#include "gui/page_script_handler.h"
#include "scene/scene.h"
#include "scene/scene_services.h"
#include "support/scene_step.h"
#include "text/randomizer.h"

namespace
{
    class DesktopDeterminism : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            Scene::ClearServiceHooks();
            Entity::InstallSceneServices();
            Define("props/barrel.def", "{game_entity {Skeleton {Bone {Name \"body\"}}} {Constrain none}}");
            wander.emplace("wander", &MakeWander);
            ShipLevelOfDetailSets();
        }
        void TearDown() override
        {
            Scene::ClearServiceHooks();
            wander.reset();
            eEntityFixture::TearDown();
        }

        struct eWander : Entity::eExtender
        {
            eWander() { flags = 1u << Entity::EE_UPDATE; }
            void OnEvent(const Entity::eExtenderEventRecord&) override
            {
                owner->placement.o.y += XRnd::CurrentRandomizer().Unit();
                owner->SetMatrix(1, 0);
            }
        };
        static Entity::eExtender* MakeWander() { return eReferenced::New<eWander>(); }
        std::optional<Entity::eExtenderRegistration> wander;

        // Between two steps, what a frame does with input: a burst of keys, clicks and motion
        // queued by the window, drained and dispatched to the desktop, and the GUI update with a
        // page's scripts.
        static void Frame(int32_t step, Script::eHandler& page)
        {
            Script::eContext context;
            context.owner = &page;
            context.FireEffect(eTag("tick"));
            page.Update();
            using namespace Device;
            Input::eWindowMessage m;
            m.time = int64_t(step) * 400'000 + 1;
            for (uint32_t id : {uint32_t(WM_KEYDOWN), uint32_t(WM_KEYUP)})
            {
                m.message = id;
                m.wparam = uint64_t('A' + step % 26);
                Input::Keyboard().Push(m);
            }
            m.message = WM_LBUTTONDOWN;
            Input::Mouse().Push(m);
            m.message = WM_INPUT;
            m.extra[0] = step % 7 - 3;
            m.extra[1] = 2;
            Input::Mouse().Push(m);
            m.message = WM_LBUTTONUP;
            Input::Mouse().Push(m);
            UpdateGUI();
            PollInputDevices(false);
        }

        static std::vector<uint32_t> Run(int32_t workers, bool shuffled, bool desktop)
        {
            if (desktop)
            {
                Device::GetScreenSize() = {1920, 1080};
                Device::SetMainWindowActive(true);
                Device::Input::Keyboard().BindConsumerThread();
                InitGUIDesktop();
            }
            Script::eCore scripts;
            scripts.AddScriptText(R"({script {"page" {on "tick" {delay 0.001 0.5 {set "$n" 1}} {delay_effect 0 0.3 "tick"}}}})",
                                  false);
            Script::eHandler page(scripts.GetFunctionTable(eTags("page", ' ')), 0);
            int64_t now = 0;
            page.clock = [&now] { return now += 250; };
            KvTest::ResetSimulation(workers, shuffled, 777);
            Scene::eScene* scene = KvTest::CreateCurrentScene();
            Core::QuantControl().PushInQuant(true);
            for (int32_t k = 0; k < 8; ++k)
            {
                eEntitySpawnInfo request;
                request.SetDefinition("barrel").SetPosition2D(float(k * 40), float(k * 25)).SetDirection({1, 0, 0});
                if (eEntity* entity = request.Spawn(); entity && (entity->classBits & eEntity::CLASS_GAME_ENTITY))
                {
                    static_cast<eGameEntity*>(entity)->GetOrCreateExtender(eTag("wander"));
                    eEntity::UpdateActive(entity);
                }
            }
            Core::QuantControl().PopInQuant();
            scene->SceneInit();
            SpatialPyramid::ViewPyramid().ProcessUpdateList(false);
            std::vector<uint32_t> crcs;
            for (int32_t s = 0; s < 15; ++s)
            {
                if (desktop)
                    Frame(s, page);
                KvTest::StepScene();
                crcs.push_back(KvTest::SyncedSceneCrc());
            }
            scene->SceneDestroy();
            Scene::SetCurrentScene(nullptr);
            scene->Release();
            Scene::dev_maxClientQuantThreads = 0;
            Scene::dev_shuffleQuantTasks = 0;
            if (desktop)
            {
                DoneGUIDesktop();
                UpdateGUI();
            }
            return crcs;
        }
    };

    TEST_F(DesktopDeterminism, InputAndTheDesktopLeaveTheSynchronisedStateAlone)
    {
        const std::vector<uint32_t> plain = Run(0, false, false);
        ASSERT_EQ(plain.size(), 15u);
        EXPECT_NE(plain.front(), plain.back());
        EXPECT_EQ(Run(0, false, true), plain);
        EXPECT_EQ(Run(4, false, true), plain);
        EXPECT_EQ(Run(4, true, true), plain);
    }
}
