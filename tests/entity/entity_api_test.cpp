// The free entity operations: view actions on a bone tree, the free-spot search, falls and pushes,
// and the questions about links and wrecks.

#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <vector>

#include "base/quant_control.h"
#include "entity/body_simulator.h"
#include "entity/bone.h"
#include "entity/contacts.h"
#include "entity/entity_api.h"
#include "entity/entity_manager.h"
#include "entity/entity_network.h"
#include "entity/entity_spawn.h"
#include "entity/placer.h"
#include "entity/game_entity.h"
#include "entity/interaction/spatial_storage.h"
#include "entity/interaction_info.h"
#include "entity/linker.h"
#include "entity/skeleton.h"
#include "entity/view.h"
#include "entity/volume_generic.h"
#include "entity_test_support.h"
#include "text/randomizer.h"

namespace
{
    using KvEntityTest::eHeld;

    class eProbe : public eGameEntity
    {
    public:
        void RaiseEvent(const eTag& eventName, const Entity::eInteractionInfo& info) override
        {
            raised.push_back(eventName.ToString());
            raisedWith = info.source;
        }
        std::vector<std::string> raised;
        eGameEntity* raisedWith = nullptr;
    };

    class EntityApi : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            savedHooks = Entity::ApiHooks();
            savedQueries = Entity::ManagerQueries();
            Core::QuantControl().SetCounter(1000);
            Physics::ClearContacts();
            ContactStorage().Init(Box3{GenericVec3(-2000, -2000, 0), GenericVec3(2000, 2000, 0)}, 2000);
        }
        void TearDown() override
        {
            Physics::ClearContacts();
            ContactStorage().Clear();
            TerrainServices().height = nullptr;
            Entity::ApiHooks() = savedHooks;
            Entity::ManagerQueries() = savedQueries;
            Core::QuantControl().SetCounter(0);
            eEntityFixture::TearDown();
        }

        Entity::eApiHooks savedHooks;
        Entity::eManagerQueries savedQueries;

        // A 20 x 20 x 30 block whose base stands at the point; in the contact storage unless asked
        // not to be.
        static eProbe* Block(const GenericVec3& at, uint32_t id, bool stored = true)
        {
            auto* block = eReferenced::New<eProbe>();
            block->id = id;
            block->generic = eReferenced::New<eGameEntity::eGeneric>();
            block->generic->radius = 10.0f;
            block->state |= eGameEntity::SIMULATION_ABLE;
            block->flags |= eEntity::SPAWNED;
            Entity::eVolume& box = block->volumes.Add(new Entity::eVolume(eTag("box")));
            box.SetBox({20, 20, 30});
            box.Definition()->local.o = {0, 0, 15};
            box.Definition()->density = 0.0002f;
            box.flags = Entity::VOLUME_CONTACT;
            box.owner = block;
            block->placement.o = at;
            block->acceptedPlacement = block->placement;
            if (stored)
            {
                block->MarkPositionSet();
                block->RebuildAreas();
            }
            return block;
        }
    };

    TEST_F(EntityApi, FreePlaceSearchWalksTheRingsInItsOrder)
    {
        // Steps of 100 keep the mover's sphere (radius 10) off the blocks of neighbouring spots.
        constexpr float s = 100.0f;
        const GenericVec3 start(0, 0, 0);
        struct eCase
        {
            std::vector<GenericVec2> taken;
            GenericVec2 found;
        };
        const eCase cases[] = {
            {{}, {0, 0}},
            {{{0, 0}}, {-s, 0}},
            {{{0, 0}, {-s, 0}}, {s, 0}},
            {{{0, 0}, {-s, 0}, {s, 0}}, {-s, -s}},
            {{{0, 0}, {-s, 0}, {s, 0}, {-s, -s}}, {-s, s}},
            {{{0, 0}, {-s, 0}, {s, 0}, {-s, -s}, {-s, s}}, {0, -s}},
            {{{0, 0}, {-s, 0}, {s, 0}, {-s, -s}, {-s, s}, {0, -s}}, {0, s}},
            {{{0, 0}, {-s, 0}, {s, 0}, {-s, -s}, {-s, s}, {0, -s}, {0, s}}, {s, -s}},
            {{{0, 0}, {-s, 0}, {s, 0}, {-s, -s}, {-s, s}, {0, -s}, {0, s}, {s, -s}}, {s, s}},
            // The second ring starts with its left column, bottom up.
            {{{0, 0}, {-s, 0}, {s, 0}, {-s, -s}, {-s, s}, {0, -s}, {0, s}, {s, -s}, {s, s}}, {-2 * s, -s}},
        };
        for (const eCase& c : cases)
        {
            std::list<eHeld<eProbe>> blocks;
            uint32_t id = 100;
            for (const GenericVec2& at : c.taken)
                blocks.emplace_back(Block({at.x, at.y, 0}, id++));
            // The mover stands in the storage at the start: its own body is never in its way.
            eHeld<eProbe> mover(Block(start, 1));
            GenericVec3 p = start;
            ASSERT_TRUE(Entity::FindFreePlace(*mover, p, s, 0.0f)) << c.taken.size();
            EXPECT_FLOAT_EQ(p.x, c.found.x) << c.taken.size();
            EXPECT_FLOAT_EQ(p.y, c.found.y) << c.taken.size();
        }
    }

    TEST_F(EntityApi, FreePlaceSearchStepsByTheRadiusKeepsAwayAndGivesUp)
    {
        eHeld<eProbe> rock(Block({0, 0, 0}, 100));
        eHeld<eProbe> mover(Block({0, 0, 0}, 1, false));

        // Step 0: the entity's radius (10) is the step; the rock's body (grown by its margin)
        // covers the first rings.
        GenericVec3 p(0, 0, 0);
        ASSERT_TRUE(Entity::FindFreePlace(*mover, p, 0.0f, 0.0f));
        EXPECT_FLOAT_EQ(std::fmod(std::fabs(p.x), 10.0f), 0.0f);
        EXPECT_GT(std::max(std::fabs(p.x), std::fabs(p.y)), 10.0f);
        EXPECT_TRUE(Entity::IsPlaceFree(*mover, p));
        EXPECT_FALSE(Entity::IsPlaceFree(*mover, GenericVec3(0, 0, 0)));

        // A keep-away circle around the start rules out the spots whose sphere touches it.
        GenericVec3 far(0, 0, 0);
        ASSERT_TRUE(Entity::FindFreePlace(*mover, far, 100.0f, 150.0f));
        EXPECT_FLOAT_EQ(std::max(std::fabs(far.x), std::fabs(far.y)), 200.0f);

        // A wall wider than 101 spots a side at the step leaves no room: false after the last ring.
        eHeld<eProbe> wide(Block({0, 0, 0}, 101));
        wide->volumes[0].SetBox({1500, 1500, 30});
        wide->RebuildAreas();
        GenericVec3 none(0, 0, 0);
        EXPECT_FALSE(Entity::FindFreePlace(*mover, none, 10.0f, 0.0f));
        EXPECT_FLOAT_EQ(none.x, 500.0f);
        EXPECT_FLOAT_EQ(none.y, 500.0f);
    }

    TEST_F(EntityApi, FreePlaceOnAHillStandsOnTheGround)
    {
        TerrainServices().height = [](float x, float y) { return 0.5f * x + 0.25f * y + 40.0f; };
        eHeld<eProbe> rock(Block({0, 0, 40}, 100));
        eHeld<eProbe> mover(Block({0, 0, 40}, 1, false));
        GenericVec3 p(0, 0, 40);
        GenericVec3 found;
        ASSERT_TRUE(mover->FindFreePlace(p, found));
        EXPECT_FLOAT_EQ(found.z, TerrainHeight(found.x, found.y));
        EXPECT_NE(found.z, 0.0f);
    }

    TEST_F(EntityApi, ViewActionsReachTheNamedViewsOfTheSubtree)
    {
        struct eCase
        {
            int32_t action;
            const char* view;
            const char* bone;
            // RUNNING | SHOWN | HIDDEN of the views "a" on the root, "a" and "b" on "turret".
            uint32_t rootA, turretA, turretB;
            const char* warning;
        };
        constexpr uint32_t R = eView::RUNNING, S = eView::SHOWN, H = eView::HIDDEN;
        const eCase cases[] = {
            {0, "a", "", R | S, R | S, S, nullptr},
            {0, "", "turret", S, R | S, R | S, nullptr},
            {1, "a", "turret", S, 0, S, nullptr},
            {2, "", "", S, S, S, nullptr},
            {4, "b", "", S, S, S | H, nullptr},
            {7, "", "", S, S, S, "Unimplemented ProcessView() action = 7"},
            {4, "", "hull", S, S, S, "bone hull not present in entity"},
        };
        for (const eCase& c : cases)
        {
            eHeld<eProbe> tank(Block({0, 0, 0}, 1, false));
            tank->EnsureSkeleton();
            auto* turret = eReferenced::New<eBone>();
            turret->name = eTag("turret");
            eBone::AttachTo(turret, tank->skeleton);
            auto view = [](const char* name) {
                auto* v = eReferenced::New<eView>(eView::KIND_SPRITE);
                v->name = eTag(name);
                v->flags = eView::SHOWN;
                return v;
            };
            tank->skeleton->AttachView(view("a"), 0, 0, 0);
            turret->AttachView(view("a"), 0, 0, 0);
            turret->AttachView(view("b"), 0, 0, 0);
            KvEntityTest::ConsoleLines().clear();
            Entity::ProcessView(*tank, c.action, eTag(c.view), false, eTag(c.bone));
            const uint32_t mask = R | S | H;
            EXPECT_EQ(tank->skeleton->Views()[0].view->flags & mask, c.rootA) << c.action << c.view << c.bone;
            EXPECT_EQ(turret->Views()[0].view->flags & mask, c.turretA) << c.action << c.view << c.bone;
            EXPECT_EQ(turret->Views()[1].view->flags & mask, c.turretB) << c.action << c.view << c.bone;
            EXPECT_EQ(KvEntityTest::CountLines(c.warning ? c.warning : "ProcessView"), c.warning ? 1 : 0);
        }
    }

    TEST_F(EntityApi, FallsRePlaceNearTheGroundRaiseAHumansEventAndSpinBodies)
    {
        // Within half a metre of the ground: re-placed, no body.
        eHeld<eProbe> low(Block({0, 0, 6}, 1, false));
        Entity::Falldown(*low, nullptr);
        EXPECT_FALSE(low->HasState(eGameEntity::SIMULATING));
        EXPECT_FLOAT_EQ(low->placement.o.z, 0.0f);

        // A living human raises "falldown" with its instigator and keeps out of the physics; a
        // dead one is only re-placed.
        eHeld<eProbe> shooter(Block({300, 0, 0}, 2, false));
        eHeld<eProbe> human(Block({0, 0, 100}, 3, false));
        human->classBits |= eEntity::CLASS_ACTOR | eEntity::CLASS_HUMAN;
        Entity::Falldown(*human, shooter.get());
        EXPECT_EQ(human->raised, std::vector<std::string>{"falldown"});
        EXPECT_EQ(human->raisedWith, shooter.get());
        EXPECT_FALSE(human->HasState(eGameEntity::SIMULATING));
        Entity::ManagerQueries().actorDead = [](const eGameEntity&) { return true; };
        Entity::Falldown(*human, shooter.get());
        EXPECT_EQ(human->raised.size(), 1u);
        EXPECT_FLOAT_EQ(human->placement.o.z, 0.0f);

        // A chassis that refuses keeps the actor as it is.
        eHeld<eProbe> tank(Block({0, 0, 100}, 4, false));
        tank->classBits |= eEntity::CLASS_ACTOR;
        Entity::ApiHooks().refusesFall = [](eGameEntity&, eEntity*) { return true; };
        Entity::Falldown(*tank, nullptr);
        EXPECT_FALSE(tank->HasState(eGameEntity::SIMULATING));
        EXPECT_FLOAT_EQ(tank->placement.o.z, 100.0f);

        // Anything else high up becomes a body spinning about a level axis by three draws of the
        // current generator, at most 30 degrees a second.
        eHeld<eProbe> crate(Block({0, 0, 100}, 5, false));
        XRnd::eRandomizer generator(77, "test", 4);
        XRnd::eRandomizer& previous = XRnd::SetCurrentRandomizer(generator);
        Entity::Falldown(*crate, nullptr);
        XRnd::SetCurrentRandomizer(previous);
        ASSERT_TRUE(crate->HasState(eGameEntity::SIMULATING));
        XRnd::eRandomizer replay(77, "test", 4);
        const float r1 = replay.Unit(), r2 = replay.Unit(), r3 = replay.Unit();
        const GenericVec3 spin = crate->simulator->body.GetAngularVelocity();
        EXPECT_FLOAT_EQ(spin.z, 0.0f);
        EXPECT_NEAR(std::sqrt(spin.x * spin.x + spin.y * spin.y), r3 * 30.0f * 3.14159265f / 180.0f / 1000.0f, 1e-9f);
        EXPECT_NEAR(spin.x * (2 * r1 - 1), spin.y * (2 * r2 - 1), 1e-9f) << "along (2 r2 - 1, 2 r1 - 1)";

        // Already simulating: nothing more.
        const GenericVec3 before = crate->simulator->body.GetAngularVelocity();
        Entity::Falldown(*crate, nullptr);
        EXPECT_EQ(crate->simulator->body.GetAngularVelocity().x, before.x);
    }

    TEST_F(EntityApi, PushesStartTheBodyAndTakeMetresPerSecond)
    {
        eHeld<eProbe> crate(Block({0, 0, 0}, 1, false));
        KvEntityTest::ConsoleLines().clear();
        Entity::ImpulsiveForce(*crate, GenericVec3(0, 0, 0), GenericVec3(0, 0, 0));
        ASSERT_TRUE(crate->HasState(eGameEntity::SIMULATING));
        EXPECT_EQ(KvEntityTest::CountLines("impulse point for " + DescribeEntity(crate.get()) + " is zero"), 1);

        Entity::AngularVelocity(*crate, GenericVec3(0, 0, 0), 1.0f, false);
        const GenericVec3 spin = crate->simulator->body.GetAngularVelocity();
        EXPECT_FLOAT_EQ(spin.z, 2.0f * 3.14159265f / 1000.0f) << "no axis turns about z";
        Entity::AngularVelocity(*crate, GenericVec3(0, 0, 5), 1.0f, true);
        EXPECT_FLOAT_EQ(crate->simulator->body.GetAngularVelocity().z, 2.0f * spin.z);

        // A body that cannot simulate takes nothing.
        eHeld<eProbe> wall(Block({100, 0, 0}, 2, false));
        wall->state &= ~eGameEntity::SIMULATION_ABLE;
        Entity::ImpulsiveForce(*wall, GenericVec3(1, 0, 0));
        EXPECT_FALSE(wall->HasState(eGameEntity::SIMULATING));
    }

    TEST_F(EntityApi, LinksDestructionAndWrecks)
    {
        eHeld<eProbe> host(Block({0, 0, 0}, 1, false)), rider(Block({0, 0, 0}, 2, false)), other(Block({0, 0, 0}, 3, false));
        rider->OwnLinker().host = host.get();
        EXPECT_TRUE(Entity::IsLinked(rider.get(), host.get()));
        EXPECT_TRUE(Entity::IsLinked(host.get(), rider.get()));
        EXPECT_FALSE(Entity::IsLinked(host.get(), host.get()));
        EXPECT_FALSE(Entity::IsLinked(other.get(), host.get()));
        EXPECT_FALSE(Entity::IsLinked(nullptr, host.get()));
        rider->OwnLinker().host = nullptr;

        struct eCase
        {
            float tiltDegrees;
            const char* typeTag;
            const char* tag;
            bool sinking;
            bool wrecked;
        };
        const eCase cases[] = {
            {0, "", "", false, false},
            {69, "", "", false, false},
            {71, "", "", false, true},
            {120, "airborne", "", false, false},
            {0, "", "destroyed", false, true},
            {0, "", "", true, true},
        };
        for (const eCase& c : cases)
        {
            eHeld<eProbe> actor(Block({0, 0, 0}, 4, false));
            const float a = c.tiltDegrees * 3.14159265f / 180.0f;
            actor->placement.y = {0, std::cos(a), std::sin(a)};
            actor->placement.z = {0, -std::sin(a), std::cos(a)};
            if (*c.typeTag)
                actor->generic->genericTags = eTags(c.typeTag, ' ');
            if (*c.tag)
                actor->SetTags(eTags(c.tag, ' '));
            static bool sinking;
            sinking = c.sinking;
            Entity::ApiHooks().isSinkingOrBurning = [](const eGameEntity&) { return sinking; };
            EXPECT_EQ(Entity::IsWrecked(*actor), c.wrecked) << c.tiltDegrees << c.typeTag << c.tag << c.sinking;
            EXPECT_EQ(Entity::IsDestroyed(actor.get()), std::string(c.tag) == "destroyed");
        }
        EXPECT_FALSE(Entity::IsDestroyed(nullptr));
    }

    TEST_F(EntityApi, ClonesTakeTheirCrewNamedByPlace)
    {
        Define("vehicles/carrier.def", R"({game_entity {Skeleton {Bone {Name "body"}}} {Placer {Place "driver"} {Place "gunner"} {Place "loader"}}})");
        Define("props/barrel.def", R"({game_entity {Skeleton {Bone {Name "body"}}}})");
        Entity::NetworkRole().serverProcessMaster = true;
        eHeld<eEntity> carrier(eEntitySpawnInfo().SetDefinition("carrier").SetPosition2D(10, 10).Spawn());
        eHeld<eEntity> gunner(eEntitySpawnInfo().SetDefinition("barrel").SetPosition2D(10, 10).Spawn());
        eHeld<eEntity> loader(eEntitySpawnInfo().SetDefinition("barrel").SetPosition2D(10, 10).Spawn());
        auto& host = static_cast<eGameEntity&>(*carrier);
        ASSERT_EQ(host.placer->Count(), 3u);
        ASSERT_TRUE(host.placer->Collect(static_cast<eGameEntity*>(gunner.get()), 1));
        ASSERT_TRUE(host.placer->Collect(static_cast<eGameEntity*>(loader.get()), 2));

        eHeld<eGameEntity> copy(Entity::CloneEntity(host, GenericVec3(200, 10, 0), true));
        ASSERT_NE(copy.get(), nullptr);
        EXPECT_FLOAT_EQ(copy->placement.o.x, 200.0f);
        EXPECT_EQ(copy->resourceId.Path(), host.resourceId.Path());
        struct eCase
        {
            int32_t place;
            const char* name;   // null: empty
        };
        const eCase cases[] = {{0, nullptr}, {1, "ecp-1."}, {2, "ecp-2."}};
        for (const eCase& c : cases)
        {
            eGameEntity* occupant = copy->placer->At(c.place)->occupant.Get();
            if (!c.name)
            {
                EXPECT_EQ(occupant, nullptr) << c.place;
                continue;
            }
            ASSERT_NE(occupant, nullptr) << c.place;
            EXPECT_EQ(occupant->name.ToString(), c.name);
            EXPECT_NE(occupant, host.placer->At(c.place)->occupant.Get());
            occupant->Release();
        }

        // Without crew the copy's places stay empty; the entity's own "Clone" takes the next free
        // spot in half-metre steps.
        eHeld<eGameEntity> bare(Entity::CloneEntity(host, GenericVec3(300, 10, 0), false));
        ASSERT_NE(bare.get(), nullptr);
        EXPECT_EQ(bare->placer->At(1)->occupant.Get(), nullptr);
        eHeld<eGameEntity> own(host.Clone());
        ASSERT_NE(own.get(), nullptr);
        // The crew's bodies stand on the carrier's spot: the copy goes a few half-metre steps away.
        const float dx = std::fabs(own->placement.o.x - host.placement.o.x), dy = std::fabs(own->placement.o.y - host.placement.o.y);
        EXPECT_GT(dx + dy, 0.0f);
        EXPECT_FLOAT_EQ(std::fmod(dx, 10.0f) + std::fmod(dy, 10.0f), 0.0f);

        // A networked game refuses the debug functions.
        Entity::NetworkRole().multiplayerStarted = true;
        EXPECT_EQ(host.Clone(), nullptr);
        EXPECT_EQ(KvEntityTest::CountLines("Clone is refused in a networked game"), 1);
        for (size_t i = 1; i < 3; ++i)
            host.placer->Exclude(int32_t(i));
    }
}
