#include "actor_test_support.h"

#include "actor/locomotion/chassis.h"
#include "entity/interaction/interaction_table.h"
#include "scene/terrain_type.h"

namespace KvActorNotificationTest
{
    using namespace KvActorTest;

    // The test action of this file: the label, then the info's data value and name when set.
    struct eNote : Interaction::eAction
    {
        std::string label;
        void Read(eSDLReader& reader) override { label = reader.ReadString(); }
        void Do(Interaction::eInfo& info) override
        {
            std::string line = label;
            if (info.Has(Interaction::INFO_DATA))
                line += " " + std::to_string(info.DataInt());
            if (!info.name.IsEmpty())
                line += " " + info.name.ToString();
            Calls().push_back(line);
        }
    };
    Interaction::eActionRegistration noteRegistration("note", []() -> Interaction::eAction* { return new eNote; });

    const char* const kMovementReactions = R"({entities
        {"tank" {on move on {note "move+"}} {on move off {note "move-"}} {on turn on {note "turn+"}} {on turn off {note "turn-"}}
                {on accelerate on {note "accelerate+"}} {on brake off {note "brake-"}} {on engine on {note "engine+"}}
                {on swim on {note "swim+"}} {on swim off {note "swim-"}} {on movement_mode_changed {note "mode"}}
                {on terrain_pp "road" enter {note "road+"}} {on terrain_pp "road" leave {note "road-"}}
                {on terrain_pp "snow" enter {note "snow+"}} {on terrain_pp "snow" leave {note "snow-"}}
                {on terrain_fx "ground" leave {note "fx ground-"}} {on terrain_fx "water" enter {note "fx water+"}}}
    })";

    class ActorNotification : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            data.Resource("set/interaction_entity/entity.set", kMovementReactions);
            Scene::LoadBuiltInTerrainTypes();
            Interaction::Load();
            tank = Copy("tank");
            tank->SetChassis(eReferenced::New<Actor::eChassis>());
            Calls().clear();
        }
        void TearDown() override
        {
            if (tank)
                tank->Release();
            tank = nullptr;
            Scene::ClearTerrainTypes();
            eActorFixture::TearDown();
        }
        static uint16_t Code(const char* pp, const char* fx) { return Scene::TerrainCodeOf(eTag(pp), eTag(fx)); }

        eActor* tank = nullptr;
    };

    TEST_F(ActorNotification, ChassisMovementNotesRaiseTheirEventsAndReenterTheGround)
    {
        tank->territory = Code("road", "ground");
        struct Case
        {
            const char* what;
            uint32_t reported;   // the chassis's state bits when the note arrives
            uint64_t kind, value;
            std::vector<std::string> calls;
        };
        const Case cases[] = {
            {"starting to move forward enters the ground", Actor::eChassis::StateMoving, 4, 1, {"move+ 1", "road+"}},
            {"moving backwards", Actor::eChassis::StateMoving | Actor::eChassis::StateBackward, 4, 1, {"move+ -1", "road+"}},
            {"stopping leaves the ground and its effect kind", 0, 4, 0, {"move- 1", "road-", "fx ground-"}},
            {"a clockwise turn", Actor::eChassis::StateMoving, 0, 1, {"turn+ 1", "road+"}},
            {"a counter-clockwise turn ends", 0, 1, 0, {"turn- -1", "road-", "fx ground-"}},
            {"accelerating", 0, 2, 1, {"accelerate+"}},
            {"braking ends", 0, 3, 0, {"brake-"}},
            {"the engine starts", 0, 5, 1, {"engine+"}},
            {"swimming is movement type 3", 0, 6, 3, {"swim+"}},
            {"any other type ends it", 0, 6, 1, {"swim-"}},
            {"a kind above 7 is ignored", Actor::eChassis::StateMoving, 8, 1, {}},
        };
        for (const Case& c : cases)
        {
            Calls().clear();
            tank->Chassis().reportedState = c.reported;
            tank->Notify({eActor::NOTIFY_CHASSIS_MOVEMENT, c.kind, c.value});
            EXPECT_EQ(Calls(), c.calls) << c.what;
        }

        Calls().clear();
        tank->Chassis().currentMovementMode = 2;
        tank->Notify({eActor::NOTIFY_CHASSIS_MOVEMENT, 7, 2});
        EXPECT_EQ(Calls(), (std::vector<std::string>{"mode fast"})) << "the mode change carries the current mode's name";

        // The chassis's own note step reports through the same road.
        Calls().clear();
        tank->Chassis().reportedState = 0;
        tank->Chassis().quantState = Actor::eChassis::StateMoving;
        tank->Chassis().NotifyStateChanges();
        EXPECT_EQ(Calls(), (std::vector<std::string>{"move+ 1", "road+"}));
    }

    TEST_F(ActorNotification, ATerrainChangeTellsTheExtendersAndRaisesTheChangedSidesWhileMoving)
    {
        struct Case
        {
            const char* what;
            bool moving;
            uint16_t old, now;
            std::vector<std::string> calls;
        };
        const Case cases[] = {
            {"both kinds change", true, Code("road", "ground"), Code("snow", "water"), {"road-", "snow+", "fx ground-", "fx water+"}},
            {"only the ground changes", true, Code("snow", "water"), Code("road", "water"), {"snow-", "road+"}},
            {"a standing chassis raises nothing", false, Code("road", "ground"), Code("snow", "water"), {}},
        };
        for (const Case& c : cases)
        {
            Calls().clear();
            tank->Chassis().reportedState = c.moving ? uint32_t(Actor::eChassis::StateMoving) : 0u;
            tank->Notify({eActor::NOTIFY_TERRAIN, c.old, c.now});
            EXPECT_EQ(Calls(), c.calls) << c.what;
            EXPECT_EQ(tank->Chassis().terrainType, c.now) << c.what << ": the chassis hears the new code";
        }

        // The selection mark follows the ground only for a selected actor or the current unit.
        tank->actorState &= ~(eActor::OUTLINE_REFRESH | eActor::MARK_REFRESH);
        tank->Notify({eActor::NOTIFY_TERRAIN, Code("snow", "water"), Code("road", "ground")});
        EXPECT_FALSE(tank->HasActorState(eActor::OUTLINE_REFRESH));
        Actor::CurrentUnit() = tank;
        tank->Notify({eActor::NOTIFY_TERRAIN, Code("road", "ground"), Code("snow", "water")});
        EXPECT_TRUE(tank->HasActorState(eActor::OUTLINE_REFRESH));
    }

    TEST_F(ActorNotification, TheDefinitionsSensorBodySimulationAndLinkReachTheirParts)
    {
        tank->Notify({eEntity::NOTIFY_AFTER_READ, 0, 0});
        EXPECT_FALSE(tank->state & eActor::HAS_SENSOR);
        tank->SetSensor(eReferenced::New<Actor::eSensor>());
        tank->Notify({eEntity::NOTIFY_AFTER_READ, 0, 0});
        EXPECT_TRUE(tank->state & eActor::HAS_SENSOR);

        tank->SetBrain(eReferenced::New<eRecordingBrain>());
        tank->Notify({eActor::NOTIFY_BODY_SIMULATION, 1, 0});
        EXPECT_TRUE(tank->Brain()->flags & Actor::eBrain::FLAG_PAUSED) << "a simulated body pauses the brain";
        tank->Notify({eActor::NOTIFY_BODY_SIMULATION, 0, 0});
        EXPECT_FALSE(tank->Brain()->flags & Actor::eBrain::FLAG_PAUSED);

        for (int32_t code : {eActor::NOTIFY_LINKED, eActor::NOTIFY_SELECTION_CONTEXT})
        {
            tank->actorState &= ~eActor::OUTLINE_REFRESH;
            tank->Notify({code, 0, 0});
            EXPECT_TRUE(tank->HasActorState(eActor::OUTLINE_REFRESH)) << code;
        }
    }
}
