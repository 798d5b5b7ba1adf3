#include <gtest/gtest.h>

#include <vector>

#include "actor/squad/line_formation.h"
#include "actor/squad/moving_average.h"

namespace
{
    using Actor::Squad::eFormationMember;
    using Actor::Squad::eLineFormation;

    std::vector<eFormationMember> Members(std::initializer_list<GenericVec2> at)
    {
        std::vector<eFormationMember> members;
        uint32_t word = 100;
        for (const GenericVec2& point : at)
            members.push_back({point.x, point.y, word++});
        return members;
    }

    TEST(LineFormation, PlacesFillOutwardAcrossTheFacing)
    {
        eLineFormation line(2.0f);
        const std::vector<GenericVec2> places = line.ComputePlaces({0, 0}, {1, 0}, 4);
        const std::vector<GenericVec2> expected = {{0, 2}, {0, -2}, {0, 4}, {0, -4}};
        ASSERT_EQ(places.size(), expected.size());
        for (size_t i = 0; i < places.size(); ++i)
        {
            EXPECT_FLOAT_EQ(places[i].x, expected[i].x) << i;
            EXPECT_FLOAT_EQ(places[i].y, expected[i].y) << i;
        }
        // No facing: one world unit along x, whatever the separation.
        const std::vector<GenericVec2> flat = line.ComputePlaces({10, 10}, {0, 0}, 2);
        EXPECT_FLOAT_EQ(flat[0].x, 9.0f);
        EXPECT_FLOAT_EQ(flat[1].x, 11.0f);
        EXPECT_FLOAT_EQ(line.HalfWidth(3), 4.0f);
        line.SetMinPlaces(5);
        EXPECT_EQ(line.ComputePlaces({0, 0}, {1, 0}, 2).size(), 5u);
        EXPECT_FLOAT_EQ(line.HalfWidth(3), 6.0f);
    }

    TEST(LineFormation, SeparationFollowsTheDrag)
    {
        EXPECT_FLOAT_EQ(Actor::Squad::LineSeparationForDrag(700.0f), 160.0f);
        EXPECT_FLOAT_EQ(Actor::Squad::LineSeparationForDrag(5000.0f), 160.0f);
        EXPECT_NEAR(Actor::Squad::LineSeparationForDrag(175.0f), 80.0f, 1e-3f);
        EXPECT_FLOAT_EQ(Actor::Squad::LineSeparationForDrag(0.0f), 0.0f);
    }

    TEST(LineFormationAssignment, NearestPlacesTiesAndLongestPairingsFirst)
    {
        struct eCase
        {
            const char* what;
            std::vector<eFormationMember> members;
            std::vector<GenericVec2> places;
            std::vector<GenericVec2> assigned;
        };
        const eCase cases[] = {
            {"nearest", Members({{0, 0}, {10, 0}}), {{1, 0}, {11, 0}}, {{1, 0}, {11, 0}}},
            {"given in reverse", Members({{10, 0}, {0, 0}}), {{1, 0}, {11, 0}}, {{11, 0}, {1, 0}}},
            // Both members stand as far from both places: the later pairing of a tie sorts after the
            // earlier, the last one (second member, second place) is rejected first, and the first
            // member is the second place's only option left.
            {"tie", Members({{0, 0}, {0, 0}}), {{0, 5}, {0, -5}}, {{0, -5}, {0, 5}}},
            // One spare place: the far one stays empty.
            {"spare place", Members({{0, 0}, {10, 0}}), {{1, 0}, {100, 0}, {9, 0}}, {{1, 0}, {9, 0}}},
            // A spare member keeps where it stands.
            {"spare member", Members({{0, 0}, {50, 0}, {10, 0}}), {{1, 0}, {9, 0}}, {{1, 0}, {50, 0}, {9, 0}}},
            {"one", Members({{3, 4}}), {{0, 0}}, {{0, 0}}},
        };
        for (const eCase& c : cases)
        {
            std::vector<eFormationMember> members = c.members;
            Actor::Squad::AssignToPlaces(members, c.places);
            ASSERT_EQ(members.size(), c.assigned.size()) << c.what;
            for (size_t i = 0; i < members.size(); ++i)
            {
                EXPECT_FLOAT_EQ(members[i].x, c.assigned[i].x) << c.what << " member " << i;
                EXPECT_FLOAT_EQ(members[i].y, c.assigned[i].y) << c.what << " member " << i;
                EXPECT_EQ(members[i].word, c.members[i].word) << c.what;
            }
        }
        std::vector<eFormationMember> one = Members({{3, 4}});
        const Actor::Squad::eAssignment single = Actor::Squad::AssignToPlaces(one, {{0, 0}});
        EXPECT_FLOAT_EQ(single.min, 5.0f);
        EXPECT_FLOAT_EQ(single.sum, 5.0f);
    }

    TEST(LineFormationAssignment, AFullSquadIsMatchedQuickly)
    {
        std::vector<eFormationMember> members;
        std::vector<GenericVec2> places;
        for (int i = 0; i < 254; ++i)
        {
            members.push_back({float(i * 7 % 254), float(i % 13), uint32_t(i)});
            places.push_back({float(i), 100.0f});
        }
        const Actor::Squad::eAssignment result = Actor::Squad::AssignToPlaces(members, places);
        EXPECT_GE(result.max, result.min);
        std::vector<bool> taken(254, false);
        size_t placed = 0;
        for (const eFormationMember& member : members)
        {
            if (member.y != 100.0f)
                continue;
            const size_t place = size_t(member.x);
            EXPECT_FALSE(taken[place]) << place;
            taken[place] = true;
            ++placed;
        }
        EXPECT_GT(placed, 200u);
    }

    TEST(LineFormation, FormsAroundTheAnchorUntilWithinReachThenSettlesAtTheTarget)
    {
        eLineFormation line(40.0f);
        line.SetTarget({1000, 0}, {1, 0});
        std::vector<eFormationMember> members = Members({{0, 10}, {0, -10}});
        // Far from the target: around the anchor, not at the target.
        line.Update({0, 0}, {1, 0}, members);
        EXPECT_FALSE(line.IsAtTarget());
        EXPECT_FLOAT_EQ(members[0].x, 0.0f);
        EXPECT_FALSE(line.IsSettled());

        // Within reach: at the target; the arrival's large change keeps it unsettled at first.
        members = Members({{990, 30}, {990, -30}});
        line.Update({995, 0}, {1, 0}, members);
        EXPECT_TRUE(line.IsAtTarget());
        EXPECT_FLOAT_EQ(members[0].x, 1000.0f);
        EXPECT_FALSE(line.IsSettled());
        // Members standing on their places settle it.
        std::vector<GenericVec2> places;
        ASSERT_TRUE(line.GetTargetPlaces(places, 2));
        members = Members({places[0], places[1]});
        line.Update({995, 0}, {1, 0}, members);
        EXPECT_TRUE(line.IsSettled());
    }

    TEST(MovingAverage, StartsFlatThenSlides)
    {
        eMovingAverage average(5, 0.0f);
        average.Push(10.0f);
        EXPECT_FLOAT_EQ(average.Average(), 10.0f);
        EXPECT_FLOAT_EQ(average.Change(), 0.0f);
        average.Push(20.0f);
        EXPECT_FLOAT_EQ(average.Average(), 12.0f);
        EXPECT_FLOAT_EQ(average.Change(), 2.0f);
    }
}
