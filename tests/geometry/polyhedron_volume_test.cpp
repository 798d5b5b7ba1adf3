#include "geometry/polyhedron_volume.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "core/console_variable.h"
#include "core/debug_print.h"
#include "geometry/debug_wireframe.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "support/temp_tree.h"
#include "text/randomizer.h"

namespace PolyhedronVolumeTest
{
    // A ".VOL" file written byte by byte, little-endian.
    struct eVolBytes
    {
        std::vector<uint8_t> bytes;

        eVolBytes& U32(uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                bytes.push_back(uint8_t(v >> (8 * i)));
            return *this;
        }
        eVolBytes& U16(uint16_t v)
        {
            bytes.push_back(uint8_t(v));
            bytes.push_back(uint8_t(v >> 8));
            return *this;
        }
        eVolBytes& F32(float f)
        {
            uint32_t v;
            std::memcpy(&v, &f, 4);
            return U32(v);
        }
        eVolBytes& Tag(const char* t)
        {
            bytes.insert(bytes.end(), t, t + 4);
            return *this;
        }
    };

    // The cube [0, 2]^3; triangles wound so that (b - a) x (c - a) points into the solid.
    const float kCorners[8][3] = {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}, {0, 0, 2}, {2, 0, 2}, {0, 2, 2}, {2, 2, 2}};
    const uint16_t kCubeIndices[36] = {1, 7, 3, 1, 5, 7, 0, 2, 6, 0, 6, 4, 2, 3, 7, 2, 7, 6,
                                       0, 5, 1, 0, 4, 5, 4, 7, 5, 4, 6, 7, 0, 1, 3, 0, 3, 2};
    // front (+x), back, left (+y), right, top, bottom as side bytes 1, 5, 3, 4, 2, 6.
    const uint8_t kCubeSides[12] = {1, 1, 5, 5, 3, 3, 4, 4, 2, 2, 6, 6};

    eVolBytes& Vert(eVolBytes& f)
    {
        f.Tag("VERT").U32(8);
        for (const auto& c : kCorners)
            f.F32(c[0]).F32(c[1]).F32(c[2]);
        return f;
    }
    eVolBytes& Indx(eVolBytes& f, uint32_t count = 36)
    {
        f.Tag("INDX").U32(count);
        for (uint32_t i = 0; i < count; ++i)
            f.U16(kCubeIndices[i % 36]);
        return f;
    }
    eVolBytes& Side(eVolBytes& f, const uint8_t* codes, uint32_t count)
    {
        f.Tag("SIDE").U32(count);
        f.bytes.insert(f.bytes.end(), codes, codes + count);
        return f;
    }

    std::vector<uint8_t> CubeFile()
    {
        eVolBytes f;
        f.U32(0x4C4F5621);
        Vert(f);
        Indx(f);
        Side(f, kCubeSides, 12);
        return f.bytes;
    }

    // Loads with a fixed generator current, so the centre is the same on every run.
    void LoadWithSeed(TraceVolume::ePolyhedron& p, const std::vector<uint8_t>& bytes, uint32_t seed = 77,
                      uint32_t* draws = nullptr)
    {
        XRnd::eRandomizer generator(seed);
        XRnd::eRandomizer& previous = XRnd::SetCurrentRandomizer(generator);
        TraceVolume::ePolyhedron::LoadFromBytes(p, "test/cube.vol", bytes);
        XRnd::SetCurrentRandomizer(previous);
        if (draws)
            *draws = generator.Count();
    }

    // Places the polyhedron so that its file coordinates are world coordinates.
    VolumeTransform FileFrame(const TraceVolume::ePolyhedron& p)
    {
        VolumeTransform t;
        t.forward.o = p.Centre();
        t.UpdateInverse();
        return t;
    }
}

TEST(PolyhedronVolume, CubeFileLoads)
{
    using namespace PolyhedronVolumeTest;
    TraceVolume::ePolyhedron cube;
    LoadWithSeed(cube, CubeFile());
    EXPECT_EQ(cube.Kind(), 4);
    ASSERT_EQ(cube.Triangles().size(), 12u);
    EXPECT_EQ(cube.Vertices().size(), 8u);
    EXPECT_EQ(cube.Indices().size(), 36u);
    EXPECT_NEAR(cube.Volume(), 8.0f, 1e-4f);
    // The centre is the mean of sixteen random interior points: near the middle, not on it.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_NEAR(cube.Centre()[i], 1.0f, 0.5f);
        EXPECT_NEAR(cube.LocalBounds().max[i] - cube.LocalBounds().min[i], 2.0f, 1e-6f);
        EXPECT_NEAR(cube.LocalBounds().min[i], -cube.Centre()[i], 1e-6f);
    }
    const std::vector<GenericVec3>& samples = cube.SamplePoints();
    ASSERT_EQ(samples.size(), 16u);
    GenericVec3 mean;
    for (const GenericVec3& s : samples)
        mean += s;
    EXPECT_NEAR(Length(mean * (1.0f / 16.0f)), 0.0f, 1e-5f);  // centred on the new origin

    const ePolyhedronTriangle& first = cube.Triangles()[0];
    const eCSGPlane3 plane(first.a, first.b, first.c);
    ASSERT_NE(cube.Root(), nullptr);
    EXPECT_EQ(cube.Root()->plane.normal, plane.normal);
    EXPECT_EQ(cube.Root()->plane.normal, GenericVec3(-1, 0, 0));  // inward normal of the +x face
    EXPECT_EQ(first.side, 0);
    EXPECT_EQ(cube.Triangles()[11].side, 5);

    TraceVolume::ePolyhedron again;
    LoadWithSeed(again, CubeFile());
    EXPECT_EQ(again.Centre(), cube.Centre());
}

TEST(PolyhedronVolume, SideBytesMapToSides)
{
    using namespace PolyhedronVolumeTest;
    const uint8_t codes[12] = {1, 6, 9, 0, 2, 3, 4, 5, 7, 255, 1, 1};
    const int32_t sides[12] = {0, 5, 0, -1, 1, 2, 3, 4, 0, 0, 0, 0};
    eVolBytes f;
    f.U32(0);
    Side(f, codes, 5);  // side codes may come in several blocks, before the vertices
    Vert(f);
    Side(f, codes + 5, 7);
    Indx(f);
    TraceVolume::ePolyhedron p;
    LoadWithSeed(p, f.bytes);
    ASSERT_EQ(p.SideCodes().size(), 12u);
    for (int i = 0; i < 12; ++i)
    {
        EXPECT_EQ(p.SideCodes()[static_cast<size_t>(i)], sides[i]) << i;
        EXPECT_EQ(p.Triangles()[static_cast<size_t>(i)].side, sides[i]) << i;
    }
}

TEST(PolyhedronVolume, LineTraces)
{
    using namespace PolyhedronVolumeTest;
    TraceVolume::ePolyhedron cube;
    LoadWithSeed(cube, CubeFile());
    const VolumeTransform t = FileFrame(cube);
    constexpr int kAny = -9;
    struct Case
    {
        const char* name;
        GenericVec3 origin, direction;
        int result;
        float entry = 0, exit = 0, length = 0;
        int entrySide = kAny, exitSide = kAny;
        GenericVec3 entryNormal = {}, exitNormal = {};
    };
    // The lines along x meet both x faces on the diagonal their two triangles share: each face
    // still counts once.
    const Case cases[] = {
        {"through x", {-5, 1, 1}, {1, 0, 0}, 2, 5, 7, 2, 4, 0, {-1, 0, 0}, {1, 0, 0}},
        {"through -y", {1.5f, 9, 0.5f}, {0, -1, 0}, 2, 7, 9, 2, 2, 3, {0, 1, 0}, {0, -1, 0}},
        {"from inside up", {1, 1, 1}, {0, 0, 1}, 1, 0, 1, 1, kAny, 1, {}, {0, 0, 1}},
        {"from inside down", {0.5f, 1.5f, 1.5f}, {0, 0, -1}, 1, 0, 1.5f, 1.5f, kAny, 5, {}, {0, 0, -1}},
        {"through corners", {-1, -1, -1}, {1, 1, 1}, 2, 1, 3, 2},
        {"slanted", {-1, 1, 1}, {1, 0.25f, 0}, 2, 1, 3, 2, 4, 0, {-1, 0, 0}, {1, 0, 0}},
        // Over two edges: at each edge two face planes are met at the same parameter, and the
        // one deeper in the plane tree names the side (the front face is the root).
        {"over two edges", {-1, 1, -1}, {1, 0, 1}, 2, 1, 3, 2, 4, 1, {-1, 0, 0}, {0, 0, 1}},
        {"missed", {-5, 3, 1}, {1, 0, 0}, 0},
        {"behind", {5, 1, 1}, {1, 0, 0}, 0},
        {"zero direction", {1, 1, 1}, {0, 0, 0}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TraceVolume::TraceHit hit;
        ASSERT_EQ(cube.Trace(t, c.origin, c.direction, hit), c.result);
        if (c.result == 0)
            continue;
        EXPECT_NEAR(hit.entry, c.entry, 1e-3f);
        EXPECT_NEAR(hit.exit, c.exit, 1e-3f);
        EXPECT_NEAR(hit.length, c.length, 1e-3f);
        if (c.exitSide != kAny)
        {
            EXPECT_EQ(hit.exitSide, c.exitSide);
            EXPECT_NEAR(Distance(hit.exitNormal, c.exitNormal), 0.0f, 1e-5f);
        }
        if (c.entrySide != kAny)
        {
            EXPECT_EQ(hit.entrySide, c.entrySide);
            EXPECT_NEAR(Distance(hit.entryNormal, c.entryNormal), 0.0f, 1e-5f);
        }
    }
}

TEST(PolyhedronVolume, ProbesAndSupport)
{
    using namespace PolyhedronVolumeTest;
    TraceVolume::ePolyhedron cube;
    LoadWithSeed(cube, CubeFile());
    const VolumeTransform t = FileFrame(cube);
    struct Case
    {
        const char* name;
        GenericVec3 point;
        int inside;
        GenericVec3 surface;
        float depth;
    };
    const Case cases[] = {
        {"on a face", {2, 1, 1}, 1, {2, 1, 1}, 0},
        {"inside near y", {1, 0.25f, 1}, 1, {1, 0, 1}, 0.25f},
        {"outside a face", {4, 1, 1}, 0, {2, 1, 1}, -2},
        {"outside an edge", {3, 3, 1}, 0, {2, 2, 1}, -std::sqrt(2.0f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TraceVolume::ProbeResult r;
        EXPECT_EQ(cube.Probe(t, c.point, r), c.inside);
        EXPECT_NEAR(Distance(r.point, c.surface), 0.0f, 1e-5f);
        EXPECT_NEAR(r.depth, c.depth, 1e-5f);
    }
    EXPECT_EQ(cube.Support(GenericVec3{1, 1, 1}), GenericVec3(2, 2, 2) - cube.Centre());
    EXPECT_EQ(cube.Support(GenericVec3{-1, 0, 0}), GenericVec3(0, 0, 0) - cube.Centre());  // first of the ties
    std::vector<GenericVec3> points;
    cube.AppendSurfacePoints(t.forward, points);
    ASSERT_EQ(points.size(), 8u);
    EXPECT_NEAR(Distance(points[7], GenericVec3{2, 2, 2}), 0.0f, 1e-6f);
}

TEST(PolyhedronVolume, IntersectsOtherVolumes)
{
    using namespace PolyhedronVolumeTest;
    TraceVolume::ePolyhedron cube;
    LoadWithSeed(cube, CubeFile());
    TraceVolume::eSphere ball(1.0f);
    Matrix4x3 placeCube;
    placeCube.o = cube.Centre();  // the file's cube [0, 2]^3
    Matrix4x3 near, far;
    near.o = GenericVec3{2.9f, 1, 1};
    far.o = GenericVec3{3.1f, 1, 1};
    EXPECT_TRUE(VolumesIntersect(cube, ball, placeCube, near));
    EXPECT_FALSE(VolumesIntersect(cube, ball, placeCube, far));
    EXPECT_TRUE(VolumesIntersect(cube, cube, placeCube, placeCube));
}

TEST(PolyhedronVolume, TracesFromManyThreadsAgree)
{
    using namespace PolyhedronVolumeTest;
    TraceVolume::ePolyhedron cube;
    LoadWithSeed(cube, CubeFile());
    const VolumeTransform t = FileFrame(cube);
    std::vector<GenericVec3> origins;
    for (int i = 0; i < 200; ++i)
        origins.push_back(GenericVec3{-3.0f, 0.01f * float(i), 0.013f * float(i % 150)});
    const GenericVec3 dir{1.0f, 0.002f, 0.001f};
    std::vector<TraceVolume::TraceHit> expected(origins.size());
    std::vector<int> results(origins.size());
    for (size_t i = 0; i < origins.size(); ++i)
        results[i] = cube.Trace(t, origins[i], dir, expected[i]);
    std::vector<int> mismatches(4, 0);
    std::vector<std::thread> threads;
    for (int k = 0; k < 4; ++k)
    {
        threads.emplace_back([&, k] {
            for (int round = 0; round < 20; ++round)
            {
                for (size_t i = 0; i < origins.size(); ++i)
                {
                    TraceVolume::TraceHit hit = expected[i];
                    const int r = cube.Trace(t, origins[i], dir, hit);
                    if (r != results[i] || hit.entry != expected[i].entry || hit.exit != expected[i].exit ||
                        hit.length != expected[i].length)
                        ++mismatches[static_cast<size_t>(k)];
                }
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}

TEST(PolyhedronVolume, EmptyFileFallsBackToTheCentreWithFixedDraws)
{
    PolyhedronVolumeTest::eVolBytes header;
    header.U32(0);
    TraceVolume::ePolyhedron empty;
    uint32_t draws = 0;
    PolyhedronVolumeTest::LoadWithSeed(empty, header.bytes, 5, &draws);
    EXPECT_EQ(draws, uint32_t(TraceVolume::SampleTries * 3));
    ASSERT_EQ(empty.SamplePoints().size(), 16u);
    for (const GenericVec3& s : empty.SamplePoints())
        EXPECT_EQ(s, GenericVec3(0, 0, 0));
    EXPECT_EQ(empty.Volume(), 0.0f);
    TraceVolume::TraceHit hit;
    VolumeTransform t;
    t.UpdateInverse();
    EXPECT_EQ(empty.Trace(t, GenericVec3{-1, 0, 0}, GenericVec3{1, 0, 0}, hit), 0);
    TraceVolume::ProbeResult r;
    EXPECT_EQ(empty.Probe(t, GenericVec3{0, 0, 0}, r), 0);
    EXPECT_EQ(empty.Support(GenericVec3{1, 0, 0}), GenericVec3(0, 0, 0));
}

TEST(PolyhedronVolume, MalformedFilesAreRefusedWithTheirNameAndLeaveTheVolumeEmpty)
{
    using namespace PolyhedronVolumeTest;
    struct Case
    {
        const char* name;
        std::function<void(eVolBytes&)> build;
        const char* message;
    };
    const uint8_t sides[12] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    const Case cases[] = {
        {"unknown block", [](eVolBytes& f) { Vert(f).Tag("NORM").U32(0); }, "Invalid block in \\.VOL file!"},
        {"indices before vertices", [](eVolBytes& f) { Indx(f); }, "INDX.*before.*VERT"},
        {"index count not a multiple of 3", [](eVolBytes& f) { Indx(Vert(f), 35); }, "multiple of 3"},
        {"index out of range", [](eVolBytes& f) { f.Tag("VERT").U32(7); for (int i = 0; i < 21; ++i) f.F32(0); Indx(f); },
         "out of range"},
        {"vertices replaced after the indices",
         [&](eVolBytes& f) { Side(Indx(Vert(f)), sides, 12).Tag("VERT").U32(3); for (int i = 0; i < 9; ++i) f.F32(0); },
         "out of range"},
        {"too few side codes", [&](eVolBytes& f) { Side(Indx(Vert(f)), sides, 11); }, "fewer.*SIDE"},
        {"vertex count past the end", [](eVolBytes& f) { f.Tag("VERT").U32(1000000); f.F32(1); }, "VERT.*beyond"},
        {"index count past the end", [](eVolBytes& f) { Vert(f).Tag("INDX").U32(3000000); }, "INDX.*beyond"},
        {"side count past the end", [](eVolBytes& f) { f.Tag("SIDE").U32(0xFFFFFFF0u); }, "SIDE.*beyond"},
        {"shorter than its header", [](eVolBytes& f) { f.bytes.resize(2); }, "no header"},
        {"NaN vertex", [](eVolBytes& f) { f.Tag("VERT").U32(1); f.F32(0); f.F32(std::nanf("")); f.F32(0); }, "non-finite vertex"},
        {"infinite vertex", [](eVolBytes& f) { f.Tag("VERT").U32(1); f.F32(0); f.F32(0); f.F32(-INFINITY); }, "non-finite vertex"},
    };
    VolumeTransform t;
    t.UpdateInverse();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        eVolBytes f;
        f.U32(0);
        c.build(f);
        TraceVolume::ePolyhedron p;
        uint32_t draws = 0;
        Debug::eOutputCapture capture;
        LoadWithSeed(p, f.bytes, 77, &draws);
        // A mod's broken file costs its volume, not the program; what was read before the fault
        // is dropped, and the sample points fall back as for any empty volume.
        EXPECT_TRUE(std::regex_search(capture.Text(), std::regex(std::string("test/cube\\.vol.*") + c.message)))
            << capture.Text();
        EXPECT_EQ(p.Volume(), 0.0f);
        EXPECT_EQ(draws, uint32_t(TraceVolume::SampleTries * 3));
        TraceVolume::TraceHit hit;
        EXPECT_EQ(p.Trace(t, GenericVec3{-5, 0, 0}, GenericVec3{1, 0, 0}, hit), 0);
        std::vector<GenericVec3> points;
        p.AppendSurfacePoints(t.forward, points);
        EXPECT_TRUE(points.empty());
    }
    // The same bytes whole are accepted: the refusals above come from the faults alone.
    eVolBytes good;
    good.U32(0);
    Side(Indx(Vert(good)), sides, 12);
    TraceVolume::ePolyhedron p;
    Debug::eOutputCapture capture;
    LoadWithSeed(p, good.bytes);
    EXPECT_EQ(capture.Text().find("Invalid"), std::string::npos);
    EXPECT_GT(p.Volume(), 0.0f);
}

TEST(PolyhedronVolume, LoadsThroughTheRepository)
{
    using namespace PolyhedronVolumeTest;
    KvTest::eTempTree tree;
    IO::SetRoots(tree.Base().string() + "/", tree.User().string() + "/");
    IO::Repository::Clear();
    const std::vector<uint8_t> bytes = CubeFile();
    tree.Write("base/resource/vol/cube.vol", std::string(bytes.begin(), bytes.end()));
    IO::Repository::MountFolder(eResourceName(tree.Base().string() + "/resource/"), "resource/");

    XRnd::eRandomizer generator(77);
    XRnd::eRandomizer& previous = XRnd::SetCurrentRandomizer(generator);
    TraceVolume::ePolyhedron fromFile, missing;
    TraceVolume::ePolyhedron::Load(fromFile, "/vol/cube.vol");
    TraceVolume::ePolyhedron::Load(missing, "/vol/none.vol");
    XRnd::SetCurrentRandomizer(previous);
    IO::Repository::Clear();

    TraceVolume::ePolyhedron fromBytes;
    LoadWithSeed(fromBytes, bytes, 77);
    EXPECT_EQ(fromFile.Triangles().size(), 12u);
    EXPECT_EQ(fromFile.Centre(), fromBytes.Centre());
    EXPECT_NEAR(fromFile.Volume(), 8.0f, 1e-4f);
    // A missing file leaves an empty volume whose sample points fall back to its centre.
    EXPECT_TRUE(missing.Triangles().empty());
    ASSERT_EQ(missing.SamplePoints().size(), 16u);
    EXPECT_EQ(missing.SamplePoints()[15], GenericVec3(0, 0, 0));
}

TEST(PolyhedronVolume, DebugPaintDrawsEveryTriangle)
{
    using namespace PolyhedronVolumeTest;
    struct eCount : eDebugLineSink
    {
        bool AddLine(const GenericVec3& a, const GenericVec3&, uint32_t colour) override
        {
            firstPoints.push_back(a);
            colours.push_back(colour);
            return true;
        }
        std::vector<GenericVec3> firstPoints;
        std::vector<uint32_t> colours;
    };
    TraceVolume::ePolyhedron cube;
    LoadWithSeed(cube, CubeFile());
    const Matrix4x3 place = FileFrame(cube).forward;
    eCount plain;
    cube.DebugPaint(place, &plain, 0xff445566u);
    ASSERT_EQ(plain.colours.size(), 36u);
    EXPECT_EQ(plain.colours[0], 0xff445566u);

    int32_t* sides = static_cast<int32_t*>(Core::ConsoleVariable::Find("v_volumeSides")->Value());
    *sides = 1;
    eCount bySide;
    cube.DebugPaint(place, &bySide, 0xff445566u);
    *sides = 0;
    ASSERT_EQ(bySide.colours.size(), 36u);
    // The first triangle is on the front (+x) face: front colour, pushed one unit out.
    EXPECT_EQ(bySide.colours[0], TraceVolume::SideColour[TraceVolume::SideFront]);
    EXPECT_NEAR(bySide.firstPoints[0].x, 3.0f, 1e-5f);
    EXPECT_EQ(bySide.colours[35], TraceVolume::SideColour[TraceVolume::SideBottom]);
}

namespace PolyhedronVolumeTest
{
    // A file of the given triangles (three vertices each, no shared corners), every side byte 1.
    std::vector<uint8_t> TriangleFile(const std::vector<std::array<GenericVec3, 3>>& triangles)
    {
        eVolBytes f;
        f.U32(0);
        f.Tag("SIDE").U32(uint32_t(triangles.size()));
        f.bytes.insert(f.bytes.end(), triangles.size(), uint8_t(1));
        f.Tag("VERT").U32(uint32_t(triangles.size() * 3));
        for (const auto& t : triangles)
            for (const GenericVec3& v : t)
                f.F32(v.x).F32(v.y).F32(v.z);
        f.Tag("INDX").U32(uint32_t(triangles.size() * 3));
        for (uint16_t i = 0; i < triangles.size() * 3; ++i)
            f.U16(i);
        return f.bytes;
    }
}

TEST(PolyhedronVolume, MutuallyStraddlingTrianglesAreRefusedBeforeTheTreeExplodes)
{
    using namespace PolyhedronVolumeTest;
    // Twenty large triangles through the origin, each in its own plane: every triangle has corners
    // well in front of and behind every other triangle's plane, so each insertion doubles the tree
    // (2^20 - 1 nodes without a limit).
    std::vector<std::array<GenericVec3, 3>> triangles;
    for (int i = 0; i < 20; ++i)
    {
        const float z = 1.0f - (float(i) + 0.5f) / 20.0f, r = std::sqrt(1.0f - z * z), a = float(i) * 2.399963f;
        const GenericVec3 n{r * std::cos(a), r * std::sin(a), z};
        const GenericVec3 axis = std::fabs(n.z) > 0.9f ? GenericVec3{1, 0, 0} : GenericVec3{0, 0, 1};
        const GenericVec3 across = Cross(n, axis);
        const GenericVec3 u = across * (1.0f / Length(across)), v = Cross(n, u);
        std::array<GenericVec3, 3> t;
        for (int k = 0; k < 3; ++k)
        {
            const float turn = float(i) * 0.7f + float(k) * 2.0943951f;
            t[size_t(k)] = (u * std::cos(turn) + v * std::sin(turn)) * 100.0f;
        }
        triangles.push_back(t);
    }
    const std::vector<uint8_t> bytes = TriangleFile(triangles);
    ASSERT_EQ(bytes.size(), 888u);

    TraceVolume::ePolyhedron p;
    Debug::eOutputCapture capture;
    XRnd::eRandomizer generator(77);
    XRnd::eRandomizer& previous = XRnd::SetCurrentRandomizer(generator);
    const bool loaded = TraceVolume::ePolyhedron::LoadFromBytes(p, "mods/x/fan.vol", bytes);
    XRnd::SetCurrentRandomizer(previous);
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(std::regex_search(capture.Text(), std::regex("Invalid \\.VOL file 'mods/x/fan\\.vol'.*node limit"))) << capture.Text();
    EXPECT_EQ(p.Root(), nullptr);
    EXPECT_TRUE(p.Triangles().empty());
    EXPECT_EQ(p.Volume(), 0.0f);
    for (const GenericVec3& s : p.SamplePoints())
        EXPECT_EQ(s, GenericVec3(0, 0, 0)) << "nothing of the refused shape stays";

    // The limit counts nodes: a tree within it is built whole.
    size_t nodes = 1;
    std::vector<ePolyhedronTriangle> plain;
    for (const auto& t : triangles)
        plain.push_back(ePolyhedronTriangle{t[0], t[1], t[2], 0, 1});
    plain.resize(6);
    EXPECT_NE(PlaneTree::Build(plain, 63), nullptr) << "six straddling triangles need 63 nodes";
    EXPECT_EQ(PlaneTree::Build(plain, 62), nullptr);
    auto root = PlaneTree::Build({plain[0]});
    EXPECT_FALSE(PlaneTree::Insert(*root, plain[1], nodes, 2)) << "a straddling triangle needs two more nodes";
}

// 16,000 parallel triangles, each in front of all before it: no triangle straddles, but each one
// walks the chain of those before it, 128 million visits in all. Refused before that work is done.
TEST(PolyhedronVolume, AFileWhoseTreeTakesTooLongToBuildIsRefused)
{
    using namespace PolyhedronVolumeTest;
    std::vector<std::array<GenericVec3, 3>> triangles;
    for (int i = 0; i < 16000; ++i)
    {
        const float z = float(i);
        triangles.push_back({GenericVec3{0, 0, z}, GenericVec3{1, 0, z}, GenericVec3{0, 1, z}});
    }
    TraceVolume::ePolyhedron p;
    Debug::eOutputCapture capture;
    XRnd::eRandomizer generator(77);
    XRnd::eRandomizer& previous = XRnd::SetCurrentRandomizer(generator);
    const bool loaded = TraceVolume::ePolyhedron::LoadFromBytes(p, "mods/x/stack.vol", TriangleFile(triangles));
    XRnd::SetCurrentRandomizer(previous);
    EXPECT_FALSE(loaded);
    EXPECT_TRUE(std::regex_search(capture.Text(), std::regex("Invalid \\.VOL file 'mods/x/stack\\.vol'.*node limit"))) << capture.Text();
    EXPECT_EQ(p.Root(), nullptr);
}

TEST(PolyhedronVolume, AThinShapeKeepsItsSamplePoints)
{
    using namespace PolyhedronVolumeTest;
    // A tetrahedron that fills 5% of its unit bounding box.
    const GenericVec3 corners[4] = {{0, 0, 0}, {1, 1, 1}, {1, 0, 0.7f}, {0, 1, 0}};
    std::vector<std::array<GenericVec3, 3>> faces;
    for (int skip = 0; skip < 4; ++skip)
    {
        std::array<GenericVec3, 3> t;
        int k = 0;
        for (int i = 0; i < 4; ++i)
            if (i != skip)
                t[size_t(k++)] = corners[i];
        // Inward winding: the normal points at the corner left out.
        if (Dot(Cross(t[1] - t[0], t[2] - t[0]), corners[skip] - t[0]) < 0.0f)
            std::swap(t[1], t[2]);
        faces.push_back(t);
    }
    const std::vector<uint8_t> bytes = TriangleFile(faces);
    for (uint32_t seed = 1; seed <= 24; ++seed)
    {
        SCOPED_TRACE(seed);
        TraceVolume::ePolyhedron p;
        Debug::eOutputCapture capture;
        LoadWithSeed(p, bytes, seed);
        EXPECT_NEAR(p.Volume(), 0.05f, 1e-4f);
        EXPECT_EQ(capture.Text().find("no interior"), std::string::npos) << capture.Text();
        VolumeTransform identity;
        identity.UpdateInverse();
        const std::vector<GenericVec3>& samples = p.SamplePoints();
        for (size_t i = 0; i < samples.size(); ++i)
        {
            TraceVolume::ProbeResult r;
            EXPECT_EQ(p.Probe(identity, samples[i], r), 1) << i;
            if (i > 0)
            {
                EXPECT_NE(samples[i], samples[i - 1]);
            }
        }
        // Loading is deterministic: the same seed gives the same centre.
        TraceVolume::ePolyhedron again;
        LoadWithSeed(again, bytes, seed);
        EXPECT_EQ(again.Centre(), p.Centre());
    }
}
