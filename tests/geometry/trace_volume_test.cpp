#include "geometry/trace_volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "core/console_variable.h"
#include "core/debug_print.h"
#include "geometry/debug_wireframe.h"
#include "text/randomizer.h"

namespace TraceVolumeTest
{
    VolumeTransform Placed(const Matrix4x3& forward)
    {
        VolumeTransform t;
        t.forward = forward;
        t.UpdateInverse();
        return t;
    }

    VolumeTransform Identity()
    {
        return Placed(Matrix4x3::Identity());
    }

    // Turned a quarter about z (local x along world y) and moved to (10, 0, 0).
    VolumeTransform Turned()
    {
        Matrix4x3 m;
        m.x = GenericVec3{0, 1, 0};
        m.y = GenericVec3{-1, 0, 0};
        m.o = GenericVec3{10, 0, 0};
        return Placed(m);
    }

    struct TraceCase
    {
        const char* name;
        const TraceVolume::eObject* volume;
        VolumeTransform transform;
        GenericVec3 origin, direction;
        int result = 0;
        float entry = 0, exit = 0, length = 0;
        GenericVec3 entryNormal = {}, exitNormal = {};
        int entrySide = 0, exitSide = 0;
    };

    void RunTrace(const TraceCase& c)
    {
        SCOPED_TRACE(c.name);
        TraceVolume::TraceHit hit;
        hit.entry = hit.exit = hit.length = -99.0f;
        const int result = c.volume->Trace(c.transform, c.origin, c.direction, hit);
        ASSERT_EQ(result, c.result);
        if (result == 0)
            return;
        EXPECT_NEAR(hit.exit, c.exit, 1e-5f);
        EXPECT_NEAR(hit.entry, c.entry, 1e-5f);
        EXPECT_NEAR(hit.length, c.length, 1e-5f);
        EXPECT_NEAR(Distance(hit.exitNormal, c.exitNormal), 0.0f, 1e-5f);
        EXPECT_EQ(hit.exitSide, c.exitSide);
        if (result == 2)
        {
            EXPECT_NEAR(Distance(hit.entryNormal, c.entryNormal), 0.0f, 1e-5f);
            EXPECT_EQ(hit.entrySide, c.entrySide);
        }
    }

    constexpr GenericVec3 kX{1, 0, 0}, kY{0, 1, 0}, kZ{0, 0, 1};
}

TEST(TraceVolume, ConstructorsSetVolumeAndBounds)
{
    TraceVolume::eBox box(2, 4, 6);
    EXPECT_EQ(box.HalfExtents(), GenericVec3(1, 2, 3));
    EXPECT_FLOAT_EQ(box.Volume(), 48.0f);
    EXPECT_EQ(box.LocalBounds().min, GenericVec3(-1, -2, -3));
    EXPECT_EQ(box.LocalBounds().max, GenericVec3(1, 2, 3));
    EXPECT_EQ(box.Kind(), 3);

    TraceVolume::eCylinder cylinder(1, 2);
    EXPECT_FLOAT_EQ(cylinder.HalfHeight(), 1.0f);
    EXPECT_FLOAT_EQ(cylinder.Volume(), 6.2831855f);
    EXPECT_EQ(cylinder.LocalBounds().max, GenericVec3(1, 1, 1));
    EXPECT_EQ(cylinder.Kind(), 2);

    TraceVolume::eSphere sphere(2);
    EXPECT_FLOAT_EQ(sphere.Volume(), 4.1887903f * 8.0f);
    EXPECT_EQ(sphere.LocalBounds().min, GenericVec3(-2, -2, -2));
    EXPECT_EQ(sphere.Kind(), 1);

    EXPECT_STREQ(VolumeSide[0].name, "front");
    EXPECT_EQ(VolumeSide[1].number, 4);
    EXPECT_EQ(VolumeSide[5].number, 5);
}

TEST(TraceVolume, LineTraces)
{
    using namespace TraceVolumeTest;
    TraceVolume::eSphere sphere(1);
    TraceVolume::eBox box(2, 4, 6);
    TraceVolume::eCylinder cylinder(1, 2);
    const GenericVec3 none;
    const TraceCase cases[] = {
        {"sphere through", &sphere, Identity(), {-5, 0, 0}, kX, 2, 4, 6, 2, -kX, kX, 0, 0},
        {"sphere from centre", &sphere, Identity(), {0, 0, 0}, kX, 1, 0, 1, 1, none, kX, 0, 0},
        {"sphere behind", &sphere, Identity(), {5, 0, 0}, kX, 0},
        {"sphere missed", &sphere, Identity(), {-5, 1.01f, 0}, kX, 0},
        {"sphere grazed", &sphere, Identity(), {-5, 1, 0}, kX, 2, 5, 5, 0, kY, kY, 0, 0},
        {"sphere zero direction", &sphere, Identity(), {0, 0, 0}, none, 0},
        {"sphere long direction", &sphere, Identity(), {-5, 0, 0}, kX * 2.0f, 2, 2, 3, 1, -kX, kX, 0, 0},
        {"box through x", &box, Identity(), {-5, 0, 0}, kX, 2, 4, 6, 2, -kX, kX, 4, 0},
        {"box through y", &box, Identity(), {0, 5, 0}, -kY, 2, 3, 7, 4, kY, -kY, 2, 3},
        {"box from inside up", &box, Identity(), {0, 0, 0}, kZ, 1, 0, 3, 3, none, kZ, 0, 1},
        {"box from inside down", &box, Identity(), {0, 0, 1}, -kZ, 1, 0, 4, 4, none, -kZ, 0, 5},
        {"box missed", &box, Identity(), {-5, 2.5f, 0}, kX, 0},
        {"box edge touched", &box, Identity(), {-5, 2, 3}, kX, 0},
        {"box face grazed", &box, Identity(), {-5, 2, 0}, kX, 0},
        {"box behind", &box, Identity(), {5, 0, 0}, kX, 0},
        {"box zero direction", &box, Identity(), {0, 0, 0}, none, 0},
        {"box turned", &box, Turned(), {0, 0, 0}, kX, 2, 8, 12, 4, -kX, kX, 2, 3},
        {"cylinder along axis", &cylinder, Identity(), {0, 0, -5}, kZ, 2, 4, 6, 2, -kZ, kZ, 0, 0},
        {"cylinder axis outside", &cylinder, Identity(), {2, 0, -5}, kZ, 0},
        {"cylinder across", &cylinder, Identity(), {-5, 0, 0}, kX, 2, 4, 6, 2, -kX, kX, 0, 0},
        {"cylinder cap then mantle", &cylinder, Identity(), {0, 0, 2}, {1, 0, -2}, 2, 0.5f, 1, 0.5f, kZ, kX, 0, 0},
        {"cylinder from inside", &cylinder, Identity(), {0, 0, 0}, kY, 1, 0, 1, 1, none, kY, 0, 0},
        {"cylinder passes above", &cylinder, Identity(), {-5, 0, 1.5f}, kX, 0},
        {"cylinder missed", &cylinder, Identity(), {-5, 2, 0}, kX, 0},
        {"cylinder zero direction", &cylinder, Identity(), {0, 0, 0}, none, 0},
    };
    for (const TraceCase& c : cases)
        TraceVolumeTest::RunTrace(c);
}

TEST(TraceVolume, Probes)
{
    using namespace TraceVolumeTest;
    TraceVolume::eBox cube(2, 2, 2);
    TraceVolume::eSphere sphere(2);
    TraceVolume::eCylinder cylinder(1, 2);
    TraceVolume::eCylinder disc(5, 1);
    struct Case
    {
        const char* name;
        const TraceVolume::eObject* volume;
        GenericVec3 point;
        int inside;
        GenericVec3 surface;
        float depth;
    };
    const Case cases[] = {
        {"cube centre goes along x", &cube, {0, 0, 0}, 1, {1, 0, 0}, 1},
        {"cube nearer y face", &cube, {0.2f, -0.7f, 0.1f}, 1, {0.2f, -1, 0.1f}, 0.3f},
        {"cube within tolerance", &cube, {1.000001f, 0, 0}, 1, {1, 0, 0}, 0},
        {"cube outside", &cube, {3, 0, 0}, 0, {1, 0, 0}, -2},
        {"cube outside corner", &cube, {2, 2, 1}, 0, {1, 1, 1}, -std::sqrt(2.0f)},
        {"sphere inside", &sphere, {1, 0, 0}, 1, {2, 0, 0}, 1},
        {"sphere centre leaves along z", &sphere, {0, 0, 0}, 1, {0, 0, 2}, 2},
        {"sphere near the centre", &sphere, {0.00005f, 0, 0}, 1, {0, 0, 2}, 2.0f},
        {"sphere outside", &sphere, {0, 0, -5}, 0, {0, 0, -2}, -3},
        {"cylinder to cap", &cylinder, {0, 0, 0.5f}, 1, {0, 0, 1}, 0.5f},
        {"cylinder to mantle", &cylinder, {0.9f, 0, 0}, 1, {1, 0, 0}, 0.1f},
        {"cylinder above", &cylinder, {0.5f, 0, 3}, 0, {0.5f, 0, 1}, -2},
        {"cylinder beside", &cylinder, {0, 3, 0}, 0, {0, 1, 0}, -2},
        {"cylinder past the rim", &cylinder, {4, 0, -5}, 0, {1, 0, -1}, -5},
        // A flat disc probed on its middle plane goes to the top face, not to the middle plane.
        {"disc middle", &disc, {0, 0, 0}, 1, {0, 0, 0.5f}, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TraceVolume::ProbeResult r;
        EXPECT_EQ(c.volume->Probe(Identity(), c.point, r), c.inside);
        EXPECT_NEAR(Distance(r.point, c.surface), 0.0f, 1e-5f);
        EXPECT_NEAR(r.depth, c.depth, 1e-5f);
        if (c.depth != 0.0f)
            EXPECT_NEAR(Distance(r.direction, (c.surface - c.point) / Distance(c.surface, c.point)), 0.0f, 1e-5f);
        else
            EXPECT_EQ(r.direction, DominantAxis(c.surface - c.point));
    }

    TraceVolume::ProbeResult placed;
    EXPECT_EQ(cube.Probe(Turned(), GenericVec3{10, 0, 5}, placed), 0);
    EXPECT_NEAR(Distance(placed.point, GenericVec3{10, 0, 1}), 0.0f, 1e-5f);
}

TEST(TraceVolume, SurfaceAndSupportPoints)
{
    TraceVolume::eBox box(2, 4, 6);
    std::vector<GenericVec3> points{GenericVec3{9, 9, 9}};
    box.AppendSurfacePoints(Matrix4x3::Identity(), points);
    ASSERT_EQ(points.size(), 9u);
    EXPECT_EQ(points[1], GenericVec3(-1, -2, -3));
    EXPECT_EQ(points[2], GenericVec3(1, -2, -3));
    EXPECT_EQ(points[8], GenericVec3(1, 2, 3));

    TraceVolume::eCylinder cylinder(1, 2);
    std::vector<GenericVec3> rim;
    cylinder.AppendSurfacePoints(Matrix4x3::Identity(), rim);
    ASSERT_EQ(rim.size(), 20u);
    EXPECT_NEAR(rim[18].x, 1.0f, 1e-6f);
    EXPECT_EQ(rim[18].z, -1.0f);
    EXPECT_EQ(rim[19].z, 1.0f);
    EXPECT_EQ(cylinder.Support(GenericVec3{0, 0, 1}), GenericVec3(1, 0, 1));
    EXPECT_EQ(cylinder.Support(GenericVec3{0, 0, -1}), GenericVec3(1, 0, -1));
    EXPECT_EQ(cylinder.Support(GenericVec3{0, -3, 1}), GenericVec3(0, -1, 1));

    TraceVolume::eSphere small(10), large(10.5f);
    std::vector<GenericVec3> a, b;
    small.AppendSurfacePoints(Matrix4x3::Identity(), a);
    large.AppendSurfacePoints(Matrix4x3::Identity(), b);
    EXPECT_EQ(a.size(), 12u);
    EXPECT_EQ(b.size(), 42u);
    EXPECT_EQ(small.Support(GenericVec3{0, 3, 0}), GenericVec3(0, 10, 0));
    EXPECT_EQ(small.Support(GenericVec3{}), GenericVec3(0, 0, 0));
    EXPECT_EQ(box.Support(GenericVec3{-1, 0, 1}), GenericVec3(-1, 2, 3));
}

TEST(TraceVolume, FaceEdgeAboveClimbsToTheTopEdge)
{
    TraceVolume::eBox cube(2, 2, 2);
    const VolumeTransform t = TraceVolumeTest::Identity();
    EXPECT_EQ(cube.FaceEdgeAbove(t, GenericVec3{1, 0, -0.5f}), GenericVec3(1, 0, 1));
    EXPECT_EQ(cube.FaceEdgeAbove(t, GenericVec3{0.2f, -1, 0}), GenericVec3(0.2f, -1, 1));
    // Far from every face: unchanged.
    EXPECT_EQ(cube.FaceEdgeAbove(t, GenericVec3{5, 5, 5}), GenericVec3(5, 5, 5));
}

TEST(TraceVolume, InverseKeptForASingularPlacement)
{
    VolumeTransform t = TraceVolumeTest::Turned();
    const Matrix4x3 before = t.inverse;
    t.forward.x = GenericVec3{0, 0, 0};
    t.UpdateInverse();
    EXPECT_EQ(t.inverse.o, before.o);
    EXPECT_EQ(t.inverse.x, before.x);
}

TEST(TraceVolume, SamplePointsLieInsideAndRepeatWithTheGenerator)
{
    TraceVolume::eCylinder a(1, 3), b(1, 3);
    auto draw = [](const TraceVolume::eObject& volume, uint32_t seed) {
        XRnd::eRandomizer generator(seed);
        XRnd::eRandomizer& previous = XRnd::SetCurrentRandomizer(generator);
        const std::vector<GenericVec3>& points = volume.SamplePoints();
        XRnd::SetCurrentRandomizer(previous);
        return points;
    };
    const std::vector<GenericVec3> first = draw(a, 1234);
    ASSERT_EQ(first.size(), 16u);
    EXPECT_EQ(draw(b, 1234), first);
    EXPECT_EQ(draw(a, 99), first);  // built once; later calls return the same points
    for (const GenericVec3& p : first)
    {
        TraceVolume::ProbeResult r;
        EXPECT_EQ(a.Probe(TraceVolumeTest::Identity(), p, r), 1);
    }
}

TEST(TraceVolume, VolumesWithoutInteriorSampleTheirCentreAfterFixedDraws)
{
    TraceVolume::eSphere point(0.0f);
    TraceVolume::eCylinder thread(0.0f, 2.0f);
    for (const TraceVolume::eObject* volume : {static_cast<const TraceVolume::eObject*>(&point),
                                               static_cast<const TraceVolume::eObject*>(&thread)})
    {
        Debug::eOutputCapture capture;
        XRnd::eRandomizer generator(7);
        XRnd::eRandomizer& previous = XRnd::SetCurrentRandomizer(generator);
        const std::vector<GenericVec3>& points = volume->SamplePoints();
        const GenericVec3 one = volume->RandomInteriorPoint();
        XRnd::SetCurrentRandomizer(previous);
        EXPECT_EQ(generator.Count(), uint32_t(2 * TraceVolume::SampleTries * 3));
        ASSERT_EQ(points.size(), 16u);
        for (const GenericVec3& p : points)
            EXPECT_EQ(p, GenericVec3(0, 0, 0));
        EXPECT_EQ(one, GenericVec3(0, 0, 0));
        // One warning per volume, however often it is asked.
        const std::string text = capture.Text();
        const size_t first = text.find("has no interior");
        EXPECT_NE(first, std::string::npos) << text;
        EXPECT_EQ(text.find("has no interior", first + 1), std::string::npos) << text;
    }
}

TEST(TraceVolume, FirstSampleFillFromManyThreadsGivesOneSet)
{
    TraceVolume::eBox box(2, 4, 6);
    std::vector<std::vector<GenericVec3>> seen(4);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < 4; ++k)
        threads.emplace_back([&, k] { seen[k] = box.SamplePoints(); });
    for (auto& t : threads)
        t.join();
    for (size_t k = 1; k < 4; ++k)
        EXPECT_EQ(seen[k], seen[0]);
    EXPECT_EQ(seen[0].size(), 16u);
}

namespace TraceVolumeTest
{
    class eLines : public eDebugLineSink
    {
    public:
        bool AddLine(const GenericVec3& a, const GenericVec3& b, uint32_t colour) override
        {
            lines.push_back({a, b});
            colours.push_back(colour);
            return true;
        }
        std::vector<std::pair<GenericVec3, GenericVec3>> lines;
        std::vector<uint32_t> colours;
    };

    // Sets a console variable for the span of a scope.
    class eConsoleSetting
    {
    public:
        eConsoleSetting(const char* name, int32_t value)
            : slot(static_cast<int32_t*>(Core::ConsoleVariable::Find(name)->Value())), old(*slot)
        {
            *slot = value;
        }
        ~eConsoleSetting() { *slot = old; }

    private:
        int32_t* slot;
        int32_t old;
    };
}

TEST(TraceVolume, DebugPaintLineCounts)
{
    using namespace TraceVolumeTest;
    TraceVolume::eSphere sphere(1);
    TraceVolume::eCylinder cylinder(1, 2);
    TraceVolume::eBox box(2, 2, 2);
    struct Case
    {
        const char* name;
        const TraceVolume::eObject* volume;
        int sides, details;
        size_t lines;
    };
    const Case cases[] = {
        {"sphere", &sphere, 0, 0, 60},
        {"cylinder", &cylinder, 0, 0, 30},
        {"box edges", &box, 0, 0, 12},
        {"box faces by side", &box, 1, 0, 24},
        // Sample points: 16 crosses of 3 lines, the origin cross, the bounds.
        {"box with sample points", &box, 0, 1, 12 + 48 + 3 + 12},
        // Surface points: 8 corner crosses.
        {"box with surface points", &box, 0, 2, 12 + 24 + 3 + 12},
        {"cylinder with surface points", &cylinder, 0, 2, 30 + 60 + 3 + 12},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        eConsoleSetting sides("v_volumeSides", c.sides);
        eConsoleSetting details("v_volumeDetails", c.details);
        eLines sink;
        c.volume->DebugPaint(Matrix4x3::Identity(), &sink, 0xff010203u);
        EXPECT_EQ(sink.lines.size(), c.lines);
    }
    eConsoleSetting sides("v_volumeSides", 1);
    eLines faces;
    box.DebugPaint(Matrix4x3::Identity(), &faces, 0);
    // The front face (+x) first, in its colour, pushed one unit out.
    EXPECT_EQ(faces.colours[0], TraceVolume::SideColour[TraceVolume::SideFront]);
    EXPECT_EQ(faces.lines[0].first.x, 2.0f);
}

TEST(TraceVolume, DebugPaintFromManyThreads)
{
    using namespace TraceVolumeTest;
    TraceVolume::eCylinder cylinder(1, 2);
    eConsoleSetting details("v_volumeDetails", 2);
    std::vector<eLines> sinks(4);
    eLines reference;
    cylinder.DebugPaint(Matrix4x3::Identity(), &reference, 0);
    std::vector<std::thread> threads;
    for (size_t k = 0; k < 4; ++k)
        threads.emplace_back([&, k] {
            for (int round = 0; round < 50; ++round)
            {
                eLines sink;
                cylinder.DebugPaint(Matrix4x3::Identity(), &sink, 0);
                if (sink.lines != reference.lines)
                    sinks[k].lines.push_back({});
            }
        });
    for (auto& t : threads)
        t.join();
    for (const eLines& s : sinks)
        EXPECT_TRUE(s.lines.empty());
}
