#pragma once
// The visibility heightmap: the battlefield for line-of-sight work as one top-height byte and one
// flag byte (1 solid, 2 soft) per 5-unit cell. It starts as the terrain and is raised by the patches
// of entities at rest that have visible volumes; the map always equals the terrain with every
// applied patch on top, whatever the order of applying and removing.
//
// Blocks of 10 x 10 cells keep each change local: a block lists the patches applied over it in the
// order they were applied, and removing one undoes the patches of that block newest first down to
// it, then redoes the later ones oldest first, each cell keeping the grid values it covered.
//
// One map for the program, built at scene start (the scene slot "InitFogOfWar") and cleared at
// tear-down ("ClearFogOfWar"). It has no lock: it is changed on the "quant" thread only. Sight
// tests read it; an observer's own patch is lifted for one computation and restored right after.
//
//     eVisibilityHeightmap& map = VisibilityHeightmap();
//     map.Build(terrain);
//     patch.Update(subject, true);   // applied once the subject is at rest

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "geometry/vector.h"

namespace Scene
{
    class eHeightmap;
    class eHeightmapPainter;
}
class eBoundingBox2;

class eVisibilityPatch;

struct eByteGrid
{
    std::vector<uint8_t> bytes;
    int32_t width = 0;
    int32_t height = 0;

    void Allocate(int32_t w, int32_t h);
    void Free();
    uint8_t& At(int32_t i, int32_t j) { return bytes[size_t(i) + size_t(j) * size_t(width)]; }
    uint8_t At(int32_t i, int32_t j) const { return bytes[size_t(i) + size_t(j) * size_t(width)]; }
};

class eVisibilityLayer
{
public:
    eByteGrid flagGrid;
    eByteGrid heightGrid;
    // Per block, row by row: the patches applied over it, oldest first.
    std::vector<std::list<eVisibilityPatch*>> blocks;
    int32_t blockColumns = 0;
    int32_t blockRows = 0;
    // Keyed by the patch's address, used only to find a patch's entry (never iterated).
    std::map<const eVisibilityPatch*, bool> liftedPatches;
    int32_t layerIndex = 0;

    void Clear();
};

class eVisibilityHeightmap
{
public:
    static constexpr float kCellSize = 5.0f;
    static constexpr int32_t kBlockSize = 10;

    // Null terrain: an empty map (readers take a 0 x 0 grid as no heightmap).
    void Build(const Scene::eHeightmap* terrain);
    void Clear();

    void ApplyPatch(eVisibilityPatch& patch);
    void RemovePatch(eVisibilityPatch& patch);
    void LiftPatch(eVisibilityPatch& patch);
    void RestorePatch(eVisibilityPatch& patch);
    void ForgetPatch(const eVisibilityPatch& patch);
    // The terrain under the area changed: the area's cells take the new terrain with the patches
    // over them applied again. The description names the entity in the warning.
    void RepatchArea(const Scene::eHeightmap* terrain, const std::string& description, const eBoundingBox2& area);

    // The debug drawing of "v_hmapMode" 1: a grid of lines over each block in view at its stored
    // heights, thinned with distance and coloured by the height above the terrain.
    void Paint(Scene::eHeightmapPainter& painter) const;

    eVisibilityLayer& Layer() { return layer; }
    const eVisibilityLayer& Layer() const { return layer; }
    int32_t Width() const { return layer.heightGrid.width; }
    int32_t Height() const { return layer.heightGrid.height; }

    // World height to height units (clamped to 0..255) and back.
    uint8_t HeightUnit(float z) const;
    float WorldHeight(uint8_t unit) const;
    // The cell of a world coordinate, held inside the grid.
    int32_t ColumnOf(float x) const;
    int32_t RowOf(float y) const;
    // The ground under a cell (the finest terrain level's sample), in world units and in height
    // units (not truncated); 0 in world units without terrain.
    float TerrainHeight(int32_t column, int32_t row) const;
    float TerrainUnits(int32_t column, int32_t row) const { return (TerrainHeight(column, row) - minHeight) * heightScale; }

    float minHeight = 0.0f;
    float maxHeight = 0.0f;
    float heightScale = 1.0f;
    GenericVec3 origin;

private:
    const Scene::eHeightmap* ground = nullptr;

    void UndoBlock(int32_t bx, int32_t by, std::list<eVisibilityPatch*>::iterator from);
    void RedoBlock(int32_t bx, int32_t by, std::list<eVisibilityPatch*>::iterator from);
    void ApplyCells(eVisibilityPatch& patch, int32_t bx, int32_t by);
    void UndoCells(eVisibilityPatch& patch, int32_t bx, int32_t by);
    template <class Visit>
    void ForBlocks(const eVisibilityPatch& patch, Visit visit);

    eVisibilityLayer layer;
};

eVisibilityHeightmap& VisibilityHeightmap();
// The scene slots that build the map at scene start and clear it at tear-down (while the scene is
// being destroyed, removals do nothing: the clear takes the whole map).
void InstallVisibilityHeightmapServices();

// Sample step of debug drawings at a distance from the camera: 1, 2, 5, 10, or 0 (not drawn).
int32_t DebugLodStep(const GenericVec3& camera, const GenericVec3& point);
// The debug colour (ARGB) of a cell standing the given height above the terrain.
uint32_t VisibilityDebugColour(float aboveTerrain);

// What a patch asks of the entity it belongs to.
class eVisibilitySubject
{
public:
    // One visible volume, in the entity's order.
    struct eVolume
    {
        // The exit distance of a ray straight up from the point (entering or starting inside).
        virtual bool RayUp(const GenericVec3& from, float& exit) const = 0;
        // The entry distance of such a ray (0 when it starts inside): for "hole" volumes.
        virtual bool RayEntry(const GenericVec3& from, float& entry) const = 0;
        // A point the volume shares with the vertical cylinder of the radius from the ground to
        // 1000 above it around the point; false when they do not meet.
        virtual bool NearColumn(const GenericVec2& at, float radius, float ground, GenericVec2& common) const = 0;
        virtual ~eVolume() = default;

        bool holed = false;
        bool solid = false;   // "obstacle" or "contact"
    };

    virtual ~eVisibilitySubject() = default;
    virtual bool IsActive() const = 0;
    virtual bool IsAtRest() const = 0;
    virtual uint16_t ChangeCounter() const = 0;
    virtual GenericVec2 Position() const = 0;
    // The enabled "visible" volumes (empty: none) with the box of their shapes' vertices.
    virtual void VisibleVolumes(std::vector<const eVolume*>& volumes, GenericVec3& boxMin, GenericVec3& boxMax) const = 0;
    // The enabled "hole" volumes.
    virtual void HoleVolumes(std::vector<const eVolume*>& holes) const = 0;
    // Terrain height under a point (0 without terrain).
    virtual float GroundAt(const GenericVec2& at) const = 0;
};

class eVisibilityPatch
{
public:
    struct eCell
    {
        int32_t x = 0;
        int32_t y = 0;
        uint8_t height = 0;
        uint8_t flag = 0;
        uint8_t saved[5][2] = {};
    };

    eVisibilityPatch() = default;
    eVisibilityPatch(const eVisibilityPatch&) = delete;
    eVisibilityPatch& operator=(const eVisibilityPatch&) = delete;
    ~eVisibilityPatch();

    // Keeps the patch in step with its entity: applied while active and at rest, rebuilt when the
    // entity's change counter moved (or when forced).
    void Update(const eVisibilitySubject& subject, bool force);
    void Rebuild(const eVisibilitySubject& subject);
    void Lift();
    void Restore();
    // Replaces the cells (tests and tools); the rectangle follows.
    void SetCells(std::vector<eCell> list);

    std::vector<eCell> cells;
    uint16_t stamp = 0xFFFF;
    bool applied = false;
    bool small = false;
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    const eVisibilitySubject* entity = nullptr;

private:
    void Bound();
};
