// The chassis base and the chassis manager: what a chassis without movement answers, the state bits
// the owner hears of, direct-control bits, the chassis block, the switch condition, writing against
// a prototype, and the manager's chassis by name and its switches.

#include "actor/actor_test_support.h"

#include "actor/locomotion/chassis.h"
#include "actor/locomotion/chassis_manager.h"
#include "actor/locomotion/chassis_wheel.h"
#include "base/quant_control.h"
#include "data/sdl_writer.h"
#include "io/stream.h"
#include "scene/scene_files.h"
#include "scene/terrain_type.h"
#include "support/fatal_trap.h"

namespace KvChassisTest
{
    using namespace KvActorTest;

    // An actor that keeps its notifications instead of acting on them.
    class eNotedActor : public eActor
    {
    public:
        void Notify(const eNotification& n) override { notes.push_back({n.type, n.a, n.b}); }
        struct eNote
        {
            int32_t type;
            uint64_t a, b;
            bool operator==(const eNote&) const = default;
        };
        std::vector<eNote> notes;
    };

    // A chassis read from block text in the reader's exception mode; the message on refusal.
    template <class T>
    std::string ReadChassis(T& chassis, const std::string& text)
    {
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(text);
            chassis.Read(reader);
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            return error.Message();
        }
        return "";
    }

    std::string WriteChassis(Actor::eChassis& chassis, const Actor::eChassis& prototype)
    {
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            chassis.Write(writer, &prototype);
            writer.Close();
        }
        return out.Content();
    }

    class ChassisTest : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            Scene::LoadBuiltInTerrainTypes();
            Core::QuantControl().SetStep(30);
        }
        void TearDown() override
        {
            Scene::SetSceneWriteMode(0);
            eActorFixture::TearDown();
        }
    };

    TEST_F(ChassisTest, AChassisWithoutMovementAnswersCannot)
    {
        Actor::eChassis& generic = Actor::SharedChassis();
        EXPECT_EQ(generic.owner, nullptr);
        EXPECT_FALSE(generic.IsOperable());
        EXPECT_FALSE(generic.CanMove());
        EXPECT_FALSE(generic.CanDrive());
        EXPECT_EQ(generic.Kind(), 0);
        EXPECT_EQ(generic.GetMaxSpeed(), 0.0f);
        EXPECT_EQ(generic.crewPlaces.names.size(), 1u);
        EXPECT_EQ(generic.crewPlaces.minimum, 1);

        eHeld<eNotedActor> actor(eReferenced::New<eNotedActor>());
        auto* chassis = eReferenced::New<Actor::eChassis>();
        actor->SetChassis(chassis);
        actor->actorState |= eActor::OPERATABLE;
        EXPECT_TRUE(chassis->IsOperable());
        chassis->flags |= Actor::eChassis::Broken;
        EXPECT_FALSE(chassis->CanMove());

        // The movement requests a class does not take are warned about and change nothing.
        chassis->SetMovementMode(2, false);
        EXPECT_EQ(KvEntityTest::CountLines("Chassis::SetMovementMode - unsupported for entity"), 1);
        EXPECT_EQ(chassis->movementMode, 1);

        Actor::eMoveProgress move;
        Actor::eRotateProgress rotate;
        EXPECT_EQ(KvTest::FatalMessage([&] { chassis->PerformMove(move, 0); }), "Generic chassis doesn't support order MOVE");
        EXPECT_EQ(KvTest::FatalMessage([&] { chassis->PerformRotate(rotate, 0); }), "Generic chassis doesn't support order ROTATE");
        std::vector<GenericVec3> points;
        Locomotion::ePath path;
        EXPECT_EQ(KvTest::FatalMessage([&] { chassis->CreateLocomotionPath(points, path, false); }),
                  "eChassis::CreateLocomotionPath() - unsupported");
    }

    TEST_F(ChassisTest, FallingStateBitsAreReportedBeforeRisingOnes)
    {
        eHeld<eNotedActor> actor(eReferenced::New<eNotedActor>());
        auto* chassis = eReferenced::New<Actor::eChassis>();
        actor->SetChassis(chassis);
        using Note = eNotedActor::eNote;
        struct eCase
        {
            uint32_t reported, now;
            std::vector<Note> notes;
        } cases[] = {
            {0x11, 0x02, {{23, 4, 0}, {23, 0, 0}, {23, 1, 1}}},
            {0x00, 0x30, {{23, 4, 1}}},                       // 0x20 rides with 0x10
            {0x00, 0x20, {}},                                 // alone it is neither told nor copied
            {0x00, 0x4C, {{23, 2, 1}, {23, 3, 1}, {23, 5, 1}}},
            {0x13, 0x13, {}},
        };
        for (const eCase& c : cases)
        {
            actor->notes.clear();
            chassis->reportedState = c.reported;
            chassis->quantState = c.now;
            chassis->NotifyStateChanges();
            EXPECT_EQ(actor->notes, c.notes) << std::hex << c.reported << " -> " << c.now;
            EXPECT_EQ(chassis->reportedState, c.now == 0x20 ? 0u : c.now);
        }
    }

    TEST_F(ChassisTest, ManualCommandsSetInputBitsAndEngageTheCrewOnlyForMovement)
    {
        eHeld<eNotedActor> actor(eReferenced::New<eNotedActor>());
        auto* chassis = eReferenced::New<Actor::eChassis>();
        actor->SetChassis(chassis);
        const uint32_t down = Actor::eManualCommand::kPressed;
        chassis->OnManualCommand({14, down});
        chassis->OnManualCommand({22, down});
        chassis->OnManualCommand({23, down});
        EXPECT_EQ(chassis->manualInput, 0x1C0u);
        EXPECT_EQ(chassis->crewPlaces.engaged, 0) << "keys 14, 22 and 23 alone release";
        chassis->OnManualCommand({10, down});
        EXPECT_EQ(chassis->crewPlaces.engaged, 1);
        chassis->OnManualCommand({10, 0});
        EXPECT_EQ(chassis->crewPlaces.engaged, 0);

        chassis->flags |= Actor::eChassis::DisableForward;
        chassis->OnManualCommand({8, down});
        EXPECT_EQ(chassis->manualInput & 0x1u, 0u);
        EXPECT_EQ(chassis->crewPlaces.engaged, 0);

        const uint32_t before = chassis->manualInput;
        EXPECT_EQ(KvTest::FatalMessage([&] { chassis->OnManualCommand({15, down}); }), "unknown manual command");
        EXPECT_EQ(chassis->manualInput, before);
    }

    TEST_F(ChassisTest, TheChassisBlockSetsFieldsAndFlags)
    {
        struct eCase
        {
            const char* text;
            uint32_t flags;
            int32_t mode, limit;
            float speed;
            const char* error;
        } cases[] = {
            {"{Broken} {DisableForward} {DisableBackward}", 0xC1, 1, 2, 0.0f, ""},
            {"{IgnorePatherBounds} {IgnorePatherBoundsAI}", 0x6, 1, 2, 0.0f, ""},
            {"{Driver {workers \"driver\" \"gunner\"} {minworkers 1}}", 0x800, 1, 2, 0.0f, ""},
            {"{DisableMoveWhileFiring}", 0x800, 1, 2, 0.0f, ""},
            {"{MovementMode 3} {MovementModeLimit 0} {MovementSpeed 0.25}", 0, 3, 0, 0.25f, ""},
            {"{MovementSpeed 1000}", 0, 1, 2, 0.0f, "number out of range"},
            {"{MovementSpeed nan}", 0, 1, 2, 0.0f, "Number expected!"},
            {"{track_size 1 2} {Broken}", 0x1, 1, 2, 0.0f, ""},
            {"{Driver {workers \"a\"} {seats 2}}", 0x800, 1, 2, 0.0f, "Invalid block identifier!"},
        };
        for (const eCase& c : cases)
        {
            eHeld<Actor::eChassis> chassis(eReferenced::New<Actor::eChassis>());
            EXPECT_EQ(ReadChassis(*chassis, c.text), c.error) << c.text;
            if (*c.error)
                continue;
            EXPECT_EQ(chassis->flags, c.flags) << c.text;
            EXPECT_EQ(chassis->movementMode, c.mode) << c.text;
            EXPECT_EQ(chassis->movementModeLimit, c.limit) << c.text;
            EXPECT_FLOAT_EQ(chassis->movementSpeed, c.speed) << c.text;
        }
        eHeld<Actor::eChassis> crew(eReferenced::New<Actor::eChassis>());
        ReadChassis(*crew, "{Driver {workers \"driver\" \"gunner\"} {minworkers 1}}");
        EXPECT_EQ(crew->crewPlaces.names.size(), 2u);
        EXPECT_EQ(crew->crewPlaces.minimum, 1);
    }

    TEST_F(ChassisTest, TheSwitchConditionMatchesNamedTerrainsOrAllButThem)
    {
        struct eCase
        {
            const char* text;
            std::vector<std::pair<const char*, bool>> matches;
            const char* error;
        } cases[] = {
            {"{Switch {Terrain NOT \"water\"}}", {{"water", false}, {"road", true}, {"ground", true}}, ""},
            {"{Switch {Terrain \"road\"}}", {{"road", true}, {"ground", false}}, ""},
            {"{Switch {Terrain maybe \"road\"}}", {}, "unexpected token"},
            {"{Switch {Water}}", {}, "Invalid block identifier!"},
        };
        for (const eCase& c : cases)
        {
            eHeld<Actor::eChassis> chassis(eReferenced::New<Actor::eChassis>());
            EXPECT_EQ(ReadChassis(*chassis, c.text), c.error) << c.text;
            if (*c.error)
                continue;
            ASSERT_NE(chassis->switchCondition, nullptr);
            for (const auto& [terrain, expected] : c.matches)
            {
                const bool found = chassis->switchCondition->terrains.Contains(eTag(terrain));
                EXPECT_EQ(chassis->switchCondition->negate ? !found : found, expected) << c.text << " " << terrain;
            }
        }
        eHeld<Actor::eChassis> exit(eReferenced::New<Actor::eChassis>());
        ReadChassis(*exit, "{Switch {ExitFromWater} {Terrain \"lava\"}}");
        EXPECT_EQ(exit->switchCondition->exitFromWater, 1);
        EXPECT_TRUE(exit->switchCondition->terrains.empty());
        EXPECT_EQ(KvEntityTest::CountLines("unknown terrain_pp type - lava"), 1);
    }

    TEST_F(ChassisTest, WritingGivesFlagsAgainstThePrototypeAndStateOnlyInSaves)
    {
        eHeld<Actor::eChassis> prototype(eReferenced::New<Actor::eChassis>());
        prototype->flags = Actor::eChassis::DisableForward;
        eHeld<Actor::eChassis> chassis(eReferenced::New<Actor::eChassis>());
        chassis->flags = Actor::eChassis::DisableForward | Actor::eChassis::DisableBackward;
        chassis->movementSpeed = 0.00001f;
        std::string text = WriteChassis(*chassis, *prototype);
        EXPECT_EQ(text.find("DisableForward"), std::string::npos);
        EXPECT_NE(text.find("DisableBackward"), std::string::npos);
        EXPECT_EQ(text.find("MovementSpeed"), std::string::npos) << "outside a saved game";

        Scene::SetSceneWriteMode(0x20);
        EXPECT_NE(WriteChassis(*chassis, *prototype).find("MovementSpeed"), std::string::npos);
        chassis->movementSpeed = 0.000009f;
        EXPECT_EQ(WriteChassis(*chassis, *prototype).find("MovementSpeed"), std::string::npos);

        // What is written reads back.
        chassis->movementMode = 3;
        chassis->movementSpeed = 0.5f;
        eHeld<Actor::eChassis> back(eReferenced::New<Actor::eChassis>());
        EXPECT_EQ(ReadChassis(*back, WriteChassis(*chassis, *prototype)), "");
        EXPECT_EQ(back->movementMode, 3);
        EXPECT_FLOAT_EQ(back->movementSpeed, 0.5f);
        EXPECT_EQ(back->flags, uint32_t(Actor::eChassis::DisableBackward));
    }

    TEST_F(ChassisTest, CopiesTakeDefinitionFlagsButNotInstanceState)
    {
        eHeld<Actor::eChassis> prototype(eReferenced::New<Actor::eChassis>());
        ReadChassis(*prototype, "{Broken} {DisableBackward} {MovementMode 3} {Switch {ExitFromWater}} {track \"l\" {Tracer {Bone \"b\"}}}");
        eHeld<Actor::eChassis> copy(static_cast<Actor::eChassis*>(prototype->Instantiate(2)));
        EXPECT_FALSE(copy->HasFlag(Actor::eChassis::Broken));
        EXPECT_TRUE(copy->HasFlag(Actor::eChassis::DisableBackward));
        EXPECT_EQ(copy->movementMode, 1);
        EXPECT_EQ(copy->switchCondition, prototype->switchCondition);
        ASSERT_NE(copy->tracks, nullptr);
        EXPECT_NE(copy->tracks, prototype->tracks);
    }

    TEST_F(ChassisTest, TheContactTimerElapsesAfterASecondOfContact)
    {
        Actor::eChassis chassis;
        chassis.flags |= Actor::eChassis::Contact;
        for (int i = 0; i < 33; ++i)
            EXPECT_FALSE(chassis.ContactTimerElapsed()) << i;
        EXPECT_TRUE(chassis.ContactTimerElapsed());
        EXPECT_FALSE(chassis.ContactTimerElapsed());
        chassis.flags &= ~Actor::eChassis::Contact;
        EXPECT_FALSE(chassis.ContactTimerElapsed());
        EXPECT_EQ(chassis.contactTimer, 0.0f);
    }

    TEST_F(ChassisTest, StateSavesReadBackAndRefuseShortOrBrokenStreams)
    {
        Actor::eChassis chassis;
        chassis.heading = {0.0f, 1.0f};
        chassis.movementSpeed = 0.25f;
        IO::eMemoryStream stream;
        chassis.SaveState(stream);
        EXPECT_EQ(stream.Content().size(), 12u);
        Actor::eChassis back;
        stream.Seek(0);
        EXPECT_TRUE(back.LoadState(stream));
        EXPECT_EQ(back.heading.y, 1.0f);
        EXPECT_EQ(back.movementSpeed, 0.25f);

        IO::eMemoryStream shortStream;
        shortStream.Write("\0\0\0\0", 4);
        shortStream.Seek(0);
        EXPECT_FALSE(back.LoadState(shortStream));
        const float broken[3] = {1.0f, std::numeric_limits<float>::quiet_NaN(), 0.0f};
        IO::eMemoryStream nanStream;
        nanStream.Write(broken, 12);
        nanStream.Seek(0);
        EXPECT_FALSE(back.LoadState(nanStream));
        EXPECT_EQ(back.heading.y, 1.0f) << "a refused state changes nothing";
    }

    TEST_F(ChassisTest, SelectingAPathSkipsDisabledSensesAndFailsWhenNoneIsLeft)
    {
        Actor::eChassisWheel wheel;
        std::vector<Locomotion::ePath> candidates(2);
        candidates[0].AddLine(0, {0, 0}, {100, 0});
        candidates[1].AddLine(0, {0, 0}, {-50, 0});
        candidates[1].ToggleReverse();
        Locomotion::ePath chosen;
        wheel.flags |= Actor::eChassis::DisableForward;
        ASSERT_TRUE(wheel.SelectLocomotionPath(chosen, candidates, {1, 0}, true));
        EXPECT_EQ(chosen.Size(), 1u);
        EXPECT_EQ(Locomotion::ePathStats(chosen, {1, 0}).forwardLength, 0.0f);

        std::vector<Locomotion::ePath> forwardOnly(1);
        forwardOnly[0].AddLine(0, {0, 0}, {100, 0});
        Locomotion::ePath untouched;
        untouched.AddLine(0, {0, 0}, {1, 1});
        EXPECT_FALSE(wheel.SelectLocomotionPath(untouched, forwardOnly, {1, 0}, true));
        EXPECT_EQ(untouched.Size(), 1u);
    }

    // The manager.

    inline const char* kAmphibian = R"({actor {Props "vehicle"}
        {Chassis "wheel" {Switch {Terrain not "water" "deep_water"}}}
        {Chassis "foot" {Switch {Terrain "water" "deep_water"}}}
    })";

    TEST_F(ChassisTest, ASecondNamedChassisBringsInTheManager)
    {
        Define("vehicles/car.def", R"({actor {Props "vehicle"} {Chassis "wheel" {DisableBackward}}})");
        eHeld<eActor> car(Copy("car"));
        ASSERT_NE(car.get(), nullptr);
        EXPECT_EQ(Actor::GetChassisManager(*car), nullptr);
        EXPECT_EQ(car->Chassis().Kind(), 2);
        EXPECT_EQ(car->Chassis().owner, car.get());
        EXPECT_TRUE(car->Chassis().HasFlag(Actor::eChassis::DisableBackward));

        Define("vehicles/amphibian.def", kAmphibian);
        eHeld<eActor> amphibian(Copy("amphibian"));
        Actor::eChassisManager* manager = Actor::GetChassisManager(*amphibian);
        ASSERT_NE(manager, nullptr);
        ASSERT_EQ(manager->chassisList.size(), 2u);
        EXPECT_EQ(manager->chassisList[0]->name, eTag("wheel"));
        EXPECT_EQ(manager->chassisList[1]->name, eTag("foot"));
        EXPECT_EQ(&amphibian->Chassis(), manager->chassisList[1]) << "the last is current after attaching";
        for (Actor::eChassis* chassis : manager->chassisList)
            EXPECT_EQ(chassis->owner, amphibian.get());

        // A block naming the current chassis reads into it.
        EXPECT_EQ(Actor::eChassisManager::GetOrCreateChassis(*amphibian, "foot"), manager->chassisList[1]);
        EXPECT_EQ(manager->chassisList.size(), 2u);
    }

    TEST_F(ChassisTest, MalformedChassisDefinitionsAreDataErrors)
    {
        struct eCase
        {
            const char* text;
            const char* error;
        } cases[] = {
            {R"({actor {Chassis "hovercraft" {Broken}}})", "Unknown chassis 'hovercraft'"},
            {R"({actor {Chassis "wheel"} {ChassisManager {Current "wheel"}}})", "ChassisManager without a second chassis"},
            {R"({actor {Chassis "wheel"} {Chassis "foot"} {ChassisManager {Speed 1}}})", "Invalid block identifier!"},
            {R"({actor {Chassis "foot" {Run {Slow 1 1 -5}}}})", "turn rate out of range"},
        };
        for (const eCase& c : cases)
        {
            std::string message;
            try
            {
                eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
                reader.OpenText(c.text);
                if (eEntity* entity = ReadDefinition(reader, "broken"))
                    entity->Release();
                reader.Close();
            }
            catch (const eSDLError& error)
            {
                message = error.Message();
            }
            EXPECT_EQ(message, c.error) << c.text;
        }
    }

    TEST_F(ChassisTest, SwitchesAreAppliedAndSentOnTheMasterAndOnlyForcedOnClients)
    {
        Define("vehicles/amphibian.def", kAmphibian);
        eHeld<eActor> amphibian(Copy("amphibian"));
        amphibian->id = 77;
        Actor::eChassisManager& manager = *Actor::GetChassisManager(*amphibian);
        Actor::eChassis* wheel = manager.FindChassis(eTag("wheel"));
        Actor::eChassis* foot = manager.FindChassis(eTag("foot"));
        foot->patherState = 4;

        Entity::NetworkRole().serverProcessClient = true;
        EXPECT_FALSE(manager.SwitchTo(wheel, true, false));
        EXPECT_EQ(&amphibian->Chassis(), foot);
        EXPECT_TRUE(manager.SwitchTo(wheel, true, true));
        EXPECT_EQ(&amphibian->Chassis(), wheel);
        EXPECT_EQ(wheel->patherState, 4) << "the new chassis takes the state over";
        EXPECT_TRUE(KvEntityTest::SentCommands().empty());
        EXPECT_FALSE(manager.SwitchTo(wheel, true, true)) << "already current";
        EXPECT_FALSE(manager.SwitchTo(nullptr, true, true));

        Entity::NetworkRole() = {};
        Entity::NetworkRole().serverProcessMaster = true;
        EXPECT_TRUE(manager.SwitchTo(foot, true, false));
        ASSERT_EQ(KvEntityTest::SentCommands().size(), 1u);
        const Entity::eCommand& sent = KvEntityTest::SentCommands()[0];
        EXPECT_EQ(sent.id, 127);
        Entity::ePayloadReader payload(sent.payload);
        uint32_t id = 0;
        std::string name;
        EXPECT_TRUE(payload.U32(id) && payload.String(name) && payload.Done());
        EXPECT_EQ(id, 77u);
        EXPECT_EQ(name, "foot");
    }

    TEST_F(ChassisTest, WritingPairsChassisByNameAndWritesNoManagerBlockWithoutAircraft)
    {
        Define("vehicles/amphibian.def", kAmphibian);
        eHeld<eActor> amphibian(Copy("amphibian"));
        Actor::eChassisManager& manager = *Actor::GetChassisManager(*amphibian);
        // The instance's list in another order than the prototype's: pairs follow the names.
        std::swap(manager.chassisList[0], manager.chassisList[1]);
        manager.FindChassis(eTag("wheel"))->flags |= Actor::eChassis::DisableForward;
        IO::eMemoryStream out;
        {
            eSDLWriter writer(out);
            amphibian->Write(writer, LoadRawEntity("amphibian"));
            writer.Close();
        }
        const std::string text = out.Content();
        EXPECT_NE(text.find("\"foot\""), std::string::npos);
        EXPECT_NE(text.find("DisableForward"), std::string::npos);
        EXPECT_EQ(text.find("ChassisManager"), std::string::npos);
    }
}

namespace KvChassisTest
{
    TEST_F(ChassisTest, TheStartAndTerrainPickTheChassisAndAWaterExitHoldsItsOwn)
    {
        Define("vehicles/amphibian.def", R"({actor {Props "vehicle"}
            {Chassis "wheel" {Switch {Terrain not "water" "deep_water"}}}
            {Chassis "foot" {Switch {ExitFromWater} {Terrain "water"}}}})");
        eHeld<eActor> amphibian(Copy("amphibian"));
        Actor::eChassisManager& manager = *Actor::GetChassisManager(*amphibian);
        Actor::eChassis* wheel = manager.FindChassis(eTag("wheel"));
        Actor::eChassis* foot = manager.FindChassis(eTag("foot"));
        ASSERT_EQ(&amphibian->Chassis(), foot);
        Entity::NetworkRole().serverProcessMaster = true;

        // Without a "Current" name the terrain decides (no terrain here: "undef", not water).
        manager.OnEvent({0, 0});
        EXPECT_EQ(&amphibian->Chassis(), wheel);
        EXPECT_TRUE(KvEntityTest::SentCommands().empty()) << "the start switch is forced and sends nothing";

        // Leaving the water: the exit chassis holds against the terrain's until the ground drops.
        EXPECT_EQ(manager.BeginWaterExit(), 0.0f);
        EXPECT_EQ(&amphibian->Chassis(), foot);
        EXPECT_EQ(manager.exitingWater, 1);
        EXPECT_NE(manager.flags & (1u << Entity::EE_UPDATE), 0u) << "updated every step meanwhile";
        manager.OnEvent({11, 0});
        EXPECT_EQ(&amphibian->Chassis(), foot);
        manager.waterExitHeight = 5.0f;   // the ground now lies 5 units below where the exit began
        manager.OnEvent({11, 0});
        EXPECT_EQ(manager.exitingWater, 0);
        EXPECT_EQ(manager.flags & (1u << Entity::EE_UPDATE), 0u);
        EXPECT_EQ(&amphibian->Chassis(), wheel);

        // A "Current" name picks the start chassis.
        manager.currentName = eTag("foot");
        manager.OnEvent({0, 0});
        EXPECT_EQ(&amphibian->Chassis(), foot);

        // A broken chassis becomes current without the owner's notifications.
        wheel->flags |= Actor::eChassis::Broken;
        EXPECT_TRUE(manager.SwitchTo(wheel, false, true));
        EXPECT_EQ(&amphibian->Chassis(), wheel);

        Entity::NetworkRole() = {};
        Entity::NetworkRole().serverProcessClient = true;
        EXPECT_EQ(manager.BeginWaterExit(), 0.0f);
        EXPECT_EQ(manager.exitingWater, 0) << "clients leave water exits to the master";
    }
}
