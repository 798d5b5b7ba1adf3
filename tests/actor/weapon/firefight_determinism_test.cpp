// Two squads firing at each other in a running scene: the same checksum after every step with no
// workers, four workers and four workers in shuffled order, with shots, bursts, reloads, bullets in
// flight, the hold of a place that fires only standing and flares launched in volleys all in it.

#include "actor/weapon/weapon_test_support.h"

#include "actor/brain/brain.h"
#include "actor/decoy_extenders.h"
#include "actor/weapon/ammo.h"
#include "actor/weapon/bullet.h"
#include "actor/weapon/shooter.h"
#include "actor/weapon/weapon.h"
#include "actor/weapon/weapon_place.h"
#include "actor/weapon/weaponry.h"
#include "base/quant_control.h"
#include "entity/entity_spawn.h"
#include "scene/scene.h"
#include "scene/scene_players.h"
#include "scene/scene_services.h"
#include "support/scene_step.h"
#include "text/randomizer.h"

namespace KvFirefightTest
{
    class Firefight : public KvWeaponTest::eWeaponFixture
    {
    protected:
        void SetUp() override
        {
            eWeaponFixture::SetUp();
            InstallBattleServices();
            Actor::InstallBulletServices();
            ShipLevelOfDetailSets();
            data.Resource("set/stuff/mg.weapon", R"({weapon_bullet {Automatic} {Foresight "muzzle"} {Filling "belt" 12}
                {Range 100 200} {RecoveryTime 0.08} {RechargeTime 0.6} {Speed 600} {Spreading 2 {BurstAccuracy 100 60}}
                {Burst {Short 3 1} {Long 6 2}}})");
            data.Resource("set/stuff/round.belt.ammo", R"({bullet})");
            data.Resource("set/stuff/flare.decoy.grenade.item", R"({item {Tag "stackable"} {Inventory {Size 1 1}}})");
            Define("fx/flare_shell.def", R"({game_entity {Skeleton {Bone {Name "body"}}}})");
            LoadStuff();
            Define("units/rifleman.def", R"({actor {Volume "body" {Box 4 4 18}} {Extender vitality {Health {current 100}}}
                {Skeleton {Bone {Name "body"} {Bone {Name "muzzle"} {Position 0 0 14}}}}
                {Weaponry {Place "main" {Weapon "mg"} {StationaryFiring}}}
                {Extender inventory {box {size 8 4} {weight 100} {item "flare decoy grenade" 2}}}
                {Extender flare {Cooldown 1} {Bones {"muzzle" "flare_shell" 3 0.3} {"body" "flare_shell"}}}})");
        }
        void TearDown() override
        {
            Scene::ClearServiceHooks();
            eWeaponFixture::TearDown();
        }

        struct eOutcome
        {
            std::vector<uint32_t> crcs;
            int32_t shots = 0;
            int32_t reloads = 0;
            size_t bulletsSeen = 0;
            int32_t heldSteps = 0;
            int32_t flareLaunches = 0;
            size_t flaresPending = 0;
            size_t sceneEntities = 0;
        };

        static eOutcome Run(int32_t workers, bool shuffled, int32_t steps)
        {
            KvTest::ResetSimulation(workers, shuffled, 777);
            Scene::eScene* scene = KvTest::CreateCurrentScene();
            Scene::InitScenePlayers();
            Scene::SetPlayerCount(2);
            Core::QuantControl().PushInQuant(true);
            std::vector<eActor*> squads[2];
            for (int32_t side = 0; side < 2; ++side)
                for (int32_t k = 0; k < 4; ++k)
                {
                    eEntitySpawnInfo request;
                    request.SetDefinition("rifleman")
                        .SetPosition({float(k) * 30.0f, side == 0 ? 0.0f : 500.0f, 0.0f})
                        .SetDirection({0.0f, side == 0 ? 1.0f : -1.0f, 0.0f});
                    auto* soldier = dynamic_cast<eActor*>(request.Spawn());
                    if (!soldier)
                        continue;
                    soldier->SetBrain(eReferenced::New<Actor::eBrain>());
                    soldier->SetPlayer(uint8_t(side));
                    soldier->actorState |= eActor::OPERATABLE;
                    eEntity::UpdateActive(soldier);
                    Actor::eWeapon* weapon = soldier->Weaponry().FindPlace(eTag("main"))->weapon;
                    weapon->Item()->SetFilling(eStuffs::FindByTags(eTags("round belt", ' '), false), 0);
                    weapon->Item()->SetCharge(12);
                    squads[side].push_back(soldier);
                }
            Core::QuantControl().PopInQuant();
            scene->SceneInit();
            EXPECT_EQ(squads[0].size(), 4u);
            EXPECT_EQ(squads[1].size(), 4u);

            eOutcome outcome;
            for (int32_t s = 0; s < steps; ++s)
            {
                // Every fifth step each soldier whose weapon is idle takes an enemy in a burst kind
                // drawn from the synchronised generator, inside the step as a brain would; outside it
                // the thread's own generator is current, which no other machine shares.
                Core::QuantControl().PushInQuant(true);
                // The first squad's volleys of flares, the second one cut short by the cooldown.
                if (s == 10 || s == 30 || s == 60)
                    for (eActor* soldier : squads[0])
                        outcome.flareLaunches += Entity::FindDecoy(*soldier)->Launch() ? 1 : 0;
                if (s % 5 == 0)
                {
                    XRnd::eRandomizer& random = XRnd::SyncedGlobalRandomizer();
                    for (int32_t side = 0; side < 2; ++side)
                        for (eActor* soldier : squads[side])
                        {
                            Actor::eWeapon* weapon = soldier->Weaponry().FindPlace(eTag("main"))->weapon;
                            if (weapon->target.IsSet())
                                continue;
                            const std::vector<eActor*>& enemies = squads[1 - side];
                            eTarget target;
                            target.SetEntity(enemies[random.Index(uint32_t(enemies.size()))]);
                            weapon->SetTarget(target, 1 + int32_t(random.Index(4)), Actor::eWeapon::FIRE_BRAIN, -1);
                        }
                }
                Core::QuantControl().PopInQuant();
                // The soldiers' own update steps their weapons.
                KvTest::StepScene(40);
                outcome.bulletsSeen = std::max(outcome.bulletsSeen, BulletCount());
                for (eActor* soldier : squads[0])
                    outcome.flaresPending += dynamic_cast<Entity::eFlareExtender*>(Entity::FindDecoy(*soldier))->schedule.size();
                for (int32_t side = 0; side < 2; ++side)
                    for (eActor* soldier : squads[side])
                    {
                        outcome.reloads += soldier->Weaponry().FindPlace(eTag("main"))->weapon->Ammo()->IsLoading() ? 1 : 0;
                        outcome.heldSteps += soldier->Weaponry().IsFiring() ? 1 : 0;
                    }
                outcome.crcs.push_back(KvTest::SyncedSceneCrc());
            }
            {
                Actor::eWeaponry& weaponry = squads[0][0]->Weaponry();
                weaponry.stationaryFiring = !weaponry.stationaryFiring;
                EXPECT_NE(KvTest::SyncedSceneCrc(), outcome.crcs.back()) << "the hold is in the checksum";
                weaponry.stationaryFiring = !weaponry.stationaryFiring;
            }
            outcome.sceneEntities = scene->Entities().size();
            for (int32_t side = 0; side < 2; ++side)
                for (eActor* soldier : squads[side])
                {
                    outcome.shots += soldier->Weaponry().FindPlace(eTag("main"))->weapon->Shooter()->shots;
                    soldier->SetBrain(nullptr);
                }
            KvTest::DestroyCurrentScene(scene);
            Scene::ResetScenePlayers();
            return outcome;
        }
    };

    TEST_F(Firefight, TwoSquadsFiringGiveTheSameCrcAfterEveryStepWithAnyWorkerCount)
    {
        const eOutcome serial = Run(0, false, 120);
        ASSERT_EQ(serial.crcs.size(), 120u);
        EXPECT_GT(serial.shots, 20) << "the squads fire";
        EXPECT_GT(serial.reloads, 0) << "and reload";
        EXPECT_GT(serial.bulletsSeen, 0u) << "bullets fly";
        EXPECT_GT(serial.heldSteps, 0) << "firing holds the soldiers";
        EXPECT_EQ(serial.flareLaunches, 8) << "two volleys of four, the middle one refused";
        EXPECT_GT(serial.flaresPending, 0u) << "flares wait for their interval";
        EXPECT_EQ(serial.sceneEntities, 8u + 8u * 4u) << "the soldiers and every flare of both volleys";
        const eOutcome four = Run(4, false, 120);
        EXPECT_EQ(four.crcs, serial.crcs) << "four workers";
        EXPECT_EQ(four.shots, serial.shots);
        EXPECT_EQ(four.heldSteps, serial.heldSteps);
        EXPECT_EQ(four.flaresPending, serial.flaresPending);
        EXPECT_EQ(four.sceneEntities, serial.sceneEntities);
        const eOutcome shuffled = Run(4, true, 120);
        EXPECT_EQ(shuffled.crcs, serial.crcs) << "four workers, shuffled";
        EXPECT_EQ(shuffled.shots, serial.shots);
        EXPECT_EQ(shuffled.heldSteps, serial.heldSteps);
        EXPECT_EQ(shuffled.flaresPending, serial.flaresPending);
        EXPECT_EQ(shuffled.sceneEntities, serial.sceneEntities);
        const eOutcome again = Run(0, false, 120);
        EXPECT_EQ(again.crcs, serial.crcs) << "a second battle in the same process";
    }
}
