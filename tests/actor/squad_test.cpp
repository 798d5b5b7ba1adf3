// Squads: the placer passes, the election of a commander, the settings file, the Squad blocks of
// the scene files and the squad update on actors spawned into a scene.

#include "actor_test_support.h"

#include "actor/selection_marks.h"
#include "actor/locomotion/chassis.h"
#include "actor/squad/squad.h"
#include "actor/squad/squad_placer.h"
#include "base/event.h"
#include "data/sdl_writer.h"
#include "entity/entity_scene.h"
#include "entity/entity_spawn.h"
#include "io/stream.h"
#include "scene/scene.h"
#include "scene/scene_events.h"
#include "scene/scene_files.h"
#include "scene/scene_services.h"
#include "support/scene_step.h"

#include <cmath>
#include <fstream>
#include <iterator>

namespace KvSquadTest
{
    using namespace KvActorTest;
    using Actor::eSquad;
    using Actor::Squad::ePlacerPoint;

    // ---- placer passes

    TEST(SquadPlacer, SeparatePointsPushesPairsCloserThanTheGapFromTheOldPositions)
    {
        struct Case
        {
            std::vector<ePlacerPoint> in;
            float minGap;
            std::vector<ePlacerPoint> out;
        };
        const Case cases[] = {
            // 2 apart with radius 1 each: gap 0, push 0.5 * 1.1 * 4 = 2.2 each way.
            {{{0, 0, 1}, {2, 0, 1}}, 4.0f, {{-2.2f, 0, 1}, {4.2f, 0, 1}}},
            // Far enough: nothing moves.
            {{{0, 0, 1}, {10, 0, 1}}, 4.0f, {{0, 0, 1}, {10, 0, 1}}},
            // Coincident points push along (1, 0) and (1, 0): both move the same way.
            {{{5, 5, 0}, {5, 5, 0}}, 2.0f, {{6.1f, 5, 0}, {6.1f, 5, 0}}},
            // The middle point is pushed by both neighbours: the average of +x and -x stays put.
            {{{-1, 0, 0}, {0, 0, 0}, {1, 0, 0}}, 2.0f, {{-1.6f, 0, 0}, {0, 0, 0}, {1.6f, 0, 0}}},
        };
        for (const Case& c : cases)
        {
            std::vector<ePlacerPoint> points = c.in;
            Actor::Squad::SeparatePoints(points, c.minGap);
            ASSERT_EQ(points.size(), c.out.size());
            for (size_t i = 0; i < points.size(); ++i)
            {
                EXPECT_NEAR(points[i].x, c.out[i].x, 1e-4f) << i;
                EXPECT_NEAR(points[i].y, c.out[i].y, 1e-4f) << i;
            }
        }
    }

    TEST(SquadPlacer, PullContractAndClusters)
    {
        // A straggler is pulled to 0.9 of the radius from the slot; a single point never moves.
        std::vector<ePlacerPoint> points{{0, 0, 0}, {100, 0, 0}};
        Actor::Squad::PullTowardSlot(points, 10.0f, 0.0f, {0, 0});
        EXPECT_NEAR(points[1].x, 9.0f, 1e-4f);
        std::vector<ePlacerPoint> single{{100, 0, 0}};
        Actor::Squad::PullTowardSlot(single, 10.0f, 0.0f, {0, 0});
        EXPECT_EQ(single[0].x, 100.0f);

        // Contracted toward the centroid to 0.95 of the radius.
        std::vector<ePlacerPoint> wide{{-20, 0, 0}, {20, 0, 0}};
        Actor::Squad::ContractToRadius(wide, 10.0f);
        EXPECT_NEAR(wide[0].x, -9.5f, 1e-4f);
        EXPECT_NEAR(wide[1].x, 9.5f, 1e-4f);

        // Chains join one cluster whatever their order; a far point is a cluster of its own.
        std::vector<ePlacerPoint> chain{{0, 0, 0}, {30, 0, 0}, {8, 0, 0}, {16, 0, 0}, {100, 0, 0}};
        Actor::Squad::ePlacementRelaxer relaxer(chain, 1.0f, 10.0f, 1000.0f);
        EXPECT_EQ(relaxer.LabelClusters(), 3);
        EXPECT_EQ(relaxer.labels, (std::vector<int32_t>{0, 1, 0, 0, 2}));
    }

    TEST(SquadPlacer, RelaxPlacementPullsSeparateGroupsTogetherAndKeepsTheMinimumGap)
    {
        std::vector<ePlacerPoint> points{{0, 0, 1}, {1, 0, 1}, {60, 0, 1}, {61, 0, 1}};
        Actor::Squad::RelaxPlacement(points, 2.0f, 10.0f, 1000.0f);
        // The two pairs come nearer than they were and nobody overlaps.
        EXPECT_LT(points[2].x - points[1].x, 59.0f);
        for (size_t a = 0; a < points.size(); ++a)
            for (size_t b = a + 1; b < points.size(); ++b)
                EXPECT_GT(Actor::Squad::Gap(points[a], points[b]), 0.0f) << a << " " << b;
        // Everything is finite whatever the input's degeneracy.
        std::vector<ePlacerPoint> stacked(20, ePlacerPoint{3, 3, 0.5f});
        Actor::Squad::RelaxPlacement(stacked, 2.0f, 10.0f, 5.0f);
        for (const ePlacerPoint& p : stacked)
            EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }

    // ---- settings

    void ReadSettings(const std::string& text)
    {
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        reader.OpenText(text, "squads");
        Actor::ReadSquadSettings(reader);
        reader.Close();
    }

    TEST(SquadSettings, BothRecordsAreReadAndBadFilesAreErrors)
    {
        Actor::SquadDetail::ResetSquadList();
        ReadSettings(R"({squads {Competitive {placermin 1} {PlacerMax 4}} {cooperative {placerradius 6} {placercommanderahead 2}}})");
        EXPECT_EQ(Actor::PlacerSettings(true).minGap, 1.0f);
        EXPECT_EQ(Actor::PlacerSettings(true).maxGap, 4.0f);
        EXPECT_EQ(Actor::PlacerSettings(true).radius, 0.0f) << "a missing key keeps zero";
        EXPECT_EQ(Actor::PlacerSettings(false).radius, 6.0f);
        EXPECT_EQ(Actor::PlacerSettings(false).commanderAhead, 2.0f);
        const char* bad[] = {
            R"({squads {ranked {placermin 1}}})",
            R"({squads {cooperative {placerwidth 1}}})",
            R"({squads {cooperative {placermin nan}}})",
            R"({squads {cooperative {placermin 1e30}}})",
            R"({squads {cooperative {placermin -1}}})",
            R"({squads {cooperative {placermin}}})",
        };
        for (const char* text : bad)
            EXPECT_THROW(ReadSettings(text), eSDLError) << text;
        Actor::ClearSquads();
        EXPECT_EQ(Actor::PlacerSettings(false).radius, 0.0f);
    }

    TEST(SquadSettings, TheShippedFileHasBothRecords)
    {
        std::ifstream in(KvTest::GameData() / "resource" / "set" / "squads.set", std::ios::binary);
        ASSERT_TRUE(in.good());
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Actor::SquadDetail::ResetSquadList();
        ReadSettings(text);
        for (bool competitive : {true, false})
        {
            const Actor::eSquadPlacerSettings& s = Actor::PlacerSettings(competitive);
            EXPECT_GT(s.minGap, 0.0f);
            EXPECT_GT(s.maxGap, s.minGap);
            EXPECT_GT(s.radius, 0.0f);
        }
        Actor::ClearSquads();
    }

    // ---- squads of spawned actors

    // A move order that squads hand on.
    struct eMoveOrder : Order::eOrder
    {
        explicit eMoveOrder(int32_t tag) : tag(tag) {}
        eOrder* Clone(bool) const override { return new eMoveOrder(tag); }
        // Runs until it is taken away.
        int32_t Process() override { return 0; }
        bool IsSquadOrder() const override { return true; }
        int32_t tag;
    };

    struct eSquadListener : eEventable
    {
        eSquadListener() { Subscribe(Events::Scene::cmSC_Squads::kId); }
        void OnEvent(eEvent&) override { ++heard; }
        int32_t heard = 0;
    };

    class Squads : public eActorFixture
    {
    protected:
        void SetUp() override
        {
            eActorFixture::SetUp();
            InstallBattleServices();
            ShipLevelOfDetailSets();
            KvTest::ResetSimulation(0, false, 7);
            scene = KvTest::CreateCurrentScene();
            scene->SceneInit();
        }
        void TearDown() override
        {
            scene->SceneDestroy();
            Scene::SetCurrentScene(nullptr);
            scene->Release();
            Scene::ClearServiceHooks();
            eActorFixture::TearDown();
        }

        eActor* Spawn(const char* definition, float x, float y, uint8_t player = 0)
        {
            Core::QuantControl().PushInQuant(true);
            eEntitySpawnInfo request;
            request.SetDefinition(definition).SetPosition({x, y, 0.0f}).SetDirection({1, 0, 0});
            auto* actor = dynamic_cast<eActor*>(request.Spawn());
            Core::QuantControl().PopInQuant();
            if (actor)
            {
                actor->SetBrain(eReferenced::New<Actor::eBrain>());
                actor->SetPlayer(player);
            }
            return actor;
        }

        static std::string Written(int32_t mode)
        {
            IO::eMemoryStream memory;
            {
                eSDLWriter writer(memory);
                Actor::WriteSquads(writer, mode);
                writer.Close();
            }
            return memory.Content();
        }

        static void Read(const std::string& text)
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText("{Squads " + text + "}");
            reader.ReadBlockStart();
            reader.NextToken(0);
            Actor::ReadSquads(reader);
            reader.ReadBlockEnd();
            reader.Close();
        }

        Scene::eScene* scene = nullptr;
    };

    TEST_F(Squads, ElectionSkipsUnorderableMembersAndPrefersTheOneNearestTheCentre)
    {
        eActor* a = Spawn("soldier", 0, 0);
        eActor* b = Spawn("soldier", 40, 0);
        eActor* c = Spawn("soldier", 100, 0);
        eActor* tank = Spawn("tank", 50, 50);
        eActor* tank2 = Spawn("tank", 90, 50);
        ASSERT_TRUE(a && b && c && tank && tank2);
        ASSERT_TRUE(Actor::IsOrderableUnit(a));
        EXPECT_EQ(Actor::ChooseCommander({a, b, c}), b) << "nearest the centre (46.7, 0)";
        EXPECT_EQ(Actor::ChooseCommander({c}), c);
        EXPECT_EQ(Actor::ChooseCommander({}), nullptr);
        EXPECT_EQ(Actor::ChooseCommander({a, tank, tank2}), nullptr) << "two vehicles get no commander";
        // A vehicle whose chassis cannot drive does not command; the soldiers elect among themselves.
        EXPECT_EQ(Actor::ChooseCommander({a, b, tank}), b);
        Actor::Vitality(*b)->vitalityFlags |= Actor::eVitalityExtender::DOWN;
        EXPECT_FALSE(Actor::IsOrderableUnit(b)) << "down";
        EXPECT_EQ(Actor::ChooseCommander({a, b, c}), a) << "centre of a and c at 50: a comes first";
        Actor::Vitality(*b)->vitalityFlags = 0;
        // Only the first twelve orderable members stand.
        std::vector<eActor*> crowd;
        for (int32_t k = 0; k < 12; ++k)
            crowd.push_back(Spawn("soldier", float(k), 0));
        crowd.push_back(Spawn("soldier", 5.5f, 0));
        EXPECT_EQ(Actor::ChooseCommander(crowd), crowd[5]) << "the thirteenth at the centre is not a candidate";
    }

    TEST_F(Squads, MembersCommandersAndTheirMessages)
    {
        eSquadListener listener;
        eActor* a = Spawn("soldier", 0, 0);
        eActor* b = Spawn("soldier", 30, 0);
        eActor* c = Spawn("soldier", 60, 0);
        auto* squad = new eSquad();
        EXPECT_EQ(squad->OwnerPlayer(), 255);
        for (eActor* actor : {a, b, c})
            squad->AddMember(actor);
        squad->AddMember(a);
        EXPECT_EQ(squad->members.size(), 3u) << "joining twice changes nothing";
        EXPECT_EQ(a->Brain()->Squad(), squad);
        squad->PickCommander();
        EXPECT_EQ(squad->commander, b);
        EXPECT_TRUE(a->Brain()->IsSquadLeader() == false && b->Brain()->IsSquadLeader());

        // Another squad takes a member away; a changed player leaves too.
        auto* other = new eSquad();
        other->AddMember(c);
        EXPECT_EQ(squad->members, (std::vector<eActor*>{a, b}));
        c->SetPlayer(1);
        EXPECT_TRUE(other->members.empty());

        // The commander with a move order dies: its order is kept, the next update elects and
        // hands the order on.
        b->AddOrder(new eMoveOrder(9), {Order::eOrderFlags::BOTTOM});
        Actor::Vitality(*b)->vitalityFlags |= Actor::eVitalityExtender::DEAD;
        const int32_t otherId = other->id;
        KvTest::StepScene();
        EXPECT_EQ(Actor::FindSquadById(otherId), nullptr) << "the empty unnamed squad went";
        EXPECT_EQ(listener.heard, 1) << "one announcement for the phase";
        EXPECT_EQ(squad->commander, a);
        ASSERT_FALSE(a->Brain()->Stack().Empty());
        EXPECT_EQ(static_cast<eMoveOrder*>(a->Brain()->Stack().Orders().back())->tag, 9);
        EXPECT_TRUE(b->Brain()->Stack().Empty()) << "the dead commander's stack is cleared";
        // The dead one leaves at its next message; the empty unnamed squad goes in the next phase.
        b->Send(1);
        EXPECT_EQ(squad->members, (std::vector<eActor*>{a}));
        a->Destroy();
        EXPECT_TRUE(squad->members.empty()) << "a destroyed member leaves";
        squad->name = eTag("keep");
        KvTest::StepScene();
        EXPECT_EQ(Actor::FindSquadByName(eTag("keep")), squad) << "a named squad stays empty";
    }

    // The desktop's interface toggle asks every actor of the scene for its mark again.
    TEST_F(Squads, EveryActorOfTheSceneUpdatesItsSelectionMarkOnRequest)
    {
        eActor* a = Spawn("soldier", 0, 0);
        eActor* b = Spawn("soldier", 30, 0);
        ASSERT_TRUE(a && b);
        for (eActor* actor : {a, b})
            actor->actorState &= ~(eActor::OUTLINE_REFRESH | eActor::MARK_REFRESH);
        Actor::UpdateAllSelectionMarks();
        for (eActor* actor : {a, b})
        {
            EXPECT_TRUE(actor->HasActorState(eActor::OUTLINE_REFRESH));
            EXPECT_FALSE(actor->HasActorState(eActor::MARK_REFRESH)) << "outside the step the mark is made at once";
        }
        Scene::SetCurrentScene(nullptr);
        Actor::UpdateAllSelectionMarks();
        Scene::SetCurrentScene(scene);
    }

    TEST_F(Squads, SetMovementReachesEveryMembersBrainAndChassis)
    {
        struct eRecordingChassis : Actor::eChassis
        {
            void SetMovementMode(int32_t mode, bool forced) override { calls.push_back({'m', mode, forced}); }
            void SetMovementType(int32_t type, bool forced) override { calls.push_back({'t', type, forced}); }
            struct eCall
            {
                char what;
                int32_t value;
                bool forced;
                bool operator==(const eCall&) const = default;
            };
            std::vector<eCall> calls;
        };
        eActor* a = Spawn("soldier", 0, 0);
        eActor* b = Spawn("soldier", 30, 0);
        ASSERT_TRUE(a && b);
        auto* chassis = eReferenced::New<eRecordingChassis>();
        a->SetChassis(chassis);
        auto* squad = new eSquad();
        squad->AddMember(a);
        squad->AddMember(b);
        using eCall = eRecordingChassis::eCall;
        struct Case
        {
            int32_t type, mode;
            std::vector<eCall> calls;
            uint8_t brainType, brainMode;
        };
        // -1 leaves its half alone; each value reaches the chassis unforced.
        const Case cases[] = {
            {2, -1, {{'t', 2, false}}, 2, 0},
            {-1, 3, {{'m', 3, false}}, 2, 3},
            {1, 0, {{'t', 1, false}, {'m', 0, false}}, 1, 0},
            {-1, -1, {}, 1, 0},
        };
        for (eActor* actor : {a, b})
            actor->Brain()->movementType = 0, actor->Brain()->movementMode = 0;
        for (const Case& c : cases)
        {
            chassis->calls.clear();
            squad->SetMovement(c.type, c.mode);
            EXPECT_EQ(chassis->calls, c.calls) << c.type << " " << c.mode;
            for (eActor* actor : {a, b})
            {
                EXPECT_EQ(actor->Brain()->movementType, c.brainType) << c.type << " " << c.mode;
                EXPECT_EQ(actor->Brain()->movementMode, c.brainMode) << c.type << " " << c.mode;
            }
        }
    }

    TEST_F(Squads, ALeaderlessGroupKeepsItsShapeAndACommanderLeadsTheArrangement)
    {
        eActor* tank = Spawn("tank", 0, 0);
        eActor* tank2 = Spawn("tank", 200, 0);
        auto* group = new eSquad();
        group->AddMember(tank);
        group->AddMember(tank2);
        group->PickCommander();
        ASSERT_EQ(group->commander, nullptr) << "two vehicles";
        group->MoveTo({1000, 500});
        // The relaxation pulls the two apart groups together, around the same centre.
        const GenericVec2 g1 = tank->Brain()->squadGoal, g2 = tank2->Brain()->squadGoal;
        EXPECT_NEAR((g1.x + g2.x) * 0.5f, 1000.0f, 1e-3f);
        EXPECT_NEAR((g1.y + g2.y) * 0.5f, 500.0f, 1e-3f);
        EXPECT_LT(g2.x - g1.x, 200.0f);
        group->autoPlacer = false;
        group->MoveTo({1000, 500});
        EXPECT_NEAR(tank2->Brain()->squadGoal.x - tank->Brain()->squadGoal.x, 200.0f, 1e-3f) << "exactly its shape";

        eActor* lead = Spawn("soldier", 0, 100);
        eActor* s1 = Spawn("soldier", -40, 100);
        eActor* s2 = Spawn("soldier", -40, 140);
        auto* squad = new eSquad();
        squad->SetCommander(lead);
        squad->AddMember(s1);
        squad->AddMember(s2);
        squad->ArrangeFormation();
        for (eActor* member : {s1, s2})
        {
            const GenericVec2 slot = member->Brain()->formationSlot;
            EXPECT_TRUE(std::isfinite(slot.x) && std::isfinite(slot.y));
            EXPECT_LT(slot.x, 0.0f) << "the others stay behind the commander";
        }
        // A squad of one is never arranged.
        auto* alone = new eSquad();
        alone->SetCommander(Spawn("soldier", 500, 500));
        alone->members.front()->Brain()->formationSlot = {7, 7};
        alone->ArrangeFormation();
        EXPECT_EQ(alone->members.front()->Brain()->formationSlot, (GenericVec2{7, 7}));
    }

    TEST_F(Squads, TheCommanderCheckRunsEveryThreeTenthsAndRearrangesBeyondSixtyUnits)
    {
        eActor* lead = Spawn("soldier", 0, 0);
        eActor* s1 = Spawn("soldier", -30, 0);
        auto* squad = new eSquad();
        squad->SetCommander(lead);
        squad->AddMember(s1);
        // The manual chassis puts the look-ahead 80 units ahead.
        auto* manual = eReferenced::New<Actor::eChassis>();
        lead->SetChassis(manual);
        manual->manualMode = Actor::eChassis::ManualDirect;
        KvTest::StepScene();
        EXPECT_NEAR(squad->lookAhead.x, 80.0f, 1e-4f);
        EXPECT_NEAR(squad->placementOrigin.x, 64.0f, 1e-4f) << "80 % of the way";
        EXPECT_TRUE(s1->Brain()->squadFlags & Actor::eBrain::SQUAD_REGROUP);
        const int32_t next = squad->commanderCheck.next;
        EXPECT_EQ(next, Core::CurrentQuant() + 300);
        lead->placement.o.x = 50.0f;
        for (int32_t k = 0; k < 7; ++k)
            KvTest::StepScene();
        EXPECT_NEAR(squad->lookAhead.x, 80.0f, 1e-4f) << "not due before 0.3 s";
        KvTest::StepScene();
        EXPECT_NEAR(squad->lookAhead.x, 130.0f, 1e-4f) << "refreshed once the check fell due";
        EXPECT_NEAR(squad->placementOrigin.x, 64.0f + 0.8f * 66.0f, 1e-3f) << "66 units away: arranged again";
        lead->placement.o.x = 80.0f;
        for (int32_t k = 0; k < 8; ++k)
            KvTest::StepScene();
        EXPECT_NEAR(squad->lookAhead.x, 160.0f, 1e-4f);
        EXPECT_NEAR(squad->placementOrigin.x, 64.0f + 0.8f * 66.0f, 1e-3f) << "43 units: left alone";
        squad->HaltAndRegroup();
        EXPECT_TRUE(squad->replaceRequested);
        KvTest::StepScene();
        EXPECT_FALSE(squad->replaceRequested) << "the next update takes it";
    }

    TEST_F(Squads, BlocksRoundTripByteForByte)
    {
        eActor* a = Spawn("soldier", 0, 0);
        eActor* b = Spawn("soldier", 30, 0);
        eActor* c = Spawn("soldier", 60, 0);
        auto* named = new eSquad();
        named->name = eTag("alpha");
        named->userId = 3;
        named->radius = 12.5f;
        named->autoPlacer = false;
        named->AddMember(a);
        named->AddMember(b);
        named->SetCommander(b);
        named->MoveTo({10, 20});
        auto* plain = new eSquad();
        plain->AddMember(c);
        plain->PickCommander();
        auto* empty = new eSquad();
        empty->name = eTag("reserve");
        const std::string mission = Written(1);
        const std::string game = Written(2);
        EXPECT_NE(mission.find("Name \"alpha\""), std::string::npos) << mission;
        EXPECT_NE(mission.find("reserve"), std::string::npos) << "named squads are written empty";
        EXPECT_EQ(game.find("alpha"), std::string::npos) << game;
        const size_t order[] = {mission.find("{Name"), mission.find("{Id"), mission.find("{UserId"), mission.find("{Actors"),
                                mission.find("{Placer"), mission.find("{Move}"), mission.find("{MovePosition"), mission.find("{Commander")};
        for (size_t i = 1; i < std::size(order); ++i)
            EXPECT_LT(order[i - 1], order[i]) << i << "\n" << mission;

        // The scene files hand the block over: unnamed squads go with the game file.
        IO::eMemoryStream gameFile;
        {
            eSDLWriter writer(gameFile);
            Scene::WriteGameBlocks(writer);
            writer.Close();
        }
        EXPECT_NE(gameFile.Content().find("Squads"), std::string::npos) << gameFile.Content();
        EXPECT_EQ(gameFile.Content().find("alpha"), std::string::npos);

        Actor::SquadDetail::ResetSquadList();
        Actor::LoadSquadSettings("/set/squads.set");
        Read(mission);
        Read(game);
        EXPECT_EQ(Written(1), mission);
        EXPECT_EQ(Written(2), game);
        const eSquad* back = Actor::FindSquadByName(eTag("alpha"));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->commander, b);
        EXPECT_EQ(back->members, (std::vector<eActor*>{a, b}));
    }

    TEST_F(Squads, ReadingGivesIdsAfterTheLargestElectsWithoutCommanderAndSkipsMissingActors)
    {
        eActor* a = Spawn("soldier", 0, 0);
        eActor* b = Spawn("soldier", 30, 0);
        Read("{Squad {Id 3} {Actors 60000 " + std::to_string(a->actorId) + " " + std::to_string(b->actorId) +
             "} {Placer {Range 2 5}}} {Squad {Id 7} {Move} {Name \"x\"}} {Squad {Id 1} {Move 0} {Name \"y\"}}");
        const eSquad* first = Actor::FindSquadById(3);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(first->members.size(), 2u);
        EXPECT_NE(first->commander, nullptr) << "elected after reading";
        EXPECT_EQ(first->distanceMin, 2.0f);
        EXPECT_EQ(first->distanceMax, 5.0f);
        EXPECT_TRUE(Actor::FindSquadById(7)->flags & eSquad::FLAG_MOVE);
        EXPECT_FALSE(Actor::FindSquadById(1)->flags & eSquad::FLAG_MOVE);
        auto* next = new eSquad();
        EXPECT_EQ(next->id, 8);
    }

    TEST_F(Squads, MalformedBlocksAreErrorsOfTheReader)
    {
        const char* bad[] = {
            "{Troop {Id 1}}",
            "{Squad {Id 1} {Colour 3}}",
            "{Squad {Placer {Width 3}}}",
            "{Squad {Placer {Min nan}}}",
            "{Squad {Placer {Radius 1e30}}}",
            "{Squad {MovePosition 1 inf}}",
            "{Squad {Actors 70000}}",
            "{Squad {Id -4}}",
            "{Squad {Id 2147483647}}",
            "{Squad {Actors 1} {Id}}",
            "{Squad {Id 1}",
            "{Squad {Task}}",
        };
        for (const char* text : bad)
        {
            EXPECT_THROW(Read(text), eSDLError) << text;
            Actor::SquadDetail::ResetSquadList();
        }
        // A block refused after reading a squad's id leaves the next ids after it (the refused
        // squad took 41 before it read its own).
        EXPECT_THROW(Read("{Squad {Id 40}} {Squad {Id 2} {Colour 1}}"), eSDLError);
        EXPECT_EQ((new eSquad())->id, 42);
        Actor::SquadDetail::ResetSquadList();
        std::string many;
        for (int32_t k = 0; k < 8193; ++k)
            many += "{Squad}";
        EXPECT_THROW(Read(many), eSDLError) << "a save holds at most 8192 squads";
        EXPECT_LE(Actor::SquadSlotCount(), 8192u);
        Actor::SquadDetail::ResetSquadList();
    }
}
