#include "scene/heightmap.h"

#include "base/fatal_error.h"
#include "base/sim_math.h"
#include "data/registry.h"
#include "geometry/box.h"
#include "geometry/view_frustum.h"
#include "io/mount.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "io/stream.h"
#include "io/system.h"
#include "scene/plane_fit.h"
#include "scene/scene_console.h"
#include "scene/terrain_type.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

namespace Scene
{
namespace HeightmapDetail
{
    // Registered with the scene's other variables.
    const eConsoleRef v_hmapInconstructible("v_hmapInconstructible", 5);
    const eConsoleRef v_hmapLod("v_hmapLod", 0);
    const eConsoleRef v_hmapLevel("v_hmapLevel", 1);
    const eConsoleRef v_hmapNormals("v_hmapNormals", 0);
    const eConsoleRef v_hmapEx("v_hmapEx", 0);

    eHeightmap::eMirrorResize mirrorResize = nullptr;
    bool gameMode = false;

    constexpr int kDefaultCellSize = 5;
    constexpr uint8_t kFileVersion = 2;
    // Grid positions are world coordinates plus the offset, taken as int: an offset past 2^24
    // (twice the largest grid the format holds) would overflow them and is no map's.
    constexpr float kMaxOffset = 16777216.0f;

    int Clamp(int v, int lo, int hi)
    {
        return v < lo ? lo : (v > hi ? hi : v);
    }

    int16_t ToHeight(float h)
    {
        const float t = std::trunc(h);
        if (t < -32768.0f)
            return -32768;
        if (t > 32767.0f)
            return 32767;
        return int16_t(t);
    }

    // Away from zero: the ceiling when positive, the floor otherwise.
    int RoundOut(float v)
    {
        return int(v > 0 ? std::ceil(v) : std::floor(v));
    }

    // The type colours of the terrain drawing, read from the registry on first use.
    struct eTypeColors
    {
        uint32_t pp[16];
        uint32_t fx[128];
    };

    void ReadTypeColors(const char* key, uint32_t* colors, int count, bool pp)
    {
        std::fill(colors, colors + count, 0xff606060u);
        eRegistryNode* node = eRegistry::Root().Find(key);
        if (!node)
            return;
        for (size_t i = 0; i < node->ChildCount(); ++i)
        {
            const eRegistryNode* child = node->ChildAt(i);
            const eTag name(child->Name());
            const int index = pp ? (FindTerrainPP(name) ? FindTerrainPP(name)->index : -1)
                                 : (FindTerrainFX(name) ? FindTerrainFX(name)->index : -1);
            if (index >= 0 && index < count)
                colors[index] = uint32_t(std::strtoul(child->Value().c_str(), nullptr, 0));
        }
    }

    const eTypeColors& TypeColors()
    {
        static const eTypeColors colors = [] {
            eTypeColors read;
            ReadTypeColors("editor/pp_colors", read.pp, 16, true);
            ReadTypeColors("editor/fx_colors", read.fx, 128, false);
            return read;
        }();
        return colors;
    }

    uint32_t HeightColor(float t)
    {
        t = std::clamp(t, 0.0f, 1.0f);
        return 0xff000000u | (uint32_t(std::trunc(255.0f * t)) << 16) | uint32_t(std::trunc(255.0f * (1.0f - t)));
    }

    void WriteMap(IO::eStream& stream, const char* marker, const std::vector<std::pair<uint8_t, std::string>>& entries)
    {
        stream.Write(marker, 4);
        stream.WriteValue<uint8_t>(uint8_t(entries.size()));
        for (const auto& [index, name] : entries)
        {
            stream.WriteValue<uint8_t>(index);
            stream.WriteStdString(name);
        }
    }
}


void eHeightmap::SetMirrorResizeHook(eMirrorResize hook)
{
    HeightmapDetail::mirrorResize = hook;
}

void eHeightmap::SetGameMode(bool value)
{
    HeightmapDetail::gameMode = value;
}

bool eHeightmap::GameMode()
{
    return HeightmapDetail::gameMode;
}

// ---- files

bool eHeightmap::Load(const eResourceName& name)
{
    std::unique_ptr<IO::eStream> stream(OpenResourceStream(name, IO_READ | IO_QUIET));
    if (!stream || stream->Failed())
    {
        KV_WARNING("Heightmap not found - " + name.Path());
        return false;
    }
    if (sourceName.empty())
        sourceName = name.Path();
    try
    {
        Read(*stream);
    }
    catch (const eHeightmapError& error)
    {
        KV_WARNING(error.what());
        levels.clear();
        return false;
    }
    return true;
}

bool eHeightmap::Save(const eResourceName& name) const
{
    if (levels.empty())
        return false;
    const std::string problem = WriteProblem();
    if (!problem.empty())
    {
        KV_WARNING("Heightmap " + name.Path() + " not saved: " + problem);
        return false;
    }
    // The old file stays until the new one is complete: "<name>.new" first, then renamed over it.
    IO::eMemoryStream bytes;
    Write(bytes);
    const std::string& content = bytes.Content();
    const eResourceName temp = name + ".new";
    const eResourceName tempPath = IO::System::ResolvePath(temp);
    const eResourceName targetPath = IO::System::ResolvePath(name);
    bool ok = !tempPath.empty() && !targetPath.empty();
    if (ok)
    {
        std::unique_ptr<IO::eStream> stream(OpenResourceStream(temp, IO_WRITE | IO_CREATE | IO_TRUNCATE | IO_QUIET));
        ok = stream && !stream->Failed();
        if (ok)
        {
            stream->Write(content.data(), uint32_t(content.size()));
            stream->Flush();
            ok = !stream->Failed();
        }
    }
    std::error_code error;
    if (ok)
    {
        std::filesystem::rename(tempPath.Path(), targetPath.Path(), error);
        ok = !error;
    }
    IO::Repository::Remove(temp);
    if (!ok)
    {
        if (!tempPath.empty())
            std::filesystem::remove(tempPath.Path(), error);
        KV_WARNING("Heightmap " + name.Path() + " cannot be written");
        return false;
    }
    IO::Repository::AddPath(targetPath, IO::Repository::MakeKey(name));
    return true;
}

void eHeightmap::Refuse(const IO::eStream& stream, const std::string& reason) const
{
    const std::string name = sourceName.empty() ? stream.Describe() : sourceName;
    throw eHeightmapError(reason + " - heightmap \"" + name + "\"");
}

void eHeightmap::Read(IO::eStream& stream)
{
    levels.clear();
    const uint8_t cellSize = stream.ReadValue<uint8_t>();
    stream.ReadValue<uint8_t>(); // version, not checked
    const int16_t width = stream.ReadValue<int16_t>();
    const int16_t height = stream.ReadValue<int16_t>();
    const float ox = stream.ReadValue<float>();
    const float oy = stream.ReadValue<float>();
    if (stream.Failed())
        Refuse(stream, "truncated header");
    if (cellSize < 1)
        Refuse(stream, "cell size 0");
    if (width < 1 || height < 1)
        Refuse(stream, "bad grid size " + std::to_string(width) + " x " + std::to_string(height));
    if (!(std::fabs(ox) <= HeightmapDetail::kMaxOffset && std::fabs(oy) <= HeightmapDetail::kMaxOffset))
        Refuse(stream, "bad offsets");

    // Translation tables: file byte -> own index; -1 marks a byte no map entry names.
    int tables[2][kHeightmapMapSize];
    for (int m = 0; m < 2; ++m)
    {
        std::fill(std::begin(tables[m]), std::end(tables[m]), -1);
        char marker[4] = {};
        stream.Read(marker, 4);
        if (std::memcmp(marker, m == 0 ? "MAP0" : "MAP1", 4) != 0)
            Refuse(stream, "string map not found");
        const uint8_t count = stream.ReadValue<uint8_t>();
        for (int i = 0; i < count; ++i)
        {
            const uint8_t index = stream.ReadValue<uint8_t>();
            const std::string name = stream.ReadStdString();
            if (stream.Failed())
                Refuse(stream, "truncated string map");
            if (index >= kHeightmapMapSize)
                Refuse(stream, "string map index " + std::to_string(index) + " out of range");
            tables[m][index] = m == 0 ? TerrainPPIndex(eTag(name)) : TerrainFXIndex(eTag(name));
        }
    }
    char grid[4] = {};
    stream.Read(grid, 4);
    if (stream.Failed() || std::memcmp(grid, "GRID", 4) != 0)
        Refuse(stream, "no GRID marker");
    const uint64_t cellCount = uint64_t(width) * uint64_t(height);
    if (stream.Remaining() < 0 || uint64_t(stream.Length() - stream.Position()) < cellCount * 4)
        Refuse(stream, "grid larger than the file");

    HeightmapLevel level;
    level.cellSize = cellSize;
    level.halfCell = cellSize * 0.5f;
    level.grid.Allocate(width, height, HeightCell{});
    // The heightmap takes the file's values only once the whole grid was read.
    const float oldMin = minHeight, oldMax = maxHeight;
    bool warned = false;
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
        {
            const int16_t h = stream.ReadValue<int16_t>();
            const uint8_t pp = stream.ReadValue<uint8_t>();
            const uint8_t fx = stream.ReadValue<uint8_t>();
            if (pp >= kHeightmapMapSize || fx >= kHeightmapMapSize)
            {
                minHeight = oldMin;
                maxHeight = oldMax;
                Refuse(stream, "cell type byte out of range at column " + std::to_string(c) + ", row " + std::to_string(r));
            }
            int ppIndex = tables[0][pp];
            int fxIndex = tables[1][fx];
            if (ppIndex < 0 || fxIndex < 0)
            {
                if (!warned)
                    KV_WARNING("Heightmap " + (sourceName.empty() ? stream.Describe() : sourceName) +
                               ": cells name terrain types missing from its maps, read as \"undef\"");
                warned = true;
                ppIndex = std::max(ppIndex, 0);
                fxIndex = std::max(fxIndex, 0);
            }
            level.grid.At(c, r) = HeightCell{h, uint16_t((ppIndex & 0xF) | ((fxIndex & 0x7F) << 4))};
            NoteHeight(h);
        }
    if (stream.Failed())
    {
        minHeight = oldMin;
        maxHeight = oldMax;
        Refuse(stream, "truncated grid");
    }
    offsetX = ox;
    offsetY = oy;
    extentX = width * cellSize;
    extentY = height * cellSize;
    levels.push_back(std::move(level));
    RebuildLevels();
    UpdateAllSlopes();
}

std::string eHeightmap::WriteProblem() const
{
    if (levels.empty())
        return "no grid";
    const HeightGrid& grid = levels[0].grid;
    if (levels[0].cellSize < 1 || levels[0].cellSize > 255)
        return "cell size " + std::to_string(levels[0].cellSize) + " outside the file format";
    if (grid.width > kHeightmapMaxSide || grid.height > kHeightmapMaxSide)
        return "grid larger than the file format holds";
    bool usedPP[16] = {}, usedFX[128] = {};
    for (const HeightCell& cell : grid.cells)
    {
        usedPP[cell.PP()] = true;
        usedFX[cell.FX()] = true;
    }
    for (int i = 0; i < 128; ++i)
    {
        if (!usedFX[i])
            continue;
        if (i >= kHeightmapMapSize)
            return "FX terrain type " + std::to_string(i) + " cannot be written (indices below 64 only)";
        if (!TerrainFXByIndex(i))
            return "FX terrain type " + std::to_string(i) + " has no name";
    }
    for (int i = 0; i < 16; ++i)
        if (usedPP[i] && !TerrainPPByIndex(i))
            return "PP terrain type " + std::to_string(i) + " has no name";
    return {};
}

bool eHeightmap::Write(IO::eStream& stream) const
{
    const std::string problem = WriteProblem();
    if (!problem.empty())
    {
        KV_WARNING("Heightmap not written: " + problem);
        return false;
    }
    const HeightmapLevel& level = levels[0];
    stream.WriteValue<uint8_t>(uint8_t(level.cellSize));
    stream.WriteValue<uint8_t>(HeightmapDetail::kFileVersion);
    stream.WriteValue<int16_t>(int16_t(level.grid.width));
    stream.WriteValue<int16_t>(int16_t(level.grid.height));
    stream.WriteValue<float>(offsetX);
    stream.WriteValue<float>(offsetY);
    bool usedPP[kHeightmapMapSize] = {}, usedFX[kHeightmapMapSize] = {};
    for (const HeightCell& cell : level.grid.cells)
    {
        usedPP[cell.PP()] = true;
        usedFX[cell.FX()] = true;
    }
    std::vector<std::pair<uint8_t, std::string>> pp, fx;
    for (int i = 0; i < kHeightmapMapSize; ++i)
    {
        if (usedPP[i])
            pp.emplace_back(uint8_t(i), TerrainPPByIndex(i)->name.ToString());
        if (usedFX[i])
            fx.emplace_back(uint8_t(i), TerrainFXByIndex(i)->name.ToString());
    }
    HeightmapDetail::WriteMap(stream, "MAP0", pp);
    HeightmapDetail::WriteMap(stream, "MAP1", fx);
    stream.Write("GRID", 4);
    for (const HeightCell& cell : level.grid.cells)
    {
        stream.WriteValue<int16_t>(cell.height);
        stream.WriteValue<uint8_t>(uint8_t(cell.PP()));
        stream.WriteValue<uint8_t>(uint8_t(cell.FX()));
    }
    return !stream.Failed();
}

// ---- queries

float eHeightmap::LevelHeight(const HeightmapLevel& level, int c, int r) const
{
    return float(level.grid.At(c, r).height);
}

int eHeightmap::CellColumn(float x) const
{
    const HeightmapLevel& level = levels[0];
    return HeightmapDetail::Clamp(int(std::trunc(x + offsetX)) / level.cellSize, 0, level.grid.width - 1);
}

int eHeightmap::CellRow(float y) const
{
    const HeightmapLevel& level = levels[0];
    return HeightmapDetail::Clamp(int(std::trunc(y + offsetY)) / level.cellSize, 0, level.grid.height - 1);
}

void eHeightmap::WorldRectToCells(int x0, int y0, int x1, int y1, int (&cells)[4]) const
{
    const int cell = levels[0].cellSize;
    const int ox = int(std::trunc(offsetX));
    const int oy = int(std::trunc(offsetY));
    cells[0] = std::max((ox + x0) / cell - 1, 0);
    cells[1] = std::max((oy + y0) / cell - 1, 0);
    cells[2] = std::min((ox + x1) / cell + 1, levels[0].grid.width - 1);
    cells[3] = std::min((oy + y1) / cell + 1, levels[0].grid.height - 1);
}

float eHeightmap::HeightAt(float x, float y, int levelIndex) const
{
    // A heightmap that loaded no levels (or a level past its count) is flat ground.
    if (levelIndex < 0 || size_t(levelIndex) >= levels.size())
        return 0.0f;
    const HeightmapLevel& level = levels[size_t(levelIndex)];
    const int s = level.cellSize;
    const float u = x + offsetX;
    const float v = y + offsetY;
    const int c = int(std::trunc(u)) / s;
    const int r = int(std::trunc(v)) / s;
    const int w = level.grid.width - 1;
    const int hgt = level.grid.height - 1;
    const int c0 = HeightmapDetail::Clamp(c, 0, w), c1 = HeightmapDetail::Clamp(c + 1, 0, w);
    const int r0 = HeightmapDetail::Clamp(r, 0, hgt), r1 = HeightmapDetail::Clamp(r + 1, 0, hgt);
    const float fy = v / float(s) - float(r);
    const float fx = u / float(s) - float(c);
    const float h00 = LevelHeight(level, c0, r0), h01 = LevelHeight(level, c0, r1);
    const float h10 = LevelHeight(level, c1, r0), h11 = LevelHeight(level, c1, r1);
    const float a = h00 + (h01 - h00) * fy;
    const float b = h10 + (h11 - h10) * fy;
    return a + (b - a) * fx;
}

float eHeightmap::CellHeightAt(float x, float y, int levelIndex) const
{
    // A heightmap that loaded no levels (or a level past its count) is flat ground.
    if (levelIndex < 0 || size_t(levelIndex) >= levels.size())
        return 0.0f;
    const HeightmapLevel& level = levels[size_t(levelIndex)];
    const int c = HeightmapDetail::Clamp(int(std::trunc(x + offsetX)) / level.cellSize, 0, level.grid.width - 1);
    const int r = HeightmapDetail::Clamp(int(std::trunc(y + offsetY)) / level.cellSize, 0, level.grid.height - 1);
    return LevelHeight(level, c, r);
}

GenericVec3 eHeightmap::NormalAt(float x, float y, int levelIndex) const
{
    if (levelIndex < 0 || size_t(levelIndex) >= levels.size())
        return {0.0f, 0.0f, 1.0f};
    const HeightmapLevel& level = levels[size_t(levelIndex)];
    const float d = level.halfCell;
    GenericVec3 n{HeightAt(x - d, y) - HeightAt(x + d, y), HeightAt(x, y - d) - HeightAt(x, y + d), float(level.cellSize)};
    const float length = Length(n);
    return n / length;
}

GenericVec3 eHeightmap::HighestPointAlong(GenericVec2 from, GenericVec2 to) const
{
    const GenericVec2 d = to - from;
    const float lengthSquared = LengthSquared(d);
    // A zero-length segment has no direction to sample along: its start is the answer.
    if (lengthSquared <= 1e-5f)
        return {from.x, from.y, HeightAt(from.x, from.y)};
    if (levels.empty())
        return {from.x, from.y, 0.0f};
    const float length = std::sqrt(lengthSquared);
    const GenericVec2 direction = d / length;
    const float step = std::min(length, float(levels[0].cellSize));
    const int n = int(std::trunc(length / step));
    GenericVec3 best{};
    for (int i = 1; i <= n; ++i)
    {
        const GenericVec2 p = from + direction * (step * float(i));
        const float h = HeightAt(p.x, p.y);
        // The first sample is the starting answer, whatever its height.
        if (i == 1 || h > best.z)
            best = {p.x, p.y, h};
    }
    return best;
}

bool eHeightmap::SegmentHit(const GenericVec3& from, const GenericVec3& to, GenericVec3* out, int levelIndex) const
{
    if (levels.empty())
        return false;
    GenericVec3 dir = to - from;
    const float length = Length(dir);
    const int last = int(levels.size()) - 1;
    if (!(length > 1e-6f))
    {
        // No direction: the point itself is tested.
        const bool below = from.z < HeightAt(from.x, from.y, 0);
        if (below && out)
            *out = from;
        return below;
    }
    dir = dir / length;
    int k = levelIndex;
    if (k == last)
        k = HeightmapDetail::Clamp(int(std::trunc(SimMath::Log(length / float(levels[0].cellSize)))), 0, last);
    const float step = std::min(length, float(levels[size_t(k)].cellSize));
    const GenericVec3 s = dir * step;
    int n = int(std::trunc(length / step));
    float below = HeightAt(from.x, from.y, k);
    float ground = below;
    GenericVec3 q = from + s;
    GenericVec3 p{};
    bool found = false;
    while (n >= 0)
    {
        ground = HeightAt(q.x, q.y, k);
        if (q.z < ground)
        {
            p = q - s;
            if (k == 0)
            {
                found = true;
                break;
            }
            if (SegmentHit(p, q, out, k - 1))
                return true;
        }
        q += s;
        n -= 1;
        below = ground;
    }
    if (!found)
        return false;
    if (!out)
        return true;
    const float c = p.z;
    const float m = q.z;
    if (below < c)
    {
        const float t = (c - below) / (ground - below - m + c);
        *out = p + (q - p) * t;
        out->z = c + (m - c) * t;
    }
    else
        *out = p;
    return true;
}

bool eHeightmap::IsConstructible(const GenericVec3 (&quad)[4], int subdivisions) const
{
    const int limit = HeightmapDetail::v_hmapInconstructible.Get();
    auto blocked = [&](const GenericVec3& p) {
        const HeightCell& cell = levels[0].grid.At(CellColumn(p.x), CellRow(p.y));
        return !cell.PatchMark() && cell.SlopeClass() >= limit;
    };
    if (subdivisions <= 0)
    {
        for (const GenericVec3& p : quad)
            if (blocked(p))
                return false;
        return !blocked((quad[0] + quad[3]) * 0.5f);
    }
    const float parts = float(subdivisions + 1);
    for (int i = 0; i <= subdivisions + 1; ++i)
        for (int j = 0; j <= subdivisions + 1; ++j)
            if (blocked(quad[0] + (quad[1] - quad[0]) * (float(i) / parts) + (quad[2] - quad[0]) * (float(j) / parts)))
                return false;
    return true;
}

// ---- levels and slopes

void eHeightmap::NoteHeight(int height)
{
    maxHeight = std::max(maxHeight, float(height));
    if (height > -1000)
        minHeight = std::min(minHeight, float(height));
}

void eHeightmap::RebuildLevels(int minX, int minY, int maxX, int maxY)
{
    if (levels.empty())
        return;
    HeightGrid& base = levels[0].grid;
    bool whole = minX == 0 && minY == 0 && maxX == 0 && maxY == 0;
    if (!whole && HeightmapDetail::gameMode && levels.size() == 1)
        whole = true;
    // Coarse levels left over from before a resize no longer fit the grid: start them again.
    for (size_t k = 1; k < levels.size() && !whole; ++k)
        if (levels[k].grid.width != (levels[k - 1].grid.width + 1) / 2 || levels[k].grid.height != (levels[k - 1].grid.height + 1) / 2)
            whole = true;
    int x0 = 0, y0 = 0, x1 = base.width, y1 = base.height;
    if (whole)
        levels.resize(1);
    else
    {
        x0 = HeightmapDetail::Clamp(minX, 0, base.width);
        y0 = HeightmapDetail::Clamp(minY, 0, base.height);
        x1 = std::min(base.width, maxX + 1);
        y1 = std::min(base.height, maxY + 1);
    }
    const int16_t floor = HeightmapDetail::ToHeight(minHeight);
    for (int r = y0; r < y1; ++r)
        for (int c = x0; c < x1; ++c)
            if (base.At(c, r).height < floor)
                base.At(c, r).height = floor;
    if (!HeightmapDetail::gameMode)
        return;
    const int cell0 = levels[0].cellSize;
    int limit = std::min(extentY / 2, extentX / 2);
    limit = std::min(limit, 64 * cell0);
    int size = cell0;
    size_t k = 0;
    while (size < limit)
    {
        size *= 2;
        if (levels.size() <= k + 1)
        {
            HeightmapLevel next;
            next.cellSize = size;
            next.halfCell = size * 0.5f;
            next.grid.Allocate((levels[k].grid.width + 1) / 2, (levels[k].grid.height + 1) / 2, HeightCell{});
            levels.push_back(std::move(next));
        }
        const HeightGrid& fine = levels[k].grid;
        HeightGrid& coarse = levels[k + 1].grid;
        const int c0 = cell0 * x0 / size, r0 = cell0 * y0 / size;
        const int c1 = std::min(coarse.width, x1 * cell0 / size + 1);
        const int r1 = std::min(coarse.height, y1 * cell0 / size + 1);
        for (int r = r0; r < r1; ++r)
            for (int c = c0; c < c1; ++c)
            {
                const int fc0 = std::min(2 * c, fine.width - 1), fc1 = std::min(2 * c + 1, fine.width - 1);
                const int fr0 = std::min(2 * r, fine.height - 1), fr1 = std::min(2 * r + 1, fine.height - 1);
                int16_t h = std::max<int16_t>(fine.At(fc0, fr0).height, -1000);
                h = std::max({h, fine.At(fc1, fr0).height, fine.At(fc0, fr1).height, fine.At(fc1, fr1).height});
                coarse.At(c, r).height = h;
            }
        ++k;
    }
}

void eHeightmap::UpdateSlopes(int minX, int minY, int maxX, int maxY, bool wide)
{
    if (levels.empty())
        return;
    HeightGrid& grid = levels[0].grid;
    const float cellSize = float(levels[0].cellSize);
    static const int kNarrow[9][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {0, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
    static const int kWide[9][2] = {{-3, 0}, {-2, 2}, {0, 3}, {2, 2}, {3, 0}, {2, -2}, {0, -3}, {-2, -2}, {0, 0}};
    const int (*stencil)[2] = wide ? kWide : kNarrow;
    const int c0 = std::max(minX - 3, 0), c1 = std::min(maxX + 3, grid.width - 1);
    const int r0 = std::max(minY - 3, 0), r1 = std::min(maxY + 3, grid.height - 1);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c)
        {
            HeightCell& cell = grid.At(c, r);
            int slopeClass = 0;
            if (!cell.PatchMark())
            {
                PlaneFitter fit;
                for (int i = 0; i < 9; ++i)
                {
                    const HeightCell& other = grid.At(HeightmapDetail::Clamp(c + stencil[i][0], 0, grid.width - 1), HeightmapDetail::Clamp(r + stencil[i][1], 0, grid.height - 1));
                    if (other.PatchMark())
                        continue;
                    fit.Add(float(stencil[i][0]), float(stencil[i][1]), float(other.height - cell.height) / cellSize);
                }
                float nz = 1.0f;
                if (fit.n >= 3 && fit.Solve())
                {
                    const double a = fit.a, b = fit.b;
                    nz = float(1.0 / std::sqrt(a * a + b * b + 1.0));
                }
                slopeClass = HeightmapDetail::Clamp(int(std::trunc(SimMath::Acos(std::min(nz, 1.0f)) / (float(M_PI) / 2.0f) * 15.0f)), 0, 14);
            }
            cell.code = uint16_t((cell.code & ~0x7800) | (slopeClass << 11));
        }
}

void eHeightmap::UpdateAllSlopes()
{
    if (!levels.empty())
        UpdateSlopes(0, 0, levels[0].grid.width - 1, levels[0].grid.height - 1, false);
}

void eHeightmap::ClearLevels(bool levelZeroToo)
{
    levels.resize(levelZeroToo || levels.empty() ? 0 : 1);
}

void eHeightmap::Paint(eHeightmapPainter& painter, const GenericVec3& origin, int mode) const
{
    if (levels.empty())
        return;
    size_t k = size_t(std::max(HeightmapDetail::v_hmapLod.Get(), 0));
    if (k < 1 || k >= levels.size())
        k = 0;
    const HeightmapLevel& level = levels[k];
    const HeightGrid& grid = level.grid;
    const float s = float(level.cellSize);
    const bool crosses = HeightmapDetail::v_hmapEx.Get() != 0;
    const bool texts = HeightmapDetail::v_hmapNormals.Get() != 0;
    const int slopeLimit = HeightmapDetail::v_hmapLevel.Get();
    auto point = [&](int c, int r) {
        return GenericVec3{float(c) * s - offsetX - origin.x, float(r) * s - offsetY - origin.y,
                           LevelHeight(level, c, r) + 1.5f - origin.z};
    };
    constexpr int kBlock = 20;
    for (int by = 0; by < grid.height; by += kBlock)
        for (int bx = 0; bx < grid.width; bx += kBlock)
        {
            const int ex = std::min(bx + kBlock, grid.width), ey = std::min(by + kBlock, grid.height);
            const Box3 box{{float(bx) * s - offsetX - origin.x, float(by) * s - offsetY - origin.y, minHeight - origin.z},
                           {float(ex) * s - offsetX - origin.x, float(ey) * s - offsetY - origin.y, maxHeight - origin.z}};
            if (painter.frustum && !painter.frustum->IntersectsBox(box))
                continue;
            // Far blocks are drawn sparser, the farthest not at all.
            const float d2 = LengthSquared(box.min - painter.camera);
            const int step = d2 < 1e6f ? 1 : d2 < 4e6f ? 2 : d2 < 16e6f ? 5 : d2 < 64e6f ? 10 : 0;
            if (step == 0)
                continue;
            for (int r = by; r < ey; r += step)
                for (int c = bx; c < ex; c += step)
                {
                    const HeightCell& cell = grid.At(c, r);
                    const GenericVec3 p = point(c, r);
                    uint32_t alongX = 0, alongY = 0;
                    switch (mode)
                    {
                    case 1:
                        alongX = alongY = HeightmapDetail::TypeColors().pp[cell.PP()];
                        break;
                    case 2:
                        alongX = alongY = cell.SlopeClass() < slopeLimit ? 0xff7f7f7fu : 0xff0000ffu;
                        break;
                    default:
                        alongX = alongY =
                            HeightmapDetail::HeightColor((float(cell.height) - minHeight) / (maxHeight - minHeight + 0.0001f));
                        if (r == by)
                            alongX = 0xffffffffu;
                        if (c == bx)
                            alongY = 0xffffffffu;
                        break;
                    }
                    const float q = s * 0.25f;
                    if (crosses)
                    {
                        painter.Line(p - GenericVec3{q, 0, 0}, p + GenericVec3{q, 0, 0}, alongX);
                        painter.Line(p - GenericVec3{0, q, 0}, p + GenericVec3{0, q, 0}, alongY);
                    }
                    else
                    {
                        if (c + step < grid.width)
                            painter.Line(p, point(c + step, r), alongX);
                        if (r + step < grid.height)
                            painter.Line(p, point(c, r + step), alongY);
                    }
                    if (mode == 1)
                    {
                        const uint32_t fx = HeightmapDetail::TypeColors().fx[cell.FX()];
                        painter.Line(p + GenericVec3{-q, -q, 0}, p + GenericVec3{q, q, 0}, fx);
                        painter.Line(p + GenericVec3{-q, q, 0}, p + GenericVec3{q, -q, 0}, fx);
                    }
                    if (texts)
                        painter.Text(p, std::to_string(cell.SlopeClass()));
                }
        }
}

void eHeightmap::CopyFrom(const eHeightmap& other)
{
    if (&other == this)
        return;
    offsetX = other.offsetX;
    offsetY = other.offsetY;
    minHeight = other.minHeight;
    maxHeight = other.maxHeight;
    extentX = other.extentX;
    extentY = other.extentY;
    levels = other.levels;
}

void eHeightmap::CopyBaseFrom(const eHeightmap& other)
{
    if (&other == this)
    {
        ClearLevels(false);
        return;
    }
    CopyFrom(other);
    ClearLevels(false);
}

// ---- edits

void eHeightmap::FillRect(int x0, int y0, int x1, int y1, HeightCell value)
{
    if (levels.empty())
        return;
    int cells[4];
    WorldRectToCells(x0, y0, x1, y1, cells);
    for (int r = cells[1]; r < cells[3]; ++r)
        for (int c = cells[0]; c < cells[2]; ++c)
            levels[0].grid.At(c, r) = value;
}

eHeightmap::ePatchRef eHeightmap::CreatePatch(int x0, int y0, int x1, int y1) const
{
    auto patch = std::make_shared<ePatch>();
    patch->minHeight = minHeight;
    patch->maxHeight = maxHeight;
    patch->offsetX = offsetX;
    patch->offsetY = offsetY;
    if (levels.empty())
        return patch;
    const HeightGrid& grid = levels[0].grid;
    patch->x0 = HeightmapDetail::Clamp(x0 - 3, 0, grid.width - 1);
    patch->y0 = HeightmapDetail::Clamp(y0 - 3, 0, grid.height - 1);
    patch->x1 = HeightmapDetail::Clamp(x1 + 3, 0, grid.width - 1);
    patch->y1 = HeightmapDetail::Clamp(y1 + 3, 0, grid.height - 1);
    const int w = std::max(patch->x1 - patch->x0, 0), h = std::max(patch->y1 - patch->y0, 0);
    patch->cells.Allocate(w, h, HeightCell{});
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            patch->cells.At(c, r) = grid.At(patch->x0 + c, patch->y0 + r);
    return patch;
}

void eHeightmap::ApplyPatch(ePatchRef& patch)
{
    if (!patch)
        return;
    minHeight = patch->minHeight;
    maxHeight = patch->maxHeight;
    offsetX = patch->offsetX;
    offsetY = patch->offsetY;
    if (!levels.empty())
    {
        HeightGrid& grid = levels[0].grid;
        for (int r = 0; r < patch->cells.height; ++r)
            for (int c = 0; c < patch->cells.width; ++c)
                if (patch->x0 + c < grid.width && patch->y0 + r < grid.height)
                    grid.At(patch->x0 + c, patch->y0 + r) = patch->cells.At(c, r);
    }
    patch.reset();
}

void eHeightmap::ResizeGrid(float newOffsetX, float newOffsetY, int width, int height, int shiftX, int shiftY, bool rebuild)
{
    offsetX = newOffsetX;
    offsetY = newOffsetY;
    if (levels.empty())
    {
        levels.emplace_back();
        levels[0].cellSize = HeightmapDetail::kDefaultCellSize;
        levels[0].halfCell = HeightmapDetail::kDefaultCellSize * 0.5f;
    }
    HeightGrid& old = levels[0].grid;
    HeightGrid grid;
    grid.Allocate(width, height, GroundCell);
    for (int r = 0; r < old.height; ++r)
        for (int c = 0; c < old.width; ++c)
        {
            const int nc = c + shiftX, nr = r + shiftY;
            if (nc >= 0 && nc < width && nr >= 0 && nr < height)
                grid.At(nc, nr) = old.At(c, r);
        }
    old = std::move(grid);
    extentX = width * levels[0].cellSize;
    extentY = height * levels[0].cellSize;
    if (rebuild)
        RebuildLevels();
}

bool eHeightmap::Resize(float newOffsetX, float newOffsetY, int width, int height, int shiftX, int shiftY, bool rebuild)
{
    if (width < 1 || height < 1 || width > kHeightmapMaxSide || height > kHeightmapMaxSide)
    {
        KV_WARNING("Heightmap size " + std::to_string(width) + " x " + std::to_string(height) + " refused: beyond the grid limit");
        return false;
    }
    ResizeGrid(newOffsetX, newOffsetY, width, height, shiftX, shiftY, rebuild);
    if (mirrored && HeightmapDetail::mirrorResize)
        HeightmapDetail::mirrorResize(newOffsetX, newOffsetY, width, height, shiftX, shiftY, rebuild);
    return true;
}

bool eHeightmap::ResizeMirror(float newOffsetX, float newOffsetY, int width, int height, int shiftX, int shiftY, bool rebuild)
{
    if (width < 1 || height < 1 || width > kHeightmapMaxSide || height > kHeightmapMaxSide)
        return false;
    ResizeGrid(newOffsetX, newOffsetY, width, height, shiftX, shiftY, rebuild);
    return true;
}

bool eHeightmap::Grow(int deltaX, int deltaY, int shiftX, int shiftY, bool rebuild)
{
    if (levels.empty())
    {
        levels.emplace_back();
        levels[0].cellSize = HeightmapDetail::kDefaultCellSize;
        levels[0].halfCell = HeightmapDetail::kDefaultCellSize * 0.5f;
    }
    const int cell = levels[0].cellSize;
    return Resize(offsetX + float(cell * shiftX), offsetY + float(cell * shiftY), Width() + deltaX, Height() + deltaY, shiftX, shiftY, rebuild);
}

void eHeightmap::Crop(float x0, float y0, float x1, float y1)
{
    if (levels.empty())
        return;
    HeightGrid& grid = levels[0].grid;
    const int cell = levels[0].cellSize;
    const int c0 = HeightmapDetail::Clamp(int(std::trunc(x0 + offsetX)) / cell, 0, grid.width);
    const int r0 = HeightmapDetail::Clamp(int(std::trunc(y0 + offsetY)) / cell, 0, grid.height);
    const int w = HeightmapDetail::Clamp(int(std::trunc(x1 - x0)) / cell, 0, grid.width - c0);
    const int h = HeightmapDetail::Clamp(int(std::trunc(y1 - y0)) / cell, 0, grid.height - r0);
    HeightGrid kept;
    kept.Allocate(std::max(w, 1), std::max(h, 1), GroundCell);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c)
            kept.At(c, r) = grid.At(c0 + c, r0 + r);
    grid = std::move(kept);
    offsetX -= float(c0 * cell);
    offsetY -= float(r0 * cell);
    extentX = int(std::trunc(x1 - x0));
    extentY = int(std::trunc(y1 - y0));
    RebuildLevels();
}

void eHeightmap::Flatten(float height)
{
    if (levels.empty())
        return;
    const int16_t h = HeightmapDetail::ToHeight(height);
    for (HeightCell& cell : levels[0].grid.cells)
        cell.height = h;
}

bool eHeightmap::Stamp(const eHeightmap& source, const GenericVec3& position, const float (&rotation)[9], const int* clip)
{
    if (source.levels.empty())
        return false;
    const HeightmapLevel& sourceLevel = source.levels[0];
    const bool wasEmpty = levels.empty();
    if (wasEmpty)
    {
        const int w = sourceLevel.cellSize * sourceLevel.grid.width / HeightmapDetail::kDefaultCellSize;
        const int h = sourceLevel.cellSize * sourceLevel.grid.height / HeightmapDetail::kDefaultCellSize;
        if (w < 1 || h < 1 || w > kHeightmapMaxSide || h > kHeightmapMaxSide)
        {
            KV_WARNING("Heightmap stamp refused: the grid would exceed its limit");
            return false;
        }
        levels.emplace_back();
        levels[0].cellSize = HeightmapDetail::kDefaultCellSize;
        levels[0].halfCell = HeightmapDetail::kDefaultCellSize * 0.5f;
        levels[0].grid.Allocate(w, h, GroundCell);
        // The new grid starts where the source's rectangle lands: a world point x lies at grid
        // coordinate x + offset, and the source's first column at x = position - source offset.
        offsetX = source.offsetX - position.x;
        offsetY = source.offsetY - position.y;
        extentX = w * HeightmapDetail::kDefaultCellSize;
        extentY = h * HeightmapDetail::kDefaultCellSize;
        if (mirrored && HeightmapDetail::mirrorResize)
            HeightmapDetail::mirrorResize(offsetX, offsetY, w, h, 0, 0, false);
    }
    const int cell = levels[0].cellSize;

    // Footprint of the rotated source rectangle in target cells.
    const float corners[4][2] = {{-source.offsetX, -source.offsetY},
                                 {float(source.extentX) - source.offsetX, -source.offsetY},
                                 {-source.offsetX, float(source.extentY) - source.offsetY},
                                 {float(source.extentX) - source.offsetX, float(source.extentY) - source.offsetY}};
    float minX = 1e38f, minY = 1e38f, maxX = -1e38f, maxY = -1e38f;
    for (const auto& corner : corners)
    {
        const float x = corner[0] * rotation[0] + corner[1] * rotation[3];
        const float y = corner[0] * rotation[1] + corner[1] * rotation[4];
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    int fx0 = HeightmapDetail::RoundOut((offsetX + position.x + minX) / float(cell));
    int fx1 = HeightmapDetail::RoundOut((offsetX + position.x + maxX) / float(cell));
    int fy0 = HeightmapDetail::RoundOut((offsetY + position.y + minY) / float(cell));
    int fy1 = HeightmapDetail::RoundOut((offsetY + position.y + maxY) / float(cell));

    // Growth towards negative coordinates moves the offsets; the grid keeps within the format.
    const int dx = std::min(fx0, 0), dy = std::min(fy0, 0);
    fx0 -= dx;
    fx1 -= dx;
    fy0 -= dy;
    fy1 -= dy;
    const int width = Width(), height = Height();
    if (dx != 0 || dy != 0 || fx1 > width || fy1 > height)
    {
        const int64_t newWidth = int64_t(std::max(fx1, width)) - dx;
        const int64_t newHeight = int64_t(std::max(fy1, height)) - dy;
        if (newWidth > kHeightmapMaxSide || newHeight > kHeightmapMaxSide)
        {
            KV_WARNING("Heightmap stamp refused: the grid would grow to " + std::to_string(newWidth) + " x " +
                       std::to_string(newHeight) + " cells");
            if (wasEmpty)
                levels.clear();
            return false;
        }
        Resize(offsetX - float(dx * cell), offsetY - float(dy * cell), int(newWidth), int(newHeight), -dx, -dy, false);
    }

    int range[4] = {0, 0, Width(), Height()};
    if (clip)
        WorldRectToCells(clip[0], clip[1], clip[2], clip[3], range);
    range[0] = std::max(range[0], fx0);
    range[1] = std::max(range[1], fy0);
    range[2] = std::min(range[2], fx1);
    range[3] = std::min(range[3], fy1);

    // Inverse rotation by Cramer's rule; a singular rotation maps everything to the source origin.
    const float* m = rotation;
    const float det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) + m[2] * (m[3] * m[7] - m[4] * m[6]);
    float inv[9] = {};
    if (std::fabs(det) > 1e-5f)
    {
        inv[0] = (m[4] * m[8] - m[5] * m[7]) / det;
        inv[1] = (m[2] * m[7] - m[1] * m[8]) / det;
        inv[2] = (m[1] * m[5] - m[2] * m[4]) / det;
        inv[3] = (m[5] * m[6] - m[3] * m[8]) / det;
        inv[4] = (m[0] * m[8] - m[2] * m[6]) / det;
        inv[5] = (m[2] * m[3] - m[0] * m[5]) / det;
        inv[6] = (m[3] * m[7] - m[4] * m[6]) / det;
        inv[7] = (m[1] * m[6] - m[0] * m[7]) / det;
        inv[8] = (m[0] * m[4] - m[1] * m[3]) / det;
    }
    const int sw = sourceLevel.grid.width, sh = sourceLevel.grid.height;
    HeightGrid& grid = levels[0].grid;
    for (int r = range[1]; r < range[3]; ++r)
        for (int c = range[0]; c < range[2]; ++c)
        {
            const float wx = float(c * cell) - position.x - offsetX;
            const float wy = float(r * cell) - position.y - offsetY;
            // Rows are the axes: world = local x * row 0 + local y * row 1, so local = world * inverse.
            const float lx = wx * inv[0] + wy * inv[3];
            const float ly = wx * inv[1] + wy * inv[4];
            float u = (lx + source.offsetX) / float(sourceLevel.cellSize);
            float v = (ly + source.offsetY) / float(sourceLevel.cellSize);
            if (u >= -0.5f && u <= 0.0f)
                u = 0.0f;
            if (v >= -0.5f && v <= 0.0f)
                v = 0.0f;
            if (u >= float(sw - 1) && u <= float(sw) - 0.5f)
                u = float(sw - 1);
            if (v >= float(sh - 1) && v <= float(sh) - 0.5f)
                v = float(sh - 1);
            if (u < 0.0f || u > float(sw - 1) || v < 0.0f || v > float(sh - 1))
                continue;
            const float h = source.HeightAt(lx, ly, 0) + position.z;
            const HeightCell& from = sourceLevel.grid.At(int(u), int(v));
            HeightCell& to = grid.At(c, r);
            const int16_t height = HeightmapDetail::ToHeight(h);
            if (!wasEmpty)
            {
                if (!(h > float(to.height)))
                    continue;
                if (from.PP() != 0 || from.FX() != 0)
                    to.code = uint16_t((to.code & ~0x07FF) | (from.code & 0x07FF));
            }
            else
                to.code = uint16_t((to.code & ~0x07FF) | (from.code & 0x07FF));
            to.height = height;
            NoteHeight(height);
        }
    if (range[0] < range[2] && range[1] < range[3])
    {
        RebuildLevels(range[0], range[1], range[2] - 1, range[3] - 1);
        UpdateSlopes(range[0], range[1], range[2] - 1, range[3] - 1, false);
    }
    return true;
}
}
