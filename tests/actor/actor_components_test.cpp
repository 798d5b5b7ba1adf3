#include "actor_test_support.h"

#include "core/console_variable.h"
#include "data/active_template.h"
#include "entity/volume_generic.h"
#include "entity/animation.h"
#include "entity/entity_network.h"
#include "entity/skeleton.h"
#include "entity/view.h"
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
        const eBone* engineBone = tank->skeleton ? tank->skeleton->FindBone(eTag("engine")) : nullptr;
        ASSERT_TRUE(engineBone && !engineBone->Views().empty());
        EXPECT_EQ(engineBone->Views()[0].view->name, eTag("demo_tank_engine_xx"));
        EXPECT_EQ(tank->skeleton->FindBone(eTag("body"))->Views()[0].view->name, eTag("demo_tank")) << "the hull is another component";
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

namespace KvActorComponentsTest
{
    // A gun whose turret and barrel bones show the "turret" component; the broken model gives them
    // other meshes, a "break" animation and a lower turret volume; the destroyed one has no turret.
    const char* const kGunBones = R"({Skeleton {Bone {Name "body"} {View "gun_body" {Box -5 -5 -5 5 5 5}}
        {Bone {Name "turret"} {Parameters "id=turret"} {View "%TURRET%" {Box -2 -2 -2 2 2 2}} {SpriteView "turret_mark"} %ANIM%
            {Bone {Name "barrel"} {Parameters "ID=Turret"} {View "%BARREL%" {Box -1 -1 -1 1 1 1}}}}}})";

    std::string GunDefinition(const std::string& turret, const std::string& barrel, const std::string& animation, float volumeZ)
    {
        std::string bones = kGunBones;
        bones.replace(bones.find("%TURRET%"), 8, turret);
        bones.replace(bones.find("%BARREL%"), 8, barrel);
        bones.replace(bones.find("%ANIM%"), 6, animation);
        return "{actor " + bones + R"( {Props "vehicle"} {Volume "turret" {Box 10 10 10} {Position 0 0 )" + std::to_string(volumeZ) +
               R"(} {Solid}} {Component "turret"}})";
    }

    std::vector<std::string> MeshNames(eBone& bone)
    {
        std::vector<std::string> names;
        for (const eBone::eViewEntry& entry : bone.Views())
            if (entry.view)
                names.push_back(entry.view->name.ToString() + (entry.view->Kind() == eView::KIND_MESH ? "" : "(sprite)"));
        return names;
    }

    std::vector<std::string>& RemovedWounds()
    {
        static std::vector<std::string> removed;
        return removed;
    }

    TEST_F(ActorComponents, AChangedStateTakesTheDamagedModelsMeshesAnimationsAndVolumesAtTheNextStep)
    {
        Define("vehicles/gun.def", GunDefinition("turret_mesh", "barrel_mesh", "", 5.0f));
        Define("vehicles/gun_x.def",
               GunDefinition("turret_mesh_x", "barrel_mesh_x", R"({Animation {uv "break" {shiftu 0 1 0.05}}})", 3.0f));
        Define("vehicles/gun_xx.def", R"({actor {Skeleton {Bone {Name "body"} {View "wreck"}}} {Volume "turret" {Box 1 1 1}}})");
        RemovedWounds().clear();
        Actor::SetWoundRemoval([](eActor&, const Actor::eComponent& component) { RemovedWounds().push_back(component.Name().ToString()); });

        eHeld<eActor> gun(Copy("gun"));
        ASSERT_TRUE(gun.get() && gun->skeleton);
        eBone& turretBone = *gun->skeleton->FindBone(eTag("turret"));
        eBone& barrelBone = *gun->skeleton->FindBone(eTag("barrel"));
        eBone& bodyBone = *gun->skeleton->FindBone(eTag("body"));
        Actor::eComponent* turret = Actor::FindComponent(gun->components, eTag("turret"));
        ASSERT_TRUE(turret);

        turret->SetState(Actor::COMPONENT_BROKEN, nullptr);
        EXPECT_EQ(MeshNames(turretBone), (std::vector<std::string>{"turret_mesh", "turret_mark(sprite)"})) << "the looks wait for the step";
        EXPECT_TRUE(RemovedWounds().empty()) << "breaking keeps the wounds";
        gun->UpdateComponents();
        EXPECT_EQ(MeshNames(turretBone), (std::vector<std::string>{"turret_mark(sprite)", "turret_mesh_x"}))
            << "only mesh views are swapped";
        EXPECT_EQ(MeshNames(barrelBone), (std::vector<std::string>{"barrel_mesh_x"})) << "the bone id is compared without case";
        EXPECT_EQ(MeshNames(bodyBone), (std::vector<std::string>{"gun_body"}));
        EXPECT_EQ(turretBone.Views()[1].view->bone, &turretBone);
        EXPECT_TRUE(turretBone.Animations().FindAnimation(eTag("break"))) << "the bone takes the damaged model's animations";
        EXPECT_TRUE(turretBone.Animations().Find(eTag("break")));
        const Entity::eVolume* volume = gun->FindVolume(eTag("turret"));
        EXPECT_FLOAT_EQ(volume->Local().o.z, 3.0f) << "the volume takes the damaged placement";
        EXPECT_EQ(volume->owner, gun.get());
        EXPECT_TRUE(volume->flags & Entity::VOLUME_CONTACT) << "and keeps its own flags";

        // The destroyed model lacks the turret bone: the looks stay as they are.
        turret->SetState(Actor::COMPONENT_DESTROYED, nullptr);
        gun->UpdateComponents();
        EXPECT_EQ(MeshNames(turretBone), (std::vector<std::string>{"turret_mark(sprite)", "turret_mesh_x"}));
        EXPECT_FLOAT_EQ(gun->FindVolume(eTag("turret"))->Local().o.z, 3.0f);

        // Restored: the wounds go with the state change, the looks come back from the base model.
        turret->SetState(Actor::COMPONENT_WORK, nullptr);
        EXPECT_EQ(RemovedWounds(), (std::vector<std::string>{"turret"}));
        gun->UpdateComponents();
        EXPECT_EQ(MeshNames(turretBone), (std::vector<std::string>{"turret_mark(sprite)", "turret_mesh"}));
        EXPECT_FALSE(turretBone.Animations().FindAnimation(eTag("break")));
        EXPECT_FLOAT_EQ(gun->FindVolume(eTag("turret"))->Local().o.z, 5.0f);
        Actor::SetWoundRemoval(nullptr);
    }

    TEST_F(ActorComponents, TheHudPictureIsLookedUpOnceAndWarnsOnlyWhenAsked)
    {
        Define("vehicles/gun.def", GunDefinition("turret_mesh", "barrel_mesh", "", 5.0f));
        data.Resource("hud/parts/turret.mtl", "{material}");
        eHeld<eActor> gun(Copy("gun"));
        eHeld<eActor> other(Copy("gun"));
        Actor::eComponentGeneric& shared = *Actor::FindComponent(gun->components, eTag("turret"))->generic;
        eView* picture = shared.HudView(*gun, "/hud/parts");
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->name.ToString(), "/hud/parts/turret.mtl");
        EXPECT_EQ(Actor::FindComponent(other->components, eTag("turret"))->generic->HudView(*other, "/elsewhere/"), picture)
            << "the copies share the first answer";

        auto* verbose = static_cast<int32_t*>(Core::ConsoleVariable::Find("dbg_componentView")->Value());
        for (int32_t flag : {0, 1})
        {
            *verbose = flag;
            KvEntityTest::ConsoleLines().clear();
            Actor::eComponentGeneric missing;
            missing.tags.Add(eTag("Left Track"));
            EXPECT_EQ(missing.HudView(*gun, "/hud/parts/"), nullptr);
            EXPECT_EQ(KvEntityTest::CountLines("No view (/hud/parts/left track.mtl) for component \"left track\""), flag) << "tags are kept in lower case";
        }
        *verbose = 0;
    }

    TEST_F(ActorComponents, ANetworkedConsoleChangeTravelsAndTheMasterAppliesItOnlyToTheSendersUnits)
    {
        static std::vector<Actor::eComponentControl> sent;
        sent.clear();
        Actor::SetComponentControlSink([](const Actor::eComponentControl& control) { sent.push_back(control); });
        eHeld<eActor> tank(Copy("tank"));
        tank->SetId(0x1234);
        tank->player = 2;
        Entity::RegisterEntity(tank.get(), false);
        Actor::CurrentUnit() = tank.get();
        Actor::eComponent* engine = Actor::FindComponent(tank->components, eTag("engine"));
        Entity::NetworkRole().serverProcessClient = true;
        ActiveTemplate::eContext context;
        ActiveTemplate::Execute(context, "component break \"engine\"");
        EXPECT_EQ(engine->state, Actor::COMPONENT_WORK) << "a client changes nothing itself";
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].units, (std::vector<uint32_t>{0x1234}));
        EXPECT_EQ(sent[0].name, "engine");
        EXPECT_EQ(sent[0].state, Actor::COMPONENT_BROKEN);

        struct Case
        {
            const char* what;
            uint8_t sender;
            uint32_t unit;
            int32_t state;
            bool accepted;
            int32_t engineAfter;
        };
        const Case cases[] = {
            {"another player's unit", 3, 0x1234, Actor::COMPONENT_BROKEN, false, Actor::COMPONENT_WORK},
            {"a unit that does not exist", 2, 0x4321, Actor::COMPONENT_BROKEN, false, Actor::COMPONENT_WORK},
            {"a state out of range", 2, 0x1234, 7, false, Actor::COMPONENT_WORK},
            {"the owner's own unit", 2, 0x1234, Actor::COMPONENT_DESTROYED, true, Actor::COMPONENT_DESTROYED},
        };
        for (const Case& c : cases)
        {
            Actor::eComponentControl control{{c.unit}, "engine", c.state};
            EXPECT_EQ(Actor::ApplyComponentControl(control, c.sender), c.accepted) << c.what;
            EXPECT_EQ(engine->state, c.engineAfter) << c.what;
        }
        Actor::SetComponentControlSink(nullptr);
    }
}
