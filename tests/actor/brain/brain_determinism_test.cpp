// Soldiers on foot whose brains are given orders by synchronised draws (waits, moves and rotates,
// on top, at the bottom, replacing, delayed), stepped by a real scene: the brains' dumps and order
// stacks are in the checksum, which must be equal after every step whatever the worker count.

#include "actor/actor_test_support.h"

#include "actor/brain/brain.h"
#include "actor/order/basic_orders.h"
#include "actor/order/move_orders.h"
#include "actor/pather/path_request.h"
#include "base/quant_control.h"
#include "entity/entity_scene.h"
#include "entity/entity_spawn.h"
#include "scene/scene.h"
#include "scene/scene_players.h"
#include "scene/scene_services.h"
#include "scene/scene_variables.h"
#include "support/scene_step.h"
#include "text/randomizer.h"

namespace KvBrainDeterminismTest
{
    using namespace KvActorTest;

    // Every step one draw decides which order the soldier gets, if any, before the brain runs.
    struct eOrderedBrain : Actor::eBrain
    {
        void Quant() override
        {
            XRnd::eRandomizer& random = XRnd::CurrentRandomizer();
            const uint32_t roll = random.Index(100);
            Order::eOrderFlags add;
            add.flags = roll < 10 ? Order::eOrderFlags::TOP : Order::eOrderFlags::BOTTOM;
            if (roll % 7 == 0)
                add.flags |= Order::eOrderFlags::REPLACE;
            add.delay = roll < 20 ? roll * 5 : 0;
            const GenericVec3 at = owner->placement.o;
            if (roll < 24)
                owner->AddOrder(Order::MakeWaitOrder(0.04f * float(1 + roll % 9)), add);
            else if (roll < 34)
                owner->AddOrder(Order::MakeMoveTaskOrder({at.x + float(roll % 13) * 9.0f - 54.0f, at.y + float(roll % 7) * 11.0f - 33.0f}, 0), add);
            else if (roll < 40)
            {
                eTarget look;
                look.SetPoint({at.x + float(roll % 5) - 2.0f, at.y + float(roll % 3) - 1.0f, 0.0f});
                owner->AddOrder(Order::MakeRotateOrder(look, 0.1f), add);
            }
            eBrain::Quant();
        }
    };

    class BrainDeterminism : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            InstallBattleServices();
            Define("humans/ordered_soldier.def", R"({actor {Brain "actor" {Const "fight/distance" 4}}
                {Chassis "foot" {Run {Slow 6 6 200} {Normal 12 12 250} {Fast 20 20 400}}}})");
            // Open ground without clippers: the moves plan over the whole field.
            Pather::ClipperSource() = [](uint8_t, Pather::eClipBoxes&) { return false; };
            ShipLevelOfDetailSets();
        }
        void TearDown() override
        {
            Scene::ClearServiceHooks();
            Pather::ClipperSource() = nullptr;
            eActorFixture::TearDown();
        }

        static std::vector<uint32_t> Run(int32_t workers, bool shuffled, int32_t steps)
        {
            KvTest::ResetSimulation(workers, shuffled, 99);
            Scene::eScene* scene = KvTest::CreateCurrentScene();
            Scene::InitScenePlayers();
            Scene::SetPlayerCount(2);
            Core::QuantControl().PushInQuant(true);
            std::vector<eActor*> soldiers;
            for (int32_t k = 0; k < 16; ++k)
            {
                eEntitySpawnInfo request;
                request.SetDefinition("ordered_soldier").SetPosition({float(k * 30), float(k % 4) * 30.0f, 0.0f}).SetDirection({1, 0, 0});
                auto* soldier = dynamic_cast<eActor*>(request.Spawn());
                if (!soldier)
                    continue;
                EXPECT_NE(soldier->Brain(), nullptr) << "the definition's brain";
                auto* brain = eReferenced::New<eOrderedBrain>();
                brain->CopySettingsFrom(*soldier->Brain());
                soldier->SetBrain(brain);
                brain->OnSpawned();
                soldier->SetPlayer(uint8_t(k % 2));
                soldier->actorState |= eActor::OPERATABLE;
                eEntity::UpdateActive(soldier);
                soldiers.push_back(soldier);
            }
            Core::QuantControl().PopInQuant();
            scene->SceneInit();
            EXPECT_EQ(soldiers.size(), 16u);

            std::vector<GenericVec3> starts;
            for (eActor* soldier : soldiers)
                starts.push_back(soldier->placement.o);
            std::vector<uint32_t> crcs;
            size_t busy = 0;
            for (int32_t s = 0; s < steps; ++s)
            {
                KvTest::StepScene(40);
                crcs.push_back(KvTest::SyncedSceneCrc());
                for (eActor* soldier : soldiers)
                    busy += soldier->Brain()->Stack().Size() + soldier->Brain()->Pending().size();
            }
            EXPECT_GT(busy, 0u) << "the soldiers hold orders";
            size_t moved = 0;
            for (size_t k = 0; k < soldiers.size(); ++k)
                moved += Distance(soldiers[k]->placement.o, starts[k]) > 5.0f ? 1 : 0;
            EXPECT_GT(moved, 4u) << "the soldiers walk their moves";
            // The stacks are in the checksum: one more wait changes it.
            const uint32_t before = KvTest::SyncedSceneCrc();
            Order::eOrderFlags add;
            add.flags = Order::eOrderFlags::BOTTOM;
            soldiers[0]->AddOrder(Order::MakeWaitOrder(1.0f), add);
            EXPECT_NE(KvTest::SyncedSceneCrc(), before) << "the order stacks are in the checksum";
            soldiers[0]->Brain()->Reset(Actor::eBrain::RESET_ORDERS);

            scene->SceneDestroy();
            Scene::SetCurrentScene(nullptr);
            scene->Release();
            Scene::ResetScenePlayers();
            Scene::dev_maxClientQuantThreads = 0;
            Scene::dev_shuffleQuantTasks = 0;
            return crcs;
        }
    };

    TEST_F(BrainDeterminism, OrderedSoldiersGiveTheSameCrcAfterEveryStepWithAnyWorkerCount)
    {
        const std::vector<uint32_t> serial = Run(0, false, 80);
        ASSERT_EQ(serial.size(), 80u);
        EXPECT_NE(serial[10], serial[70]);
        EXPECT_EQ(Run(4, false, 80), serial) << "four workers";
        EXPECT_EQ(Run(4, true, 80), serial) << "four workers, shuffled";
    }
}
