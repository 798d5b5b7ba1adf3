#include "actor_test_support.h"

#include "data/active_template.h"
#include "data/sdl_writer.h"
#include "support/temp_tree.h"

#include <fstream>
#include <iterator>
#include "io/stream.h"

namespace KvActorComponentsTest
{
    using namespace KvActorTest;

    class ActorComponents : public eActorFixture
    {
    protected:
        // Every notification 26 an actor receives, with the component's state.
        struct eNoting : eActor
        {
            std::vector<int32_t> states;
            void Notify(const eNotification& n) override
            {
                if (n.type == NOTIFY_COMPONENT)
                    states.push_back(int32_t(n.b));
                eActor::Notify(n);
            }
        };
    };

    TEST_F(ActorComponents, DamageTakesTheBreakPoolFirstThenTheDestructionPool)
    {
        struct Case
        {
            float health, broken, damage;
            float healthAfter, brokenAfter, answer;
        };
        const Case cases[] = {
            {20, 50, 30, 0, 40, 40},
            {20, 50, 100, 0, 0, -30},
            {20, 50, 5, 15, 50, 15},
            {20, 50, 20, 0, 50, 50},
            {0, 50, 10, 0, 40, 40},
            {0, 0, 10, 0, 0, -10},
        };
        for (const Case& c : cases)
        {
            Actor::eComponent component;
            component.health = c.health;
            component.healthBroken = c.broken;
            EXPECT_EQ(component.TakeDamage(c.damage), c.answer) << c.health << " " << c.broken << " " << c.damage;
            EXPECT_EQ(component.health, c.healthAfter);
            EXPECT_EQ(component.healthBroken, c.brokenAfter);
        }
    }

    TEST_F(ActorComponents, PoolsComeFromThePerksByNameThenByTagAndAtLeastOneHitPoint)
    {
        eHeld<eActor> tank(Copy("tank"));
        ASSERT_EQ(tank->components.components.size(), 3u);
        const Actor::eComponent* engine = Actor::FindComponent(tank->components, eTag("engine"));
        const Actor::eComponent* track = Actor::FindComponent(tank->components, eTag("left_track"));
        const Actor::eComponent* body = Actor::FindComponent(tank->components, eTag("body"));
        ASSERT_TRUE(engine && track && body);
        EXPECT_EQ(engine->maxHealth, 20.0f) << "the perks' name is matched in lower case";
        EXPECT_EQ(engine->maxHealthBroken, 50.0f);
        EXPECT_EQ(track->maxHealth, 30.0f) << "the \"light\" category through the tag";
        EXPECT_EQ(track->maxHealthBroken, 5.0f);
        EXPECT_EQ(body->maxHealth, 1.0f) << "no perks: still one hit point";
        EXPECT_EQ(body->maxHealthBroken, 0.0f);
        EXPECT_EQ(engine->health, 20.0f);
        EXPECT_EQ(engine->owner, tank.get());
        EXPECT_EQ(tank->components.perks.blastwaveModifier, 0.5f);
        EXPECT_EQ(engine->generic->repairTime, 10000);
        EXPECT_EQ(engine->generic->repairOrder, 2);

        // The shared part is shared with the prototype.
        eHeld<eActor> second(Copy("tank"));
        EXPECT_EQ(Actor::FindComponent(second->components, eTag("engine"))->generic, engine->generic);
    }

    TEST_F(ActorComponents, StateChangesRaiseTheirEventsNotifyAndMarkTheLooks)
    {
        eEntity* prototype = LoadRawEntity("tank");
        eHeld<eNoting> tank(eReferenced::New<eNoting>());
        tank->CopyFrom(*prototype, 2);
        Actor::eComponent& engine = *Actor::FindComponent(tank->components, eTag("engine"));
        engine.repairTimeLeft = 300;
        engine.beingRepaired = true;
        Calls().clear();

        engine.SetState(Actor::COMPONENT_DESTROYED, nullptr);
        EXPECT_EQ(Calls(), (std::vector<std::string>{"tally break engine", "tally destroy engine"}));
        EXPECT_EQ(tank->states, (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(engine.health, 0.0f);
        EXPECT_EQ(engine.healthBroken, 0.0f);
        EXPECT_TRUE(engine.viewChangePending);
        EXPECT_TRUE(tank->components.updatePending);
        EXPECT_FALSE(engine.beingRepaired);
        EXPECT_EQ(engine.repairTimeLeft, 0);

        // Setting the same state again only clears the repair.
        engine.beingRepaired = true;
        engine.repairTimeLeft = 100;
        engine.SetState(Actor::COMPONENT_DESTROYED, nullptr);
        EXPECT_EQ(Calls().size(), 2u);
        EXPECT_FALSE(engine.beingRepaired);
        EXPECT_EQ(engine.repairTimeLeft, 0);

        // Restoring fills the break pool only.
        engine.SetState(Actor::COMPONENT_WORK, nullptr);
        EXPECT_EQ(Calls().back(), "tally repair engine");
        EXPECT_EQ(engine.health, 20.0f);
        EXPECT_EQ(engine.healthBroken, 0.0f);

        // The step swaps the looks and refreshes the summaries.
        engine.SetState(Actor::COMPONENT_BROKEN, nullptr);
        engine.healthBroken = 3.0f;
        tank->UpdateComponents();
        EXPECT_FALSE(engine.viewChangePending);
        EXPECT_FALSE(tank->components.updatePending);
        EXPECT_TRUE(tank->components.damaged) << "broken with hit points left";
    }

    TEST_F(ActorComponents, ABrokenOrDestroyedBodyMarksTheVehicleDestroyed)
    {
        eHeld<eActor> tank(Copy("tank"));
        Actor::eComponent* body = Actor::FindComponent(tank->components, eTag("body"));
        body->SetState(Actor::COMPONENT_BROKEN, nullptr);
        EXPECT_TRUE(tank->tags.Contains(eTag("destroyed"))) << "broken with nothing left";
        eHeld<eActor> other(Copy("tank"));
        Actor::FindComponent(other->components, eTag("engine"))->SetState(Actor::COMPONENT_DESTROYED, nullptr);
        EXPECT_FALSE(other->tags.Contains(eTag("destroyed")));
    }

    TEST_F(ActorComponents, RepairTimeNeededScalesWithTheMissingHealthOfAWorkingComponent)
    {
        eHeld<eActor> tank(Copy("tank"));
        Actor::eComponent* engine = Actor::FindComponent(tank->components, eTag("engine"));
        engine->health = 10.0f;
        EXPECT_EQ(engine->RepairTimeNeeded(), 5000);
        engine->SetState(Actor::COMPONENT_BROKEN, nullptr);
        EXPECT_EQ(engine->RepairTimeNeeded(), 10000);
        EXPECT_FALSE(Actor::IsComponentExhausted(tank.get(), eTag("engine")));
        engine->healthBroken = 0.0f;
        EXPECT_TRUE(Actor::IsComponentExhausted(tank.get(), eTag("engine")));
        EXPECT_FALSE(Actor::IsComponentExhausted(nullptr, eTag("engine")));
        EXPECT_FALSE(Actor::IsComponentExhausted(tank.get(), eTag("")));
    }

    TEST_F(ActorComponents, AComponentBlockRoundTripsAgainstThePrototype)
    {
        eHeld<eActor> tank(Copy("tank"));
        Actor::eComponent* engine = Actor::FindComponent(tank->components, eTag("engine"));
        engine->TakeDamage(30.0f);
        engine->SetState(Actor::COMPONENT_BROKEN, nullptr);
        engine->repairTimeLeft = 2500;
        const eActor* prototype = dynamic_cast<const eActor*>(LoadRawEntity("tank"));
        const Actor::eComponent* base = Actor::FindComponent(const_cast<eActor*>(prototype)->components, eTag("engine"));

        IO::eMemoryStream stream;
        {
            eSDLWriter writer(stream);
            writer.BeginBlock();
            engine->WriteState(writer, base);
            writer.EndBlock();
            writer.Close();
        }
        const std::string text = stream.Content();
        EXPECT_NE(text.find("State broken"), std::string::npos) << text;
        EXPECT_NE(text.find("RepairTimeLeft 2.5"), std::string::npos) << text;
        EXPECT_NE(text.find("HealthBroken 40"), std::string::npos) << text;

        eHeld<eActor> restored(Copy("tank"));
        Actor::eComponent* again = Actor::FindComponent(restored->components, eTag("engine"));
        eSDLReader reader;
        reader.OpenText(text);
        reader.ReadBlockStart();
        again->ReadState(reader);
        reader.ReadBlockEnd();
        reader.Close();
        EXPECT_EQ(again->state, Actor::COMPONENT_BROKEN);
        EXPECT_EQ(again->repairTimeLeft, 2500);
        EXPECT_EQ(again->health, 0.0f);
        EXPECT_EQ(again->healthBroken, 40.0f);
        EXPECT_TRUE(again->viewChangePending);
    }

    TEST_F(ActorComponents, APlacedActorSkipsAComponentItLacksWithAWarning)
    {
        eHeld<eActor> tank(Copy("tank"));
        eSDLReader reader;
        reader.OpenText(R"({Component "turret" {State destroyed} {Health 3}} {Component "engine" {Health 7}})");
        tank->ReadBlocks(reader);
        reader.Close();
        EXPECT_EQ(KvEntityTest::CountLines("component 'turret' not found in"), 1);
        EXPECT_EQ(Actor::FindComponent(tank->components, eTag("turret")), nullptr);
        EXPECT_EQ(Actor::FindComponent(tank->components, eTag("engine"))->health, 7.0f) << "reading goes on";
    }

    TEST_F(ActorComponents, HostileDefinitionsAreRefusedAsDataErrors)
    {
        struct Case
        {
            const char* name;
            const char* text;
            const char* message;
        };
        const Case cases[] = {
            {"unknown category", R"({actor {Perks {component "x" {category "heavy"}}}})", "Invalid component category: heavy"},
            {"unknown state", R"({actor {Component "x" {State melted}}})", "Invalid component state"},
            {"unknown perk", R"({actor {Perks {armour 3}}})", "unexpected token"},
            {"huge repair time", R"({actor {Component "x" {RepairTime 1e9}}})", "bad time"},
            {"component by something else", R"({actor {Perks {component weight "x"}}})", "unexpected token"},
        };
        for (const Case& c : cases)
        {
            eSDLReader reader;
            reader.SetErrorMode(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(c.text);
            try
            {
                eEntity* entity = ReadDefinition(reader, "hostile");
                entity->Release();
                ADD_FAILURE() << c.name << ": read without error";
            }
            catch (const eSDLError& error)
            {
                EXPECT_NE(error.Message().find(c.message), std::string::npos) << c.name << ": " << error.Message();
            }
        }
    }

    TEST_F(ActorComponents, TheCategoryFileKeepsValuesASecondBlockDoesNotSet)
    {
        data.Resource("set/component.set", R"({components {category "a" {hp 5} {armor_damage_modifier 2}} {note} {category "a" {hp_broken 9}}})");
        Actor::LoadComponentCategories();
        const Actor::eComponentParams* a = Actor::FindComponentCategory("a");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->hp, 5.0f);
        EXPECT_EQ(a->hpBroken, 9.0f);
        EXPECT_EQ(a->armorDamageModifier, 2.0f);
        EXPECT_FALSE(Actor::HasComponentCategory("light")) << "a reload starts empty";
    }
}

namespace KvActorComponentsTest
{
    // The shipped demo tank reads cleanly with the shipped categories and reactions; a blast on its
    // engine breaks it, and the step swaps the engine's volume for the broken definition's.
    TEST_F(ActorComponents, TheShippedDemoTankBreaksItsEngineAndTakesTheBrokenLooks)
    {
        auto ship = [this](const std::string& relative) {
            std::ifstream in(KvTest::GameData() / "resource" / relative, std::ios::binary);
            ASSERT_TRUE(in.good()) << relative;
            data.Resource(relative, std::string(std::istreambuf_iterator<char>(in), {}));
        };
        for (const char* file : {"set/component.set", "entity/vehicles/demo_tank.def", "entity/vehicles/demo_tank_x.def",
                                 "entity/vehicles/demo_tank_xx.def"})
            ship(file);
        // The actor's damage actions live above the entity model, so its own tests would not know
        // them in the shipped reactions; the demo tank's reactions come with the test.
        data.Resource("set/interaction_entity/entity.set", R"({entities
            {"demo_tank"
                {on blast {vehicle_health_damage_blast}}
                {on pierce {vehicle_health_damage_pierce}}
                {on "shell_hit" {health_damage_count 25 {effects "dent" "scratch" "crack" "wreck" "wreck" "rock" "wreck"}}}
            }
        })");
        IndexDefinitions();
        Actor::LoadComponentCategories();
        Interaction::Load();
        eHeld<eActor> tank(Copy("demo_tank"));
        ASSERT_TRUE(tank.get());
        EXPECT_TRUE(tank->HasRealFsm());
        Actor::eComponent* engine = Actor::FindComponent(tank->components, eTag("engine"));
        ASSERT_TRUE(engine);
        EXPECT_EQ(engine->maxHealth, 40.0f);
        EXPECT_EQ(engine->maxHealthBroken, 60.0f);
        EXPECT_EQ(Actor::FindComponent(tank->components, eTag("left_track"))->maxHealth, 30.0f);

        Interaction::eInfo info(tank.get());
        info.SetVolume(tank->FindVolume(eTag("engine")));
        info.SetDataFloat(1.0e6f);
        info.RaiseId(Interaction::TableOf(*tank)->Fixed(Interaction::eEntityTable::BLAST));
        EXPECT_EQ(engine->state, Actor::COMPONENT_DESTROYED) << "a huge blast goes through both pools";
        EXPECT_TRUE(engine->viewChangePending);
        tank->UpdateComponents();
        EXPECT_FALSE(engine->viewChangePending);
        EXPECT_EQ(tank->FindVolume(eTag("engine"))->owner, tank.get());
    }
}

namespace KvActorComponentsTest
{
    TEST_F(ActorComponents, TheConsoleBreaksDestroysAndRestoresTheCurrentUnitsComponents)
    {
        eHeld<eActor> tank(Copy("tank"));
        Actor::CurrentUnit() = tank.get();
        Actor::eComponent* engine = Actor::FindComponent(tank->components, eTag("engine"));
        auto run = [](const std::string& line) {
            ActiveTemplate::eContext context;
            ActiveTemplate::Execute(context, line);
            return context.error;
        };
        EXPECT_EQ(run("component destroy \"engine\""), "");
        EXPECT_EQ(engine->state, Actor::COMPONENT_DESTROYED);
        run("component restore \"engine\"");
        EXPECT_EQ(engine->state, Actor::COMPONENT_WORK);
        run("component melt \"engine\"");
        EXPECT_EQ(KvEntityTest::CountLines("Unknown operation for component"), 1);
        run("component break \"turret\"");
        EXPECT_EQ(KvEntityTest::CountLines("Can't find component in entity"), 1);
        KvEntityTest::ConsoleLines().clear();
        run("component list");
        EXPECT_EQ(KvEntityTest::CountLines("engine"), 1);
        EXPECT_EQ(KvEntityTest::CountLines("left_track"), 1);
    }
}
