#include "actor/perception/visibility_heightmap.h"

#include "core/report.h"
#include "geometry/bounding_object.h"
#include "geometry/view_frustum.h"
#include "scene/heightmap.h"
#include "scene/scene.h"
#include "scene/scene_services.h"
#include "scene/territory.h"
#include "text/format.h"

#include <algorithm>
#include <cmath>

namespace
{
    constexpr float kCell = eVisibilityHeightmap::kCellSize;
    constexpr int32_t kBlock = eVisibilityHeightmap::kBlockSize;

    // trunc((v - o) / 5) held to 0 .. count - 1; non-finite values land on the low edge.
    int32_t ClampedCell(float v, float o, int32_t count)
    {
        const float f = std::trunc((v - o) / kCell);
        if (!(f > 0.0f))
            return 0;
        if (f >= float(count - 1))
            return count - 1;
        return int32_t(f);
    }

    uint8_t ToUnit(float units)
    {
        if (!(units > 0.0f))
            return 0;
        if (units >= 255.0f)
            return 255;
        return uint8_t(int32_t(units));
    }

    bool Inside(const eVisibilityPatch::eCell& c, int32_t bx, int32_t by)
    {
        return c.x >= bx * kBlock && c.x < bx * kBlock + kBlock && c.y >= by * kBlock && c.y < by * kBlock + kBlock;
    }
}

// ---- grids

void eByteGrid::Allocate(int32_t w, int32_t h)
{
    width = w;
    height = h;
    bytes.assign(size_t(w) * size_t(h), 0);
}

void eByteGrid::Free()
{
    bytes.clear();
    bytes.shrink_to_fit();
    width = height = 0;
}

void eVisibilityLayer::Clear()
{
    flagGrid.Free();
    heightGrid.Free();
    blocks.clear();
    blockColumns = blockRows = 0;
    liftedPatches.clear();
}

// ---- the map

eVisibilityHeightmap& VisibilityHeightmap()
{
    static eVisibilityHeightmap map;
    return map;
}

uint8_t eVisibilityHeightmap::HeightUnit(float z) const { return ToUnit((z - minHeight - origin.z) * heightScale); }

float eVisibilityHeightmap::WorldHeight(uint8_t unit) const { return float(unit) / heightScale + minHeight + origin.z; }

int32_t eVisibilityHeightmap::ColumnOf(float x) const { return ClampedCell(x, origin.x, Width()); }

int32_t eVisibilityHeightmap::RowOf(float y) const { return ClampedCell(y, origin.y, Height()); }

float eVisibilityHeightmap::TerrainHeight(int32_t column, int32_t row) const
{
    if (!ground)
        return 0.0f;
    const Scene::HeightmapLevel& finest = ground->Level(0);
    const int32_t c = std::max(1, finest.cellSize);
    const int32_t i = int32_t(int64_t(column) * int32_t(kCell) / c), j = int32_t(int64_t(row) * int32_t(kCell) / c);
    if (i < 0 || j < 0 || i >= finest.grid.width || j >= finest.grid.height)
        return 0.0f;
    return float(finest.grid.At(i, j).height);
}

void eVisibilityHeightmap::Build(const Scene::eHeightmap* terrain)
{
    layer.Clear();
    origin = GenericVec3(0, 0, 0);
    ground = terrain && terrain->HasLevels() ? terrain : nullptr;
    if (!ground)
    {
        minHeight = 0.0f;
        maxHeight = 1.0f;
        heightScale = 256.0f;
        return;
    }
    origin = GenericVec3(-terrain->offsetX, -terrain->offsetY, 0.0f);
    // Three metres below the lowest ground and twelve above the highest: every height the
    // terrain and what stands on it can reach fits the byte.
    minHeight = terrain->minHeight - 60.0f;
    maxHeight = terrain->maxHeight + 240.0f;
    heightScale = 256.0f / (maxHeight - minHeight);
    const Scene::HeightmapLevel& finest = terrain->Level(0);
    const int32_t w = int32_t(std::trunc(float(finest.grid.width) * float(finest.cellSize) / kCell));
    const int32_t h = int32_t(std::trunc(float(finest.grid.height) * float(finest.cellSize) / kCell));
    layer.flagGrid.Allocate(w, h);
    layer.heightGrid.Allocate(w, h);
    for (int32_t j = 0; j < h; ++j)
        for (int32_t i = 0; i < w; ++i)
        {
            const float x = origin.x + kCell * float(i), y = origin.y + kCell * float(j);
            layer.heightGrid.At(i, j) = ToUnit((terrain->HeightAt(x, y, 0) - minHeight) * heightScale);
        }
    layer.blockColumns = (w + kBlock - 1) / kBlock;
    layer.blockRows = (h + kBlock - 1) / kBlock;
    layer.blocks.assign(size_t(layer.blockColumns) * size_t(layer.blockRows), {});
}

void eVisibilityHeightmap::Clear()
{
    layer.Clear();
    ground = nullptr;
}

void InstallVisibilityHeightmapServices()
{
    Scene::SetServiceHook(Scene::eService::InitFogOfWar, [](const char*) {
        Scene::eTerritory* terrain = Scene::SceneTerrain();
        VisibilityHeightmap().Build(terrain ? &terrain->Heightmap() : nullptr);
    });
    Scene::SetServiceHook(Scene::eService::ClearFogOfWar, [](const char*) { VisibilityHeightmap().Clear(); });
}

template <class Visit>
void eVisibilityHeightmap::ForBlocks(const eVisibilityPatch& patch, Visit visit)
{
    for (int32_t by = patch.y0 / kBlock; by <= patch.y1 / kBlock; ++by)
        for (int32_t bx = patch.x0 / kBlock; bx <= patch.x1 / kBlock; ++bx)
            if (bx >= 0 && by >= 0 && bx < layer.blockColumns && by < layer.blockRows)
                visit(bx, by, layer.blocks[size_t(bx) + size_t(by) * size_t(layer.blockColumns)]);
}

void eVisibilityHeightmap::ApplyCells(eVisibilityPatch& patch, int32_t bx, int32_t by)
{
    const int32_t k = layer.layerIndex;
    for (eVisibilityPatch::eCell& c : patch.cells)
    {
        if (bx >= 0 && !Inside(c, bx, by))
            continue;
        if (c.x < 0 || c.y < 0 || c.x >= Width() || c.y >= Height())
            continue;
        uint8_t& height = layer.heightGrid.At(c.x, c.y);
        uint8_t& flag = layer.flagGrid.At(c.x, c.y);
        c.saved[k][0] = height;
        height = std::max(height, c.height);
        c.saved[k][1] = flag;
        if (flag != 1)
            flag = c.flag;
    }
}

void eVisibilityHeightmap::UndoCells(eVisibilityPatch& patch, int32_t bx, int32_t by)
{
    const int32_t k = layer.layerIndex;
    // Newest cell first: a patch listing one cell twice gives back what was there before both.
    for (auto it = patch.cells.rbegin(); it != patch.cells.rend(); ++it)
    {
        const eVisibilityPatch::eCell& c = *it;
        if (!Inside(c, bx, by) || c.x < 0 || c.y < 0 || c.x >= Width() || c.y >= Height())
            continue;
        layer.heightGrid.At(c.x, c.y) = c.saved[k][0];
        layer.flagGrid.At(c.x, c.y) = c.saved[k][1];
    }
}

void eVisibilityHeightmap::ApplyPatch(eVisibilityPatch& patch)
{
    if (patch.cells.empty())
        return;
    ApplyCells(patch, -1, -1);
    ForBlocks(patch, [&](int32_t, int32_t, std::list<eVisibilityPatch*>& list) { list.push_back(&patch); });
}

void eVisibilityHeightmap::RemovePatch(eVisibilityPatch& patch)
{
    if (Scene::SceneStage() == Scene::Destroying || patch.cells.empty())
        return;
    ForBlocks(patch, [&](int32_t bx, int32_t by, std::list<eVisibilityPatch*>& list) {
        auto found = std::find(list.begin(), list.end(), &patch);
        if (found == list.end())
            return;
        for (auto it = list.end(); it != found;)
        {
            --it;
            UndoCells(**it, bx, by);
        }
        auto next = list.erase(found);
        for (; next != list.end(); ++next)
            ApplyCells(**next, bx, by);
    });
}

void eVisibilityHeightmap::LiftPatch(eVisibilityPatch& patch)
{
    bool& lifted = layer.liftedPatches[&patch];
    if (lifted || patch.cells.empty())
        return;
    lifted = true;
    RemovePatch(patch);
}

void eVisibilityHeightmap::RestorePatch(eVisibilityPatch& patch)
{
    bool& lifted = layer.liftedPatches[&patch];
    if (!lifted || patch.cells.empty())
        return;
    lifted = false;
    ApplyPatch(patch);
}

void eVisibilityHeightmap::ForgetPatch(const eVisibilityPatch& patch) { layer.liftedPatches.erase(&patch); }

void eVisibilityHeightmap::RepatchArea(const Scene::eHeightmap* terrain, const std::string& description, const eBoundingBox2& area)
{
    const int32_t w = Width(), h = Height();
    const int32_t x0 = ClampedCell(area.min.x, origin.x, w), x1 = ClampedCell(area.max.x, origin.x, w);
    const int32_t y0 = ClampedCell(area.min.y, origin.y, h), y1 = ClampedCell(area.max.y, origin.y, h);
    if (w <= 0 || h <= 0 || x0 >= x1 || y0 >= y1)
    {
        WarningString("eVisibilityHeightmap", 371, eFormat("Heightmap not patched with %1%, outside area").Arg(description).Text());
        return;
    }
    const int32_t bx0 = x0 / kBlock, bx1 = x1 / kBlock, by0 = y0 / kBlock, by1 = y1 / kBlock;
    auto block = [&](int32_t bx, int32_t by) -> std::list<eVisibilityPatch*>& {
        return layer.blocks[size_t(bx) + size_t(by) * size_t(layer.blockColumns)];
    };
    for (int32_t by = by0; by <= by1; ++by)
        for (int32_t bx = bx0; bx <= bx1; ++bx)
        {
            std::list<eVisibilityPatch*>& list = block(bx, by);
            for (auto it = list.rbegin(); it != list.rend(); ++it)
                UndoCells(**it, bx, by);
        }
    if (terrain && terrain->HasLevels())
    {
        const Scene::HeightmapLevel& finest = terrain->Level(0);
        const float ratio = kCell / float(finest.cellSize);
        for (int32_t j = y0; j <= y1; ++j)
            for (int32_t i = x0; i <= x1; ++i)
            {
                // The sample at or below the cell, without interpolation.
                const int32_t c = std::min(int32_t(std::trunc(float(i) * ratio)), finest.grid.width - 1);
                const int32_t r = std::min(int32_t(std::trunc(float(j) * ratio)), finest.grid.height - 1);
                layer.heightGrid.At(i, j) = ToUnit((float(finest.grid.At(c, r).height) - minHeight - origin.z) * heightScale);
            }
    }
    for (int32_t by = by0; by <= by1; ++by)
        for (int32_t bx = bx0; bx <= bx1; ++bx)
            for (eVisibilityPatch* patch : block(bx, by))
                ApplyCells(*patch, bx, by);
}

int32_t DebugLodStep(const GenericVec3& camera, const GenericVec3& point)
{
    const float d2 = DistanceSquared(camera, point);
    if (d2 < 1000000.0f)
        return 1;
    if (d2 < 4000000.0f)
        return 2;
    if (d2 < 16000000.0f)
        return 5;
    if (d2 < 64000000.0f)
        return 10;
    return 0;
}

void eVisibilityHeightmap::Paint(Scene::eHeightmapPainter& painter) const
{
    const int32_t w = Width(), h = Height();
    // From the last block to the first, so overlapping lines are laid in the same order every frame.
    for (int32_t by = layer.blockRows - 1; by >= 0; --by)
        for (int32_t bx = layer.blockColumns - 1; bx >= 0; --bx)
        {
            const int32_t x0 = bx * kBlock, y0 = by * kBlock;
            const GenericVec3 corner{origin.x + kCell * float(x0), origin.y + kCell * float(y0), minHeight};
            const int32_t s = DebugLodStep(painter.camera, corner);
            if (s == 0)
                continue;
            const Box3 box{corner, {corner.x + kCell * float(kBlock), corner.y + kCell * float(kBlock), maxHeight}};
            if (painter.frustum && !painter.frustum->IntersectsBox(box))
                continue;
            const auto point = [this](int32_t i, int32_t j) {
                return GenericVec3{origin.x + kCell * float(i), origin.y + kCell * float(j), WorldHeight(layer.heightGrid.At(i, j)) + 2.5f};
            };
            for (int32_t j = y0; j < y0 + kBlock && j < h - 1; j += s)
                for (int32_t i = x0; i < x0 + kBlock && i < w - 1; i += s)
                {
                    const GenericVec3 p = point(i, j);
                    const uint32_t colour = VisibilityDebugColour(WorldHeight(layer.heightGrid.At(i, j)) - TerrainHeight(i, j));
                    // The last step of a thinned row ends on the map's edge, not beyond it.
                    painter.Line(p, point(std::min(i + s, w - 1), j), colour);
                    painter.Line(p, point(i, std::min(j + s, h - 1)), colour);
                }
        }
}

uint32_t VisibilityDebugColour(float above)
{
    if (above <= 5.0f)
        return 0xFF0000FFu;
    if (above <= 25.0f)
        return 0xFFFF00FFu;
    if (above <= 40.0f)
        return 0xFFFFFF00u;
    if (above <= 60.0f)
        return 0xFF7FFF7Fu;
    return 0xFFFF0000u;
}

// ---- patches

eVisibilityPatch::~eVisibilityPatch()
{
    eVisibilityHeightmap& map = VisibilityHeightmap();
    map.ForgetPatch(*this);
    if (applied && !small)
        map.RemovePatch(*this);
}

void eVisibilityPatch::Bound()
{
    x0 = y0 = x1 = y1 = 0;
    if (cells.empty())
        return;
    x0 = x1 = cells[0].x;
    y0 = y1 = cells[0].y;
    for (const eCell& c : cells)
    {
        x0 = std::min(x0, c.x);
        x1 = std::max(x1, c.x);
        y0 = std::min(y0, c.y);
        y1 = std::max(y1, c.y);
    }
}

void eVisibilityPatch::SetCells(std::vector<eCell> list)
{
    cells = std::move(list);
    Bound();
}

void eVisibilityPatch::Lift()
{
    if (applied && !small)
        VisibilityHeightmap().LiftPatch(*this);
}

void eVisibilityPatch::Restore()
{
    if (applied && !small)
        VisibilityHeightmap().RestorePatch(*this);
}

void eVisibilityPatch::Update(const eVisibilitySubject& subject, bool force)
{
    eVisibilityHeightmap& map = VisibilityHeightmap();
    if (subject.IsActive())
    {
        if (force)
            stamp = 0xFFFF;
        if (subject.IsAtRest())
        {
            if (stamp != subject.ChangeCounter())
            {
                stamp = subject.ChangeCounter();
                Rebuild(subject);
            }
            if (!applied)
            {
                if (!small)
                    map.ApplyPatch(*this);
                applied = true;
            }
            return;
        }
    }
    if (applied)
    {
        if (!small)
            map.RemovePatch(*this);
        applied = false;
    }
}

void eVisibilityPatch::Rebuild(const eVisibilitySubject& subject)
{
    eVisibilityHeightmap& map = VisibilityHeightmap();
    entity = &subject;
    if (applied)
    {
        if (!small)
            map.RemovePatch(*this);
        applied = false;
    }
    cells.clear();
    x0 = y0 = x1 = y1 = 0;
    std::vector<const eVisibilitySubject::eVolume*> volumes;
    GenericVec3 low, high;
    subject.VisibleVolumes(volumes, low, high);
    if (volumes.empty())
        return;
    small = high.x - low.x < 2.5f && high.y - low.y < 2.5f;
    const int32_t w = map.Width(), h = map.Height();
    if (w <= 0 || h <= 0)
        return;
    std::vector<const eVisibilitySubject::eVolume*> holes;
    subject.HoleVolumes(holes);
    const int32_t cx0 = map.ColumnOf(low.x), cx1 = map.ColumnOf(high.x);
    const int32_t cy0 = map.RowOf(low.y), cy1 = map.RowOf(high.y);
    for (int32_t j = cy0; j <= cy1; ++j)
        for (int32_t i = cx0; i <= cx1; ++i)
        {
            GenericVec3 p(map.origin.x + kCell * float(i), map.origin.y + kCell * float(j), -1000.0f);
            float top = -1000.0f;
            uint8_t flag = 2;
            bool hit = false;
            for (const eVisibilitySubject::eVolume* v : volumes)
            {
                for (int attempt = 0; attempt < 2; ++attempt)
                {
                    float t = 0.0f;
                    if (v->RayUp(p, t))
                    {
                        if (v->holed)
                            for (const eVisibilitySubject::eVolume* hole : holes)
                            {
                                float entry = 0.0f;
                                if (hole->RayEntry(p, entry) && entry < t)
                                    t = entry;
                            }
                        top = std::max(top, t - 1000.0f);
                        hit = true;
                        if (v->solid)
                            flag = 1;
                        break;
                    }
                    if (attempt == 1)
                        break;
                    // A thin pole between the sample points still stands in the cell when it
                    // comes within 1.75 units of the point.
                    GenericVec2 common;
                    if (!v->NearColumn(XY(p), 0.7f * 2.5f, subject.GroundAt(XY(p)), common))
                        break;
                    p.x = common.x;
                    p.y = common.y;
                }
            }
            if (hit)
            {
                eCell cell;
                cell.x = i;
                cell.y = j;
                cell.height = map.HeightUnit(top);
                cell.flag = flag;
                cells.push_back(cell);
            }
        }
    if (cells.empty())
    {
        const GenericVec2 at = subject.Position();
        int32_t i = int32_t(std::trunc((at.x - map.origin.x) / kCell));
        int32_t j = int32_t(std::trunc((at.y - map.origin.y) / kCell));
        if (at.x - (map.origin.x + kCell * float(i)) > 2.5f)
            ++i;
        if (at.y - (map.origin.y + kCell * float(j)) > 2.5f)
            ++j;
        if (i >= 0 && j >= 0 && i < w && j < h)
        {
            eCell cell;
            cell.x = i;
            cell.y = j;
            cell.height = map.HeightUnit(high.z);
            cell.flag = 1;
            cells.push_back(cell);
        }
    }
    Bound();
}
