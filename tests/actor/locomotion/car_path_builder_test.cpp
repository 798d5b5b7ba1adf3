#include "../pather/pather_test_support.h"

#include "actor/locomotion/car_path_builder.h"
#include "actor/locomotion/chassis_wheel.h"
#include "io/fatal_trap.h"

using namespace KvPatherTest;
using namespace Locomotion;

namespace KvPatherTest
{
    class CarPathTest : public ePatherFixture
    {
    protected:
        void SetUp() override
        {
            ePatherFixture::SetUp();
            OneProfile(30.0f);   // lateral offsets of 15
            context->Terrain(128, 128, 16);   // 2048 units square
            request = ePathRequest(0);
            request.context = context;
            request.position = {200, 1000, 0};
        }
        static int32_t SenseOf(const Task& task) { return task.DirectionMode(); }
        static eCandidateRules WheelRules()
        {
            eCandidateRules rules;
            rules.pathCost = [](const ePathStats& stats) { return Actor::eChassisWheel::PathCost(stats); };
            return rules;
        }
        ePathRequest request;
    };
}

TEST_F(CarPathTest, TangentPointsTouchTheCircleAndTheCirclesSenseFindsA)
{
    struct Case
    {
        bool left;
        GenericVec2 goal;
    };
    for (const Case& c : {Case{false, {0, -600}}, Case{true, {0, 600}}, Case{false, {-500, 300}}, Case{true, {800, -50}}})
    {
        const eTurningCircle circle({0, 0}, {1, 0}, 100.0f, c.left, c.goal);
        ASSERT_TRUE(circle.hasTangents[0]);
        EXPECT_EQ(circle.centre, GenericVec2(0, c.left ? 100.0f : -100.0f));
        for (const GenericVec2& t : {circle.tangentA, circle.tangentB})
        {
            EXPECT_NEAR(Distance(t, circle.centre), 100.0f, 1e-2f);
            EXPECT_NEAR(Dot(t - c.goal, t - circle.centre), 0.0f, 1.0f);   // the line from the goal touches
        }
        const GenericVec2 radial = circle.tangentA - circle.centre;
        const GenericVec2 travel = c.left ? GenericVec2(-radial.y, radial.x) : GenericVec2(radial.y, -radial.x);
        EXPECT_GT(Dot(travel, c.goal - circle.tangentA), 0.0f);
    }
    // A goal inside the circle: no tangent, both points the start.
    const eTurningCircle inside({0, 0}, {1, 0}, 100.0f, false, {0, -150});
    EXPECT_FALSE(inside.hasTangents[0]);
    EXPECT_EQ(inside.tangentA, GenericVec2(0, 0));
    EXPECT_EQ(inside.tangentB, GenericVec2(0, 0));
}

TEST_F(CarPathTest, TenCandidatesInTheirOrderAndTheCheapestPassableWins)
{
    std::vector<ePath> candidates;
    BuildTwoPointCandidates({0, 0}, {0, -600}, {1, 0}, 100.0f, candidates);
    ASSERT_EQ(candidates.size(), 10u);
    // Senses of each candidate's tasks: lines 0/1, arcs forward then backward, per circle.
    const std::vector<std::vector<int32_t>> senses = {{0}, {1}, {0, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 0}, {0, 1}, {1, 0}, {1, 1}};
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        std::vector<int32_t> got;
        for (const Task& t : candidates[i].tasks)
            got.push_back(SenseOf(t));
        EXPECT_EQ(got, senses[i]) << "candidate " << i + 1;
    }
    // A goal 90 degrees right: the forward clockwise arc to A, then the forward line.
    ePath chosen;
    ASSERT_TRUE(ChooseCandidate(candidates, {1, 0}, request, WheelRules(), chosen));
    ASSERT_EQ(chosen.Size(), 2u);
    ASSERT_EQ(chosen[0].segment->TypeId(), Trajectory::kArc);
    EXPECT_LT(static_cast<const Trajectory::Arc&>(*chosen[0].segment).sweep, 0.0f);
    EXPECT_EQ(chosen[1].segment->TypeId(), Trajectory::kLine);
    EXPECT_EQ(SenseOf(chosen[1]), 0);

    struct Case
    {
        GenericVec2 goal;
        bool disableBackward;
        int32_t sense;   // of the chosen single line
    };
    // Ten metres straight behind: reversing is cheaper than turning round (at thirty it is not).
    for (const Case& c : {Case{{600, 0}, false, 0}, Case{{-200, 0}, false, 1}})
    {
        std::vector<ePath> list;
        BuildTwoPointCandidates({0, 0}, c.goal, {1, 0}, 100.0f, list);
        ePath path;
        ASSERT_TRUE(ChooseCandidate(list, {1, 0}, request, WheelRules(), path));
        ASSERT_EQ(path.Size(), 1u);
        EXPECT_EQ(SenseOf(path[0]), c.sense);
    }
    // Straight behind without reverse: the turn round, never the backward line.
    std::vector<ePath> list;
    BuildTwoPointCandidates({0, 0}, {-600, 0}, {1, 0}, 100.0f, list);
    eCandidateRules noBack = WheelRules();
    noBack.disableBackward = true;
    ePath turned;
    if (ChooseCandidate(list, {1, 0}, request, noBack, turned))
    {
        for (const Task& t : turned.tasks)
            EXPECT_EQ(SenseOf(t), 0);
    }

    // A goal inside the right turning circle: that circle's candidates are straight lines.
    std::vector<ePath> near;
    BuildTwoPointCandidates({0, 0}, {0, -150}, {1, 0}, 100.0f, near);
    for (size_t i = 2; i < 6; ++i)
    {
        ASSERT_EQ(near[i].Size(), 1u);
        EXPECT_EQ(near[i][0].segment->TypeId(), Trajectory::kLine);
    }
    // Blocked ground under every candidate: no path.
    context->FillType(0, 0, 2048, 2048, 0);
    std::vector<ePath> blocked;
    BuildTwoPointCandidates({200, 1000}, {800, 1000}, {1, 0}, 100.0f, blocked);
    ePath none;
    EXPECT_FALSE(ChooseCandidate(blocked, {1, 0}, request, WheelRules(), none));
}

TEST_F(CarPathTest, BuilderChainsSplinesAndManoeuvresWhereAPieceBendsTooSharply)
{
    // Gentle: one spline piece per route point, all forward.
    std::vector<GenericVec2> gentle = {{200, 1000}, {700, 1050}, {1200, 1000}};
    ePath path;
    eCarPathBuilder builder(path, gentle, request, {1, 0}, 100.0f, 40.0f);
    builder.Run(50.0f, true, true);
    ASSERT_EQ(path.Size(), 2u);
    for (const Task& t : path.tasks)
    {
        EXPECT_EQ(t.segment->TypeId(), Trajectory::kHermite);
        EXPECT_EQ(SenseOf(t), 0);
    }
    EXPECT_EQ(path[1].flags & Task::RouteIndexMask, 1);
    EXPECT_NEAR(Distance(path[1].segment->Position(1.0f), gentle[2]), 0.0f, 1e-2f);

    // A hairpin: the direct piece is refused and a manoeuvre goes first.
    std::vector<GenericVec2> hairpin = {{200, 1000}, {260, 1000}, {200, 1040}};
    ePath sharp;
    eCarPathBuilder tight(sharp, hairpin, request, {1, 0}, 100.0f, 40.0f);
    tight.Run(50.0f, true, true);
    ASSERT_GE(sharp.Size(), 2u);
    bool manoeuvre = false;
    for (const Task& t : sharp.tasks)
        manoeuvre |= t.segment->TypeId() == Trajectory::kLine || t.segment->TypeId() == Trajectory::kArc;
    EXPECT_TRUE(manoeuvre);
    for (const Task& t : sharp.tasks)
        if (t.segment->TypeId() == Trajectory::kHermite)
        {
            EXPECT_TRUE(tight.CurvatureOK(*t.segment));
        }
    EXPECT_NEAR(Distance(sharp.tasks.back().segment->Position(1.0f), hairpin[2]), 0.0f, 1e-2f);

    // Forward moves disallowed: reversing pieces, manoeuvres of types 1, 4, 5 (and the short
    // straight type 0 close to a target).
    std::vector<GenericVec2> back = {{200, 1000}, {-300, 1000}};
    ePath reverse;
    eCarPathBuilder reverser(reverse, back, request, {1, 0}, 100.0f, 40.0f);
    reverser.Run(50.0f, false, true);
    ASSERT_GE(reverse.Size(), 1u);
    EXPECT_EQ(reverse.tasks.back().segment->TypeId(), Trajectory::kHermite);
    for (const Task& t : reverse.tasks)
        if (t.segment->TypeId() == Trajectory::kHermite)
        {
            EXPECT_EQ(SenseOf(t), 1);
        }
}

TEST_F(CarPathTest, UnreachablePointsStopTheBuilderAndOffsetsMoveRoutePoints)
{
    // A wall across the way between the second and third points: the path ends at the second.
    context->FillType(900, 0, 1000, 2048, 0);
    std::vector<GenericVec2> route = {{200, 1000}, {600, 1000}, {1400, 1000}};
    ePath path;
    eCarPathBuilder builder(path, route, request, {1, 0}, 100.0f, 40.0f);
    builder.Run(50.0f, true, true);
    ASSERT_GE(path.Size(), 1u);
    for (const Task& t : path.tasks)
        EXPECT_EQ(t.flags & Task::RouteIndexMask, 0);

    // The point itself blocked, the ground beside it free: the second offset (-r along the left
    // normal) is taken and kept.
    context->Terrain(128, 128, 16);
    context->FillType(560, 1016, 640, 1017, 0);
    std::vector<GenericVec2> moved = {{200, 1000}, {600, 1016}};
    ePath around;
    eCarPathBuilder offsetter(around, moved, request, {1, 0}, 100.0f, 40.0f);
    offsetter.Run(50.0f, true, true);
    ASSERT_GE(around.Size(), 1u);
    EXPECT_NEAR(moved[1].y, 1016.0f - 15.0f, 0.5f);
    EXPECT_NEAR(Distance(around.tasks.back().segment->Position(1.0f), moved[1]), 0.0f, 1e-2f);
}

TEST_F(CarPathTest, ManoeuvreTypesFollowTheTable)
{
    std::vector<GenericVec2> route = {{200, 1000}, {1200, 1000}};
    ePath path;
    eCarPathBuilder builder(path, route, request, {1, 0}, 100.0f, 1.0f);
    builder.position = {200, 1000};
    builder.direction = {1, 0};
    builder.rightCentre = {200, 900};
    builder.leftCentre = {200, 1100};
    builder.targetIndex = builder.nextIndex = 1;
    struct Case
    {
        int32_t type;
        GenericVec2 end;
        int32_t sense;
    };
    const float q = kPi / 2;
    for (const Case& c : {Case{0, {300, 1000}, 0}, Case{1, {100, 1000}, 1}, Case{2, {300, 900}, 0}, Case{3, {300, 1100}, 0},
                          Case{4, {100, 900}, 1}, Case{5, {100, 1100}, 1}})
    {
        path.Clear();
        builder.reversing = uint8_t(c.sense);
        route[1] = c.sense ? GenericVec2{-800, 1000} : GenericVec2{1200, 1000};
        ASSERT_TRUE(builder.TryMove(c.type, c.type < 2 ? 100.0f : q)) << c.type;
        const Trajectory::Basic& move = *path[0].segment;
        EXPECT_NEAR(move.Position(1.0f).x, c.end.x, 1e-2f) << c.type;
        EXPECT_NEAR(move.Position(1.0f).y, c.end.y, 1e-2f) << c.type;
        EXPECT_EQ(move.directionMode, c.sense) << c.type;
    }
    EXPECT_EQ(KvTest::FatalMessage([&] { builder.TryMove(6, 1.0f); }), "unknown movement type");
}
