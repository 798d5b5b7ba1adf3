// Land mesh cutting: an entity standing on the ground (a bunker, a trench) removes the part of
// the land mesh under its outline. The triangles under the outline are hidden, those crossed by
// it are replaced by their pieces outside it, so the ground gets a hole with a clean border.
// Gather picks the candidate triangles near the outline; the mesh clipper keeps the outside
// pieces; WriteBack adds their new vertices and triangles, cell by cell, and hides the replaced
// and covered triangles (bit 15 of their cell entry). The mesh only grows.
//
// The land mesh itself belongs to the renderer; it is reached through eLandMesh. A cut must not
// run while anything else reads or changes the land mesh.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "geometry/box.h"
#include "geometry/mesh_clipper.h"
#include "geometry/mesh_clipper_vertex_access.h"

class ePolygon2;

namespace LandCut
{
    constexpr uint16_t kRemovedBit = 0x8000;
    constexpr uint16_t kCellMask = 0x7FFF;

    // What the cut needs of the land mesh: an int32 index array (three per triangle), vertices of
    // a fixed stride whose first 12 bytes are the position, a cell entry per triangle and a
    // vertex layout per cell, and the grid of live triangles by centroid.
    class eLandMesh
    {
    public:
        virtual ~eLandMesh() = default;

        // The live triangles whose grid squares overlap the box, ascending, each once.
        virtual void TrianglesInBox(const Box3& box, std::vector<int32_t>& out) const = 0;
        virtual Box3 Bounds() const = 0;

        virtual int32_t VertexCount() const = 0;
        // Resizes the vertex data to (count + n) vertices.
        virtual void GrowVertices(int32_t n) = 0;
        virtual uint8_t* VertexData() = 0;
        virtual int32_t Stride() const = 0;

        virtual int32_t IndexCount() const = 0;
        virtual void GrowIndices(int32_t n) = 0;
        virtual int32_t* IndexData() = 0;

        virtual uint16_t CellEntry(int32_t triangle) const = 0;
        virtual const VertexAccess::eLayout& CellLayout(int32_t cell) const = 0;

        // Appends a triangle (its number is the length of the cell table) with its cell entry.
        virtual void GridAdd(const GenericVec3 corners[3], int32_t cell) = 0;
        // Sets bit 15 of the triangle's cell entry and takes it out of its grid square.
        virtual void GridRemove(const GenericVec3 corners[3], int32_t triangle) = 0;

        int32_t removedCount = 0;
        int32_t addedCount = 0;
        bool modified = false;

        GenericVec3 Position(int32_t vertex);
        GenericVec3 TriangleCorner(int32_t triangle, int corner);
    };

    // Per cell, the triangles one write-back hides.
    using eRemoveSets = std::map<int32_t, std::set<int32_t>>;

    // The triangle's cell (its cell entry without the removed bit); the triangle joins that
    // cell's remove set.
    int32_t CellOfTriangle(int32_t triangle, eRemoveSets& removeSets, const eLandMesh& mesh);

    // Adds the triangles near the outline to the clipper, and those whose centroid lies inside it
    // to the covered list.
    void Gather(eLandMesh& mesh, eMeshClipper& clipper, std::vector<int32_t>& covered, const ePolygon2& polygon);
    // Applies the clipper's result (clipped with ClipKeepOutside) to the mesh.
    void WriteBack(eLandMesh& mesh, const eMeshClipper& clipper, const std::vector<int32_t>& covered);
    // Gather, clip, write back when the result is usable, reset: one whole cut.
    void Cut(eLandMesh& mesh, eMeshClipper& clipper, std::vector<int32_t>& covered, const ePolygon2& polygon);
}
