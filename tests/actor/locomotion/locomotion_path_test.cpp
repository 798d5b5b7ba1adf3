#include <gtest/gtest.h>

#include "actor/locomotion/locomotion_path.h"

#include <cmath>


namespace
{
    // Collinear lines of the given lengths along x.
    void Lines(Locomotion::ePath& path, std::initializer_list<float> lengths)
    {
        float x = 0.0f;
        for (float l : lengths)
        {
            path.AddLine(0, {x, 0}, {x + l, 0});
            x += l;
        }
    }
}

TEST(LocomotionPath, StopsAndStopDistances)
{
    Locomotion::ePath path;
    Lines(path, {10, 20, 30});
    path[1].flags |= Locomotion::Task::StopAfter;
    path.MarkStops();
    EXPECT_EQ(path[0].stopDistance, 30.0f);
    EXPECT_EQ(path[1].stopDistance, 30.0f);
    EXPECT_EQ(path[2].stopDistance, 60.0f);
    EXPECT_EQ(path[0].flags & (Locomotion::Task::StopAfter | Locomotion::Task::StartsAfterStop), Locomotion::Task::StartsAfterStop);

    Locomotion::ePath turns;
    Lines(turns, {10, 10});
    turns.AddLine(0, {20, 0}, {10, 0});
    turns[2].segment->directionMode = 1;   // backing up the same line
    turns.AddLine(0, {10, 0}, {10, 10});   // a right angle
    turns.MarkStops();
    EXPECT_EQ(turns[0].flags & Locomotion::Task::StopAfter, 0);   // collinear
    EXPECT_NE(turns[1].flags & Locomotion::Task::StopAfter, 0);   // forward to reverse
    EXPECT_NE(turns[2].flags & Locomotion::Task::StopAfter, 0);   // the kink
    EXPECT_NE(turns[3].flags & Locomotion::Task::StartsAfterStop, 0);
    EXPECT_NE(turns[3].flags & Locomotion::Task::StopAfter, 0);   // the last

    EXPECT_FALSE(turns.AddArc(0, {1, 1}, {1, 1.000001f}, {0, 0}, 1, true));
    EXPECT_EQ(turns.Size(), 4u);
    Locomotion::ePath empty;
    empty.MarkStops();
    EXPECT_TRUE(empty.Empty());
}

TEST(LocomotionPath, StatsCountLengthsSwitchesAndKinks)
{
    Locomotion::ePath path;
    path.AddLine(0, {0, 0}, {0, 10});
    path.AddLine(0, {0, 10}, {0, 30});
    path[1].segment->directionMode = 1;
    Locomotion::ePathStats stats(path, {1, 0});
    EXPECT_EQ(stats.forwardLength, 10.0f);
    EXPECT_EQ(stats.reverseLength, 20.0f);
    EXPECT_EQ(stats.switches, 1);
    // The first segment leaves at 90 degrees; the reversed one points back along the line.
    EXPECT_NEAR(stats.headingKinks, kPi / 2 + kPi, 1e-5f);
}

TEST(LocomotionPath, CursorAdvancesAndSteps)
{
    Locomotion::ePath path;
    Lines(path, {20, 10, 30});
    Locomotion::ePathCursor cursor;
    cursor.Reset(&path);
    EXPECT_EQ(cursor.total, 60.0f);
    cursor.Advance(-1.0f);
    EXPECT_EQ(cursor.index, 0);
    EXPECT_EQ(cursor.t, 0.0f);
    EXPECT_EQ(cursor.travelled, 0.0f);

    float x = 30.0f;
    cursor.Step(x);
    EXPECT_EQ(cursor.index, 1);
    EXPECT_EQ(cursor.t, 0.0f);
    EXPECT_EQ(x, 10.0f);
    EXPECT_TRUE(cursor.Position() == GenericVec2(20, 0));

    cursor.Reset(&path);
    cursor.Advance(60.0f);
    EXPECT_EQ(cursor.index, 2);
    EXPECT_EQ(cursor.t, 1.0f);
    EXPECT_EQ(cursor.travelled, 60.0f);
    cursor.Advance(5.0f);
    EXPECT_EQ(cursor.travelled, 60.0f);
    cursor.Advance(-45.0f);
    EXPECT_EQ(cursor.index, 0);
    EXPECT_FLOAT_EQ(cursor.t, 0.75f);
    EXPECT_FLOAT_EQ(cursor.travelled, 15.0f);

    path.MarkStops();
    cursor.Advance(5.0f);   // the end of the first line, moved on to the second
    EXPECT_EQ(cursor.index, 1);
    EXPECT_FALSE(cursor.AtStop());
    cursor.Advance(40.0f);
    EXPECT_TRUE(cursor.AtStop());
}

TEST(LocomotionPath, ApproachTargetNeverOvershoots)
{
    Locomotion::ePath path;
    Lines(path, {1000});
    Locomotion::ePathCursor cursor;
    cursor.Reset(&path);
    cursor.target = 1.0f;
    cursor.ApproachTarget(40.0f);
    // 1 unit of 100 for full speed: 0.01 + 0.09 x 0.01 units per ms, below the 1/40 that would reach it.
    EXPECT_FLOAT_EQ(cursor.travelled, 0.0109f * 40.0f);
    cursor.ApproachTarget(1000.0f);
    EXPECT_FLOAT_EQ(cursor.travelled, 1.0f);
    cursor.travelled = 0.0f;
    cursor.t = 0.0f;
    cursor.target = 500.0f;
    cursor.ApproachTarget(10.0f);
    // Far beyond the smoothing range: the full correction speed, 5 m/s = 0.1 units per ms.
    EXPECT_FLOAT_EQ(cursor.travelled, 1.0f);
}
