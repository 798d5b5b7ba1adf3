#pragma once
// Shared pieces of the path planner tests: a context of the test's own (heightmap, storage,
// network table), console line capture, and table builders.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "actor/pather/pather_context.h"
#include "actor/pather/path_request.h"
#include "actor/pather/pather_profiles.h"
#include "base/console_writer.h"
#include "core/console_variable.h"
#include "entity/interaction/spatial_storage.h"
#include "geometry/bounding_object.h"
#include "scene/heightmap.h"

namespace KvPatherTest
{
    class eTestContext : public Pather::ePatherContext
    {
    public:
        eTestContext() { storage.Init(Box3{GenericVec3(0, 0, 0), GenericVec3(4096, 4096, 0)}, 2000); }
        Pather::eNetworkTable& Networks() override { return table; }
        Scene::eHeightmap* Heightmap() override { return heightmap.HasLevels() ? &heightmap : nullptr; }
        eSpatialStorage& SpatialStorage() override { return storage; }
        bool IsAsync() const override { return false; }

        // A grid of cells of the given size, every cell terrain type 1, slope 0, origin at 0.
        void Terrain(int width, int height, int cellSize = 16)
        {
            heightmap.ResizeMirror(0, 0, width, height, 0, 0, false);
            heightmap.Level(0).cellSize = cellSize;
            for (auto& cell : heightmap.Level(0).grid.cells)
                cell = Scene::HeightCell{0, 1};
        }
        void SetType(int column, int row, int type)
        {
            Scene::HeightCell& cell = heightmap.Level(0).grid.At(column, row);
            cell.code = uint16_t((cell.code & ~0xF) | type);
        }
        // Every heightmap cell whose centre lies in [x0, x1) x [y0, y1) gets the type.
        void FillType(float x0, float y0, float x1, float y1, int type)
        {
            const int size = heightmap.Level(0).cellSize;
            for (int r = 0; r < heightmap.Height(); ++r)
                for (int c = 0; c < heightmap.Width(); ++c)
                {
                    const float x = (float(c) + 0.5f) * float(size), y = (float(r) + 0.5f) * float(size);
                    if (x >= x0 && x < x1 && y >= y0 && y < y1)
                        SetType(c, r, type);
                }
        }
        int32_t Obstacle(std::unique_ptr<eBoundingObject> shape, uint8_t kind, int32_t ownerId = -1)
        {
            eArea area(&storage, nullptr, kSpatialObstacle, 0);
            area.SetOwnShape(std::move(shape));
            area.ownerValue = Pather::ObstacleValue(kind, 0);
            area.hasOwner = ownerId >= 0;
            area.ownerId = ownerId;
            return area.Insert();
        }

        Pather::eNetworkTable table;
        Scene::eHeightmap heightmap;
        eSpatialStorage storage{2};
    };

    inline std::vector<std::string>& Lines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    inline void Capture(int, const std::string& text) { Lines().push_back(text); }
    inline int CountLines(const std::string& text)
    {
        int n = 0;
        for (const std::string& line : Lines())
            n += line.find(text) != std::string::npos ? 1 : 0;
        return n;
    }

    template <class T>
    inline T& ConsoleValue(const char* name)
    {
        return *static_cast<T*>(Core::ConsoleVariable::Find(name)->Value());
    }

    // Captures console lines (warnings and debug lines) and empties the pather tables around a test.
    class ePatherFixture : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            Lines().clear();
            ConsoleValue<int32_t>("con_warnings") = 1;
            ConsoleValue<int32_t>("con_debugs") = 1;
            Console::SetInGameConsole(&Capture);
            Pather::ClearPatherTables();
            // No clippers unless a test gives some: nothing is clamped.
            Pather::ClipperSource() = [](uint8_t, Pather::eClipBoxes&) { return false; };
        }
        void TearDown() override
        {
            Pather::ClipperSource() = nullptr;
            Console::SetInGameConsole(nullptr);
            ConsoleValue<int32_t>("con_warnings") = 0;
            ConsoleValue<int32_t>("con_debugs") = 0;
            Pather::ClearPatherTables();
        }

        // One profile "unit" of radius 8 (unless given) over the default terrain costs.
        static void OneProfile(float radius = 8.0f)
        {
            ePatherProfile profile;
            profile.name = "unit";
            profile.radius = radius;
            Pather::MutablePatherProfiles().push_back(profile);
        }

        std::shared_ptr<eTestContext> context = std::make_shared<eTestContext>();
    };
}
