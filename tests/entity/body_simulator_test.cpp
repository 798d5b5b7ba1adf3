#include <gtest/gtest.h>

#include <cmath>

#include "base/quant_control.h"
#include "entity/volume_generic.h"
#include "entity/body_simulator.h"
#include "entity/colliders.h"
#include "entity/contacts.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "entity/interaction/spatial_storage.h"
#include "entity/interaction_info.h"
#include "entity_test_support.h"
#include "scene/scene.h"
#include "support/fatal_trap.h"

namespace
{
    using KvEntityTest::eHeld;
    using KvEntityTest::SentCommands;

    // A crate that records the events it raises.
    class eProbeCrate : public eGameEntity
    {
    public:
        struct eRaised
        {
            std::string name;
            Entity::eInteractionInfo info;
        };
        void RaiseEvent(const eTag& eventName, const Entity::eInteractionInfo& info) override { raised.push_back({eventName.ToString(), info}); }
        int Count(const char* name) const
        {
            int n = 0;
            for (const eRaised& r : raised)
                n += r.name == name ? 1 : 0;
            return n;
        }
        std::vector<eRaised> raised;
    };

    class BodySimulatorTest : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            Core::QuantControl().SetCounter(1000);
            Core::QuantControl().SetStep(20);
            Physics::ClearContacts();
            ContactStorage().Init(Box3{GenericVec3(-1000, -1000, 0), GenericVec3(1000, 1000, 0)}, 2000);
        }
        void TearDown() override
        {
            Physics::ClearContacts();
            ContactStorage().Clear();
            eGameEntity::territoryAt = nullptr;
            Core::QuantControl().SetCounter(0);
            Core::QuantControl().SetStep(1);
            eEntityFixture::TearDown();
        }

        static void Advance()
        {
            Core::QuantControl().SetCounter(Core::QuantControl().Counter() + Core::QuantControl().Step());
        }

        // A 70 x 40 x 45 crate of density 0.0002 whose base lies at the height.
        static eProbeCrate* Crate(float baseHeight, const char* kind = "generic", uint32_t id = 10)
        {
            auto* crate = eReferenced::New<eProbeCrate>();
            crate->id = id;
            crate->generic = eReferenced::New<eGameEntity::eGeneric>();
            crate->generic->simulator = kind;
            crate->state |= eGameEntity::SIMULATION_ABLE;
            crate->flags |= eEntity::SPAWNED;
            Entity::eVolume& box = crate->volumes.Add(new Entity::eVolume(eTag("box")));
            box.SetBox({70, 40, 45});
            box.Definition()->local.o = {0, 0, 22.5f};
            box.Definition()->density = 0.0002f;
            box.flags = Entity::VOLUME_CONTACT | Entity::VOLUME_CONTACT_GROUND;
            box.owner = crate;
            crate->placement.o = {100, 100, baseHeight};
            crate->acceptedPlacement = crate->placement;
            // In the contact storage, where crates find each other.
            crate->MarkPositionSet();
            crate->RebuildAreas();
            return crate;
        }

        // One step of the scene's phases for these entities.
        static void Step(const std::vector<eGameEntity*>& entities)
        {
            Entity::CollisionPass();
            for (eGameEntity* e : entities)
                e->PreQuant();
            Physics::ResolveAllContacts(float(Core::QuantControl().Step()));
            for (eGameEntity* e : entities)
                e->Quant();
            Advance();
        }
    };

    TEST_F(BodySimulatorTest, MassComesFromTheBoxesAndTheirDensity)
    {
        eHeld<eProbeCrate> crate(Crate(0.0f));
        crate->ownMass = 25.2f;
        ASSERT_TRUE(crate->StartSimulation(1, "test"));
        const eRigidBody& body = crate->simulator->body;
        EXPECT_FLOAT_EQ(body.GetMass(), 25.2f);
        // The box's mass spread over its corners: m/4 (b^2 + c^2) along x for half sizes b, c.
        EXPECT_NEAR(body.principalInertia.x, 25.2f * (20.0f * 20.0f + 22.5f * 22.5f), 0.5f);
        EXPECT_NEAR(body.centreOfMassOffset.z, 22.5f, 1e-4f);
        EXPECT_NEAR(body.extents.x, 35.0f, 1e-4f);

        // No volumes: the unit cube and a warning naming the entity.
        eHeld<eProbeCrate> bare(Crate(0.0f, "generic", 11));
        bare->volumes.Release();
        ASSERT_TRUE(bare->StartSimulation(1, "test"));
        EXPECT_FLOAT_EQ(bare->simulator->body.principalInertia.x, 1.0f / 6.0f);
        EXPECT_EQ(KvEntityTest::CountLines("Simulating entity without volumes : " + DescribeEntity(bare.get())), 1);
    }

    TEST_F(BodySimulatorTest, GroundContactsComeFromSunkenCorners)
    {
        struct eCase
        {
            float base;
            size_t contacts;
            bool stable;
        };
        for (const eCase c : {eCase{0.0f, 0, false}, eCase{-2.0f, 4, true}})
        {
            Physics::ClearContacts();
            eHeld<eProbeCrate> crate(Crate(c.base));
            ASSERT_TRUE(crate->StartSimulation(1, "test"));
            crate->simulator->CollideGround();
            EXPECT_EQ(Physics::GlobalContacts().size(), c.contacts) << c.base;
            EXPECT_EQ(crate->HasState(eGameEntity::STABLE), c.stable) << c.base;
            for (const Physics::CContact& contact : Physics::GlobalContacts())
                EXPECT_FLOAT_EQ(contact.depth, 2.0f);
        }
    }

    TEST_F(BodySimulatorTest, HardLandingsAndSplashesRaiseGroundHit)
    {
        struct eCase
        {
            float speed;   // m/s downward
            int hits;
        };
        for (const eCase c : {eCase{3.0f, 1}, eCase{2.0f, 0}})
        {
            eHeld<eProbeCrate> crate(Crate(-0.5f));
            ASSERT_TRUE(crate->StartSimulation(1, "test"));
            crate->simulator->body.SetLinearVelocity({0, 0, -c.speed * 0.02f});
            crate->simulator->CollideGround();
            ASSERT_EQ(crate->Count("ground_hit"), c.hits) << c.speed;
            if (c.hits)
            {
                EXPECT_NEAR(crate->raised[0].info.impactSpeed, 0.06f, 1e-6f);
            }
            Physics::ClearContacts();
        }

        // Water under 3 of 8 corners (more than a fifth) puts the crate in water, with one splash.
        eGameEntity::territoryAt = [](const GenericVec3& p) -> uint16_t { return p.x > 100.0f ? 3 : 1; };
        eHeld<eProbeCrate> swimmer(Crate(-0.5f));
        ASSERT_TRUE(swimmer->StartSimulation(1, "test"));
        swimmer->simulator->body.SetLinearVelocity({0, 0, -0.06f});
        swimmer->simulator->CollideGround();
        EXPECT_TRUE(swimmer->HasState(eGameEntity::IN_WATER));
        EXPECT_TRUE(swimmer->simulator->body.inWater);
        EXPECT_EQ(swimmer->simulator->body.linearDampingTime, 200.0f);
        int splashes = 0;
        for (const auto& r : swimmer->raised)
            splashes += r.info.material == eTag("water") ? 1 : 0;
        EXPECT_EQ(splashes, 1);
        // Staying in water raises no further splash.
        Advance();
        swimmer->simulator->CollideGround();
        splashes = 0;
        for (const auto& r : swimmer->raised)
            splashes += r.info.material == eTag("water") ? 1 : 0;
        EXPECT_EQ(splashes, 1);
    }

    TEST_F(BodySimulatorTest, ADroppedCrateFallsRestsAndStops)
    {
        eHeld<eProbeCrate> crate(Crate(40.0f));
        ASSERT_TRUE(crate->StartSimulation(1, "test"));
        std::vector<eGameEntity*> list{crate.get()};
        int steps = 0;
        while (crate->HasState(eGameEntity::SIMULATING) && steps < 500)
        {
            Step(list);
            ++steps;
        }
        EXPECT_LT(steps, 500);
        EXPECT_FALSE(crate->HasState(eGameEntity::SIMULATING));
        EXPECT_NEAR(crate->placement.o.z, 0.0f, 1.5f);
        EXPECT_NEAR(crate->placement.z.z, 1.0f, 1e-3f);
        EXPECT_EQ(crate->Count("ground_hit"), 1);
        // Stopped with the rest timer armed.
        EXPECT_FALSE(crate->StartSimulation(0, "Collide"));
    }

    TEST_F(BodySimulatorTest, ACrateLandsOnAnotherAndRestsOnTop)
    {
        eHeld<eProbeCrate> low(Crate(0.0f, "generic", 20)), high(Crate(60.0f, "generic", 21));
        eColliderProfile crates;
        crates.colliderId = 0;
        crates.collideWith = 1;
        low->collider = high->collider = &crates;
        ASSERT_TRUE(high->StartSimulation(1, "test"));
        std::vector<eGameEntity*> list{low.get(), high.get()};
        for (int i = 0; i < 300 && high->HasState(eGameEntity::SIMULATING); ++i)
            Step(list);
        // It came to rest on top, not through.
        EXPECT_FALSE(high->HasState(eGameEntity::SIMULATING));
        EXPECT_GT(high->placement.o.z, 40.0f);
        EXPECT_LT(high->placement.o.z, 50.0f);
    }

    TEST_F(BodySimulatorTest, GrenadesCutTheirFirstImpactOfAStep)
    {
        eHeld<eProbeCrate> grenade(Crate(-1.0f, "grenade"));
        ASSERT_TRUE(grenade->StartSimulation(1, "test"));
        ASSERT_NE(dynamic_cast<eGrenadeSimulator*>(grenade->simulator), nullptr);
        grenade->simulator->body.SetLinearVelocity({0, 0, -0.2f});
        grenade->simulator->body.SetAngularVelocity({0.01f, 0, 0});
        grenade->simulator->CollideGround();
        EXPECT_NEAR(grenade->simulator->body.GetLinearVelocity().z, -0.03f, 1e-6f);
        EXPECT_NEAR(grenade->simulator->body.GetAngularVelocity().x, 0.001f, 1e-7f);

        // Slow ones stop at once.
        eHeld<eProbeCrate> slow(Crate(-1.0f, "grenade", 12));
        ASSERT_TRUE(slow->StartSimulation(1, "test"));
        slow->simulator->body.SetLinearVelocity({0, 0, -0.001f});
        slow->simulator->CollideGround();
        EXPECT_FALSE(slow->HasState(eGameEntity::SIMULATING));
    }

    TEST_F(BodySimulatorTest, FastGrenadesStopShortOfTheEntityInTheirPath)
    {
        // A wall 70 units deep across x = 165 .. 235, standing in the scene; grenades fly along x
        // high above the ground.
        eHeld<eProbeCrate> wall(Crate(0.0f, "generic", 30));
        wall->placement.o = {200, 100, 0};
        eColliderProfile solid;
        solid.colliderId = 0;
        solid.collideWith = 1;
        eColliderProfile ghost = solid;
        ghost.collideWith = 0;
        wall->collider = &solid;
        Scene::eScene* scene = eReferenced::New<Scene::eScene>();
        Scene::SetCurrentScene(scene);
        scene->AddEntity(wall.get());

        struct eCase
        {
            const char* what;
            float speed;              // world units per quant along x
            const eColliderProfile* profile;
            float expectedX;          // where the body ends, NAN: where the step takes it
        };
        const eCase cases[] = {
            {"24 units into the wall: half a unit short of its face", 1.2f, &solid, 164.5f},
            {"half a unit in a step: left to the contacts", 0.025f, &solid, NAN},
            {"a profile that never collides with the wall passes", 1.2f, &ghost, NAN},
        };
        for (const eCase& c : cases)
        {
            eHeld<eProbeCrate> grenade(Crate(200.0f, "grenade", 31));
            grenade->placement.o = {150, 100, 2};
            grenade->collider = c.profile;
            ASSERT_TRUE(grenade->StartSimulation(1, "test")) << c.what;
            auto* simulator = grenade->simulator;
            simulator->body.SetLinearVelocity({c.speed, 0, 0});
            const GenericVec3 before = simulator->body.GetPosition();
            simulator->SimulateMovement();
            const GenericVec3 after = simulator->body.GetPosition();
            if (std::isnan(c.expectedX))
                EXPECT_GT(after.x, before.x + c.speed * 10.0f) << c.what;
            else
            {
                EXPECT_NEAR(after.x, c.expectedX, 1e-3f) << c.what;
                EXPECT_NEAR(grenade->placement.o.x - after.x, before.x - 150.0f, 1e-3f) << c.what;
            }
            // The sweep moves the body only; it keeps flying.
            EXPECT_GT(simulator->body.GetLinearVelocity().x, c.speed * 0.5f) << c.what;
        }
        Scene::SetCurrentScene(nullptr);
        scene->Release();
    }

    TEST_F(BodySimulatorTest, APillarFallsOnceBeyondItsTilt)
    {
        eHeld<eProbeCrate> pillar(Crate(0.0f, "pillar"));
        ASSERT_TRUE(pillar->StartSimulation(1, "test"));
        auto tilt = [&](float up) {
            const float side = std::sqrt(1.0f - up * up);
            pillar->placement.x = {up, 0, -side};
            pillar->placement.z = {side, 0, up};
            pillar->acceptedPlacement = pillar->placement;
            pillar->simulator->CollideGround();
        };
        tilt(0.95f);
        EXPECT_FALSE(pillar->HasState(eGameEntity::PILLAR_FALLEN));
        tilt(0.85f);
        EXPECT_TRUE(pillar->HasState(eGameEntity::PILLAR_FALLEN));
        tilt(0.5f);
        EXPECT_EQ(pillar->Count("fallen"), 1);
    }

    TEST_F(BodySimulatorTest, UnknownSimulatorsAreFatal)
    {
        eHeld<eProbeCrate> crate(Crate(0.0f, "hovercraft"));
        EXPECT_EQ(KvTest::FatalMessage([&] { crate->StartSimulation(1, "test"); }), "unknown simulator 'hovercraft'");
        EXPECT_NE(Entity::FindSimulatorFactory("PILLAR"), nullptr);
    }

    TEST_F(BodySimulatorTest, SimulationSwitchesReplicateFromTheMasterOnly)
    {
        eHeld<eProbeCrate> crate(Crate(10.0f));
        Entity::NetworkRole().serverProcessClient = true;
        EXPECT_FALSE(crate->StartSimulation(0, "Collide"));
        EXPECT_FALSE(crate->HasState(eGameEntity::SIMULATING));
        EXPECT_TRUE(crate->StartSimulation(1, "test"));
        EXPECT_TRUE(SentCommands().empty());
        crate->StopSimulation(false);

        Entity::NetworkRole() = {};
        Entity::NetworkRole().serverProcessMaster = true;
        EXPECT_TRUE(crate->StartSimulation(0, "Collide"));
        ASSERT_EQ(SentCommands().size(), 1u);
        EXPECT_EQ(SentCommands()[0].id, 39);
        EXPECT_EQ(SentCommands()[0].payload, (std::vector<uint8_t>{10, 0, 0, 0, 1}));
        // Stopping with the timer blocks restarts for half a second.
        crate->StopSimulation(true);
        ASSERT_EQ(SentCommands().size(), 2u);
        EXPECT_EQ(SentCommands()[1].payload.back(), 0);
        EXPECT_FALSE(crate->StartSimulation(0, "Collide"));
        EXPECT_FALSE(crate->CanRestartSimulation());
        Core::QuantControl().SetCounter(Core::QuantControl().Counter() + 500);
        EXPECT_TRUE(crate->CanRestartSimulation());
        EXPECT_EQ(crate->contactTimer, 0u);

        // A local entity never sends.
        eHeld<eProbeCrate> local(Crate(10.0f, "generic", 70000));
        local->SetFlag(eEntity::LOCAL, true);
        EXPECT_TRUE(local->StartSimulation(1, "test"));
        EXPECT_EQ(SentCommands().size(), 2u);
    }
}
