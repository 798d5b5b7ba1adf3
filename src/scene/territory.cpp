#include "scene/territory.h"

#include "scene/scene_console.h"

#include <algorithm>
#include <atomic>

namespace Scene
{
namespace TerritoryDetail
{
    // Registered with the scene's other variables.
    const eConsoleRef g_shallowWaterDepth("g_shallowWaterDepth", 14);
    const eConsoleRef g_mediumWaterDepth("g_mediumWaterDepth", 100);
    const eConsoleRef g_underWaterAltitude("g_underWaterAltitude", 10);

    std::atomic<int> territoryCount{0};
    eTerritory* sceneTerrain = nullptr;

    bool Overlaps(const int (&a)[4], int x0, int y0, int x1, int y1)
    {
        return std::max(a[0], x0) < std::min(a[2], x1) && std::max(a[1], y0) < std::min(a[3], y1);
    }
}


ePlannerHooks& PlannerHooks()
{
    static ePlannerHooks hooks;
    return hooks;
}

eTerritory::eTerritory() : instance(TerritoryDetail::territoryCount++), heightmap(eReferenced::New<eHeightmap>())
{
    heightmap->mirrored = true;
}

eTerritory::~eTerritory()
{
    heightmap->Release();
}

void eTerritory::QueuePatch(const int (&cells)[4])
{
    if (cells[0] < cells[2] && cells[1] < cells[3] && PlannerHooks().queuePatch)
        PlannerHooks().queuePatch(heightmap->CreatePatch(cells[0], cells[1], cells[2], cells[3]));
}

void eTerritory::RetypeWater(const int (&cells)[4])
{
    if (!heightmap->HasLevels())
        return;
    HeightGrid& grid = heightmap->Level(0).grid;
    for (int r = cells[1]; r < cells[3]; ++r)
        for (int c = cells[0]; c < cells[2]; ++c)
        {
            HeightCell& cell = grid.At(c, r);
            if (!IsWaterPP(cell.PP()))
                continue;
            TerritoryCode code = WaterCodeForDepth(float(cell.height));
            if (code == 0)
                code = 0x0101;
            cell.code = uint16_t((cell.code & ~0x07FF) | (code & 0xF) | (((code >> 8) & 0x7F) << 4));
        }
}

void eTerritory::AddLandExtender(eLandExtender* extender)
{
    extenders.push_back(extender);
    if (extender->ApplyTo(*heightmap, nullptr) && heightmap->HasLevels())
    {
        int bounds[4], cells[4];
        extender->Bounds(bounds);
        heightmap->WorldRectToCells(bounds[0], bounds[1], bounds[2], bounds[3], cells);
        RetypeWater(cells);
        QueuePatch(cells);
    }
    UpdateBounds();
}

void eTerritory::RemoveLandExtender(eLandExtender* extender)
{
    auto found = std::find(extenders.begin(), extenders.end(), extender);
    if (found == extenders.end())
        return;
    extenders.erase(found);
    int bounds[4];
    extender->Bounds(bounds);
    RefreshRegion(bounds[0], bounds[1], bounds[2], bounds[3]);
    UpdateBounds();
}

void eTerritory::RefreshRegion(int x0, int y0, int x1, int y1)
{
    heightmap->FillRect(x0, y0, x1, y1, HoleCell);
    const int clip[4] = {x0, y0, x1, y1};
    for (eLandExtender* extender : extenders)
    {
        int bounds[4];
        extender->Bounds(bounds);
        if (!TerritoryDetail::Overlaps(bounds, x0, y0, x1, y1))
            continue;
        extender->ApplyTo(*heightmap, clip);
        if (heightmap->HasLevels())
        {
            int cells[4];
            heightmap->WorldRectToCells(bounds[0], bounds[1], bounds[2], bounds[3], cells);
            QueuePatch(cells);
        }
    }
}

void eTerritory::Reset()
{
    heightmap->Release();
    heightmap = eReferenced::New<eHeightmap>();
    heightmap->mirrored = true;
    std::vector<eLandExtender*> taken;
    taken.swap(extenders);
    if (PlannerHooks().queueReset)
        PlannerHooks().queueReset();
    for (eLandExtender* extender : taken)
        AddLandExtender(extender);
}

void eTerritory::UpdateBounds()
{
    if (extenders.empty() || !heightmap->HasLevels())
        return;
    const int cell = heightmap->CellSize();
    worldRect[0] = -heightmap->offsetX;
    worldRect[1] = -heightmap->offsetY;
    worldRect[2] = float(heightmap->Width() * cell) - heightmap->offsetX;
    worldRect[3] = float(heightmap->Height() * cell) - heightmap->offsetY;
}

bool eTerritory::WaterSurfaceAt(GenericVec3& position) const
{
    if (!IsWaterPP(TerritoryAt(position.x, position.y) & 0xFF))
        return false;
    const float ground = heightmap->HasLevels() ? heightmap->HeightAt(position.x, position.y) : 0.0f;
    position.z = waterLevel > ground ? waterLevel : ground;
    return true;
}

eTerritory* SceneTerrain()
{
    return TerritoryDetail::sceneTerrain;
}

void CreateSceneTerrain()
{
    ReleaseSceneTerrain();
    TerritoryDetail::sceneTerrain = eReferenced::New<eTerritory>();
}

void ReleaseSceneTerrain()
{
    if (TerritoryDetail::sceneTerrain)
        TerritoryDetail::sceneTerrain->Release();
    TerritoryDetail::sceneTerrain = nullptr;
}

TerritoryCode TerritoryAt(float x, float y)
{
    const eTerritory* terrain = TerritoryDetail::sceneTerrain;
    if (!terrain || !terrain->Heightmap().HasLevels())
        return 0;
    const eHeightmap& map = terrain->Heightmap();
    const HeightCell& cell = map.Level(0).grid.At(map.CellColumn(x), map.CellRow(y));
    if (IsWaterPP(cell.PP()) && float(cell.height) > terrain->waterLevel)
        return 0;
    return TerritoryCode(cell.PP() | (cell.FX() << 8));
}

TerritoryCode TerritoryAt3D(const GenericVec3& p, float margin)
{
    const float limit = margin > 1 ? margin : 1;
    const eTerritory* terrain = TerritoryDetail::sceneTerrain;
    const bool withGround = terrain && terrain->Heightmap().HasLevels();
    const float ground = withGround ? terrain->Heightmap().HeightAt(p.x, p.y) : 0.0f;
    TerritoryCode code = 0;
    if (withGround)
    {
        const eHeightmap& map = terrain->Heightmap();
        const HeightCell& cell = map.Level(0).grid.At(map.CellColumn(p.x), map.CellRow(p.y));
        if (IsWaterPP(cell.PP()) && float(cell.height) > terrain->waterLevel)
            return p.z - ground > limit ? TerritoryCode(0x0200) : TerritoryCode(0);
        code = TerritoryCode(cell.PP() | (cell.FX() << 8));
        if (IsWaterPP(cell.PP()) && terrain->waterLevel - p.z >= -1)
        {
            if (terrain->waterLevel - p.z > float(TerritoryDetail::g_underWaterAltitude.Get()))
                code = TerritoryCode((code & 0xFF) | (3 << 8));
            return code;
        }
    }
    if (p.z - ground > limit)
        code = 0x0200;
    return code;
}

TerritoryCode WaterCodeForDepth(float height)
{
    const float level = TerritoryDetail::sceneTerrain ? TerritoryDetail::sceneTerrain->waterLevel : 0.0f;
    const float depth = level - height;
    if (depth > float(TerritoryDetail::g_mediumWaterDepth.Get()))
        return 0x0605;
    if (depth > float(TerritoryDetail::g_shallowWaterDepth.Get()))
        return 0x0504;
    if (depth > 0)
        return 0x0403;
    return 0;
}
}
