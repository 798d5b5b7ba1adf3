// Actors with state machines whose brains damage their components, switch states and unmask them
// for players by synchronised draws, a squad, soldiers walking on foot chassis, soldiers whose
// brains take their orders from a round of waypoints, and carriers who re-pack, split, expend and
// fill their boxes, hand items to each other, fall and spread what they carried, under blasts,
// stepped by a real scene: the synchronised state, which carries every actor's Sync, the boxes and
// the damage list, must be equal after every step whatever the worker count.

#include "actor_test_support.h"

#include "actor/brain/waypoint_mover.h"
#include "actor/cannon_extender.h"
#include "actor/damage/damage_effect.h"
#include "actor/damage/damage_settings.h"
#include "actor/item/inventory_box.h"
#include "actor/item/inventory_location.h"
#include "actor/item/inventory_manager.h"
#include "actor/item/stuff.h"
#include "actor/locomotion/chassis_foot.h"
#include "actor/locomotion/chassis_wheel.h"
#include "actor/pather/path_request.h"
#include "actor/resources_extender.h"
#include "actor/squad/line_formation.h"
#include "actor/squad/squad.h"
#include "actor/weapon/ballistics.h"

#include "entity/interaction/interaction_handler.h"
#include "entity/placer.h"

#include <atomic>
#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>

#include "base/quant_control.h"
#include "entity/entity_scene.h"
#include "entity/entity_spawn.h"
#include "scene/scene.h"
#include "scene/scene_players.h"
#include "scene/scene_services.h"
#include "scene/scene_variables.h"
#include "support/scene_step.h"
#include "support/temp_tree.h"
#include "text/randomizer.h"

namespace KvActorDeterminismTest
{
    using namespace KvActorTest;

    // Every step: one draw decides what happens to the actor.
    struct eBattleBrain : Actor::eBrain
    {
        void Quant() override
        {
            eActor& actor = *owner;
            const uint32_t roll = XRnd::CurrentRandomizer().Index(100);
            auto& components = actor.components.components;
            if (roll < 30 && !components.empty())
            {
                Actor::eComponent& hit = components[roll % components.size()];
                hit.TakeDamage(float(roll % 7) + 0.5f);
                if (hit.health < 0.00001f && hit.state == Actor::COMPONENT_WORK)
                    hit.SetState(Actor::COMPONENT_BROKEN, nullptr);
                else if (hit.maxHealthBroken > 0.0f && hit.healthBroken < 0.00001f && hit.state == Actor::COMPONENT_BROKEN)
                    hit.SetState(Actor::COMPONENT_DESTROYED, nullptr);
            }
            else if (roll < 45 && actor.HasRealFsm())
                actor.Fsm()->SwitchState(eTag(roll % 2 ? "move" : "idle"));
            else if (roll < 55)
                actor.observation.Unmask(int32_t(roll % 3), int32_t(roll) * 10);
            else if (roll < 65)
            {
                // A shell through the health damage action, now or when a named timer falls due.
                Interaction::eInfo info(&actor);
                if (roll % 2)
                    info.Raise(eTag("shell"));
                else
                    actor.CreateInteractionHandler().ScheduleTimer(eTag("shell"), float(roll % 5) * 0.1f + 0.05f);
            }
            else if (roll > 97 && !components.empty())
                components[0].SetState(Actor::COMPONENT_WORK, nullptr);
        }
    };

    // Soldiers of a squad: the commander walks ahead under its own control, the others walk to their
    // formation slots. Each only moves its own actor, so workers may run them side by side.
    struct eWalkerBrain : Actor::eBrain
    {
        void Quant() override
        {
            eActor& actor = *owner;
            GenericVec3 to = actor.placement.o;
            if (IsSquadLeader())
            {
                to.x += 6.0f;
                to.y += float(int32_t(XRnd::CurrentRandomizer().Index(5)) - 2);
            }
            else if (squad)
            {
                const float dx = formationSlot.x - to.x, dy = formationSlot.y - to.y;
                const float length = std::sqrt(dx * dx + dy * dy);
                const float step = std::fmin(length, 5.0f);
                if (length > 0.001f)
                {
                    to.x += dx / length * step;
                    to.y += dy / length * step;
                }
            }
            actor.placement.o = to;
            actor.SetMatrix(1, 0);
        }
    };

    // A driver: every path it finishes, a draw picks the next goal ahead or behind (some driven in
    // reverse), and the wheeled chassis drives it with its speed model, as a move order does.
    struct eDriverBrain : Actor::eBrain
    {
        void Quant() override
        {
            auto* wheel = dynamic_cast<Actor::eChassisWheel*>(&owner->Chassis());
            if (!wheel)
                return;
            if (path.Empty())
            {
                const uint32_t roll = XRnd::CurrentRandomizer().Index(100);
                const GenericVec3 at = owner->placement.o;
                const float ahead = float(roll % 60) + 40.0f;
                const float side = float(roll % 3) * 6.0f - 6.0f;
                const bool reverse = roll % 4 == 0;
                const GenericVec2 h = wheel->heading;
                const float sign = reverse ? -1.0f : 1.0f;
                path.AddLine(0, {at.x, at.y}, {at.x + sign * h.x * ahead - h.y * side, at.y + sign * h.y * ahead + h.x * side});
                if (reverse)
                    path.ToggleReverse();
                path.MarkStops();
                move.cursor.Reset(&path);
                phase = Actor::eChassis::PhaseFirst;
                wheel->patherState = 2;
                wheel->SetMovementMode(1 + int32_t(roll % 2), false);
            }
            const int32_t result = wheel->PerformMove(move, phase);
            phase = Actor::eChassis::PhaseNext;
            if (result != Actor::eChassis::MoveRunning)
            {
                wheel->PerformMove(move, Actor::eChassis::PhaseStop);
                wheel->patherState = 0;
                path.Clear();
                ++trips;
            }
        }
        Locomotion::ePath path;
        Actor::eMoveProgress move;
        int32_t phase = 0;
        int32_t trips = 0;
    };

    // A mission's round of four waypoints; the scripts count arrivals (from any worker).
    struct eRound : Actor::eWaypointSource
    {
        eRound()
        {
            const GenericVec2 at[4] = {{100, 900}, {170, 900}, {170, 970}, {100, 970}};
            for (int i = 0; i < 4; ++i)
            {
                Actor::eWaypointRecord& record = records[i];
                record.name = eTag("w" + std::to_string(i));
                record.position = {at[i].x, at[i].y, 0.0f};
                record.radius = 25.0f;
                record.randomGoal = i % 2 == 1;
                record.next = eTag("w" + std::to_string((i + 1) % 4));
                record.previous = eTag("w" + std::to_string((i + 3) % 4));
            }
        }
        const Actor::eWaypointRecord* Find(const eTag& name) const override
        {
            for (const Actor::eWaypointRecord& record : records)
                if (record.name == name)
                    return &record;
            return nullptr;
        }
        void RunScript(const Actor::eWaypointRecord&, eActor&) override { arrivals.fetch_add(1, std::memory_order_relaxed); }
        Actor::eWaypointRecord records[4];
        mutable std::atomic<int32_t> arrivals{0};
    };

    // A soldier sent round the waypoints: with nothing else to do, the brain takes the route's
    // next order (moves, smooth moves, waits after failed tries), as a brain state's idle step does.
    struct eRouteBrain : Actor::eBrain
    {
        void Quant() override
        {
            if (!StateOrder() && Stack().Empty() && Pending().empty())
                if (Order::eOrder* order = NextWaypointOrder())
                {
                    Order::eOrderFlags add;
                    add.flags = Order::eOrderFlags::BOTTOM;
                    owner->AddOrder(order, add);
                }
            eBrain::Quant();
        }
    };

    // A carrier works its own box only (workers run carriers side by side): a draw picks a cell and
    // an amount to take out and put back wherever it fits, a stuff to expend, or a new item that
    // may need the box re-packed.
    struct eCarrierBrain : Actor::eBrain
    {
        void Quant() override
        {
            Inventory::eBox* box = GetInventoryBox(owner);
            if (!box || box->ItemCount() == 0)
                return;
            XRnd::eRandomizer& random = XRnd::CurrentRandomizer();
            const uint32_t roll = random.Index(100);
            Inventory::eItem* picked = box->ItemByIndex(int32_t(random.Index(uint32_t(box->ItemCount()))));
            if (roll < 40)
            {
                Inventory::eLocation from = Inventory::eLocation::OfBoxCell(*box, picked->Cell(), int32_t(roll % 4) + 1);
                Inventory::eLocation::OfBox(*box).PutItem(from.Take());
            }
            else if (roll < 55)
            {
                Inventory::eLocation all = Inventory::eLocation::OfBox(*box);
                delete all.Expend(picked->Stuff(), int32_t(roll % 3) + 1);
            }
            else if (roll < 75)
            {
                static const char* const kStuffs[] = {"cartridge", "grenade", "medkit", "crate"};
                auto* added = new Inventory::eItem(eStuffObject(eStuffs::FindByTags(eTags(kStuffs[roll % 4], ' '), false), int32_t(roll % 5) + 1));
                Inventory::eCell cell;
                if (box->FindFreeCell(*added, cell, true) > 0)
                    added = box->PutAt(added, cell, added->Amount());
                if (added && !added->Box())
                    delete added;
            }
        }
    };

    class ActorDeterminism : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            InstallBattleServices();
            std::string battleTank = kTank;
            battleTank.insert(battleTank.size() - 1, R"( {Fsm {start "idle"} {state "idle" {to "move"}} {state "move" {to "idle"}}})");
            Define("vehicles/battle_tank.def", battleTank);
            data.Resource("set/interaction_entity/entity.set", R"({entities
                {"tank" {on "shell" {health_damage_count 7 {effects "hit" "scratch" "wound" "death"}}}
                        {on "hit" {tally "hit"}} {on "death" {tally "death"}}}})");
            Interaction::Load();
            Define("humans/walker.def", R"({actor {Props "human"} {Extender vitality {Health {max 100} {current 100}}}
                {Chassis "foot" {Run {Slow 6 6 200} {Normal 12 12 250} {Fast 20 20 400}}
                    {Strafe {Left 6 0 0 14 0.2 "l" "l2"} {Forth 10 2 1 18 0.2 "f" "f2"}}}})");
            Define("vehicles/jeep.def", R"({actor {Props "vehicle"} {Volume "hull" {Box 20 10 6}}
                {Chassis "wheel" {Locomotion {MaxSpeed 40} {StartTime 2} {TurnTime 1}}
                    {FuelBag {Fuel "diesel"} {Remain 50} {Volume 60} {Rate 20}}}})");
            ShipLevelOfDetailSets();
            Damage::InstallDamageServices();
            data.Resource("set/stuff/cartridge.ammo", R"({item {Tag "stackable"} {Inventory {Size 1 1} {Weight 0.5}}})");
            data.Resource("set/stuff/grenade.item", R"({item {Entity "/entity/items/grenade.def"} {Inventory {Size 1 1} {Weight 0.6}}})");
            data.Resource("set/stuff/medkit.item", R"({item {Inventory {Size 2 1} {Weight 1}}})");
            data.Resource("set/stuff/crate.big", R"({item {Entity "/entity/items/crate.def"} {Inventory {Size 3 2} {Weight 4}}})");
            Define("items/grenade.def", R"({game_entity})");
            Define("items/crate.def", R"({game_entity})");
            Define("units/carrier.def", R"({actor {Volume "body" {Box 4 4 18}} {Extender vitality {Health {current 100}}}
                {Extender resources {Resources {current 10} {income 5}}}
                {Extender inventory {hand_right} {hand_left}
                    {box {size 6 4} {weight 12} {item "cartridge" 12} {item "grenade" 3} {item "medkit" 1} {item "crate" 1}}}})");
            Define("vehicles/fieldgun.def", R"({actor {Props "cannon"} {Volume "carriage" {Box 30 16 8}}
                {Placer {Place "gunner"} {Place "commander"} {Place "driver1"} {Place "driver2"} {Place "seat1"} {Place "seat2"}}
                {Extender cannon {attack {workers "gunner" "commander"}} {move {workers "driver1" "driver2" minworkers 1}}
                    {rotate_ik_Limit 30}}
                {Chassis "wheel" {Locomotion {MaxSpeed 6} {StartTime 1} {TurnTime 6}}}})");
            Entity::InstallCannonServices();
            eWeaponDamageCurves::Load();
            Damage::LoadSettings();
            eStuffs::Load();
        }
        void TearDown() override
        {
            Actor::SetWaypointSource(nullptr);
            Pather::ClipperSource() = nullptr;
            Scene::ClearServiceHooks();
            eStuffs::Clear();
            eWeaponDamageCurves::Clear();
            Damage::ClearEffects();
            Damage::ResetSettings();
            eActorFixture::TearDown();
        }

        static std::vector<uint32_t> Run(int32_t workers, bool shuffled, int32_t steps)
        {
            KvTest::ResetSimulation(workers, shuffled, 4242);
            static eRound round;
            round.arrivals = 0;
            Actor::SetWaypointSource(&round);
            // Open ground without clippers: the route's moves plan over the whole field.
            Pather::ClipperSource() = [](uint8_t, Pather::eClipBoxes&) { return false; };

            Scene::eScene* scene = KvTest::CreateCurrentScene();
            Scene::InitScenePlayers();
            Scene::SetPlayerCount(3);
            Core::QuantControl().PushInQuant(true);
            std::vector<eActor*> actors;
            for (int32_t k = 0; k < 12; ++k)
            {
                eEntitySpawnInfo request;
                request.SetDefinition("battle_tank").SetPosition({float(k * 60), float((k * 37) % 5) * 30.0f, 0.0f}).SetDirection({1, 0, 0});
                auto* actor = dynamic_cast<eActor*>(request.Spawn());
                if (!actor)
                    continue;
                EXPECT_TRUE(actor->HasRealFsm());
                EXPECT_EQ(actor->Fsm()->Owner(), actor) << "bound when spawned";
                actor->SetBrain(eReferenced::New<eBattleBrain>());
                actor->SetPlayer(uint8_t(k % 3));
                eEntity::UpdateActive(actor);
                actors.push_back(actor);
            }
            std::vector<eActor*> walkers;
            for (int32_t k = 0; k < 6; ++k)
            {
                eEntitySpawnInfo request;
                request.SetDefinition("soldier").SetPosition({float(k % 3) * 25.0f, 400.0f + float(k / 3) * 25.0f, 0.0f}).SetDirection({1, 0, 0});
                auto* walker = dynamic_cast<eActor*>(request.Spawn());
                if (!walker)
                    continue;
                walker->SetBrain(eReferenced::New<eWalkerBrain>());
                // Under direct control: the commander's look-ahead runs along its heading.
                auto* steered = eReferenced::New<Actor::eChassis>();
                walker->SetChassis(steered);
                steered->manualMode = Actor::eChassis::ManualDirect;
                walker->SetPlayer(1);
                eEntity::UpdateActive(walker);
                walkers.push_back(walker);
            }
            std::vector<eActor*> soldiers;
            for (int32_t k = 0; k < 8; ++k)
            {
                eEntitySpawnInfo request;
                request.SetDefinition("walker").SetPosition({float(k * 45) + 10.0f, 700.0f, 0.0f}).SetDirection({0, 1, 0});
                auto* soldier = dynamic_cast<eActor*>(request.Spawn());
                if (!soldier)
                    continue;
                soldier->SetBrain(eReferenced::New<eFootBrain>());
                soldier->SetPlayer(uint8_t(k % 3));
                soldier->actorState |= eActor::OPERATABLE;
                eEntity::UpdateActive(soldier);
                soldiers.push_back(soldier);
            }
            std::vector<eActor*> rounders;
            for (int32_t k = 0; k < 4; ++k)
            {
                eEntitySpawnInfo request;
                request.SetDefinition("walker").SetPosition({float(k * 20) + 100.0f, 935.0f, 0.0f}).SetDirection({1, 0, 0});
                auto* soldier = dynamic_cast<eActor*>(request.Spawn());
                if (!soldier)
                    continue;
                auto* brain = eReferenced::New<eRouteBrain>();
                soldier->SetBrain(brain);
                brain->OnSpawned();
                soldier->SetPlayer(uint8_t(k % 2));
                soldier->actorState |= eActor::OPERATABLE;
                eEntity::UpdateActive(soldier);
                brain->SetWaypoint(eTag("w" + std::to_string(k)), k == 3);
                if (k == 2)
                    brain->SetWaypointMode(1);
                rounders.push_back(soldier);
            }
            std::vector<eActor*> drivers;
            for (int32_t k = 0; k < 6; ++k)
            {
                eEntitySpawnInfo request;
                request.SetDefinition("jeep").SetPosition({float(k * 80) + 600.0f, 1600.0f + float(k % 2) * 60.0f, 0.0f}).SetDirection({1, 0, 0});
                auto* jeep = dynamic_cast<eActor*>(request.Spawn());
                if (!jeep)
                    continue;
                jeep->SetBrain(eReferenced::New<eDriverBrain>());
                jeep->SetPlayer(uint8_t(k % 3));
                jeep->actorState |= eActor::OPERATABLE;
                eEntity::UpdateActive(jeep);
                drivers.push_back(jeep);
            }
            std::vector<eActor*> carriers;
            for (int32_t k = 0; k < 10; ++k)
            {
                eEntitySpawnInfo request;
                request.SetDefinition("carrier").SetPosition({float(k * 30), 1300.0f, 0.0f}).SetDirection({1, 0, 0});
                auto* carrier = dynamic_cast<eActor*>(request.Spawn());
                if (!carrier)
                    continue;
                carrier->SetBrain(eReferenced::New<eCarrierBrain>());
                carrier->SetPlayer(uint8_t(k % 3));
                eEntity::UpdateActive(carrier);
                carriers.push_back(carrier);
            }
            // Field guns with a crew of two each, limbered and deployed on the synchronised generator.
            std::vector<eActor*> guns;
            for (int32_t k = 0; k < 3; ++k)
            {
                eEntitySpawnInfo request;
                request.SetDefinition("fieldgun").SetPosition({float(k * 90) + 200.0f, 1900.0f, 0.0f}).SetDirection({1, 0, 0});
                auto* gun = dynamic_cast<eActor*>(request.Spawn());
                if (!gun)
                    continue;
                gun->SetPlayer(uint8_t(k % 3));
                Entity::ePlacer* placer = Entity::PlacerOf(gun);
                for (const char* place : {"gunner", "commander"})
                {
                    eEntitySpawnInfo crewRequest;
                    crewRequest.SetDefinition("walker").SetPosition({float(k * 90) + 190.0f, 1880.0f, 0.0f}).SetDirection({1, 0, 0});
                    auto* crew = dynamic_cast<eActor*>(crewRequest.Spawn());
                    if (crew && placer)
                    {
                        crew->SetPlayer(uint8_t(k % 3));
                        placer->Include(crew, placer->IndexOfPlace(eTag(place)));
                    }
                }
                eEntity::UpdateActive(gun);
                guns.push_back(gun);
            }
            Core::QuantControl().PopInQuant();
            scene->SceneInit();
            EXPECT_EQ(carriers.size(), 10u);
            EXPECT_EQ(drivers.size(), 6u);
            EXPECT_EQ(rounders.size(), 4u);
            for (eActor* carrier : carriers)
                EXPECT_EQ(GetInventoryBox(carrier) ? GetInventoryBox(carrier)->ItemCount() : 0, 4) << "every carrier packed";
            eSDLReader blastText;
            blastText.OpenText("blastwave {radius 6} {power 40}");
            const std::unique_ptr<Damage::eEffectDesc> blast = Damage::CreateEffectDesc(blastText);
            int32_t handed = 0, spread = 0, blasts = 0;
            EXPECT_EQ(actors.size(), 12u);
            EXPECT_EQ(walkers.size(), 6u);
            EXPECT_EQ(soldiers.size(), 8u);
            std::vector<GenericVec3> starts;
            for (eActor* soldier : soldiers)
            {
                EXPECT_EQ(soldier->Chassis().Kind(), Actor::eChassis::KindFoot);
                starts.push_back(soldier->placement.o);
            }
            auto* squad = new Actor::eSquad();
            for (eActor* walker : walkers)
                squad->AddMember(walker);
            squad->PickCommander();
            EXPECT_NE(squad->commander, nullptr);
            // A dragged move: the line forms around the commander on the way and at the target once
            // the commander comes within reach, then settles.
            auto line = std::make_unique<Actor::Squad::eLineFormation>(40.0f);
            Actor::Squad::eLineFormation* formation = line.get();
            formation->SetTarget({420.0f, 420.0f}, {1.0f, 0.2f});
            formation->SetMinPlaces(walkers.size() - 1);
            squad->SetFormation(std::move(line));
            bool formedOnTheWay = false;
            int32_t switched = 0;

            std::vector<uint32_t> crcs;
            std::vector<eActor*> fallen;
            for (int32_t s = 0; s < steps; ++s)
            {
                // Commanders fall now and then: the squad elects the next and walks on.
                if (s % 30 == 29 && squad->commander && squad->members.size() > 2)
                {
                    Actor::Vitality(*squad->commander)->vitalityFlags |= Actor::eVitalityExtender::DEAD;
                    fallen.push_back(squad->commander);
                }
                // Between steps, on the synchronised generator: a carrier hands part of a stack
                // to another, a blast goes off among them, and now and then one falls and spreads
                // what it carried around.
                XRnd::eRandomizer& random = XRnd::SyncedGlobalRandomizer();
                if (carriers.size() > 1)
                {
                    eActor* giver = carriers[random.Index(uint32_t(carriers.size()))];
                    eActor* taker = carriers[random.Index(uint32_t(carriers.size()))];
                    Inventory::eBox* from = GetInventoryBox(giver);
                    Inventory::eBox* to = GetInventoryBox(taker);
                    if (giver != taker && from && to && from->ItemCount() > 0)
                    {
                        const Inventory::eItem* item = from->ItemByIndex(int32_t(random.Index(uint32_t(from->ItemCount()))));
                        Inventory::eLocation source = Inventory::eLocation::OfBoxCell(*from, item->Cell(), int32_t(random.Index(3)) + 1);
                        Inventory::eItem* moved = source.Take();
                        Inventory::eItem* rest = moved ? Inventory::eLocation::OfBox(*to).Put(moved) : nullptr;
                        handed += moved && rest != moved ? 1 : 0;
                        if (rest)
                            Inventory::eLocation::OfBox(*from).PutItem(rest);
                    }
                }
                if (s % 10 == 3 && blast)
                {
                    const float at[3] = {float(random.Index(300)), 1300.0f, 0.0f}, up[3] = {0.0f, 0.0f, 1.0f};
                    blast->Apply(at, up, Scene::eAttackRef());
                    ++blasts;
                }
                if (s % 9 == 4 && !guns.empty())
                {
                    eActor* gun = guns[random.Index(uint32_t(guns.size()))];
                    if (Entity::eCannonExtender* cannon = Entity::CannonExtenderOf(gun))
                    {
                        const int32_t was = cannon->state;
                        cannon->SetState(int32_t(random.Index(2)));
                        switched += cannon->state != was ? 1 : 0;
                    }
                }
                if (s % 25 == 12 && carriers.size() > 6)
                {
                    const size_t fall = random.Index(uint32_t(carriers.size()));
                    eEntity::Delete(carriers[fall], 0);
                    carriers.erase(carriers.begin() + std::ptrdiff_t(fall));
                    ++spread;
                }
                KvTest::StepScene(40);
                crcs.push_back(KvTest::SyncedSceneCrc());
                formedOnTheWay = formedOnTheWay || (s > 2 && !formation->IsAtTarget() && !formation->IsSettled());
            }
            EXPECT_TRUE(formedOnTheWay) << "the line travels with the squad first";
            EXPECT_TRUE(formation->IsAtTarget()) << "and forms at the target";
            EXPECT_FALSE(fallen.empty());
            EXPECT_GT(handed, 0) << "carriers hand items over";
            EXPECT_GT(switched, 0) << "the guns limber and deploy";
            EXPECT_GT(spread, 0) << "fallen carriers spread their boxes";
            EXPECT_GT(blasts, 0);
            EXPECT_GT(Damage::LastEffectSerial(), 0u) << "the blasts ran in the damage step";
            int32_t packed = 0;
            for (eActor* carrier : carriers)
                packed += GetInventoryBox(carrier)->ItemCount();
            EXPECT_GT(packed, 0);
            EXPECT_NE(squad->commander, nullptr);
            if (const eActor* commander = squad->commander)
            {
                EXPECT_GT(commander->placement.o.x, 150.0f) << "the squad walked";
                float behind = 0.0f;
                for (eActor* walker : squad->members)
                    behind = std::fmax(behind, commander->placement.o.x - walker->placement.o.x);
                EXPECT_LT(behind, 250.0f) << "the others followed";
            }
            int32_t walked = 0;
            for (size_t k = 0; k < soldiers.size(); ++k)
                walked += std::fabs(soldiers[k]->placement.o.x - starts[k].x) + std::fabs(soldiers[k]->placement.o.y - starts[k].y) > 1.0f ? 1 : 0;
            EXPECT_GT(walked, 0) << "the soldiers walk";
            int32_t broken = 0, moving = 0;
            for (eActor* actor : actors)
                moving += actor->Fsm()->CurrentState() == actor->Fsm()->FindState(eTag("move")) ? 1 : 0;
            EXPECT_GT(moving, 0) << "the machines switch";
            int32_t trips = 0;
            for (eActor* jeep : drivers)
                trips += static_cast<eDriverBrain*>(jeep->Brain())->trips;
            EXPECT_GT(trips, 6) << "the drivers finish their paths";
            int32_t hurt = 0;
            for (eActor* actor : actors)
                hurt += Actor::Vitality(*actor)->Health() < 200.0f ? 1 : 0;
            EXPECT_GT(hurt, 0) << "the shells take health";
            for (eActor* actor : actors)
                for (const Actor::eComponent& component : actor->components.components)
                    broken += component.state != Actor::COMPONENT_WORK ? 1 : 0;
            EXPECT_GT(broken, 0) << "the battle damages components";
            const uint32_t before = KvTest::SyncedSceneCrc();
            actors[0]->components.components[2].healthBroken += 1.0f;
            EXPECT_NE(KvTest::SyncedSceneCrc(), before) << "the actors' components are in the checksum";
            actors[0]->components.components[2].healthBroken -= 1.0f;
            actors[0]->actorState ^= eActor::OPERATABLE;
            EXPECT_NE(KvTest::SyncedSceneCrc(), before) << "the actor's own state is in the checksum";
            actors[0]->actorState ^= eActor::OPERATABLE;
            if (Actor::eVitalityExtender* vitality = Actor::Vitality(*actors[0]))
            {
                for (float* value : {&vitality->health.current, &vitality->stamina.current})
                {
                    *value += 1.0f;
                    EXPECT_NE(KvTest::SyncedSceneCrc(), before) << "health and stamina are in the checksum";
                    *value -= 1.0f;
                }
                vitality->vitalityFlags ^= Actor::eVitalityExtender::DOWN;
                EXPECT_NE(KvTest::SyncedSceneCrc(), before) << "the life flags are in the checksum";
                vitality->vitalityFlags ^= Actor::eVitalityExtender::DOWN;
            }
            EXPECT_GT(round.arrivals.load(), 4) << "the soldiers go round";
            if (!rounders.empty())
            {
                Actor::eWaypointMover saved = rounders[0]->Brain()->Waypoints();
                rounders[0]->Brain()->Waypoints().Pause(!saved.Paused());
                EXPECT_NE(KvTest::SyncedSceneCrc(), before) << "the routes are in the checksum";
                rounders[0]->Brain()->Waypoints() = saved;
            }
            squad->lookAheadFar.x += 1.0f;
            EXPECT_NE(KvTest::SyncedSceneCrc(), before) << "the squads are in the checksum";
            squad->lookAheadFar.x -= 1.0f;
            formation->SetMinPlaces(walkers.size() + 3);
            EXPECT_NE(KvTest::SyncedSceneCrc(), before) << "the formation is in the checksum";
            formation->SetMinPlaces(walkers.size() - 1);
            EXPECT_EQ(KvTest::SyncedSceneCrc(), before);
            if (!carriers.empty())
            {
                Actor::eResourcesExtender* pool = Actor::FindResources(*carriers[0]);
                EXPECT_NE(pool, nullptr);
                if (pool)
                {
                    EXPECT_GT(pool->current, 10.0f) << "the carriers' pools regenerate";
                    pool->current += 1.0f;
                    EXPECT_NE(KvTest::SyncedSceneCrc(), before) << "the pools are in the checksum";
                    pool->current -= 1.0f;
                }
            }
            if (Inventory::eItem* item = carriers.empty() ? nullptr : GetInventoryBox(carriers[0])->ItemByIndex(0))
            {
                item->SetAmount(item->Amount() + 1);
                EXPECT_NE(KvTest::SyncedSceneCrc(), before) << "the boxes are in the checksum";
                item->SetAmount(item->Amount() - 1);
            }
            if (!drivers.empty())
            {
                auto& wheel = static_cast<Actor::eChassisWheel&>(drivers[0]->Chassis());
                for (float* value : {&wheel.currentSpeed, &wheel.fuel.remain})
                {
                    *value += 1.0f;
                    EXPECT_NE(KvTest::SyncedSceneCrc(), before) << "vehicle speed and fuel are in the checksum";
                    *value -= 1.0f;
                }
                wheel.currentGear ^= 1;
                EXPECT_NE(KvTest::SyncedSceneCrc(), before) << "the gear is in the checksum";
                wheel.currentGear ^= 1;
            }
            EXPECT_EQ(guns.size(), 3u);
            Entity::eCannonExtender* cannon = guns.empty() ? nullptr : Entity::CannonExtenderOf(guns[0]);
            EXPECT_NE(cannon, nullptr);
            if (cannon)
            {
                for (int32_t* value : {&cannon->state, &cannon->obstacleCheckNext})
                {
                    *value ^= 1;
                    EXPECT_NE(KvTest::SyncedSceneCrc(), before) << "the gun's state is in the checksum";
                    *value ^= 1;
                }
                cannon->pivotState ^= 1;
                EXPECT_NE(KvTest::SyncedSceneCrc(), before) << "the pivot's angle is in the checksum";
                cannon->pivotState ^= 1;
            }
            if (!soldiers.empty())
            {
                soldiers[0]->Chassis().patherState ^= 1;
                EXPECT_NE(KvTest::SyncedSceneCrc(), before) << "the chassis is in the checksum";
                soldiers[0]->Chassis().patherState ^= 1;
            }
            KvTest::DestroyCurrentScene(scene);
            Scene::ResetScenePlayers();
            return crcs;
        }
    };

    TEST_F(ActorDeterminism, DamagedActorsGiveTheSameCrcAfterEveryStepWithAnyWorkerCount)
    {
        const std::vector<uint32_t> serial = Run(0, false, 100);
        ASSERT_EQ(serial.size(), 100u);
        EXPECT_NE(serial[10], serial[90]);
        // The same bits on every machine and build: a changed step of any part moves this value.
        EXPECT_EQ(serial.back(), 0x907c702eu);
        EXPECT_EQ(Run(4, false, 100), serial) << "four workers";
        EXPECT_EQ(Run(4, true, 100), serial) << "four workers, shuffled";
    }
}
