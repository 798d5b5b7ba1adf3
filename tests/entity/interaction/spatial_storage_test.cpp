#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <memory>
#include <random>
#include <set>
#include <utility>

#include "entity/interaction/spatial_storage.h"
#include "geometry/bounding_object.h"
#include "support/fatal_trap.h"

namespace BroadPhaseTest
{
    const Box3 kWorld{GenericVec3(0, 0, 0), GenericVec3(1000, 1000, 0)};

    std::unique_ptr<eBoundingObject> Box(float x0, float y0, float x1, float y1)
    {
        return std::make_unique<eBoundingBox2>(GenericVec2(x0, y0), GenericVec2(x1, y1));
    }

    std::unique_ptr<eBoundingObject> Block(float x0, float y0, float z0, float x1, float y1, float z1)
    {
        return std::make_unique<eBoundingBox3>(GenericVec3(x0, y0, z0), GenericVec3(x1, y1, z1));
    }

    // Handles keep their own shapes and stay where they are (the test refers to them by index).
    struct eAreas
    {
        eSpatialStorage& storage;
        std::deque<eArea> handles;

        eArea& Add(std::unique_ptr<eBoundingObject> shape, uint32_t kind, uint32_t partner, uint32_t report = 0)
        {
            eArea& area = handles.emplace_back(&storage, nullptr, kind, partner);
            area.SetOwnShape(std::move(shape));
            area.reportMask = report;
            area.keepsContacts = 1;
            area.Insert();
            return area;
        }
        static void MoveTo(eArea& area, std::unique_ptr<eBoundingObject> shape)
        {
            area.SetOwnShape(std::move(shape));
            area.Update();
        }
    };

    // The contacts an area holds, as (partner ID, mutual flag).
    std::vector<std::pair<int32_t, int32_t>> Held(const eArea& area)
    {
        std::vector<std::pair<int32_t, int32_t>> held;
        for (const eAreaContact& c : InteractionAreaOf(area))
            held.emplace_back(c.other->id, c.mutual);
        return held;
    }

    std::vector<int32_t> Ids(const std::vector<eArea*>& areas)
    {
        std::vector<int32_t> ids;
        for (const eArea* area : areas)
            ids.push_back(area->id);
        return ids;
    }

    class SpatialStorageTest : public ::testing::Test
    {
    protected:
        void SetUp() override { storage.Init(kWorld, 2000); }
        eSpatialStorage storage{0};
        eAreas areas{storage, {}};
    };
}

using namespace BroadPhaseTest;

TEST(AreaPairStructures, IdTableHandsOutTheLowestFreeSlotOfEachRange)
{
    eAreaIdTable table;
    auto make = [](bool local) {
        eAreaRef area(eReferenced::New<eArea>());
        area->Release();
        area->local = local ? 1 : 0;
        return area;
    };
    std::vector<eAreaRef> held;
    for (int i = 0; i < 3; ++i)
    {
        held.push_back(make(false));
        held.back()->id = table.Allocate(held.back());
    }
    EXPECT_EQ(held[2]->id, 2);
    table.Release(1);
    EXPECT_EQ(held[1]->id, -1);
    EXPECT_EQ(table.Allocate(held[1]), 1);
    table.Release(0);
    table.Release(2);
    EXPECT_EQ(table.Allocate(make(false)), 0);
    EXPECT_EQ(table.Allocate(make(false)), 2);
    EXPECT_EQ(table.Allocate(make(true)), 524288);

    eAreaIdTable grown;
    for (int i = 0; i < 2500; ++i)
        grown.Allocate(make(false));
    eAreaRef far = make(false);
    EXPECT_EQ(grown.AllocateAt(far, 3000), 3000);
    far->id = 3000;
    EXPECT_TRUE(grown.IsValid(3000));
    EXPECT_FALSE(grown.IsValid(2999));
    EXPECT_EQ(grown.Allocate(make(false)), 2500);
    EXPECT_FALSE(grown.IsValid(-1));
    EXPECT_FALSE(grown.IsValid(1 << 30));
}

TEST(AreaPairStructures, PairsSitInTheBucketOfTheirIds)
{
    const uint64_t pair = eCollisionTable::Pair(37, 5);
    EXPECT_EQ(eCollisionTable::First(pair), 5);
    EXPECT_EQ(eCollisionTable::Second(pair), 37);
    EXPECT_EQ(eCollisionTable::BucketOf(pair), 165);

    eCollisionTable table;
    table.Prepare(nullptr);
    table.Add(pair);
    table.Add(pair);
    table.Add(eCollisionTable::Pair(5, 70));
    table.Add(eCollisionTable::Pair(524288, 37));
    std::vector<int32_t> partners;
    table.Partners(37, partners);
    EXPECT_EQ(std::multiset<int32_t>(partners.begin(), partners.end()), (std::multiset<int32_t>{5, 5, 524288}));
    table.Remove(pair);
    EXPECT_EQ(table.Count(), 2u);
    partners.clear();
    table.RemoveAll(5, partners, false);
    EXPECT_EQ(partners, std::vector<int32_t>{70});
    EXPECT_EQ(table.Count(), 1u);
}

TEST_F(SpatialStorageTest, SectorsTakeTheFirstIdsAndUsersFollow)
{
    EXPECT_EQ(storage.Count(), 0u);
    EXPECT_NE(storage.Get(0), nullptr);
    EXPECT_NE(storage.Get(2499), nullptr);
    EXPECT_EQ(storage.Get(2500), nullptr);
    eArea& first = areas.Add(Box(30, 10, 40, 20), 1, 1);
    EXPECT_EQ(first.id, 2500);
    eArea& second = areas.Add(Box(500, 500, 510, 510), 1, 1);
    EXPECT_EQ(second.id, 2501);
    eArea local(&storage, nullptr, 1, 1);
    local.SetOwnShape(Box(0, 0, 5, 5));
    local.local = 1;
    EXPECT_EQ(local.Insert(), 524288);
    first.Free();
    EXPECT_EQ(first.id, -1);
    EXPECT_EQ(areas.Add(Box(900, 900, 950, 950), 1, 1).id, 2500);
    EXPECT_TRUE(storage.SelfCheck());

    // A disabled storage takes nothing.
    eSpatialStorage off(0);
    eArea handle(&off, nullptr, 1, 1);
    handle.SetOwnShape(Box(0, 0, 1, 1));
    EXPECT_EQ(handle.Insert(), -1);
    EXPECT_EQ(off.Count(), 0u);
    handle.Update();
    handle.Free();
}

// A world too small for separate sectors (no territory gives 1 x 1) must not pair the sectors with
// one another or with every area: the table then holds only the areas' own overlaps.
TEST(SpatialStorageSmallWorld, SectorsKeepTheirIdsButPairWithNothing)
{
    for (const float side : {1.0f, 200.0f, 499.0f})
    {
        SCOPED_TRACE(side);
        eSpatialStorage storage(0);
        storage.Init(Box3{GenericVec3(0, 0, 0), GenericVec3(side, side, 0)}, 2000);
        EXPECT_EQ(storage.PairCount(), 0u);
        EXPECT_NE(storage.Get(2499), nullptr);
        eAreas areas{storage, {}};
        std::mt19937 random(7);
        std::uniform_real_distribution<float> at(0.0f, side), size(0.0f, side * 0.2f);
        std::vector<std::array<float, 4>> boxes;
        for (int i = 0; i < 60; ++i)
        {
            const float x = at(random), y = at(random);
            boxes.push_back({x, y, x + size(random), y + size(random)});
            EXPECT_EQ(areas.Add(Box(boxes.back()[0], boxes.back()[1], boxes.back()[2], boxes.back()[3]), 1, 1).id, 2500 + i);
        }
        size_t overlapping = 0;
        for (size_t i = 0; i < boxes.size(); ++i)
            for (size_t j = i + 1; j < boxes.size(); ++j)
                overlapping += boxes[i][2] > boxes[j][0] && boxes[j][2] > boxes[i][0] && boxes[i][3] > boxes[j][1] && boxes[j][3] > boxes[i][1];
        EXPECT_EQ(storage.PairCount(), overlapping);
        EXPECT_TRUE(storage.SelfCheck());
        // A sector named as a hint is no starting place there.
        eArea hinted(&storage, nullptr, 1, 1);
        hinted.SetOwnShape(Box(0, 0, side, side));
        hinted.Insert(17);
        EXPECT_EQ(storage.PairCount(), overlapping + boxes.size());
        EXPECT_TRUE(storage.SelfCheck());
    }
}

TEST_F(SpatialStorageTest, ReportMasksChooseTheTransitionsAnAreaHears)
{
    struct Case
    {
        uint32_t report;
        // Contact list sizes after pass 1 (overlap begins), pass 2 (stays), after moving apart.
        size_t held[3];
    } cases[] = {
        {1, {1, 1, 1}},   // began only: the ended record never arrives, the entry stays
        {4, {0, 0, 0}},
        {5, {1, 1, 0}},
        {7, {1, 1, 0}},
        {2, {0, 0, 0}},
    };
    for (const Case& c : cases)
    {
        eSpatialStorage s(0);
        s.Init(kWorld, 2000);
        eAreas local{s, {}};
        eArea& a = local.Add(Box(100, 100, 120, 120), 1, 2, c.report);
        eArea& b = local.Add(Box(110, 110, 130, 130), 2, 1, 5);
        s.Collide();
        EXPECT_EQ(Held(a).size(), c.held[0]) << c.report;
        EXPECT_EQ(Held(b), (std::vector<std::pair<int32_t, int32_t>>{{a.id, 1}})) << c.report;
        s.Collide();
        EXPECT_EQ(Held(a).size(), c.held[1]) << c.report;
        eAreas::MoveTo(b, Box(400, 400, 420, 420));
        EXPECT_EQ(Held(a).size(), c.held[2]) << c.report;
        EXPECT_TRUE(Held(b).empty());
        s.Collide();
        EXPECT_EQ(s.ContactPairs(), 0);
        EXPECT_TRUE(s.SelfCheck());
    }
}

TEST_F(SpatialStorageTest, UnchangedPairsAreNotTestedAgain)
{
    eArea& a = areas.Add(Box(100, 100, 120, 120), 1, 1, 2);
    eArea& b = areas.Add(Box(110, 110, 130, 130), 1, 1, 0);
    storage.Collide();
    EXPECT_EQ(storage.ContactPairs(), 1);
    EXPECT_EQ(storage.MatchedPairs(), 1);
    // Neither moved: no new test, the state carries over.
    storage.Collide();
    EXPECT_EQ(storage.ContactPairs(), 0);
    EXPECT_EQ(storage.MatchedPairs(), 0);
    EXPECT_TRUE(Held(a).empty());   // stay changes no list
    eAreas::MoveTo(b, Box(111, 111, 131, 131));
    storage.Collide();
    EXPECT_EQ(storage.ContactPairs(), 1);
}

TEST_F(SpatialStorageTest, MasksLocalityAndHeightDecideWhoIsTold)
{
    struct Case
    {
        const char* name;
        uint32_t kindA, partnerA, kindB, partnerB;
        bool localA, localB;
        float bottomB, topB;
        size_t heldA, heldB;
    } cases[] = {
        {"both ask", 1, 2, 2, 1, false, false, 0, 10, 1, 1},
        {"masks miss", 1, 4, 2, 8, false, false, 0, 10, 0, 0},
        {"only A asks", 1, 2, 2, 0, false, false, 0, 10, 1, 0},
        {"local hears the shared one", 1, 2, 2, 1, true, false, 0, 10, 1, 0},
        {"shared never hears a local one", 1, 2, 2, 1, false, true, 0, 10, 0, 1},
        {"heights apart", 1, 2, 2, 1, false, false, 20, 30, 0, 0},
        {"heights touch", 1, 2, 2, 1, false, false, 10, 20, 0, 0},
    };
    for (const Case& c : cases)
    {
        eSpatialStorage s(0);
        s.Init(kWorld, 2000);
        eAreas list{s, {}};
        auto add = [&](std::unique_ptr<eBoundingObject> shape, uint32_t kind, uint32_t partner, bool local) -> eArea& {
            eArea& area = list.handles.emplace_back(&s, nullptr, kind, partner);
            area.SetOwnShape(std::move(shape));
            area.reportMask = 7;
            area.keepsContacts = 1;
            area.local = local ? 1 : 0;
            area.Insert();
            return area;
        };
        eArea& a = add(Block(100, 100, 0, 120, 120, 10), c.kindA, c.partnerA, c.localA);
        eArea& b = add(Block(110, 110, c.bottomB, 130, 130, c.topB), c.kindB, c.partnerB, c.localB);
        s.Collide();
        EXPECT_EQ(Held(a).size(), c.heldA) << c.name;
        EXPECT_EQ(Held(b).size(), c.heldB) << c.name;
        EXPECT_TRUE(s.SelfCheck()) << c.name;
    }
}

TEST_F(SpatialStorageTest, FreeingEndsContactsOfThePartnersAtOnce)
{
    eArea& a = areas.Add(Box(100, 100, 120, 120), 1, 1, 7);
    eArea& b = areas.Add(Box(110, 110, 130, 130), 1, 1, 7);
    eArea& c = areas.Add(Box(115, 115, 135, 135), 1, 1, 1);
    storage.Collide();
    EXPECT_EQ(Held(a).size(), 2u);
    const int32_t bId = b.id;
    b.Free();
    EXPECT_TRUE(InteractionAreaOf(b).empty());
    EXPECT_EQ(Held(a), (std::vector<std::pair<int32_t, int32_t>>{{c.id, 0}}));
    // c asked for began only: it still holds the freed area, which stays alive through it.
    std::vector<int32_t> partners;
    for (const auto& contact : Held(c))
        partners.push_back(contact.first);
    std::sort(partners.begin(), partners.end());
    EXPECT_EQ(partners, (std::vector<int32_t>{-1, a.id}));
    EXPECT_NE(bId, -1);
    EXPECT_TRUE(storage.SelfCheck());
}

TEST_F(SpatialStorageTest, QueriesFindStoredAreasUnderTheirShape)
{
    eArea& shared = areas.Add(Box(100, 100, 120, 120), 64, 0);
    eArea& other = areas.Add(Box(110, 110, 130, 130), 128, 0);
    eArea& disabled = areas.Add(Box(108, 108, 112, 112), 64, 0);
    disabled.SetEnabled(false);
    eArea local(&storage, nullptr, 64, 0);
    local.SetOwnShape(Box(112, 112, 114, 114));
    local.local = 1;
    local.Insert();

    const eBoundingCircle2 probe(GenericVec2(115, 115), 10);
    std::vector<eArea*> found{nullptr};
    eSpatialQuery(&storage, &probe, 0, 64).Collect(found);
    EXPECT_EQ(Ids(found), std::vector<int32_t>{shared.id});
    eSpatialQuery(&storage, &probe, 0, 64 | 128).Collect(found);
    EXPECT_EQ(Ids(found), (std::vector<int32_t>{shared.id, other.id}));

    // An inserted query finds its partners, local ones included.
    eArea inserted(&storage, nullptr, 0, 64);
    inserted.SetOwnShape(std::make_unique<eBoundingCircle2>(probe));
    inserted.local = 1;
    inserted.Insert();
    inserted.Collect(found);
    EXPECT_EQ(Ids(found), (std::vector<int32_t>{shared.id, local.id}));
    disabled.SetEnabled(true);
    inserted.Collect(found);
    EXPECT_EQ(Ids(found), (std::vector<int32_t>{shared.id, disabled.id, local.id}));
}

TEST_F(SpatialStorageTest, CopiesKeepIdsAndHandOutTheGapNext)
{
    eArea& a = areas.Add(Box(100, 100, 120, 120), 64, 0);
    eArea& gap = areas.Add(Box(200, 200, 220, 220), 64, 0);
    eArea& c = areas.Add(Box(300, 300, 320, 320), 64, 0);
    gap.Free();
    eSpatialStorage copy(2);
    copy.CopyFrom(storage);
    EXPECT_EQ(copy.Count(), 2u);
    ASSERT_NE(copy.Get(a.id), nullptr);
    ASSERT_NE(copy.Get(c.id), nullptr);
    EXPECT_EQ(copy.Get(2501), nullptr);
    EXPECT_TRUE(copy.SelfCheck());
    eAreas more{copy, {}};
    EXPECT_EQ(more.Add(Box(0, 0, 1, 1), 64, 0).id, 2501);
    EXPECT_EQ(areas.Add(Box(0, 0, 1, 1), 64, 0).id, 2501);

    // A disabled source gives a disabled copy.
    eSpatialStorage off(0), offCopy(2);
    offCopy.CopyFrom(off);
    EXPECT_FALSE(offCopy.IsEnabled());
}

TEST_F(SpatialStorageTest, MirroredChangesKeepThePlannerCopyEqual)
{
    eSpatialStorage obstacles(1), planner(2);
    obstacles.Init(kWorld, 2000);
    planner.CopyFrom(obstacles);
    std::vector<eSpatialUpdate::eOp> seen;
    eSpatialStorage::SetMirror([&](const eSpatialUpdate& update) {
        seen.push_back(update.op);
        planner.Apply(update);
    });
    eAreas list{obstacles, {}};
    eArea& a = list.Add(Box(100, 100, 120, 120), 64, 0);
    eArea& b = list.Add(Box(300, 300, 320, 320), 64, 0);
    eAreas::MoveTo(b, Box(600, 600, 640, 640));
    a.Free();
    eArea& c = list.Add(Box(10, 10, 20, 20), 64, 0);
    eSpatialStorage::SetMirror(nullptr);
    EXPECT_EQ(seen, (std::vector<eSpatialUpdate::eOp>{eSpatialUpdate::Insert, eSpatialUpdate::Insert, eSpatialUpdate::Update,
                                                      eSpatialUpdate::Remove, eSpatialUpdate::Insert}));
    EXPECT_EQ(c.id, 2500);
    ASSERT_NE(planner.Get(c.id), nullptr);
    ASSERT_NE(planner.Get(b.id), nullptr);
    eBoundingBox3 moved;
    planner.Get(b.id)->BoundingObject().Bounds3(moved);
    EXPECT_EQ(moved.min.x, 600.0f);
    EXPECT_EQ(planner.Get(b.id)->owner, nullptr);
    EXPECT_TRUE(planner.SelfCheck());
    const eBoundingCircle2 probe(GenericVec2(620, 620), 5);
    std::vector<eArea*> found;
    eSpatialQuery(&planner, &probe, 0, 64).Collect(found);
    EXPECT_EQ(Ids(found), std::vector<int32_t>{b.id});
}

TEST(AreaPairStructuresRandom, RandomMovesKeepTheStructuresConsistentAndFindEveryOverlap)
{
    // Run 0 never lets ends meet (so the boxes' closed overlap is the whole truth); run 1 lines
    // boxes up end to end and checks only the structures.
    for (const bool touching : {false, true})
    {
        eSpatialStorage storage(0);
        storage.Init(kWorld, 2000);
        eAreas areas{storage, {}};
        std::mt19937 random(touching ? 11 : 7);
        std::uniform_real_distribution<float> where(-50.0f, 1050.0f), size(1.0f, 60.0f), step(-40.0f, 40.0f);
        struct eBody
        {
            float x, y, w, h;
        };
        auto offset = [&](float v, float fraction) { return touching ? std::floor(v) : std::floor(v) + fraction; };
        std::vector<eBody> bodies;
        for (int i = 0; i < 200; ++i)
        {
            eBody body{offset(where(random), 0.5f), offset(where(random), 0.5f), offset(size(random), 0.25f),
                       offset(size(random), 0.25f)};
            bodies.push_back(body);
            areas.Add(Box(body.x, body.y, body.x + body.w, body.y + body.h), 1, 1, 7);
        }
        for (int round = 0; round < 30; ++round)
        {
            for (size_t i = 0; i < bodies.size(); ++i)
            {
                if (random() % 4 != 0)
                    continue;
                eBody& body = bodies[i];
                body.x += std::floor(step(random) / (touching ? 10.0f : 1.0f));
                body.y += std::floor(step(random) / (touching ? 10.0f : 1.0f));
                eAreas::MoveTo(areas.handles[i], Box(body.x, body.y, body.x + body.w, body.y + body.h));
            }
            if (round % 10 == 9)
            {
                const size_t gone = size_t(random() % bodies.size());
                areas.handles[gone].Free();
                areas.handles[gone].Insert();
            }
            storage.Collide();
            ASSERT_TRUE(storage.SelfCheck());
            if (touching)
                continue;
            for (size_t i = 0; i < bodies.size(); ++i)
            {
                std::set<int32_t> expected, held;
                for (size_t j = 0; j < bodies.size(); ++j)
                {
                    const eBody& p = bodies[i];
                    const eBody& q = bodies[j];
                    if (i != j && p.x <= q.x + q.w && q.x <= p.x + p.w && p.y <= q.y + q.h && q.y <= p.y + p.h)
                        expected.insert(areas.handles[j].id);
                }
                for (const auto& contact : Held(areas.handles[i]))
                    held.insert(contact.first);
                ASSERT_EQ(held, expected) << "area " << i << " round " << round;
            }
        }
    }
}

TEST(AreaPairStructures, AxisMovesAddAndDropPairsAsTheyPassEnds)
{
    eSpatialStorage storage(0);
    storage.Init(kWorld, 2000);
    eAreas areas{storage, {}};
    // Far from the sectors' spheres, so only the test's areas pair.
    eArea& still = areas.Add(Box(501.5f, 512, 501.8f, 514), 1, 1, 7);
    eArea& mover = areas.Add(Box(500, 512, 501, 514), 1, 1, 7);
    storage.Collide();
    EXPECT_TRUE(Held(still).empty());
    // Across and beyond in one move: the pair comes and goes on the way.
    eAreas::MoveTo(mover, Box(502, 512, 503, 514));
    storage.Collide();
    EXPECT_TRUE(Held(still).empty());
    // A begin landing exactly on the other's end adds no pair.
    eAreas::MoveTo(mover, Box(501.8f, 512, 503, 514));
    storage.Collide();
    EXPECT_EQ(storage.MatchedPairs(), 0);
    // From inside onto that end keeps the pair, and touching boxes meet.
    eAreas::MoveTo(mover, Box(501.6f, 512, 503, 514));
    storage.Collide();
    eAreas::MoveTo(mover, Box(501.8f, 512, 503, 514));
    storage.Collide();
    EXPECT_EQ(Held(still).size(), 1u);
    EXPECT_TRUE(storage.SelfCheck());
}

TEST(AreaPairStructures, DescribeNamesShapeOwnerAndMasks)
{
    eArea bare;
    EXPECT_EQ(bare.Describe(), "area{no-box no-owner pr=0x0 pp=0x0}");
    eArea query(nullptr, nullptr, 0x40, 0x13);
    query.SetOwnShape(Box(0, 0, 1, 1));
    EXPECT_EQ(query.Describe(), "area{" + query.Shape()->DebugText() + " no-owner pr=0x40 pp=0x13}");
}
