#pragma once
// The ground of a battle: a regular grid of 16-bit heights with a terrain code per cell, kept at
// several levels of detail (level 0 the full grid, each coarser level holding 2 x 2 maxima of the one
// below, built only in game mode). Read from and written to the binary heightmap file, stamped into
// the scene terrain by land extenders, queried for height, normal, slope class, constructibility and
// segment crossings.
//
// Cell code bits: 0-3 PP type, 4-10 FX type, 11-14 slope class (0-14, 6 degrees each), 15 patch mark.
// The file stores type names next to the indices it uses, so a file outlives renumbered type tables.
// Files are outside input (maps and workshop items bring them): the header, both string maps and the
// grid size are checked before anything is allocated, and a bad file is refused with an
// eHeightmapError naming the file, never half read; Load reports it and leaves the heightmap empty,
// so a bad map costs its ground, not the program. A grid never grows past what the file format can
// hold (32767 cells a side).
//
// No lock: the scene terrain's heightmap changes on the thread that runs the scene; the path planner's
// mirror is a separate object changed only through the queued resize and patch jobs (the mirror hooks).

#include "core/referenced.h"
#include "geometry/vector.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace IO
{
    class eStream;
}
class eResourceName;
class eViewFrustum;

namespace Scene
{
    struct HeightCell
    {
        int16_t height = 0;
        uint16_t code = 0;

        int PP() const { return code & 0xF; }
        int FX() const { return (code >> 4) & 0x7F; }
        int SlopeClass() const { return (code >> 11) & 0xF; }
        bool PatchMark() const { return (code & 0x8000) != 0; }
        bool operator==(const HeightCell& other) const { return height == other.height && code == other.code; }
    };

    // A heightmap file that cannot be read: the reason, then the file's name.
    class eHeightmapError : public std::runtime_error
    {
    public:
        using std::runtime_error::runtime_error;
    };

    // What the debug drawing needs of the renderer: the camera (in the drawing's frame, that is world
    // minus the origin), its frustum (null: every block is in view) and the line meshes and world
    // texts that receive the drawing.
    class eHeightmapPainter
    {
    public:
        virtual ~eHeightmapPainter() = default;
        virtual void Line(const GenericVec3& from, const GenericVec3& to, uint32_t argb) = 0;
        virtual void Text(const GenericVec3& at, const std::string& text) {}

        GenericVec3 camera{};
        const eViewFrustum* frustum = nullptr;
    };

    constexpr HeightCell GroundCell{0, 0x0011};
    constexpr HeightCell HoleCell{-1000, 0};
    constexpr int kHeightmapMaxSide = 32767;
    constexpr int kHeightmapMapSize = 64;

    struct HeightGrid
    {
        std::vector<HeightCell> cells;
        int width = 0;
        int height = 0;

        HeightCell& At(int c, int r) { return cells[size_t(r) * size_t(width) + size_t(c)]; }
        const HeightCell& At(int c, int r) const { return cells[size_t(r) * size_t(width) + size_t(c)]; }
        void Allocate(int w, int h, HeightCell fill)
        {
            width = w;
            height = h;
            cells.assign(size_t(w) * size_t(h), fill);
        }
    };

    struct HeightmapLevel
    {
        int cellSize = 5;
        float halfCell = 2.5f;
        HeightGrid grid;
    };

    class eHeightmap : public eReferenced
    {
    public:
        struct ePatch
        {
            float minHeight = 0, maxHeight = 0, offsetX = 0, offsetY = 0;
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            HeightGrid cells;
        };
        using ePatchRef = std::shared_ptr<ePatch>;

        // The path planner's mirror: resizes of a mirrored heightmap are queued through this hook.
        using eMirrorResize = void (*)(float offsetX, float offsetY, int width, int height, int shiftX, int shiftY, bool rebuild);
        static void SetMirrorResizeHook(eMirrorResize hook);
        // Coarse levels exist only while the scene manager is in game mode.
        static void SetGameMode(bool gameMode);
        static bool GameMode();

        eHeightmap() = default;

        // False (a warning given, no levels) when the file is missing or refused.
        bool Load(const eResourceName& name);
        // False (nothing written) without levels or when a cell's terrain type cannot be written.
        bool Save(const eResourceName& name) const;
        // Throws eHeightmapError for a file it refuses.
        void Read(IO::eStream& stream);
        bool Write(IO::eStream& stream) const;
        // The reason Write refused, empty when it did not.
        std::string WriteProblem() const;

        float HeightAt(float x, float y, int level = 0) const;
        float CellHeightAt(float x, float y, int level = 0) const;
        GenericVec3 NormalAt(float x, float y, int level = 0) const;
        GenericVec3 HighestPointAlong(GenericVec2 from, GenericVec2 to) const;
        bool SegmentHit(const GenericVec3& from, const GenericVec3& to, GenericVec3* out, int level) const;
        bool IsConstructible(const GenericVec3 (&quad)[4], int subdivisions) const;
        // False (nothing changed) when the grid would grow past the format's limit.
        bool Stamp(const eHeightmap& source, const GenericVec3& position, const float (&rotation)[9], const int* clip = nullptr);
        void FillRect(int x0, int y0, int x1, int y1, HeightCell value);
        ePatchRef CreatePatch(int x0, int y0, int x1, int y1) const;
        void ApplyPatch(ePatchRef& patch);
        bool Resize(float offsetX, float offsetY, int width, int height, int shiftX, int shiftY, bool rebuild);
        bool ResizeMirror(float offsetX, float offsetY, int width, int height, int shiftX, int shiftY, bool rebuild);
        bool Grow(int deltaX, int deltaY, int shiftX, int shiftY, bool rebuild);
        void Crop(float x0, float y0, float x1, float y1);
        void Flatten(float height);
        void RebuildLevels(int minX = 0, int minY = 0, int maxX = 0, int maxY = 0);
        void UpdateSlopes(int minX, int minY, int maxX, int maxY, bool wide);
        void UpdateAllSlopes();
        void ClearLevels(bool levelZeroToo);
        // Debug drawing of the level "v_hmapLod": mode 0 heights, 1 terrain types (colours from the
        // registry keys "editor/pp_colors" and "editor/fx_colors"), 2 constructibility.
        void Paint(eHeightmapPainter& painter, const GenericVec3& origin, int mode) const;
        void CopyFrom(const eHeightmap& other);
        void CopyBaseFrom(const eHeightmap& other);

        // The level-0 cell of a position, clamped to the grid.
        int CellColumn(float x) const;
        int CellRow(float y) const;
        // A world rectangle of integers as level-0 cells [x0, x1) x [y0, y1).
        void WorldRectToCells(int x0, int y0, int x1, int y1, int (&cells)[4]) const;

        bool HasLevels() const { return !levels.empty(); }
        size_t LevelCount() const { return levels.size(); }
        const HeightmapLevel& Level(size_t k) const { return levels[k]; }
        HeightmapLevel& Level(size_t k) { return levels[k]; }
        int Width() const { return levels.empty() ? 0 : levels[0].grid.width; }
        int Height() const { return levels.empty() ? 0 : levels[0].grid.height; }
        int CellSize() const { return levels.empty() ? 0 : levels[0].cellSize; }

        std::string sourceName;
        bool mirrored = false;
        float offsetX = 0, offsetY = 0;
        float minHeight = 0, maxHeight = 0;
        int extentX = 0, extentY = 0;

    private:
        float LevelHeight(const HeightmapLevel& level, int c, int r) const;
        void NoteHeight(int height);
        void ResizeGrid(float newOffsetX, float newOffsetY, int width, int height, int shiftX, int shiftY, bool rebuild);
        [[noreturn]] void Refuse(const IO::eStream& stream, const std::string& reason) const;

        std::vector<HeightmapLevel> levels;
    };
}
