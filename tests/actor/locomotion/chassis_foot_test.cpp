// The foot chassis: its speed table and limits, the gait it picks for modes and speeds, its
// definition keywords and their refusals, stance requests, strafe runs, the collision track, water,
// and what it replicates.

#include "actor/actor_test_support.h"

#include "actor/locomotion/chassis_foot.h"
#include "actor/pather/collision_resolver.h"
#include "base/quant_control.h"
#include "base/unit_constants.h"
#include "scene/terrain_type.h"

#include <cmath>

namespace KvChassisFootTest
{
    using namespace KvActorTest;
    using Foot = Actor::eChassisFoot;

    constexpr float kKmh = Units::kUnitsPerQuantPerKmh;
    constexpr float kDegPerSec = Units::kRadiansPerQuantPerDegreePerSecond;

    std::string ReadFoot(Foot& foot, const std::string& text)
    {
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(text);
            foot.Read(reader);
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            return error.Message();
        }
        return "";
    }

    class ChassisFootTest : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            Scene::LoadBuiltInTerrainTypes();
            Core::QuantControl().SetStep(30);
            Pather::CollisionResolver().Clear();
        }
        void TearDown() override
        {
            Pather::CollisionResolver().Clear();
            eActorFixture::TearDown();
        }

        // A walking actor owned by the test, its foot chassis current and operable.
        eActor* Walker(Foot*& foot)
        {
            auto* actor = eReferenced::New<eActor>();
            foot = eReferenced::New<Foot>();
            actor->SetChassis(foot);
            actor->actorState |= eActor::OPERATABLE;
            return actor;
        }
    };

    TEST_F(ChassisFootTest, LimitsCombineAndModesFollowTheTable)
    {
        struct eLimit
        {
            int32_t a, b, combined;
        } limits[] = {{3, 0, 3}, {0, 3, 3}, {0, 1, 0}, {1, 2, 1}, {2, 2, 2}, {2, 0, 0}};
        for (const eLimit& l : limits)
            EXPECT_EQ(Foot::CombinedLimit(l.a, l.b), l.combined) << l.a << " " << l.b;

        const int32_t table[4][8] = {
            {0, 0, 0, 3, 0, 0, 6, 7}, {0, 1, 1, 3, 4, 5, 6, 7}, {0, 1, 2, 3, 4, 5, 6, 7}, {3, 3, 3, 3, 3, 3, 6, 7}};
        for (int32_t limit = 0; limit < 4; ++limit)
            for (int32_t mode = 0; mode < 8; ++mode)
                EXPECT_EQ(Foot::LimitedMode(limit, mode), table[limit][mode]) << limit << " " << mode;
    }

    TEST_F(ChassisFootTest, TheSpeedTableHasItsDefaultsAndEntriesByTypeAndMode)
    {
        Foot foot;
        EXPECT_EQ(foot.lookAhead, 40.0f);
        EXPECT_TRUE(foot.HasFlag(Actor::eChassis::FootStrafeLimited));
        EXPECT_FALSE(foot.HasFlag(Actor::eChassis::FootStrafeFree));
        struct eCase
        {
            int32_t mode, type;
            float kmh, degrees;
        } cases[] = {
            {3, 0, 2, 100}, {7, 0, 2, 100}, {6, 2, 1, 100}, {4, 0, 9, 400}, {5, 2, 9, 400},
            {0, 0, 2, 200}, {1, 0, 5, 250}, {2, 2, 9, 400},
            {0, 1, 1, 70},  {1, 1, 2, 100}, {2, 1, 5, 200},
            {0, 3, 1, 70},  {1, 3, 2, 100}, {2, 3, 5, 200},
        };
        for (const eCase& c : cases)
        {
            const Foot::eModeSpeed s = foot.SpeedEntry(c.mode, c.type);
            EXPECT_FLOAT_EQ(s.speed, c.kmh * kKmh) << c.mode << " " << c.type;
            EXPECT_FLOAT_EQ(s.turnRate, c.degrees * kDegPerSec) << c.mode << " " << c.type;
            EXPECT_FLOAT_EQ(s.animationSpeed, 1.0f);
        }
        EXPECT_FLOAT_EQ(foot.SpeedEntry(1, 9).speed, 2 * kKmh) << "an unknown type walks";
        EXPECT_EQ(KvEntityTest::CountLines("Unknown movement type"), 1);
    }

    TEST_F(ChassisFootTest, GaitForModesAndSpeeds)
    {
        Foot foot;
        // Crawl and swim: mode 2 for every speed up to the fast one.
        for (float kmh : {0.5f, 1.0f, 3.0f, 5.0f})
            EXPECT_EQ(foot.ModeForSpeed(kmh * kKmh, Foot::TypeCrawl), 2) << kmh;
        EXPECT_EQ(foot.ModeForSpeed(6 * kKmh, Foot::TypeSwim), 2);
        // Upright: walk is tried first and wins a tie with slow.
        EXPECT_EQ(foot.ModeForSpeed(2 * kKmh, Foot::TypeNormal), 3);
        EXPECT_EQ(foot.ModeForSpeed(5.2f * kKmh, Foot::TypeNormal), 1);
        EXPECT_EQ(foot.ModeForSpeed(20 * kKmh, Foot::TypeSquat), 2);

        struct eCase
        {
            int32_t selected, limit, type, mode;
        } cases[] = {
            {2, 1, 0, 1}, {6, 0, 0, 6}, {6, 3, 0, 6}, {4, 2, 1, 2}, {3, 2, 1, 0}, {7, 2, 3, 0},
        };
        for (const eCase& c : cases)
        {
            foot.selectedMode = c.selected;
            foot.movementModeLimit = c.limit;
            foot.requestedMovementType = c.type;
            foot.speedIsExplicit = 0;
            EXPECT_EQ(foot.ComputeRequestedMode().mode, c.mode) << c.selected << " " << c.limit << " " << c.type;
        }
        // An explicit speed above the limit's cap is cut to it.
        foot.requestedMovementType = 0;
        foot.movementModeLimit = 1;
        foot.speedIsExplicit = 1;
        foot.requestedSpeed = 1.0f;
        const Foot::eModeRequest capped = foot.ComputeRequestedMode();
        EXPECT_FLOAT_EQ(capped.speed, 5 * kKmh);
        EXPECT_EQ(capped.mode, 1);
    }

    TEST_F(ChassisFootTest, AnInjuredSoldierMovesAndTurnsSlowerButAnimatesAlike)
    {
        Foot* foot = nullptr;
        eHeld<eActor> actor(Walker(foot));
        actor->AddExtender(Entity::CreateExtender(eTag("vitality")));
        Actor::eVitalityExtender* vitality = Actor::Vitality(*actor);
        ASSERT_NE(vitality, nullptr);
        foot->injuredFactor = 0.5f;
        vitality->health.current = 31.0f;
        EXPECT_FLOAT_EQ(foot->SpeedEntry(1, 0).speed, 5 * kKmh);
        vitality->health.current = 29.0f;
        const Foot::eModeSpeed s = foot->SpeedEntry(1, 0);
        EXPECT_FLOAT_EQ(s.speed, 2.5f * kKmh);
        EXPECT_FLOAT_EQ(s.turnRate, 125 * kDegPerSec);
        EXPECT_FLOAT_EQ(s.animationSpeed, 1.0f);
    }

    TEST_F(ChassisFootTest, TheDefinitionFillsTablesAndRefusesWhatDoesNotBelong)
    {
        Foot foot;
        EXPECT_EQ(ReadFoot(foot, R"({Run {Walk 3 4 90} {Slow 4 4 150} {Normal 10 10 300} {Fast 18 18 500} {Bow 8 8 400}}
            {Crawl {Slow 1 1 60} {Fast 3 3 90}} {Swim {Normal 2.5 2.5 80}} {Injured 0.5}
            {Strafe {Left 4 0 0 12 0.25 "strafe_l" "strafe_l_end"} {Forth 6 2 1 16 0.2 "rush" "rush_end"}}
            {MovementModeLimit 1})"),
                  "");
        EXPECT_FLOAT_EQ(foot.modeSpeeds[Foot::UprightWalk].speed, 3 * kKmh);
        EXPECT_FLOAT_EQ(foot.modeSpeeds[Foot::UprightWalk].animationSpeed, 4 * kKmh);
        EXPECT_FLOAT_EQ(foot.modeSpeeds[Foot::RunFast].turnRate, 500 * kDegPerSec);
        EXPECT_FLOAT_EQ(foot.modeSpeeds[Foot::CrawlFast].speed, 3 * kKmh);
        EXPECT_FLOAT_EQ(foot.modeSpeeds[Foot::CrawlNormal].speed, 2 * kKmh) << "entries not given keep their defaults";
        EXPECT_FLOAT_EQ(foot.modeSpeeds[Foot::SwimNormal].speed, 2.5f * kKmh);
        EXPECT_FLOAT_EQ(foot.injuredFactor, 0.5f);
        EXPECT_EQ(foot.movementModeLimit, 1) << "the base keywords still reach the base";
        ASSERT_EQ(foot.strafeMotionCount, 2);
        EXPECT_EQ(foot.strafeMotions[0].direction, 2);
        EXPECT_FLOAT_EQ(foot.strafeMotions[0].maxDistance, 80.0f);
        EXPECT_EQ(foot.strafeMotions[1].Period(), 2);
        EXPECT_EQ(foot.strafeMotions[1].Phase(), 1);
        EXPECT_EQ(foot.strafeMotions[1].second, eTag("rush_end"));

        // A copy recomputes its maxima and takes the gait in force from the table.
        eHeld<Foot> copy(static_cast<Foot*>(foot.Instantiate(2)));
        EXPECT_FLOAT_EQ(copy->GetMaxSpeed(), 18 * kKmh);
        EXPECT_FLOAT_EQ(copy->GetTurnRate(), 500 * kDegPerSec);
        EXPECT_FLOAT_EQ(copy->movementSpeed, 10 * kKmh);
        EXPECT_EQ(copy->strafeMotionCount, 2);

        struct eCase
        {
            const char* text;
            const char* error;
        } cases[] = {
            {"{Crawl {Walk 1 1 1}}", "unexpected token"},
            {"{Run {Forth 1 1 1}}", "unexpected token"},
            {"{Strafe {Slow 1 1 1}}", "unexpected token"},
            {"{Run {Fast -1 1 1}}", "speed out of range"},
            {"{Run {Fast 2000 1 1}}", "speed out of range"},
            {"{Run {Fast 1 0 1}}", "animation speed out of range"},
            {"{Swim {Slow 1 1 -5}}", "turn rate out of range"},
            {"{Strafe {Left 1 16 0 1 1 \"a\" \"b\"}}", "strafe period out of range"},
            {"{Injured 101}", "injured factor out of range"},
            {"{Strafe {Left 1 0 0 1 1 \"a\" \"b\"} {Left 1 0 0 1 1 \"a\" \"b\"} {Left 1 0 0 1 1 \"a\" \"b\"}"
             " {Left 1 0 0 1 1 \"a\" \"b\"} {Left 1 0 0 1 1 \"a\" \"b\"} {Left 1 0 0 1 1 \"a\" \"b\"}"
             " {Right 1 0 0 1 1 \"a\" \"b\"}}",
             "Too many strafe motions"},
        };
        for (const eCase& c : cases)
        {
            Foot broken;
            EXPECT_EQ(ReadFoot(broken, c.text), c.error) << c.text;
            EXPECT_LE(broken.strafeMotionCount, Foot::kMaxStrafeMotions);
        }
    }

    TEST_F(ChassisFootTest, GaitRequestsApplyAtOnceOrWaitForTheStanceAndReplicate)
    {
        Foot* foot = nullptr;
        eHeld<eActor> actor(Walker(foot));
        actor->id = 9;
        Entity::NetworkRole().serverProcessMaster = true;
        foot->SetMovementMode(2, false);
        EXPECT_EQ(foot->movementMode, 2);
        EXPECT_FLOAT_EQ(foot->movementSpeed, 9 * kKmh);
        EXPECT_FLOAT_EQ(foot->turnRate, 400 * kDegPerSec);
        EXPECT_STREQ(actor->movementModeName, "fast");
        std::vector<uint16_t> ids;
        for (const Entity::eCommand& c : KvEntityTest::SentCommands())
            ids.push_back(c.id);
        EXPECT_EQ(ids, (std::vector<uint16_t>{25, 30}));

        // A limit that does not change sends nothing.
        KvEntityTest::SentCommands().clear();
        foot->SetStaminaMovementModeLimit(2, false);
        EXPECT_TRUE(KvEntityTest::SentCommands().empty());
        foot->SetStaminaMovementModeLimit(3, false);
        EXPECT_EQ(foot->movementMode, 3);
        EXPECT_EQ(KvEntityTest::SentCommands().front().id, 27);

        // While a stance change is pending, the gait is only remembered.
        foot->requestedMovementType = Foot::TypeCrawl;
        foot->SetStaminaMovementModeLimit(2, false);
        EXPECT_EQ(foot->movementMode, 3);
        EXPECT_EQ(foot->currentMovementMode, 2);
        foot->OnMovementTypeChange(Foot::TypeCrawl);
        foot->OnMovementStateUpdate();
        EXPECT_EQ(foot->movementMode, 2);
        EXPECT_FLOAT_EQ(foot->movementSpeed, 5 * kKmh);

        // An ordinary client takes only what commands bring.
        Entity::NetworkRole() = {};
        Entity::NetworkRole().serverProcessClient = true;
        KvEntityTest::SentCommands().clear();
        foot->SetMovementMode(0, false);
        EXPECT_EQ(foot->selectedMode, 2);
        foot->SetMovementMode(0, true);
        EXPECT_EQ(foot->selectedMode, 0);
        EXPECT_EQ(foot->movementMode, 2) << "the gait itself waits for the master's command 30";
        foot->SetModeSynced(0, 0.01f, 0.001f);
        EXPECT_EQ(foot->movementMode, 0);
        EXPECT_TRUE(KvEntityTest::SentCommands().empty());
    }

    TEST_F(ChassisFootTest, StanceRequestsAndRefusals)
    {
        Foot* foot = nullptr;
        eHeld<eActor> actor(Walker(foot));
        Entity::NetworkRole().serverProcessMaster = true;
        foot->terrainType = Actor::eChassis::TerrainShallowWater;
        foot->SetMovementType(Foot::TypeCrawl, false);
        EXPECT_EQ(foot->requestedMovementType, 0);
        EXPECT_TRUE(KvEntityTest::SentCommands().empty()) << "crawling in shallow water is refused silently";

        foot->terrainType = 0;
        foot->SetMovementType(Foot::TypeCrawl, false);
        EXPECT_EQ(foot->requestedMovementType, Foot::TypeCrawl);
        EXPECT_EQ(foot->movementType, 0);
        ASSERT_EQ(KvEntityTest::SentCommands().size(), 1u);
        EXPECT_EQ(KvEntityTest::SentCommands()[0].id, 28);
        foot->OnMovementTypeChange(Foot::TypeCrawl);
        EXPECT_EQ(foot->movementType, Foot::TypeCrawl);
        EXPECT_EQ(actor->movementTypeNote, Foot::TypeCrawl);

        // The state machine gave the request up: the stance stays.
        foot->SetMovementType(Foot::TypeNormal, false);
        foot->OnMovementTypeRequestReset();
        EXPECT_EQ(foot->requestedMovementType, Foot::TypeCrawl);
    }

    TEST_F(ChassisFootTest, TwoPointPathsPickTheFirstMatchingStrafeMotion)
    {
        Foot foot;
        ASSERT_EQ(ReadFoot(foot, R"({Strafe {Right 10 0 0 12 0.2 "r" "r2"} {Forth 10 2 1 16 0.2 "f" "f2"}})"), "");
        foot.flags |= Actor::eChassis::FootStrafeFree;
        const std::vector<GenericVec3> ahead = {{100, 0, 0}, {0, 0, 0}};   // goal first
        const std::vector<GenericVec3> right = {{0, 50, 0}, {0, 0, 0}};
        struct eCase
        {
            const std::vector<GenericVec3>* points;
            int32_t counter, motion, direction;
        } cases[] = {
            {&right, 0, 1, 3},
            {&ahead, 0, 0, 0},   // period 2, phase 1: only an odd counter
            {&ahead, 1, 2, 0},
        };
        for (const eCase& c : cases)
        {
            foot.strafeCounter = c.counter;
            Locomotion::ePath path;
            foot.CreateLocomotionPath(*c.points, path, false);
            ASSERT_EQ(path.Size(), 1u);
            EXPECT_EQ(path[0].segment->reserved, c.motion) << c.counter;
            if (c.motion)
            {
                EXPECT_EQ(path[0].segment->directionMode, c.direction);
                EXPECT_EQ(foot.strafeCounter, c.counter + 1);
            }
        }
        // Longer routes are lines through every point.
        Locomotion::ePath path;
        foot.CreateLocomotionPath({{100, 100, 0}, {100, 0, 0}, {0, 0, 0}}, path, false);
        EXPECT_EQ(path.Size(), 2u);
    }

    TEST_F(ChassisFootTest, MovingAlongAPathAndTheCollisionTrack)
    {
        Foot* foot = nullptr;
        eHeld<eActor> actor(Walker(foot));
        foot->SetModeSynced(1, 0.1f, 0.01f);
        Actor::eMoveProgress move;
        Locomotion::ePath path;
        path.AddLine(0, {0, 0}, {30, 0});
        move.cursor.Reset(&path);
        EXPECT_EQ(foot->PerformMove(move, Actor::eChassis::PhaseFirst), Actor::eChassis::MoveRunning);
        EXPECT_NEAR(move.cursor.t, 0.1f, 1e-5f);   // 30 ms at 0.1 units per ms of 30 units
        EXPECT_EQ(foot->quantState & Actor::eChassis::StateMoving, Actor::eChassis::StateMoving);
        EXPECT_EQ(foot->PerformMove(move, Actor::eChassis::PhaseHold), Actor::eChassis::MoveRunning);
        EXPECT_NEAR(move.cursor.t, 0.1f, 1e-5f);

        foot->InsertCollisionTrack(move.cursor, 0);
        const Pather::eCollisionTrack* track = Pather::CollisionResolver().FindTrack(*actor);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->step, 300);
        EXPECT_EQ(track->points.size(), 2u) << "the path ends within one step of 30 units";
        EXPECT_TRUE(foot->HasFlag(Actor::eChassis::CollisionTrackInserted));

        Locomotion::ePath longPath;
        longPath.AddLine(0, {0, 0}, {100000, 0});
        move.cursor.Reset(&longPath);
        foot->InsertCollisionTrack(move.cursor, 0);
        EXPECT_EQ(Pather::CollisionResolver().FindTrack(*actor)->points.size(), 8u);
        foot->OnDeactivate();
        EXPECT_EQ(Pather::CollisionResolver().FindTrack(*actor), nullptr);

        for (int i = 0; i < 20; ++i)
            if (foot->PerformMove(move, Actor::eChassis::PhaseNext) != Actor::eChassis::MoveRunning)
                break;
        move.cursor.Reset(&path);
        int32_t result = 0;
        for (int i = 0; i < 20 && result != Actor::eChassis::MoveFinished; ++i)
            result = foot->PerformMove(move, Actor::eChassis::PhaseNext);
        EXPECT_EQ(result, Actor::eChassis::MoveFinished);
        EXPECT_EQ(foot->PerformMove(move, Actor::eChassis::PhaseStop), Actor::eChassis::MoveStopped);
        foot->abortNextMove = 1;
        move.cursor.Reset(&longPath);
        EXPECT_EQ(foot->PerformMove(move, Actor::eChassis::PhaseNext), Actor::eChassis::MoveStopped);
        EXPECT_EQ(foot->abortNextMove, 0);
    }

    TEST_F(ChassisFootTest, RotationSnapsWithinOneDegreeAndTurnsAtItsRateOtherwise)
    {
        Foot* foot = nullptr;
        eHeld<eActor> actor(Walker(foot));
        foot->turnRate = 0.001f;   // 0.03 radians per 30 ms step
        Actor::eRotateProgress rotate;
        rotate.target = {100.0f, 1.0f, 0.0f};   // about 0.57 degrees
        EXPECT_EQ(foot->PerformRotate(rotate, Actor::eChassis::PhaseFirst), Actor::eChassis::MoveFinished);
        EXPECT_NEAR(foot->heading.y, 0.01f, 1e-3f);
        rotate.target = {0.0f, 100.0f, 0.0f};
        EXPECT_EQ(foot->PerformRotate(rotate, Actor::eChassis::PhaseFirst), Actor::eChassis::MoveRunning);
        EXPECT_EQ(rotate.turnAnimation, 1) << "more than 30 degrees";
        EXPECT_EQ(foot->quantState & 0x3u, 0x2u) << "counter-clockwise";
        EXPECT_NEAR(std::atan2(foot->heading.y, foot->heading.x), 0.01f + 0.03f, 1e-3f);
        EXPECT_EQ(foot->PerformRotate(rotate, Actor::eChassis::PhaseStop), Actor::eChassis::MoveStopped);
    }

    TEST_F(ChassisFootTest, CapabilitiesAndBoost)
    {
        Foot foot;
        uint8_t bits = 0x10;
        foot.GetManualCapabilities(bits);
        EXPECT_EQ(bits, 0x9F);
        foot.manualInput = Actor::eChassis::InputForward | Actor::eChassis::InputBoost;
        foot.movementMode = 2;
        EXPECT_TRUE(foot.IsBoosting());
        foot.movementMode = 1;
        EXPECT_FALSE(foot.IsBoosting());
    }
}
