// Heightmap files on hostile bytes, as maps and workshop items bring them: loaded the way a scene
// loads its ground (through the repository, here served from memory, with the built-in terrain
// types and the coarse levels of game mode), then queried along the paths the scene uses and
// written and read back. A malformed file is refused (Load warns and gives false, leaving no
// ground); a fatal report, a crash, an out-of-bounds read, an allocation the file cannot back, a
// hang, or a loaded grid that does not survive a write and read is a finding.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "io/resource_name.h"
#include "io/stream.h"
#include "scene/heightmap.h"
#include "scene/terrain_type.h"

namespace
{
    void SetUp()
    {
        Scene::LoadBuiltInTerrainTypes();
        Scene::eHeightmap::SetGameMode(true);
    }

    void Query(const Scene::eHeightmap& map)
    {
        // The grid starts where world position plus offset is zero.
        const float x0 = -map.offsetX, y0 = -map.offsetY;
        const float x1 = x0 + static_cast<float>(map.extentX), y1 = y0 + static_cast<float>(map.extentY);
        const GenericVec2 corners[] = {{x0, y0}, {x1, y1}, {x0 - 50, y1 + 50}, {(x0 + x1) / 2, (y0 + y1) / 2}};
        for (size_t level = 0; level < map.LevelCount(); ++level)
            for (const GenericVec2& at : corners)
            {
                float h = map.HeightAt(at.x, at.y, static_cast<int>(level));
                KV_FUZZ_CHECK(std::isfinite(h));
                (void)map.CellHeightAt(at.x, at.y, static_cast<int>(level));
                (void)map.NormalAt(at.x, at.y, static_cast<int>(level));
            }
        (void)map.HighestPointAlong(corners[0], corners[1]);
        (void)map.HighestPointAlong(corners[2], corners[3]);
        GenericVec3 hit;
        (void)map.SegmentHit({x0, y0, 40000}, {x1, y1, -40000}, &hit, 0);
        (void)map.SegmentHit({corners[3].x, corners[3].y, 40000}, {corners[3].x, corners[3].y, -40000}, &hit,
                             static_cast<int>(map.LevelCount()) - 1);
        const GenericVec3 quad[4] = {{x0, y0, 0}, {x1, y0, 0}, {x1, y1, 0}, {x0, y1, 0}};
        (void)map.IsConstructible(quad, 2);
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        KvFuzz::PutFile("/fuzz/ground.hmap", std::string_view(reinterpret_cast<const char*>(data), size));
        Scene::eHeightmap map;
        if (!map.Load(eResourceName("/fuzz/ground.hmap")))
            return;
        KV_FUZZ_CHECK(map.Width() >= 1 && map.Height() >= 1);
        Query(map);

        if (!map.WriteProblem().empty())
            return;
        IO::eMemoryStream out(64);
        KV_FUZZ_CHECK(map.Write(out));
        out.Seek(0);
        Scene::eHeightmap back;
        back.Read(out);
        KV_FUZZ_CHECK(back.Width() == map.Width() && back.Height() == map.Height());
        KV_FUZZ_CHECK(back.Level(0).grid.cells == map.Level(0).grid.cells);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.setUp = &SetUp, .run = &FuzzInput};
