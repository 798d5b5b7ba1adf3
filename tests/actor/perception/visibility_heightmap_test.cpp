#include <gtest/gtest.h>

#include "actor/perception/perception_test_support.h"
#include "actor/perception/visibility_heightmap.h"
#include "geometry/bounding_object.h"
#include "scene/heightmap.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace KvVisibilityTest
{
    // Boxes standing on the ground, answering vertical rays as the entity's volumes would.
    struct eBoxVolume : eVisibilitySubject::eVolume
    {
        eBoxVolume(GenericVec3 low, GenericVec3 high, bool isSolid = true) : low(low), high(high) { solid = isSolid; }
        bool Over(const GenericVec3& p) const { return p.x >= low.x && p.x <= high.x && p.y >= low.y && p.y <= high.y; }
        bool RayUp(const GenericVec3& p, float& exit) const override
        {
            if (!Over(p) || p.z > high.z)
                return false;
            exit = high.z - p.z;
            return true;
        }
        bool RayEntry(const GenericVec3& p, float& entry) const override
        {
            if (!Over(p) || p.z > high.z)
                return false;
            entry = std::max(0.0f, low.z - p.z);
            return true;
        }
        bool NearColumn(const GenericVec2& at, float radius, float, GenericVec2& common) const override
        {
            const GenericVec2 q(std::clamp(at.x, low.x, high.x), std::clamp(at.y, low.y, high.y));
            if (Distance(q, at) > radius)
                return false;
            common = q;
            return true;
        }
        GenericVec3 low, high;
    };

    struct eBoxSubject : eVisibilitySubject
    {
        bool IsActive() const override { return active; }
        bool IsAtRest() const override { return atRest; }
        uint16_t ChangeCounter() const override { return counter; }
        GenericVec2 Position() const override { return position; }
        void VisibleVolumes(std::vector<const eVolume*>& out, GenericVec3& low, GenericVec3& high) const override
        {
            for (const eBoxVolume& v : volumes)
            {
                if (out.empty())
                    low = v.low, high = v.high;
                out.push_back(&v);
                low = {std::min(low.x, v.low.x), std::min(low.y, v.low.y), std::min(low.z, v.low.z)};
                high = {std::max(high.x, v.high.x), std::max(high.y, v.high.y), std::max(high.z, v.high.z)};
            }
        }
        void HoleVolumes(std::vector<const eVolume*>& out) const override
        {
            for (const eBoxVolume& v : holes)
                out.push_back(&v);
        }
        float GroundAt(const GenericVec2&) const override { return 0.0f; }

        bool active = true;
        bool atRest = true;
        uint16_t counter = 1;
        GenericVec2 position;
        std::vector<eBoxVolume> volumes;
        std::vector<eBoxVolume> holes;
    };

    using KvPerceptionTest::ConsoleLines;

    class VisibilityHeightmapTest : public KvPerceptionTest::eWarningsFixture
    {
    protected:
        // Flat ground at height 0 of 40 x 40 samples 5 units apart, and one raised corner of 100.
        void SetUp() override
        {
            terrain.ResizeMirror(0, 0, 40, 40, 0, 0, false);
            terrain.Level(0).cellSize = 5;
            for (auto& cell : terrain.Level(0).grid.cells)
                cell = Scene::HeightCell{0, 1};
            terrain.Level(0).grid.At(39, 39).height = 100;
            terrain.minHeight = 0;
            terrain.maxHeight = 100;
            map().Build(&terrain);
            eWarningsFixture::SetUp();
        }
        void TearDown() override
        {
            eWarningsFixture::TearDown();
            map().Clear();
        }
        static eVisibilityHeightmap& map() { return VisibilityHeightmap(); }
        static uint8_t H(int i, int j) { return map().Layer().heightGrid.At(i, j); }
        static uint8_t F(int i, int j) { return map().Layer().flagGrid.At(i, j); }
        static eVisibilityPatch::eCell Cell(int x, int y, uint8_t height, uint8_t flag)
        {
            eVisibilityPatch::eCell c;
            c.x = x;
            c.y = y;
            c.height = height;
            c.flag = flag;
            return c;
        }

        Scene::eHeightmap terrain;
    };
}

using namespace KvVisibilityTest;

TEST_F(VisibilityHeightmapTest, BuildSpansTheTerrainWithItsMargins)
{
    EXPECT_EQ(map().Width(), 40);
    EXPECT_EQ(map().Height(), 40);
    EXPECT_EQ(map().Layer().blockColumns, 4);
    EXPECT_EQ(map().Layer().blocks.size(), 16u);
    EXPECT_FLOAT_EQ(map().minHeight, -60.0f);
    EXPECT_FLOAT_EQ(map().maxHeight, 340.0f);
    EXPECT_FLOAT_EQ(map().heightScale, 256.0f / 400.0f);
    EXPECT_EQ(H(0, 0), uint8_t(60 * 256 / 400));   // ground 0 is 60 above the lowest unit
    EXPECT_EQ(H(39, 39), uint8_t(160 * 256 / 400));
    EXPECT_EQ(F(5, 5), 0);

    // No terrain: an empty map that nothing writes to.
    map().Build(nullptr);
    EXPECT_EQ(map().Width(), 0);
    EXPECT_FLOAT_EQ(map().heightScale, 256.0f);
    eVisibilityPatch patch;
    eBoxSubject subject;
    subject.volumes.push_back({{0, 0, 0}, {20, 20, 50}});
    patch.Update(subject, true);
    EXPECT_TRUE(patch.cells.empty());
}

TEST_F(VisibilityHeightmapTest, PatchesComeOffInAnyOrderAndLeaveTheOthersWhole)
{
    const uint8_t ground = H(3, 3);
    struct Case
    {
        const char* name;
        bool removeFirstFirst;
    };
    for (const Case& c : {Case{"first removed first", true}, Case{"second removed first", false}})
    {
        auto a = std::make_unique<eVisibilityPatch>();
        auto b = std::make_unique<eVisibilityPatch>();
        // A is solid and high, B soft and lower; both cover cell (3, 3), B also (12, 3) in the
        // next block.
        a->SetCells({Cell(3, 3, 200, 1), Cell(4, 3, 200, 1)});
        b->SetCells({Cell(3, 3, 150, 2), Cell(12, 3, 150, 2)});
        map().ApplyPatch(*a);
        map().ApplyPatch(*b);
        EXPECT_EQ(H(3, 3), 200) << c.name;
        EXPECT_EQ(F(3, 3), 1) << c.name << ": a solid cell stays solid";
        if (c.removeFirstFirst)
        {
            map().RemovePatch(*a);
            EXPECT_EQ(H(3, 3), 150) << c.name;
            EXPECT_EQ(F(3, 3), 2) << c.name << ": the redo of the soft patch";
            EXPECT_EQ(H(4, 3), ground) << c.name;
            map().RemovePatch(*b);
        }
        else
        {
            map().RemovePatch(*b);
            EXPECT_EQ(H(3, 3), 200) << c.name;
            EXPECT_EQ(F(3, 3), 1) << c.name;
            EXPECT_EQ(H(12, 3), ground) << c.name;
            map().RemovePatch(*a);
        }
        EXPECT_EQ(H(3, 3), ground) << c.name;
        EXPECT_EQ(F(3, 3), 0) << c.name;
        EXPECT_EQ(H(12, 3), ground) << c.name;
        for (const auto& list : map().Layer().blocks)
            EXPECT_TRUE(list.empty()) << c.name;
    }
}

TEST_F(VisibilityHeightmapTest, LiftsNestAndRepatchingKeepsObjectsOverNewGround)
{
    eVisibilityPatch patch;
    eBoxSubject subject;
    subject.volumes.push_back({{10, 10, 0}, {20, 20, 40}});
    patch.Update(subject, true);
    ASSERT_TRUE(patch.applied);
    const uint8_t top = map().HeightUnit(40.0f);
    EXPECT_EQ(H(3, 3), top);
    EXPECT_EQ(F(3, 3), 1);
    const uint8_t ground = H(8, 8);

    // Lifted twice, restored once: on again, once.
    patch.Lift();
    patch.Lift();
    EXPECT_EQ(H(3, 3), ground);
    patch.Restore();
    EXPECT_EQ(H(3, 3), top);
    EXPECT_EQ(map().Layer().blocks[0].size(), 1u);

    // The land sinks under the whole block: covered cells keep the object, the others follow.
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 10; ++c)
            terrain.Level(0).grid.At(c, r).height = -20;
    map().RepatchArea(&terrain, "crater", eBoundingBox2({0, 0}, {49, 49}));
    EXPECT_EQ(H(3, 3), top);
    EXPECT_EQ(H(8, 8), map().HeightUnit(-20.0f));
    map().RepatchArea(&terrain, "sliver", eBoundingBox2({0, 0}, {2, 49}));
    ASSERT_FALSE(ConsoleLines().empty());
    EXPECT_NE(ConsoleLines().back().find("Heightmap not patched with sliver, outside area"), std::string::npos);

    // A moving entity takes its cells off the map; at rest again it is rebuilt where it stands.
    subject.atRest = false;
    patch.Update(subject, false);
    EXPECT_FALSE(patch.applied);
    EXPECT_EQ(H(3, 3), map().HeightUnit(-20.0f));
    subject.atRest = true;
    subject.counter = 2;
    subject.volumes[0] = {{100, 100, 0}, {110, 110, 40}};
    patch.Update(subject, false);
    EXPECT_TRUE(patch.applied);
    EXPECT_EQ(H(21, 21), top);
    EXPECT_EQ(H(3, 3), map().HeightUnit(-20.0f));
}

TEST_F(VisibilityHeightmapTest, RebuildCatchesPolesWindowsAndTheSmall)
{
    eBoxSubject subject;
    // A wall with a window: the column through the window stops at the window's lower edge.
    subject.volumes.push_back({{50, 50, 0}, {51, 70, 60}});
    subject.volumes.back().holed = true;
    subject.holes.push_back({{50, 59, 20}, {51, 61, 40}, false});
    eVisibilityPatch wall;
    wall.Update(subject, true);
    EXPECT_EQ(H(10, 10), map().HeightUnit(60.0f));
    EXPECT_EQ(H(10, 12), map().HeightUnit(20.0f));

    // A pole off every sample point but within 1.75 units of (25, 25): caught by the cylinder.
    eBoxSubject pole;
    pole.volumes.push_back({{26.0f, 26.0f, 0}, {27.0f, 27.0f, 30}});
    pole.position = {26.5f, 26.5f};
    eVisibilityPatch polePatch;
    polePatch.Update(pole, true);
    ASSERT_EQ(polePatch.cells.size(), 1u);
    EXPECT_EQ(polePatch.cells[0].x, 5);
    EXPECT_EQ(polePatch.cells[0].height, map().HeightUnit(30.0f));
    EXPECT_TRUE(polePatch.small);
    EXPECT_TRUE(polePatch.applied);
    EXPECT_EQ(F(5, 5), 0) << "small patches never change the map";
    EXPECT_EQ(H(5, 5), H(6, 6));

    // Too far from any sample for the cylinder: the single fallback cell at its position.
    eBoxSubject stick;
    stick.volumes.push_back({{88.5f, 88.5f, 0}, {89.0f, 91.0f, 30}});
    stick.position = {88.7f, 89.0f};
    eVisibilityPatch stickPatch;
    stickPatch.Rebuild(stick);
    ASSERT_EQ(stickPatch.cells.size(), 1u);
    EXPECT_EQ(stickPatch.cells[0].x, 18);
    EXPECT_EQ(stickPatch.cells[0].y, 18);
    EXPECT_EQ(stickPatch.cells[0].flag, 1);
}

TEST(VisibilityDebug, StepsAndColours)
{
    const GenericVec3 camera(0, 0, 0);
    EXPECT_EQ(DebugLodStep(camera, {999, 0, 0}), 1);
    EXPECT_EQ(DebugLodStep(camera, {1500, 0, 0}), 2);
    EXPECT_EQ(DebugLodStep(camera, {3000, 0, 0}), 5);
    EXPECT_EQ(DebugLodStep(camera, {7000, 0, 0}), 10);
    EXPECT_EQ(DebugLodStep(camera, {9000, 0, 0}), 0);
    EXPECT_EQ(VisibilityDebugColour(5), 0xFF0000FFu);
    EXPECT_EQ(VisibilityDebugColour(25), 0xFFFF00FFu);
    EXPECT_EQ(VisibilityDebugColour(40), 0xFFFFFF00u);
    EXPECT_EQ(VisibilityDebugColour(60), 0xFF7FFF7Fu);
    EXPECT_EQ(VisibilityDebugColour(61), 0xFFFF0000u);
}

namespace KvVisibilityTest
{
    struct eLinePainter : Scene::eHeightmapPainter
    {
        struct eLine
        {
            GenericVec3 from, to;
            uint32_t argb;
        };
        void Line(const GenericVec3& from, const GenericVec3& to, uint32_t argb) override { lines.push_back({from, to, argb}); }
        std::vector<eLine> lines;
    };
}

TEST_F(VisibilityHeightmapTest, PaintDrawsTheBlocksInViewThinnedByDistanceAndColouredByHeight)
{
    map().Layer().heightGrid.At(10, 10) = 250;
    struct Case
    {
        GenericVec3 camera;
        size_t lines;
    };
    // 39 x 39 sample points have a neighbour on both axes; at step 2 each block keeps 5 x 5.
    const Case cases[] = {{{0, 0, 0}, 39 * 39 * 2}, {{-1200, 0, 0}, 16 * 25 * 2}, {{-9000, 0, 0}, 0}};
    for (const Case& c : cases)
    {
        eLinePainter painter;
        painter.camera = c.camera;
        map().Paint(painter);
        EXPECT_EQ(painter.lines.size(), c.lines) << c.camera.x;
    }
    eLinePainter painter;
    map().Paint(painter);
    size_t raised = 0;
    for (const auto& line : painter.lines)
    {
        const bool fromRaised = line.from.x == 50.0f && line.from.y == 50.0f;
        raised += fromRaised;
        EXPECT_EQ(line.argb, fromRaised ? 0xFFFF0000u : 0xFF0000FFu) << line.from.x << " " << line.from.y;
        if (fromRaised)
        {
            EXPECT_FLOAT_EQ(line.from.z, map().WorldHeight(250) + 2.5f);
        }
    }
    EXPECT_EQ(raised, 2u);
}
