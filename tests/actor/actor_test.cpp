#include "actor_test_support.h"

#include "base/quant_control.h"
#include "scene/difficulty.h"
#include "scene/scene_players.h"

namespace KvActorCoreTest
{
using namespace KvActorTest;

    class ActorTest : public eActorFixture
    {
    };

    // A unit of the scene with definition tags, standing in for a victim.
    struct eVictim : Scene::eRegisteredEntity
    {
        eTags definitionTags;
        bool HasDefinitionTag(const eTag& tag) const override { return definitionTags.Contains(tag); }
    };

    // A vehicle whose places hold the given occupants.
    struct eCrewedActor : eActor
    {
        std::vector<Scene::eRegisteredEntity*> seats;
        int32_t PlaceCount() const override { return int32_t(seats.size()); }
        Scene::eRegisteredEntity* ScenePlaceOccupant(int place) const override { return seats[size_t(place)]; }
    };

TEST_F(ActorTest, ANewActorIsOwnedByNobodyAndGetsItsAblesBeforeItsDefinition)
{
    eHeld<eActor> tank(Copy("tank"));
    ASSERT_TRUE(tank.get());
    EXPECT_STREQ(tank->ClassWord(), "actor");
    EXPECT_STREQ(tank->GetClassName(), "actor");
    EXPECT_EQ(tank->player, 255);
    EXPECT_EQ(tank->maskPlayer, 255);
    EXPECT_EQ(tank->actorId, 0);
    EXPECT_EQ(tank->actorState, eActor::AUTO_OPERATABLE);
    EXPECT_NE(tank->classBits & eEntity::CLASS_ACTOR, 0);
    EXPECT_NE(tank->classBits & eEntity::CLASS_VEHICLE, 0) << "the definition's \"vehicle\" tag";
    for (int32_t bit : {eActor::AbleSelect(), eActor::AbleUnmask(), eActor::AbleAmmoOutIndicator()})
        EXPECT_TRUE(tank->ables.Test(bit)) << bit;
    EXPECT_FALSE(tank->ables.Test(eActor::AbleAnyCrew()));
    EXPECT_FALSE(tank->HasRealFsm());
    EXPECT_FALSE(tank->HasRealSensor());
    EXPECT_EQ(tank->Brain(), nullptr);
    EXPECT_EQ(Actor::Vitality(*tank)->Health(), 200.0f) << "the copy keeps the definition's vitality";
}

TEST_F(ActorTest, SettingThePlayerOfAnOwnerlessActorOnlyStoresItAndTheMaskFollows)
{
    eHeld<eActor> tank(Copy("tank"));
    auto* brain = eReferenced::New<eRecordingBrain>();
    tank->SetBrain(brain);
    tank->SetPlayer(3);
    EXPECT_EQ(tank->player, 3);
    EXPECT_EQ(tank->maskPlayer, 3);
    tank->maskPlayer = 7;
    tank->SetPlayer(4);
    EXPECT_EQ(tank->player, 4);
    EXPECT_EQ(tank->maskPlayer, 4) << "the mask player always follows";
}

TEST_F(ActorTest, KillsCountAndGiveExperienceByTheVictimsKind)
{
    struct Case
    {
        const char* name;
        bool human;
        bool vehicle;
        const char* tags;
        float experience;
        uint32_t infantry, tanks;
    };
    const Case cases[] = {
        {"soldier", true, false, "", 1.0f, 1, 0},
        {"tank", false, true, "tank", 15.0f, 0, 1},
        {"gun: \"cannon\" is tested first", false, true, "tank cannon", 10.0f, 0, 1},
        {"truck", false, true, "truck", 5.0f, 0, 1},
        {"crate: neither", false, false, "", 0.0f, 0, 0},
    };
    for (const Case& c : cases)
    {
        eHeld<eActor> killer(eReferenced::New<eActor>());
        eVictim victim;
        victim.isHuman = c.human;
        victim.isVehicle = c.vehicle;
        victim.definitionTags = eTags(c.tags, ' ');
        killer->OnKilled(&victim);
        EXPECT_EQ(killer->killStatistics->score, c.experience) << c.name;
        EXPECT_EQ(killer->killStatistics->infantryKills, c.infantry) << c.name;
        EXPECT_EQ(killer->killStatistics->tankKills, c.tanks) << c.name;
    }
}

TEST_F(ActorTest, CompetitiveMultiplayerCountsKillsWithoutExperience)
{
    Scene::DifficultyQueries().multiplayerGame = [] { return true; };
    for (bool cooperative : {false, true})
    {
        Scene::DifficultyQueries().cooperativeGame = [cooperative] { return cooperative; };
        eHeld<eActor> killer(eReferenced::New<eActor>());
        eVictim victim;
        victim.isHuman = true;
        killer->OnKilled(&victim);
        EXPECT_EQ(killer->killStatistics->infantryKills, 1u);
        EXPECT_EQ(killer->killStatistics->score, cooperative ? 1.0f : 0.0f) << "cooperative " << cooperative;
    }
    Scene::DifficultyQueries() = {};
}

TEST_F(ActorTest, AVehicleKillerSharesExperienceWithItsActorCrew)
{
    eHeld<eCrewedActor> vehicle(eReferenced::New<eCrewedActor>());
    vehicle->classBits |= eEntity::CLASS_VEHICLE;
    eHeld<eActor> a(eReferenced::New<eActor>()), b(eReferenced::New<eActor>()), c(eReferenced::New<eActor>());
    Scene::eRegisteredEntity notAnActor;
    vehicle->seats = {a.get(), &notAnActor, b.get(), nullptr, c.get()};
    eVictim victim;
    victim.isVehicle = true;
    victim.definitionTags = eTags("tank", ' ');
    vehicle->OnKilled(&victim);
    EXPECT_EQ(vehicle->killStatistics->score, 15.0f);
    for (eActor* member : {a.get(), b.get(), c.get()})
        EXPECT_FLOAT_EQ(member->killStatistics->score, 5.0f);
}

TEST_F(ActorTest, OrdersReachTheBrainOnlyFromAnActiveUnlinkedOrBoardedLivingActor)
{
    struct Case
    {
        const char* name;
        bool brain;
        bool dead;
        bool linked;
        bool inactive;
        uint32_t flags;
        bool accepted;
        int warnings;
    };
    const Case cases[] = {
        {"plain", true, false, false, false, Order::eOrderFlags::BOTTOM, true, 0},
        {"no brain: silent", false, false, false, false, 0, false, 0},
        {"dead: silent even unlinked", true, true, false, false, 0, false, 0},
        {"linked, not boarded", true, false, true, false, 0, false, 1},
        {"linked, forced", true, false, true, false, Order::eOrderFlags::FORCE | Order::eOrderFlags::BOTTOM, true, 0},
        {"inactive, forced", true, false, false, true, Order::eOrderFlags::FORCE, false, 1},
    };
    for (const Case& c : cases)
    {
        KvEntityTest::ConsoleLines().clear();
        int stops = 0;
        eHeld<eActor> actor(Copy("tank"));
        if (c.brain)
            actor->SetBrain(eReferenced::New<eRecordingBrain>());
        if (c.dead)
            Actor::Vitality(*actor)->Die(false);
        if (c.linked)
            actor->state |= eGameEntity::LINKED;
        if (c.inactive)
            actor->SetFlag(eEntity::INACTIVE, true);
        auto* order = new eNamedOrder(&stops);
        Order::eOrderFlags flags;
        flags.flags = c.flags;
        Order::eOrder* result = actor->AddOrder(order, flags);
        EXPECT_EQ(result != nullptr, c.accepted) << c.name;
        EXPECT_EQ(stops, c.accepted ? 0 : 1) << c.name << ": a refused order is stopped";
        if (c.accepted)
        {
            EXPECT_EQ(actor->Brain()->Stack().Size(), 1u) << c.name;
        }
        EXPECT_EQ(KvEntityTest::CountLines("Attempt add order move to linked or inactive entity"), c.warnings) << c.name;
    }
}

TEST_F(ActorTest, TheStepDrivesItsPartsInAFixedOrderUnderTheirScopes)
{
    eHeld<eActor> actor(Copy("tank"));
    auto* chassis = eReferenced::New<eRecordingChassis>();
    actor->SetChassis(chassis);
    chassis->quantState = Actor::eChassis::StateMoving;
    auto* sensor = eReferenced::New<eRecordingSensor>();
    sensor->changed = true;
    actor->SetSensor(sensor);
    actor->SetWeaponry(eReferenced::New<eRecordingWeaponry>());
    actor->SetBrain(eReferenced::New<eRecordingBrain>());
    Calls().clear();
    actor->Quant();
    const std::vector<std::string> expected = {
        "chassis.step 0@scene:quant:actor:chs",
        "sensor.step@scene:quant:actor:sen",
        "brain.situation@scene:quant:actor:bup",
        "brain.quant@scene:quant:actor:buq",
        "weaponry.step@scene:quant:actor:wpn",
    };
    EXPECT_EQ(Calls(), expected);
    // The bit set in the step reached the actor at its end.
    EXPECT_EQ(actor->chassisState, 1u << 4);

    // Without a changed picture or the brain's request, no situation update; an inactive actor
    // only clears its chassis.
    sensor->changed = false;
    Calls().clear();
    actor->Quant();
    EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "brain.situation@scene:quant:actor:bup"), 0);
    actor->Brain()->flags |= Actor::eBrain::FLAG_SITUATION;
    Calls().clear();
    actor->Quant();
    EXPECT_EQ(std::count(Calls().begin(), Calls().end(), "brain.situation@scene:quant:actor:bup"), 1);
    EXPECT_EQ(actor->Brain()->flags & Actor::eBrain::FLAG_SITUATION, 0u);
    actor->SetFlag(eEntity::INACTIVE, true);
    Calls().clear();
    actor->Quant();
    EXPECT_TRUE(Calls().empty());
    EXPECT_EQ(chassis->quantState, 0u);
}

TEST_F(ActorTest, TheInventoryTaskIsDueEveryHalfSecondAndItsSkipsSuppressRuns)
{
    eHeld<eActor> actor(Copy("tank"));
    actor->SetBrain(eReferenced::New<eRecordingBrain>());
    Core::QuantControl().ResetAll();
    Core::QuantControl().PushInQuant(true);
    std::vector<int32_t> dueAt;
    for (int32_t step = 0; step < 60; ++step)
    {
        Core::QuantControl().SetStep(20);
        Core::QuantControl().AdvanceCounter();
        if (step == 30)
            actor->inventoryTask.SetSkipCount(1, true);
        actor->PreQuant();
        if (actor->capabilityUpdate == 2)
            dueAt.push_back(Core::CurrentQuant());
        actor->MainUpdate();
        EXPECT_EQ(actor->capabilityUpdate, 0);
    }
    Core::QuantControl().PopInQuant();
    // Due at once, half a second later, and again after another half second but for the skip.
    ASSERT_EQ(dueAt.size(), 2u);
    EXPECT_EQ(dueAt[1] - dueAt[0], 500);
}

TEST_F(ActorTest, CapabilitiesFollowTheBrainAndAreEmptyWithoutOne)
{
    eHeld<eActor> actor(Copy("tank"));
    actor->UpdateCapabilities(true);
    EXPECT_EQ(actor->capabilities, 0u);
    auto* brain = eReferenced::New<eRecordingBrain>();
    actor->SetBrain(brain);
    brain->flags = Actor::eBrain::FLAG_CAPABILITY0 | Actor::eBrain::FLAG_CAPABILITY1;
    brain->SetFireMode(1);
    actor->UpdateCapabilities(false);
    const uint64_t mask = actor->capabilities;
    auto bit = [mask](int i) { return (mask >> i) & 1; };
    EXPECT_EQ(bit(0), 1u);
    EXPECT_EQ(bit(1), 1u);
    EXPECT_EQ(bit(25), 1u) << "fire mode set";
    EXPECT_EQ(bit(26), 0u);
    EXPECT_EQ(bit(27), 0u);
    EXPECT_EQ(bit(28), 1u) << "hold mode 0";
    EXPECT_EQ(bit(32), 1u) << "a vehicle that is not operatable";
    EXPECT_EQ(bit(34), 1u) << "AI control";
    EXPECT_EQ(bit(40), 1u) << "no supply zone";
}

TEST_F(ActorTest, ABlindedOperatableActorTellsListenersOnceAndStaysOperatable)
{
    struct eCounting : eActor
    {
        int operatableNotes = 0;
        void Notify(const eNotification& n) override
        {
            if (n.type == NOTIFY_OPERATABLE)
                ++operatableNotes;
            eActor::Notify(n);
        }
    };
    eHeld<eCounting> actor(eReferenced::New<eCounting>());
    actor->AddExtender(eReferenced::New<Actor::eVitalityExtender>());
    actor->SetBrain(eReferenced::New<eRecordingBrain>());
    actor->UpdateOperatable();
    EXPECT_TRUE(actor->HasActorState(eActor::OPERATABLE));
    EXPECT_EQ(actor->operatableNotes, 1);
    Actor::Vitality(*actor)->blindEnd = Core::CurrentQuant() + 1000;
    actor->UpdateOperatable();
    EXPECT_EQ(actor->operatableNotes, 2);
    EXPECT_TRUE(actor->HasActorState(eActor::OPERATABLE));
    Actor::Vitality(*actor)->blindEnd = 0;
    Actor::Vitality(*actor)->Die(false);
    actor->UpdateOperatable();
    EXPECT_FALSE(actor->HasActorState(eActor::OPERATABLE)) << "dead";
    EXPECT_EQ(actor->operatableNotes, 3);

    // "Operatable" read before the spawn waits for the first operatable update.
    actor->actorState |= eActor::OPERATABLE_PENDING;
    actor->UpdateOperatable();
    EXPECT_EQ(actor->operatableNotes, 4);
    EXPECT_FALSE(actor->HasActorState(eActor::OPERATABLE_PENDING));
}

TEST_F(ActorTest, InterfaceEventsGoOnlyToTheCurrentUnit)
{
    eHeld<eActor> actor(Copy("tank"));
    actor->Stun();
    Actor::Vitality(*actor)->SetHealth(10.0f);
    EXPECT_EQ(actor->interfaceEvents, 0);
    Actor::CurrentUnit() = actor.get();
    actor->Stun();
    Actor::Vitality(*actor)->SetHealth(5.0f);
    EXPECT_EQ(actor->interfaceEvents, 2);
    EXPECT_EQ(Actor::Vitality(*actor)->healthEvents, 2) << "the vitality always tells the actor";
}
}
