#include <gtest/gtest.h>

#include "actor/locomotion/locomotion_path.h"
#include "actor/locomotion/trajectory.h"
#include "io/stream.h"

#include <cmath>
#include <cstring>

using namespace Trajectory;

namespace
{
    constexpr float kDeg = kPi / 180.0f;

    GenericVec2 At(float degrees, float r = 10.0f)
    {
        return {r * std::cos(degrees * kDeg), r * std::sin(degrees * kDeg)};
    }

    std::string Bytes(const Basic& segment)
    {
        IO::eMemoryStream stream;
        segment.Write(stream);
        return stream.Content();
    }

    template <class T>
    void Append(std::string& s, T v)
    {
        s.append(reinterpret_cast<const char*>(&v), sizeof v);
    }
}

TEST(Trajectory, LinesAndArcs)
{
    Line still({3, 4}, {3, 4});
    EXPECT_EQ(still.length, 0.0f);
    EXPECT_EQ(still.direction, GenericVec2(1, 0));
    Line line({0, 0}, {30, 40});
    EXPECT_EQ(line.length, 50.0f);
    EXPECT_EQ(line.Position(0.5f), GenericVec2(15, 20));
    GenericVec2 near;
    EXPECT_EQ(line.NearestPoint({-10, 0}, near), 100.0f);
    EXPECT_EQ(near, GenericVec2(0, 0));
    EXPECT_FLOAT_EQ(line.ParamOf({15, 20}), 0.5f);

    Arc shorter(At(170), At(-170), {0, 0}, 10);
    EXPECT_NEAR(shorter.sweep, 20 * kDeg, 1e-5f);
    EXPECT_NEAR(shorter.length, 20 * kDeg * 10, 1e-4f);
    Arc longer(At(170), At(-170), {0, 0}, 10, false);
    EXPECT_NEAR(longer.sweep, -340 * kDeg, 1e-4f);
    Arc ccw(At(0), {0, 0}, 10, kPi / 2);
    GenericVec2 p = ccw.Position(1.0f);
    EXPECT_NEAR(p.x, 0, 1e-5f);
    EXPECT_NEAR(p.y, 10, 1e-5f);
    GenericVec2 d = ccw.Direction(0.0f);
    EXPECT_NEAR(d.x, 0, 1e-6f);
    EXPECT_NEAR(d.y, 1, 1e-6f);
    EXPECT_NEAR(ccw.ParamOf(At(45, 3)), 0.5f, 1e-5f);
    EXPECT_EQ(ccw.ParamOf(At(-90)), 0.0f);   // clamped
    EXPECT_NEAR(ccw.NearestPoint(At(45, 3), near), 49.0f, 1e-3f);
}

TEST(Trajectory, DirectionModesTurnTheTangent)
{
    Line line({0, 0}, {10, 0});
    const GenericVec2 expected[4] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (int mode = 0; mode < 4; ++mode)
    {
        line.directionMode = mode;
        EXPECT_EQ(line.Direction(0.3f), expected[mode]) << mode;
    }
}

TEST(Trajectory, CurvesMeasureThirtyOneChords)
{
    Bezier straight({0, 0}, {10, 0}, {20, 0}, {30, 0});
    EXPECT_NEAR(straight.length, 30.0f * 31 / 32, 1e-4f);
    EXPECT_EQ(straight.Position(1.0f), GenericVec2(30, 0));
    // The sampled direction at the ends uses the inner neighbour only.
    GenericVec2 d = straight.Direction(1.0f);
    EXPECT_NEAR(d.x, 1.0f, 1e-5f);

    BezierPoly single({{5, 6}});
    for (float t : {0.0f, 0.4f, 1.0f})
        EXPECT_EQ(single.Position(t), GenericVec2(5, 6));
    EXPECT_EQ(single.length, 0.0f);
    BezierPoly quadratic({{0, 0}, {10, 10}, {20, 0}});
    GenericVec2 mid = quadratic.Position(0.5f);
    EXPECT_NEAR(mid.x, 10.0f, 1e-5f);
    EXPECT_NEAR(mid.y, 5.0f, 1e-5f);

    Hermite degenerate({1, 1}, {1, 1}, {1, 1}, {1, 1}, 0, 0);
    EXPECT_TRUE(IsValid(degenerate.t0));
    EXPECT_TRUE(IsValid(degenerate.t1));
    EXPECT_EQ(degenerate.length, 0.0f);
    Hermite bend({0, 0}, {10, 0}, {20, 0}, {30, 0}, 0, 0);
    EXPECT_EQ(bend.t0, GenericVec2(10, 0));
    EXPECT_EQ(bend.Position(0.5f), GenericVec2(15, 0));
}

TEST(Trajectory, RecordsAreByteExactAndRoundTrip)
{
    Line line({1, 2}, {4, 6});
    line.reserved = 77;
    line.directionMode = 3;
    std::string expected;
    Append(expected, int32_t(77));
    Append(expected, 5.0f);
    Append(expected, uint8_t(3));
    for (float v : {1.0f, 2.0f, 3.0f, 4.0f, 0.6f, 0.8f})
        Append(expected, v);
    EXPECT_EQ(Bytes(line), expected);

    std::vector<std::unique_ptr<Basic>> all;
    all.push_back(std::make_unique<Line>(line));
    all.push_back(std::make_unique<Arc>(At(10), At(100), GenericVec2{0, 0}, 10.0f, true));
    all.push_back(std::make_unique<Bezier>(GenericVec2{0, 0}, GenericVec2{3, 9}, GenericVec2{7, -2}, GenericVec2{11, 1}));
    all.push_back(std::make_unique<BezierPoly>(std::vector<GenericVec2>{{0, 0}, {1, 5}, {4, 4}, {9, 0}, {12, 3}}));
    all.push_back(std::make_unique<Hermite>(GenericVec2{0, 0}, GenericVec2{5, 1}, GenericVec2{9, 7}, GenericVec2{14, 7}, 0.5f, -0.25f));
    const size_t sizes[] = {33, 29, 41, 9 + 2 + 40, 41};
    for (size_t i = 0; i < all.size(); ++i)
    {
        const std::string bytes = Bytes(*all[i]);
        EXPECT_EQ(bytes.size(), sizes[i]) << i;
        std::unique_ptr<Basic> copy = Create(all[i]->TypeId());
        IO::eBufferStream in(bytes.data(), bytes.size());
        ASSERT_TRUE(copy->Read(in)) << i;
        EXPECT_EQ(Bytes(*copy), bytes) << i;
        EXPECT_EQ(in.Remaining(), 0) << i;
        // Every shorter record is refused.
        for (size_t cut = 0; cut < bytes.size(); ++cut)
        {
            IO::eBufferStream shortIn(bytes.data(), cut);
            EXPECT_FALSE(Create(all[i]->TypeId())->Read(shortIn)) << i << " " << cut;
        }
    }
    EXPECT_EQ(Create(0), nullptr);
    EXPECT_EQ(Create(6), nullptr);
}

TEST(Trajectory, HostileRecordsAreRefused)
{
    auto header = [](uint8_t mode) {
        std::string s;
        Append(s, int32_t(0));
        Append(s, 1.0f);
        Append(s, mode);
        return s;
    };
    auto refused = [](uint8_t type, const std::string& bytes) {
        IO::eBufferStream in(bytes.data(), bytes.size());
        return !Create(type)->Read(in);
    };
    std::string modeFour = header(4);
    for (int i = 0; i < 6; ++i)
        Append(modeFour, 1.0f);
    EXPECT_TRUE(refused(kLine, modeFour));
    std::string noPoints = header(0);
    Append(noPoints, uint16_t(0));
    EXPECT_TRUE(refused(kBezierPoly, noPoints));
    std::string manyPoints = header(0);
    Append(manyPoints, uint16_t(65535));
    EXPECT_TRUE(refused(kBezierPoly, manyPoints));
    std::string notFinite = header(0);
    for (float v : {1.0f, NAN, 1.0f, 1.0f, 0.0f})
        Append(notFinite, v);
    EXPECT_TRUE(refused(kArc, notFinite));
    std::string badLength;
    Append(badLength, int32_t(0));
    Append(badLength, INFINITY);
    Append(badLength, uint8_t(0));
    for (int i = 0; i < 6; ++i)
        Append(badLength, 1.0f);
    EXPECT_TRUE(refused(kLine, badLength));
}

TEST(LocomotionPathRecord, TasksTravelWithStopsFlagsAndTypes)
{
    Locomotion::ePath path;
    path.AddLine(3, {0, 0}, {10, 0});
    path.AddArc(4, {10, 0}, {20, 10}, {10, 10}, 10, true);
    path.PushTask(Locomotion::Task());
    path.MarkStops();
    IO::eMemoryStream out;
    ASSERT_TRUE(path.Write(out));
    const std::string bytes = out.Content();
    EXPECT_EQ(bytes.size(), 2 + (9 + 33) + (9 + 29) + 9u);
    uint16_t count;
    std::memcpy(&count, bytes.data(), 2);
    EXPECT_EQ(count, 3);
    float stop;
    std::memcpy(&stop, bytes.data() + 2, 4);
    EXPECT_EQ(stop, path[0].stopDistance);

    Locomotion::ePath copy;
    IO::eBufferStream in(bytes.data(), bytes.size());
    ASSERT_TRUE(copy.Read(in));
    ASSERT_EQ(copy.Size(), 3u);
    EXPECT_EQ(copy[1].flags, path[1].flags);
    EXPECT_EQ(copy[2].segment, nullptr);
    IO::eMemoryStream again;
    copy.Write(again);
    EXPECT_EQ(again.Content(), bytes);

    for (size_t cut = 1; cut < bytes.size(); ++cut)
    {
        Locomotion::ePath partial;
        partial.AddLine(1, {0, 0}, {1, 0});
        IO::eBufferStream shortIn(bytes.data(), cut);
        EXPECT_FALSE(partial.Read(shortIn)) << cut;
        EXPECT_EQ(partial.Size(), 1u) << "a refused record adds none of its tasks, cut at " << cut;
    }

    Locomotion::ePath huge;
    for (size_t i = 0; i < 65536; ++i)
        huge.PushTask(Locomotion::Task());
    IO::eMemoryStream none;
    EXPECT_FALSE(huge.Write(none));
    EXPECT_EQ(none.Content().size(), 0u);
}
