#include "core/console_variable.h"
#include "core/debug_print.h"
#include "data/registry.h"
#include "io/data_tree.h"
#include "io/stream.h"
#include "scene/heightmap.h"
#include "scene/plane_fit.h"
#include "scene/scene_test_support.h"
#include "scene/terrain_type.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace KvHeightmapTest
{
    using Scene::eHeightmap;
    using Scene::HeightCell;

    // Raw heightmap files, built field by field so that a test can break any one of them.
    struct eFileBytes
    {
        int cellSize = 5;
        int width = 2;
        int height = 2;
        float offsetX = 0, offsetY = 0;
        const char* map0 = "MAP0";
        const char* map1 = "MAP1";
        std::vector<std::pair<int, std::string>> pp{{1, "ground"}};
        std::vector<std::pair<int, std::string>> fx{{1, "ground"}};
        const char* grid = "GRID";
        // Cells: height, PP byte, FX byte; when shorter than the grid the file ends early.
        std::vector<std::tuple<int16_t, uint8_t, uint8_t>> cells{{0, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1}};

        std::string Build() const
        {
            IO::eMemoryStream s;
            s.WriteValue<uint8_t>(uint8_t(cellSize));
            s.WriteValue<uint8_t>(2);
            s.WriteValue<int16_t>(int16_t(width));
            s.WriteValue<int16_t>(int16_t(height));
            s.WriteValue<float>(offsetX);
            s.WriteValue<float>(offsetY);
            for (int m = 0; m < 2; ++m)
            {
                s.Write(m == 0 ? map0 : map1, 4);
                const auto& entries = m == 0 ? pp : fx;
                s.WriteValue<uint8_t>(uint8_t(entries.size()));
                for (const auto& [index, name] : entries)
                {
                    s.WriteValue<uint8_t>(uint8_t(index));
                    s.WriteStdString(name);
                }
            }
            s.Write(grid, 4);
            for (const auto& [h, p, f] : cells)
            {
                s.WriteValue<int16_t>(h);
                s.WriteValue<uint8_t>(p);
                s.WriteValue<uint8_t>(f);
            }
            return s.Content();
        }
    };

    std::string WriteBytes(const eHeightmap& map)
    {
        IO::eMemoryStream s;
        EXPECT_TRUE(map.Write(s));
        return s.Content();
    }

    void ReadBytes(eHeightmap& map, const std::string& bytes)
    {
        IO::eBufferStream s(bytes.data(), bytes.size());
        map.Read(s);
    }

    // The reason a file is refused, empty when it is read.
    std::string Refusal(eHeightmap& map, const std::string& bytes)
    {
        try
        {
            ReadBytes(map, bytes);
        }
        catch (const Scene::eHeightmapError& error)
        {
            return error.what();
        }
        return {};
    }

    // A flat grid of the given size and cell size at offset 0, every cell GroundCell.
    void MakeGrid(eHeightmap& map, int width, int height, int cellSize)
    {
        map.Resize(0, 0, width, height, 0, 0, false);
        map.Level(0).cellSize = cellSize;
        map.Level(0).halfCell = cellSize * 0.5f;
        map.extentX = width * cellSize;
        map.extentY = height * cellSize;
    }

    class HeightmapTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Scene::ClearTerrainTypes();
            Scene::LoadBuiltInTerrainTypes();
            eHeightmap::SetGameMode(false);
        }
        void TearDown() override
        {
            eHeightmap::SetGameMode(false);
            Scene::ClearTerrainTypes();
        }
    };

    TEST(PlaneFit, RecoversAPlaneAndRefusesDegeneratePoints)
    {
        Scene::PlaneFit fit;
        for (float x : {-1.0f, 0.0f, 2.0f})
            for (float y : {-2.0f, 1.0f})
                fit.Add(x, y, 2 * x - y + 3);
        ASSERT_TRUE(fit.Solve());
        EXPECT_NEAR(fit.a, 2.0, 1e-9);
        EXPECT_NEAR(fit.b, -1.0, 1e-9);
        EXPECT_NEAR(fit.c, 3.0, 1e-9);

        Scene::PlaneFit line;
        line.a = 7;
        for (float t : {0.0f, 1.0f, 2.0f, 3.0f})
            line.Add(t, 2 * t, 1);
        EXPECT_FALSE(line.Solve());
        EXPECT_EQ(line.a, 7.0) << "a failed fit leaves the results alone";
        Scene::PlaneFit two;
        two.Add(0, 0, 0);
        two.Add(1, 1, 1);
        EXPECT_FALSE(two.Solve());
    }

    TEST_F(HeightmapTest, FileBytesAreTheDocumentedLayoutAndSurviveARoundTrip)
    {
        eHeightmap map;
        map.Resize(10.0f, -20.0f, 3, 2, 0, 0, false);
        map.Level(0).grid.At(0, 0) = HeightCell{-7, uint16_t(7 | (5 << 4))};   // road, water
        map.Level(0).grid.At(2, 1) = HeightCell{300, uint16_t(1 | (1 << 4))};

        const std::string bytes = WriteBytes(map);
        eFileBytes expected;
        expected.width = 3;
        expected.offsetX = 10.0f;
        expected.offsetY = -20.0f;
        expected.pp = {{1, "ground"}, {7, "road"}};
        expected.fx = {{1, "ground"}, {5, "water"}};
        expected.cells = {{-7, 7, 5}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1}, {300, 1, 1}};
        EXPECT_EQ(bytes, expected.Build());

        eHeightmap back;
        ReadBytes(back, bytes);
        ASSERT_EQ(back.Width(), 3);
        ASSERT_EQ(back.Height(), 2);
        EXPECT_EQ(back.CellSize(), 5);
        EXPECT_EQ(back.offsetX, 10.0f);
        EXPECT_EQ(back.offsetY, -20.0f);
        EXPECT_EQ(back.extentX, 15);
        EXPECT_EQ(back.extentY, 10);
        EXPECT_EQ(back.minHeight, -7.0f);
        EXPECT_EQ(back.maxHeight, 300.0f);
        EXPECT_EQ(back.Level(0).grid.At(0, 0).PP(), 7);
        EXPECT_EQ(back.Level(0).grid.At(0, 0).FX(), 5);
        EXPECT_FALSE(back.Level(0).grid.At(0, 0).PatchMark());
        EXPECT_EQ(WriteBytes(back), bytes) << "written, read and written again gives the same file";
    }

    TEST_F(HeightmapTest, ReadingLooksTypeNamesUpAgainSoRenumberedTablesStayValid)
    {
        eFileBytes file;
        file.pp = {{9, "road"}, {40, "swamp"}};
        file.fx = {{0, "bridge"}, {3, "lava"}};
        file.cells = {{1, 9, 0}, {2, 40, 3}, {3, 9, 3}, {4, 40, 0}};
        eHeightmap map;
        Debug::eOutputCapture capture;
        ReadBytes(map, file.Build());
        EXPECT_NE(capture.Text().find("unknown terrain_fx type - lava"), std::string::npos);
        const auto& grid = map.Level(0).grid;
        EXPECT_EQ(grid.At(0, 0).PP(), 7);
        EXPECT_EQ(grid.At(0, 0).FX(), 7);
        EXPECT_EQ(grid.At(1, 0).PP(), 6);
        EXPECT_EQ(grid.At(1, 0).FX(), 0) << "an unknown name reads as undef";
    }

    TEST_F(HeightmapTest, CellBytesNoMapEntryNamesReadAsUndefWithOneWarning)
    {
        eFileBytes file;
        file.cells = {{0, 1, 1}, {0, 5, 1}, {0, 1, 9}, {0, 5, 9}};
        eHeightmap map;
        map.sourceName = "/maps/holes.hmp";
        Debug::eOutputCapture capture;
        ReadBytes(map, file.Build());
        const std::string text = capture.Text();
        const size_t first = text.find("read as \"undef\"");
        ASSERT_NE(first, std::string::npos);
        EXPECT_EQ(text.find("read as \"undef\"", first + 1), std::string::npos) << "one warning per file";
        EXPECT_NE(text.find("/maps/holes.hmp"), std::string::npos);
        const auto& grid = map.Level(0).grid;
        EXPECT_EQ(grid.At(1, 0).PP(), 0);
        EXPECT_EQ(grid.At(1, 0).FX(), 1);
        EXPECT_EQ(grid.At(0, 1).PP(), 1);
        EXPECT_EQ(grid.At(0, 1).FX(), 0);
    }

    TEST_F(HeightmapTest, BadFilesAreRefusedWithTheirNameBeforeAnythingLargeIsAllocated)
    {
        struct Case
        {
            const char* what;
            std::function<void(eFileBytes&)> spoil;
            const char* message;
        };
        const std::vector<Case> cases = {
            {"cell size 0", [](eFileBytes& f) { f.cellSize = 0; }, "cell size 0"},
            {"no columns", [](eFileBytes& f) { f.width = 0; }, "bad grid size"},
            {"negative rows", [](eFileBytes& f) { f.height = -3; }, "bad grid size"},
            {"huge grid, four cells of data", [](eFileBytes& f) { f.width = f.height = 30000; }, "grid larger than the file"},
            {"grid one cell short", [](eFileBytes& f) { f.cells.pop_back(); }, "grid larger than the file"},
            // Found by fuzzing: a finite but huge offset overflowed the cell positions of every query.
            {"offset beyond any map", [](eFileBytes& f) { f.offsetX = -3.2e32f; }, "bad offsets"},
            {"offset just past 2^24", [](eFileBytes& f) { f.offsetY = 16777218.0f; }, "bad offsets"},
            {"offset not a number", [](eFileBytes& f) { f.offsetY = std::nanf(""); }, "bad offsets"},
            {"first map marker", [](eFileBytes& f) { f.map0 = "MAPX"; }, "string map not found"},
            {"maps swapped", [](eFileBytes& f) { f.map0 = "MAP1"; }, "string map not found"},
            {"map index 64", [](eFileBytes& f) { f.fx.push_back({64, "water"}); }, "string map index 64"},
            {"grid marker", [](eFileBytes& f) { f.grid = "GRIX"; }, "no GRID marker"},
            {"cell PP byte 64", [](eFileBytes& f) { f.cells[2] = {0, 64, 1}; }, "cell type byte out of range"},
            {"cell FX byte 255", [](eFileBytes& f) { f.cells[3] = {0, 1, 255}; }, "cell type byte out of range"},
            {"bad last cell after high and low ground",
             [](eFileBytes& f) {
                 f.offsetX = 12;
                 f.cells[0] = {700, 1, 1};
                 f.cells[1] = {-500, 1, 1};
                 f.cells[3] = {0, 99, 1};
             },
             "cell type byte out of range"},
        };
        for (const Case& c : cases)
        {
            eFileBytes file;
            c.spoil(file);
            const std::string bytes = file.Build();
            eHeightmap map;
            map.sourceName = "/maps/bad.hmp";
            const std::string message = Refusal(map, bytes);
            EXPECT_NE(message.find(c.message), std::string::npos) << c.what << ": " << message;
            EXPECT_NE(message.find("/maps/bad.hmp"), std::string::npos) << c.what;
            EXPECT_FALSE(map.HasLevels()) << c.what << ": a refused file leaves no half-read grid";
            EXPECT_EQ(map.offsetX, 0.0f) << c.what << ": nor header values of its own";
            EXPECT_EQ(map.extentX, 0) << c.what;
            EXPECT_EQ(map.minHeight, 0.0f) << c.what;
            EXPECT_EQ(map.maxHeight, 0.0f) << c.what;
        }

        for (size_t cut : {size_t(0), size_t(3), size_t(13), size_t(16), size_t(22)})
        {
            const std::string bytes = eFileBytes().Build().substr(0, cut);
            eHeightmap map;
            map.sourceName = "/maps/short.hmp";
            const std::string message = Refusal(map, bytes);
            EXPECT_NE(message.find("/maps/short.hmp"), std::string::npos) << "cut at " << cut << ": " << message;
        }
    }

    TEST_F(HeightmapTest, WritingRefusesTypesTheFileCannotHold)
    {
        for (int fx : {64, 100, 20})   // beyond the maps, and a type without a name
        {
            eHeightmap map;
            MakeGrid(map, 2, 2, 5);
            map.Level(0).grid.At(1, 1).code = uint16_t(1 | (fx << 4));
            EXPECT_NE(map.WriteProblem(), "") << fx;
            IO::eMemoryStream s;
            Debug::eOutputCapture capture;
            EXPECT_FALSE(map.Write(s)) << fx;
            EXPECT_EQ(s.Length(), 0) << "nothing is written, so nothing is lost silently";
        }
        eHeightmap empty;
        IO::eMemoryStream s;
        Debug::eOutputCapture capture;
        EXPECT_FALSE(empty.Write(s));
    }

    TEST_F(HeightmapTest, AMapWithoutLevelsAnswersFlatGround)
    {
        eHeightmap empty;
        EXPECT_EQ(empty.HeightAt(10.0f, 20.0f), 0.0f);
        EXPECT_EQ(empty.CellHeightAt(10.0f, 20.0f), 0.0f);
        EXPECT_EQ(empty.HeightAt(10.0f, 20.0f, 7), 0.0f);
        EXPECT_EQ(empty.NormalAt(10.0f, 20.0f).z, 1.0f);
        EXPECT_EQ(empty.HighestPointAlong({0.0f, 0.0f}, {100.0f, 0.0f}).z, 0.0f);
        EXPECT_FALSE(empty.SegmentHit({0.0f, 0.0f, 10.0f}, {100.0f, 0.0f, -10.0f}, nullptr, 0));
    }

    TEST_F(HeightmapTest, HeightIsBilinearAndExtrapolatesOnlyWithinOneCell)
    {
        eHeightmap map;
        MakeGrid(map, 3, 3, 10);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                map.Level(0).grid.At(c, r).height = int16_t(10 * c * r);
        struct Case
        {
            float x, y, height;
        };
        const Case cases[] = {
            {0, 0, 0},      {5, 5, 2.5f},    {15, 15, 22.5f},  {10, 20, 20},
            {-5, 15, -7.5f},   // left of the grid by half a cell: the first two columns extend
            {-25, 15, 0},      // further out: no change along x
            {25, 15, 30},   {35, 15, 30},    // within and beyond the last column: flat along x
        };
        for (const Case& c : cases)
            EXPECT_FLOAT_EQ(map.HeightAt(c.x, c.y), c.height) << c.x << ", " << c.y;
        EXPECT_FLOAT_EQ(map.CellHeightAt(19, 19), 10);

        const GenericVec3 n = map.NormalAt(15, 15);
        // H(10,15) - H(20,15) = 15 - 30, H(15,10) - H(15,20) = 15 - 30, nz = 10.
        const float length = std::sqrt(15.0f * 15 + 15 * 15 + 10 * 10);
        EXPECT_NEAR(n.x, -15 / length, 1e-6);
        EXPECT_NEAR(n.y, -15 / length, 1e-6);
        EXPECT_NEAR(n.z, 10 / length, 1e-6);

        map.offsetX = 10;
        EXPECT_FLOAT_EQ(map.HeightAt(5, 15), 22.5f) << "the offset moves the grid";
    }

    TEST_F(HeightmapTest, HighestPointAlongStartsFromTheFirstSample)
    {
        eHeightmap map;
        MakeGrid(map, 6, 2, 10);
        for (auto& cell : map.Level(0).grid.cells)
            cell.height = -5;
        GenericVec3 low = map.HighestPointAlong({0, 0}, {50, 0});
        EXPECT_FLOAT_EQ(low.x, 10) << "ground below 0 everywhere still gives a sampled point";
        EXPECT_FLOAT_EQ(low.z, -5);

        map.Level(0).grid.At(3, 0).height = 30;
        GenericVec3 peak = map.HighestPointAlong({0, 0}, {50, 0});
        EXPECT_FLOAT_EQ(peak.x, 30);
        EXPECT_FLOAT_EQ(peak.y, 0);
        EXPECT_FLOAT_EQ(peak.z, 30);

        GenericVec3 still = map.HighestPointAlong({12, 3}, {12, 3});
        EXPECT_FLOAT_EQ(still.x, 12) << "a zero-length segment answers its start";
        EXPECT_FLOAT_EQ(still.y, 3);
        EXPECT_FLOAT_EQ(still.z, -5);
    }

    TEST_F(HeightmapTest, SegmentHitFindsTheCrossingOnEveryLevel)
    {
        for (bool game : {false, true})
        {
            eHeightmap::SetGameMode(game);
            eHeightmap map;
            MakeGrid(map, 40, 40, 5);
            for (auto& cell : map.Level(0).grid.cells)
                cell.height = 0;
            map.RebuildLevels();
            const int last = int(map.LevelCount()) - 1;
            EXPECT_EQ(last, game ? 5 : 0);

            GenericVec3 hit{};
            ASSERT_TRUE(map.SegmentHit({5, 5, 10}, {85, 5, -10}, &hit, last)) << game;
            EXPECT_NEAR(hit.x, 45, 1e-3) << game;
            EXPECT_NEAR(hit.y, 5, 1e-3);
            EXPECT_NEAR(hit.z, 0, 1e-3);
            EXPECT_TRUE(map.SegmentHit({5, 5, 10}, {85, 5, -10}, nullptr, last));
            EXPECT_FALSE(map.SegmentHit({5, 5, 10}, {85, 5, 5}, &hit, last)) << "entirely above";

            ASSERT_TRUE(map.SegmentHit({5, 5, -1}, {85, 5, -1}, &hit, last));
            EXPECT_FLOAT_EQ(hit.x, 5) << "starting below the ground reports the start";
            EXPECT_FLOAT_EQ(hit.z, -1);
        }
    }

    TEST_F(HeightmapTest, CoarseLevelsHoldMaximaAndExistOnlyInGameMode)
    {
        eHeightmap map;
        MakeGrid(map, 40, 40, 5);
        map.Level(0).grid.At(3, 2).height = 17;
        map.RebuildLevels();
        EXPECT_EQ(map.LevelCount(), 1u) << "no coarse levels in the editor";

        eHeightmap::SetGameMode(true);
        map.RebuildLevels();
        ASSERT_EQ(map.LevelCount(), 6u);
        const int sizes[] = {5, 10, 20, 40, 80, 160};
        for (size_t k = 0; k < 6; ++k)
            EXPECT_EQ(map.Level(k).cellSize, sizes[k]);
        EXPECT_EQ(map.Level(1).grid.width, 20);
        EXPECT_EQ(map.Level(1).grid.At(1, 1).height, 17);
        EXPECT_EQ(map.Level(2).grid.At(0, 0).height, 17);
        EXPECT_EQ(map.Level(1).grid.At(0, 0).height, 0);

        map.Level(0).grid.At(30, 30).height = 9;
        map.RebuildLevels(29, 29, 31, 31);
        EXPECT_EQ(map.Level(1).grid.At(15, 15).height, 9) << "a partial rebuild updates its region";

        eHeightmap small;
        MakeGrid(small, 2, 2, 5);
        small.RebuildLevels();
        EXPECT_EQ(small.LevelCount(), 1u) << "two cells a side have no coarse level";
    }

    TEST_F(HeightmapTest, HolesAreRaisedToTheLowestGround)
    {
        eFileBytes file;
        file.cells = {{-1000, 1, 1}, {-1200, 1, 1}, {-1000, 1, 1}, {-1001, 1, 1}};
        eHeightmap map;
        ReadBytes(map, file.Build());
        EXPECT_EQ(map.minHeight, 0.0f);
        for (const HeightCell& cell : map.Level(0).grid.cells)
            EXPECT_EQ(cell.height, 0);
    }

    TEST_F(HeightmapTest, SlopeClassesFollowTheFittedPlane)
    {
        struct Case
        {
            int rise;   // height gain per column
            int slopeClass;
        };
        // cell size 5: a rise of 5 is 45 degrees, 50 is 84.3 degrees.
        for (Case c : {Case{0, 0}, Case{5, 7}, Case{50, 14}, Case{-5, 7}})
        {
            eHeightmap map;
            MakeGrid(map, 5, 5, 5);
            for (int r = 0; r < 5; ++r)
                for (int col = 0; col < 5; ++col)
                    map.Level(0).grid.At(col, r).height = int16_t(c.rise * col);
            map.UpdateAllSlopes();
            EXPECT_EQ(map.Level(0).grid.At(2, 2).SlopeClass(), c.slopeClass) << c.rise;
            EXPECT_EQ(map.Level(0).grid.At(2, 2).height, 2 * c.rise) << "heights stay";

            GenericVec3 quad[4] = {{8, 8, 0}, {12, 8, 0}, {8, 12, 0}, {12, 12, 0}};
            EXPECT_EQ(map.IsConstructible(quad, 0), c.slopeClass < 5) << c.rise;
            map.Level(0).grid.At(2, 2).code |= 0x8000;
            map.UpdateSlopes(2, 2, 2, 2, false);
            EXPECT_EQ(map.Level(0).grid.At(2, 2).SlopeClass(), 0) << "patched cells have no slope";
        }
    }

    TEST_F(HeightmapTest, StampingRaisesTheGroundAndCopiesTypes)
    {
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        eHeightmap source;
        MakeGrid(source, 3, 3, 5);
        for (HeightCell& cell : source.Level(0).grid.cells)
            cell = HeightCell{20, uint16_t(7 | (1 << 4))};

        eHeightmap target;
        MakeGrid(target, 10, 10, 5);
        ASSERT_TRUE(target.Stamp(source, {20, 20, 0}, identity));
        EXPECT_EQ(target.Level(0).grid.At(5, 5).height, 20);
        EXPECT_EQ(target.Level(0).grid.At(5, 5).PP(), 7);
        EXPECT_EQ(target.Level(0).grid.At(2, 2).height, 0) << "outside the footprint";
        EXPECT_EQ(target.maxHeight, 20.0f);

        eHeightmap low;
        MakeGrid(low, 3, 3, 5);
        for (HeightCell& cell : low.Level(0).grid.cells)
            cell = HeightCell{-5, uint16_t(9 | (2 << 4))};
        const std::vector<HeightCell> before = target.Level(0).grid.cells;
        ASSERT_TRUE(target.Stamp(low, {0, 0, 0}, identity));
        EXPECT_EQ(target.Level(0).grid.cells, before) << "a lower stamp changes nothing";

        eHeightmap empty;
        ASSERT_TRUE(empty.Stamp(low, {100, 50, 0}, identity));
        ASSERT_EQ(empty.Width(), 3) << "an empty target is just the source's size, wherever it stands";
        EXPECT_EQ(empty.CellSize(), 5);
        EXPECT_EQ(empty.offsetX, -100.0f);
        EXPECT_EQ(empty.Level(0).grid.At(1, 1).height, -5) << "an empty target takes even lower cells";
        EXPECT_EQ(empty.Level(0).grid.At(1, 1).PP(), 9);
        EXPECT_EQ(empty.minHeight, -5.0f);
        EXPECT_FLOAT_EQ(empty.HeightAt(105, 55), -5) << "the ground lies where the source was put";
    }

    TEST_F(HeightmapTest, StampingCannotGrowTheGridPastTheFileFormat)
    {
        const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        eHeightmap source;
        MakeGrid(source, 2, 2, 5);
        for (HeightCell& cell : source.Level(0).grid.cells)
            cell.height = 50;
        eHeightmap target;
        MakeGrid(target, 10, 10, 5);
        Debug::eOutputCapture capture;
        EXPECT_FALSE(target.Stamp(source, {200000, 0, 0}, identity));
        EXPECT_EQ(target.Width(), 10);
        EXPECT_EQ(target.maxHeight, 0.0f);
        EXPECT_NE(capture.Text().find("stamp refused"), std::string::npos);

        ASSERT_TRUE(target.Stamp(source, {-20, 0, 0}, identity));
        EXPECT_EQ(target.Width(), 14) << "growing left moves the offset and shifts the content";
        EXPECT_EQ(target.offsetX, 20.0f);
        EXPECT_EQ(target.Level(0).grid.At(1, 1).height, 50);
        EXPECT_FALSE(target.Resize(0, 0, 40000, 10, 0, 0, false));
        EXPECT_EQ(target.Width(), 14);
    }

    TEST_F(HeightmapTest, PatchesCopyARegionOutAndBack)
    {
        eHeightmap map;
        MakeGrid(map, 20, 20, 5);
        map.Level(0).grid.At(8, 8).height = 33;
        eHeightmap::ePatchRef patch = map.CreatePatch(6, 6, 9, 9);
        EXPECT_EQ(patch->x0, 3);
        EXPECT_EQ(patch->x1, 12);
        EXPECT_EQ(patch->cells.width, 9);
        EXPECT_EQ(patch->cells.At(5, 5).height, 33);

        eHeightmap mirror;
        mirror.CopyBaseFrom(map);
        map.Level(0).grid.At(8, 8).height = 44;
        auto later = map.CreatePatch(6, 6, 9, 9);
        auto held = later;
        mirror.ApplyPatch(later);
        EXPECT_EQ(mirror.Level(0).grid.At(8, 8).height, 44);
        EXPECT_FALSE(later) << "the caller's share is released";
        EXPECT_EQ(held.use_count(), 1);

        map.FillRect(20, 20, 30, 30, Scene::HoleCell);
        EXPECT_EQ(map.Level(0).grid.At(5, 5).height, -1000);
        EXPECT_EQ(map.Level(0).grid.At(6, 6).height, -1000);
        EXPECT_EQ(map.Level(0).grid.At(7, 7).height, 0) << "cells [3, 7) of the world rectangle [20, 30)";
    }
}

namespace KvHeightmapTest
{
    struct eMirrorCall
    {
        float offsetX, offsetY;
        int width, height, shiftX, shiftY;
        bool rebuild;
    };
    std::vector<eMirrorCall> mirrorCalls;

    TEST_F(HeightmapTest, RegionEditsMoveOffsetsAndReachThePlannerMirror)
    {
        mirrorCalls.clear();
        eHeightmap::SetMirrorResizeHook([](float ox, float oy, int w, int h, int sx, int sy, bool rebuild) {
            mirrorCalls.push_back({ox, oy, w, h, sx, sy, rebuild});
        });
        eHeightmap map;
        MakeGrid(map, 4, 4, 5);
        map.Level(0).grid.At(0, 0).height = 7;
        map.mirrored = true;
        ASSERT_TRUE(map.Grow(2, 1, 1, 0, false));
        EXPECT_EQ(map.Width(), 6);
        EXPECT_EQ(map.Height(), 5);
        EXPECT_EQ(map.offsetX, 5.0f);
        EXPECT_EQ(map.Level(0).grid.At(1, 0).height, 7) << "old content moves by the shift";
        EXPECT_EQ(map.Level(0).grid.At(0, 0), Scene::GroundCell);
        ASSERT_EQ(mirrorCalls.size(), 1u);
        EXPECT_EQ(mirrorCalls[0].width, 6);
        EXPECT_EQ(mirrorCalls[0].shiftX, 1);
        EXPECT_EQ(mirrorCalls[0].offsetX, 5.0f);

        eHeightmap mirror;
        mirror.ResizeMirror(5, 0, 6, 5, 1, 0, false);
        EXPECT_EQ(mirrorCalls.size(), 1u) << "the mirror itself forwards nothing";
        eHeightmap::SetMirrorResizeHook(nullptr);

        map.Crop(0, 0, 10, 10);
        EXPECT_EQ(map.Width(), 2);
        EXPECT_EQ(map.Height(), 2);
        EXPECT_EQ(map.offsetX, 0.0f) << "the offset drops by the removed column";
        EXPECT_EQ(map.extentX, 10);
        EXPECT_EQ(map.Level(0).grid.At(0, 0).height, 7);

        map.Flatten(12.7f);
        for (const HeightCell& cell : map.Level(0).grid.cells)
            EXPECT_EQ(cell.height, 12);
    }

    TEST_F(HeightmapTest, ConstructibilitySamplesCornersOrASubdividedGrid)
    {
        eHeightmap map;
        MakeGrid(map, 8, 8, 5);
        map.Level(0).grid.At(2, 0).code |= uint16_t(7 << 11);   // steep under the middle of the first edge
        const GenericVec3 quad[4] = {{0, 0, 0}, {20, 0, 0}, {0, 20, 0}, {20, 20, 0}};
        EXPECT_TRUE(map.IsConstructible(quad, 0)) << "corners and centre only";
        EXPECT_FALSE(map.IsConstructible(quad, 1));
        map.Level(0).grid.At(2, 0).code |= 0x8000;
        EXPECT_TRUE(map.IsConstructible(quad, 1)) << "patched cells are always constructible";
    }
}

namespace KvHeightmapTest
{
    TEST_F(HeightmapTest, LoadReportsARefusedFileAndLeavesNoGround)
    {
        KvDataTest::eDataTree data;
        eFileBytes bad;
        bad.grid = "GRIX";
        data.Resource("map/bad/ground.hmp", bad.Build());
        data.Resource("map/good/ground.hmp", eFileBytes().Build());
        eHeightmap map;
        {
            Debug::eOutputCapture capture;
            EXPECT_FALSE(map.Load(eResourceName("/map/bad/ground.hmp")));
            EXPECT_NE(capture.Text().find("no GRID marker - heightmap \"/map/bad/ground.hmp\""), std::string::npos)
                << capture.Text();
            EXPECT_FALSE(map.Load(eResourceName("/map/bad/missing.hmp")));
        }
        EXPECT_FALSE(map.HasLevels()) << "a bad map costs its ground, not the program";
        eHeightmap good;
        ASSERT_TRUE(good.Load(eResourceName("/map/good/ground.hmp")));
        EXPECT_EQ(good.Width(), 2);
        EXPECT_EQ(good.sourceName, "/map/good/ground.hmp");
    }

    // A saved heightmap replaces the old file only once it is complete; a save that cannot finish
    // leaves the old file as it was.
    TEST_F(HeightmapTest, SavingReplacesTheOldFileOnlyWhenComplete)
    {
        KvDataTest::eDataTree data;
        const auto file = data.Tree().Write("user/maps/ground.hmp", eFileBytes().Build());
        const std::string before = data.Tree().Read("user/maps/ground.hmp");
        eHeightmap map;
        MakeGrid(map, 6, 4, 5);
        map.Level(0).grid.At(3, 2).height = 40;

        std::filesystem::create_directories(file.string() + ".new");   // the temporary file cannot be made
        {
            Debug::eOutputCapture capture;
            EXPECT_FALSE(map.Save(eResourceName("@maps/ground.hmp")));
            EXPECT_NE(capture.Text().find("Heightmap @maps/ground.hmp cannot be written"), std::string::npos) << capture.Text();
        }
        EXPECT_EQ(data.Tree().Read("user/maps/ground.hmp"), before);

        std::filesystem::remove(file.string() + ".new");
        ASSERT_TRUE(map.Save(eResourceName("@maps/ground.hmp")));
        EXPECT_FALSE(std::filesystem::exists(file.string() + ".new"));
        eHeightmap again;
        ASSERT_TRUE(again.Load(eResourceName("@maps/ground.hmp")));
        EXPECT_EQ(again.Width(), 6);
        EXPECT_EQ(again.Level(0).grid.At(3, 2).height, 40);
    }
}

namespace KvHeightmapTest
{
    void SetSwitch(const char* name, bool on)
    {
        Core::ConsoleVariable* variable = Core::ConsoleVariable::Find(name);
        ASSERT_NE(variable, nullptr) << name;
        if (variable->Type().kind == Core::eConsoleKind::Bool)
            *static_cast<bool*>(variable->Value()) = on;
        else
            *static_cast<int32_t*>(variable->Value()) = on ? 1 : 0;
    }

    class eLines : public Scene::eHeightmapPainter
    {
    public:
        struct eLine
        {
            GenericVec3 from, to;
            uint32_t argb;
        };
        void Line(const GenericVec3& from, const GenericVec3& to, uint32_t argb) override { lines.push_back({from, to, argb}); }
        void Text(const GenericVec3& at, const std::string& text) override { texts.push_back(text); }
        // The colour of the line between two drawn points given by x and y, 0 when none.
        uint32_t ColorBetween(float x0, float y0, float x1, float y1) const
        {
            for (const eLine& line : lines)
                if (line.from.x == x0 && line.from.y == y0 && line.to.x == x1 && line.to.y == y1)
                    return line.argb;
            return 0;
        }
        std::vector<eLine> lines;
        std::vector<std::string> texts;
    };

    TEST_F(HeightmapTest, DebugDrawingColoursHeightsSlopesAndTypes)
    {
        eHeightmap map;
        MakeGrid(map, 3, 3, 10);
        for (HeightCell& cell : map.Level(0).grid.cells)
            cell.height = 0;
        map.Level(0).grid.At(1, 1).height = 100;
        map.maxHeight = 100;

        eLines heights;
        map.Paint(heights, {0, 0, 0}, 0);
        EXPECT_EQ(heights.lines.size(), 12u) << "a line to the next column and the next row from every cell that has one";
        EXPECT_EQ(heights.ColorBetween(0, 0, 10, 0), 0xffffffffu) << "the block's first row is white";
        EXPECT_EQ(heights.ColorBetween(0, 10, 0, 20), 0xffffffffu) << "and its first column";
        EXPECT_EQ(heights.ColorBetween(10, 10, 20, 10), 0xfffe0000u) << "high ground red (t just below 1)";
        EXPECT_EQ(heights.ColorBetween(10, 20, 20, 20), 0xff0000ffu) << "low ground blue";
        for (const eLines::eLine& line : heights.lines)
            if (line.from.x == 10 && line.from.y == 10)
            {
                EXPECT_FLOAT_EQ(line.from.z, 101.5f) << "1.5 above the ground";
            }

        eLines shifted;
        map.Paint(shifted, {5, 0, 1.5f}, 0);
        EXPECT_NE(shifted.ColorBetween(5, 10, 15, 10), 0u) << "drawn relative to the origin";

        eLines far;
        far.camera = {0, 0, 9000};
        map.Paint(far, {0, 0, 0}, 0);
        EXPECT_TRUE(far.lines.empty()) << "beyond 8,000 a block is not drawn";
        eLines sparse;
        sparse.camera = {0, 0, 1500};
        map.Paint(sparse, {0, 0, 0}, 0);
        EXPECT_EQ(sparse.lines.size(), 4u) << "every second cell from 1,000 to 2,000 away";

        map.Level(0).grid.At(0, 0).code |= uint16_t(3 << 11);
        eLines slopes;
        map.Paint(slopes, {0, 0, 0}, 2);
        EXPECT_EQ(slopes.ColorBetween(0, 0, 10, 0), 0xff0000ffu);
        EXPECT_EQ(slopes.ColorBetween(10, 0, 20, 0), 0xff7f7f7fu);

        eRegistry::Root().CreatePath("editor/pp_colors/road", false)->SetValue("0xffaabbcc");
        map.Level(0).grid.At(0, 0).code = uint16_t(7 | (1 << 4));
        eLines types;
        map.Paint(types, {0, 0, 0}, 1);
        EXPECT_EQ(types.ColorBetween(0, 0, 10, 0), 0xffaabbccu) << "the PP type's colour from the registry";
        EXPECT_EQ(types.ColorBetween(10, 0, 20, 0), 0xff606060u) << "unlisted types are grey";
        EXPECT_EQ(types.lines.size(), 12u + 18u) << "and two diagonals per cell in the FX colour";
        eRegistry::Root().RemoveChildren("editor");

        SetSwitch("v_hmapEx", true);
        SetSwitch("v_hmapNormals", true);
        eLines crosses;
        map.Paint(crosses, {0, 0, 0}, 0);
        SetSwitch("v_hmapEx", false);
        SetSwitch("v_hmapNormals", false);
        EXPECT_EQ(crosses.lines.size(), 18u) << "crosses instead of grid lines";
        EXPECT_EQ(crosses.texts.size(), 9u) << "and the slope class of every cell";
    }
}
