// Crates dropped onto each other and the ground react to their landings: a delayed hop with spread
// values, a flag and one pebble spawned with a random push, which lands and reacts in turn, while
// the bodies meet in contacts. The synchronised state (bodies, contacts, the handlers' flags,
// timers and delayed entries, the spawned entities and every draw of the synchronised generator)
// must be equal after every step whatever the worker count. Crates with a trigger volume around
// them react to whatever enters it as well, so the contact reactions take part too.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "base/quant_control.h"
#include "base/syncer.h"
#include "entity/body_simulator.h"
#include "entity/colliders.h"
#include "entity/contacts.h"
#include "entity/entity_scene.h"
#include "entity/entity_spawn.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_action.h"
#include "entity/interaction/interaction_handler.h"
#include "entity/interaction/interaction_table.h"
#include "entity/interaction/tagged_flags.h"
#include "../entity_test_support.h"
#include "scene/scene.h"
#include "scene/scene_services.h"
#include "scene/scene_variables.h"
#include "support/scene_step.h"

namespace
{
    class InteractionDeterminism : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            Scene::ClearServiceHooks();
            Entity::InstallSceneServices();
            data.Resource("set/colliders.set", R"({colliders {"default" {ColliderId "thing"} {CollideWith "thing"}}})");
            eColliders::Load();
            Define("props/crate.def", R"({game_entity {Skeleton {Bone {Name "body"}}} {Constrain none}
                {Volume "box" {Box 20 20 20} {Position 0 0 10} {Density 0.0025} {able clear {contact} {contact_ground}}}
                {Mass 20} {Collider "default"} {Simulation {Able}}})");
            Define("props/beacon.def", R"({game_entity {Skeleton {Bone {Name "body"}}} {Constrain none}
                {Volume "box" {Box 20 20 20} {Position 0 0 10} {Density 0.0025} {able clear {contact} {contact_ground}}}
                {Volume "trigger" {Box 28 28 28} {Position 0 0 10} {Density 0.0025} {able clear {overlap}}}
                {Mass 20} {Collider "default"} {Simulation {Able}}})");
            Define("props/pebble.def", R"({game_entity {Skeleton {Bone {Name "body"}}} {Constrain none}
                {Volume "stone" {Box 4 4 4} {Position 0 0 2} {Density 0.0025} {able clear {contact} {contact_ground}}}
                {Mass 1} {Collider "default"} {Simulation {Able}}})");
            data.Resource("set/interaction_entity/entity.set", R"({entities
                {"crate"
                    {on "ground_hit"
                        {delay 0.4 0.3 "hop" {impulse up 0.3 0.2 rnd_dir 0.2 0.1 cx 3 2}}
                        {if not "dropped" {set "dropped"} {spawn "pebble" random_position 3 offset 0 0 30 {impulse rnd_dir 0.5 0.3 up 0.2}}}
                        {delay_effect 1 0.5 "settle"}}
                    {on "settle" {linear_damping 50}}}
                {"beacon"
                    {on "ground_hit" {if not "dropped" {set "dropped"} {spawn "pebble" random_position 3 offset 0 0 30 {impulse rnd_dir 0.5 0.3 up 0.2}}}}
                    {on overlap begin {set "entered"} {delay 0.1 0.2 {impulse rnd_dir 0.2 0.1 up 0.1}}}
                    {on overlap end {set "left"}}}
                {"pebble"
                    {on "ground_hit" {delay 0.2 0.2 {impulse rnd_dir 0.1 0.1}}}}
            })");
            Interaction::Unload();
            ASSERT_TRUE(Interaction::LoadEntityInfos());
            Interaction::InstallCommandHandlers();
            ShipLevelOfDetailSets();
        }
        void TearDown() override
        {
            Interaction::Unload();
            Scene::ClearServiceHooks();
            Physics::ClearContacts();
            eColliders::Clear();
            TerrainServices() = {};
            eEntityFixture::TearDown();
        }

        static int32_t CountFlag(const std::vector<eGameEntity*>& crates, const char* flag)
        {
            int32_t count = 0;
            for (eGameEntity* crate : crates)
                if (const Interaction::eEntityHandler* handler = crate->InteractionHandler())
                    count += handler->flags.Test(eInteractionFlags::BitIndex(eTag(flag))) ? 1 : 0;
            return count;
        }

        struct eRun
        {
            std::vector<uint32_t> crcs;
            int32_t dropped = 0;
            int32_t entered = 0;
            int32_t left = 0;
            float highest = 0.0f;
            // The crates' final placements to the bit: the scene checksum also folds the interaction
            // flags by their bit, and the bits depend on which names the process met first.
            uint32_t placements = 0;
        };

        static eRun Run(int32_t workers, bool shuffled, int32_t steps, const char* definition = "crate")
        {
            KvTest::ResetSimulation(workers, shuffled, 4242);
            Scene::eScene* scene = KvTest::CreateCurrentScene();
            Core::QuantControl().PushInQuant(true);
            std::vector<eGameEntity*> crates;
            for (int32_t i = 0; i < 6; ++i)
            {
                eEntitySpawnInfo request;
                request.SetDefinition(definition)
                    .SetPosition({float(i % 2) * 60.0f + float(i / 2) * 6.0f, 0.0f, 20.0f + float(i / 2) * 30.0f})
                    .SetDirection({1, 0, 0})
                    .SetRandomOrientation();
                if (auto* crate = dynamic_cast<eGameEntity*>(request.Spawn()))
                {
                    crate->AddRef();
                    crate->SimulationKick();
                    crates.push_back(crate);
                }
            }
            Core::QuantControl().PopInQuant();
            scene->SceneInit();
            EXPECT_EQ(crates.size(), 6u);

            eRun run;
            for (int32_t s = 0; s < steps; ++s)
            {
                KvTest::StepScene(20);
                run.crcs.push_back(KvTest::SyncedSceneCrc());
            }
            run.dropped = CountFlag(crates, "dropped");
            run.entered = CountFlag(crates, "entered");
            run.left = CountFlag(crates, "left");
            eSyncer placements;
            for (eGameEntity* crate : crates)
            {
                run.highest = std::max(run.highest, float(crate->placement.o.z));
                for (const auto& axis : {crate->placement.x, crate->placement.y, crate->placement.z, crate->placement.o})
                    for (const float value : {float(axis.x), float(axis.y), float(axis.z)})
                        placements.SyncFloat("placement", &value, __FILE__, __LINE__);
            }
            run.placements = placements.Value();
            KvTest::DestroyCurrentScene(scene);
            for (eGameEntity* crate : crates)
                crate->Release();
            return run;
        }
    };

    TEST_F(InteractionDeterminism, LandingReactionsGiveTheSameCrcAfterEveryStepWithAnyWorkerCount)
    {
        const eRun serial = Run(0, false, 300);
        ASSERT_EQ(serial.crcs.size(), 300u);
        // Every crate landed and spawned its pebble; the piles stand on crates below them.
        EXPECT_EQ(serial.dropped, 6);
        EXPECT_GT(serial.highest, 15.0f);
        EXPECT_EQ(Run(4, false, 300).crcs, serial.crcs);
        EXPECT_EQ(Run(4, true, 300).crcs, serial.crcs);

        // Pinned, so that a change of the reactions shows: update it on purpose, never to make a
        // failing run pass.
        EXPECT_EQ(serial.placements, 0xd6983757u) << std::hex << "placements after step 300: 0x" << serial.placements;
    }

    TEST_F(InteractionDeterminism, TriggerContactReactionsGiveTheSameCrcAfterEveryStepWithAnyWorkerCount)
    {
        const eRun serial = Run(0, false, 300, "beacon");
        ASSERT_EQ(serial.crcs.size(), 300u);
        // The pebbles and the crates stacked on each other enter the triggers; some leave again.
        EXPECT_GT(serial.entered, 0);
        EXPECT_GT(serial.left, 0);
        EXPECT_EQ(Run(4, false, 300, "beacon").crcs, serial.crcs);
        EXPECT_EQ(Run(4, true, 300, "beacon").crcs, serial.crcs);
        // Pinned like the landings above.
        EXPECT_EQ(serial.placements, 0xf2e18b31u) << std::hex << "placements after step 300: 0x" << serial.placements;
    }
}
