// Walkers: an entity reserved a place, started at a door, walked over the route graph to the
// place and collected into it, then walked back out; the trace of its states as master and as
// an ordinary client (which waits for the master's sync of an inventory step), routes and
// chains, overturned hosts, and walkers dropped when their entity is unlinked.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/quant_control.h"
#include "data/sdl_reader.h"
#include "entity/boarder.h"
#include "entity/bone.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "entity/linker.h"
#include "entity/placer.h"
#include "entity/skeleton.h"
#include "entity_test_support.h"

namespace BoarderWalkerTest
{
    using Entity::eBoarder;
    using KvEntityTest::ConsoleLines;
    using KvEntityTest::CountLines;
    using KvEntityTest::eHeld;

    constexpr const char* kBoarder = R"(
        {Door "door"} {Door "hatch" {Chain "roof"}} {Node "node"} {Place "driver"}
        {Link "door" "node" {Anm "walk"} {Forward PutOff} {Reverse PutOn}}
        {Link "node" "driver" {Anm "walk"}}
        {Link "hatch" "driver" {Chain "roof"}}
        {Anm "walk" {Forward {Loop "crawl"} {Speed 5}} {Reverse {Loop "crawl"} {Speed 5}}}
    )";

    class Walkers : public KvEntityTest::eEntityFixture
    {
    protected:
        void SetUp() override
        {
            eEntityFixture::SetUp();
            KvEntityTest::SetConsoleInt("dbg_boarding", 1);
            host.reset(Make(1, {{"door", {0, 0, 0}}, {"hatch", {0, 0, 40}}, {"node", {20, 0, 0}}, {"seat", {20, 20, 0}}}));
            host->placer = eReferenced::New<Entity::ePlacer>();
            host->placer->host = host.get();
            Entity::ePlace& driver = host->placer->places.emplace_back();
            driver.name = eTag("driver");
            driver.linkBoneName = eTag("seat");
            host->placer->ResolveLinkBones();
            host->boarder = eReferenced::New<eBoarder>();
            host->boarder->host = host.get();
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenText(kBoarder);
            host->boarder->Read(reader);
            reader.Close();
            host->boarder->AddPlacePoints();
            soldier.reset(Make(2, {}));
            soldier->classBits |= eEntity::CLASS_ACTOR | eEntity::CLASS_HUMAN;
        }
        void TearDown() override
        {
            soldier->Linker().Unlink();
            soldier.reset(nullptr);
            host.reset(nullptr);
            KvEntityTest::SetConsoleInt("dbg_boarding", 0);
            eEntityFixture::TearDown();
        }

        struct eBoneAt
        {
            const char* name;
            GenericVec3 at;
        };
        static eGameEntity* Make(uint32_t id, std::vector<eBoneAt> bones)
        {
            auto* entity = eReferenced::New<eGameEntity>();
            entity->flags &= ~eEntity::RAW;
            entity->id = id;
            entity->generic = eReferenced::New<eGameEntity::eGeneric>();
            entity->EnsureSkeleton();
            for (const eBoneAt& b : bones)
            {
                eBone* bone = eReferenced::New<eBone>();
                bone->name = eTag(b.name);
                eBone::AttachTo(bone, entity->skeleton);
                Matrix4x3 local;
                local.o = b.at;
                bone->SetTransform(local);
            }
            return entity;
        }

        // Steps the host until its walkers are done (or the budget is spent); the steps taken.
        int32_t Run(int32_t budget = 2000)
        {
            int32_t steps = 0;
            while (host->boarder->HasWalkers() && steps < budget)
            {
                host->boarder->Quant();
                ++steps;
            }
            return steps;
        }

        // The boarding trace lines in order, without the host's description.
        static std::vector<std::string> Trace()
        {
            std::vector<std::string> lines;
            for (const std::string& line : ConsoleLines())
                if (const size_t at = line.find(" -> "); at != std::string::npos)
                {
                    const std::string text = line.substr(at + 4);
                    lines.push_back(text.substr(0, text.find_first_of("[ ")));
                }
            return lines;
        }

        int32_t Node(const char* pointName)
        {
            for (size_t i = 0; i < host->boarder->nodes.size(); ++i)
            {
                const Entity::eBoardNode& node = host->boarder->nodes[i];
                const Entity::eBoardPoint& point = host->boarder->points[i];
                if (point.name == eTag(pointName) && node.boarder == host->boarder)
                    return int32_t(i);
            }
            return -1;
        }

        eHeld<eGameEntity> host;
        eHeld<eGameEntity> soldier;
    };

    TEST_F(Walkers, RoutesFollowTheLinksAndChainsAreOneWay)
    {
        eBoarder& boarder = *host->boarder;
        ASSERT_EQ(boarder.nodes.size(), 4u) << "door, hatch, node and the driver's place";
        const eTag roof("roof");
        struct Case
        {
            const char* from;
            const char* goal;
            const eTag* chain;
            const char* hop;
        };
        const Case kCases[] = {
            {"door", "driver", nullptr, "node"}, {"driver", "door", nullptr, "node"}, {"door", "door", nullptr, "door"},
            {"hatch", "driver", &roof, "driver"}, {"driver", "hatch", nullptr, nullptr}, {"door", "driver", &roof, nullptr},
        };
        for (const Case& c : kCases)
            EXPECT_EQ(boarder.NextHop(Node(c.from), Node(c.goal), c.chain), c.hop ? Node(c.hop) : -1) << c.from << " -> " << c.goal;
    }

    TEST_F(Walkers, BoardingInWalksTheRouteAndCollectsTheReservedPlace)
    {
        eBoarder& boarder = *host->boarder;
        EXPECT_EQ(boarder.CapturePlace(soldier.get(), "drive"), 0) << "by prefix";
        ConsoleLines().clear();
        boarder.StartIn(soldier.get(), eTag("door"), false);
        ASSERT_TRUE(boarder.IsWalking(soldier.get()));
        EXPECT_EQ(soldier->Linker().kind, Entity::LINK_WALKER);
        const int32_t steps = Run();
        EXPECT_FALSE(boarder.HasWalkers());
        // Two edges of 20 units at 0.1 units a quant.
        EXPECT_GE(steps, 390);
        EXPECT_LE(steps, 402);
        EXPECT_EQ(host->placer->places[0].occupant.Get(), soldier.get());
        EXPECT_FALSE(host->placer->places[0].IsReserved());
        EXPECT_EQ(soldier->Linker().kind, Entity::LINK_SEATED);
        const std::vector<std::string> expected = {
            "eBoarder::StartIn",   "eBoarder::StartWalker", "eBoarder::UpdateLink", "eBoarder::Prepare",
            "eBoarder::BEGIN_WAIT_HOLDER::TransferCompleted", "eBoarder::BEGIN_RUN_ANIMATION", "eBoarder::LOOP_ENTER",
            "eBoarder::AnimationStart", "eBoarder::AnimationUpdate", "eBoarder::LOOP",
            "eBoarder::AnimationStop", "eBoarder::UpdateLink", "eBoarder::END_RUN_HOLDER", "eBoarder::END_WAIT_ANIMATION",
            "eBoarder::UpdateLink", "eBoarder::LOOP_ENTER", "eBoarder::AnimationStart", "eBoarder::AnimationUpdate",
            "eBoarder::LOOP", "eBoarder::AnimationStop", "eBoarder::UpdateLink", "eBoarder::END_RUN_HOLDER",
            "eBoarder::END_WAIT_ANIMATION", "eBoarder::Finish", "ePlace::SetReserved",
            "ePlacer::Include", "eBoarder::Finish",
        };
        EXPECT_EQ(Trace(), expected);

        // And out again through the door, back over the node.
        ConsoleLines().clear();
        ASSERT_EQ(host->placer->EmitInstant(0), soldier.get());
        boarder.StartOut(soldier.get(), eTag("door"), 0, nullptr);
        EXPECT_EQ(boarder.doors[0].user.Get(), soldier.get()) << "a door without release time is taken by the walker";
        Run();
        EXPECT_FALSE(soldier->Linker().IsLinked());
        EXPECT_EQ(boarder.doors[0].user.Get(), nullptr) << "released at the door";
        EXPECT_EQ(CountLines("eBoarder::Prepare["), 1) << "PutOn on the last edge finishes without waiting";
    }

    TEST_F(Walkers, AClientWaitsForTheMastersSyncAndAStrangeSyncChangesNothing)
    {
        eBoarder& boarder = *host->boarder;
        Entity::NetworkRole().serverProcessClient = true;
        boarder.CapturePlace(soldier.get(), "driver");
        boarder.StartIn(soldier.get(), eTag("door"), false);
        ASSERT_EQ(boarder.walkers.size(), 1u);
        EXPECT_EQ(boarder.walkers[0]->state, 11u) << "PutOff on the first edge";
        Run(50);
        EXPECT_EQ(boarder.walkers[0]->state, 11u);
        boarder.SyncWalkerState(boarder.walkers[0]->id + 7, 1);
        EXPECT_EQ(CountLines(" NOT FOUND"), 1);
        EXPECT_EQ(boarder.walkers[0]->state, 11u);
        boarder.SyncWalkerState(boarder.walkers[0]->id, 1);
        Run();
        EXPECT_EQ(host->placer->places[0].occupant.Get(), soldier.get());
        EXPECT_TRUE(KvEntityTest::SentCommands().empty()) << "a client sends no syncs";
    }

    TEST_F(Walkers, TheMasterSendsItsSyncOncePerWait)
    {
        eBoarder& boarder = *host->boarder;
        Entity::NetworkRole().serverProcessMaster = true;
        boarder.CapturePlace(soldier.get(), "driver");
        boarder.StartIn(soldier.get(), eTag("door"), false);
        Run();
        int32_t syncs = 0;
        for (const Entity::eCommand& command : KvEntityTest::SentCommands())
            syncs += command.id == Entity::kBoarderWalkerSyncCommand ? 1 : 0;
        EXPECT_EQ(syncs, 1);
    }

    TEST_F(Walkers, UnlinkingAWalkerDropsItsWalkAndReleasesItsPlace)
    {
        eBoarder& boarder = *host->boarder;
        boarder.CapturePlace(soldier.get(), "driver");
        boarder.StartIn(soldier.get(), eTag("door"), false);
        host->boarder->Quant();
        ASSERT_TRUE(boarder.IsWalking(soldier.get()));
        soldier->Linker().ForceUnlink();
        EXPECT_FALSE(boarder.HasWalkers());
        EXPECT_FALSE(host->placer->places[0].IsReserved());
        EXPECT_EQ(CountLines("eBoarder::Stop["), 2) << "unlinked and switched to its state; no transfer ran";
    }

    TEST_F(Walkers, NoRouteFinishesAtOnceAndOverturnedVehiclesSkipTheWalk)
    {
        eBoarder& boarder = *host->boarder;
        EXPECT_FALSE(boarder.StartWalker(soldier.get(), Node("door"), Node("door"), nullptr, nullptr)) << "from is goal";
        EXPECT_EQ(boarder.nextWalkerId, 1) << "every start takes an id";
        EXPECT_FALSE(soldier->Linker().IsLinked());

        host->classBits |= eEntity::CLASS_ACTOR | eEntity::CLASS_VEHICLE;
        host->placement.z = {1.0f, 0.0f, 0.1f};
        boarder.CapturePlace(soldier.get(), "driver");
        boarder.StartIn(soldier.get(), eTag("door"), false);
        EXPECT_LE(Run(), 2) << "no walking, no waiting";
        EXPECT_EQ(host->placer->places[0].occupant.Get(), soldier.get());
    }
}
