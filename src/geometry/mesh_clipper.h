// The mesh clipper cuts 2-D triangles along the edges of a convex polygon, keeps the pieces
// inside it, outside it or all of them, welds the corners of the kept pieces (within 1e-5 in x
// and y) into one numbered position list, and emits an indexed triangle list in which every
// triangle remembers its source triangle. WriteMesh then turns the result into mesh vertices
// whose values are interpolated over the source triangles. Decals and land patch cuts use it.
//
// Usage: Reset (or a fresh clipper), AddClipTriangle for every candidate, Clip, check
// ResultUsable (positions and output are numbered with 16 bits), WriteMesh, Reset.
//
// A clipper belongs to one caller; its working lists are its own. Only one clip runs in the
// process at a time (a process-wide lock), the rule the land cut relies on.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "geometry/csg.h"
#include "geometry/matrix.h"
#include "geometry/mesh_clipper_vertex_access.h"
#include "geometry/vector.h"

class ePolygon2;

struct eClipTriangle
{
    GenericVec2 corner[3];
    int32_t source = -1;  // -1: split and replaced by its pieces
};

struct eClippedTriangle
{
    uint16_t index[3] = {0, 0, 0};
    int32_t source = 0;
};

enum eClipMode : int32_t
{
    ClipKeepInside = 0,
    ClipKeepOutside = 1,
    ClipKeepAll = 2,
};

// More positions than this cannot be numbered apart with 16 bits.
constexpr size_t kMaxClipPositions = 65536;

void AddClipTriangle(std::vector<eClipTriangle>& list, const GenericVec2& c0, const GenericVec2& c1,
                     const GenericVec2& c2, int32_t source);
// The line a + t·d against the line p + s·e; false (t = s = 0) for lines parallel within 1e-5.
bool IntersectLines(const GenericVec2& a, const GenericVec2& d, const GenericVec2& p, const GenericVec2& e, float& t,
                    float& s);
// Splits one triangle along the line through a shortened polygon edge; true when it made pieces
// (appended to scratch, corner order and winding kept).
bool SplitTriangle(const GenericVec2& a, const GenericVec2& b, const GenericVec2& u, float length,
                   const eClipTriangle& triangle, std::vector<eClipTriangle>& scratch);
// The ordering of the welding map: equal within 1e-5 on both axes, else by x, then by y.
bool ClipWeldLess(const GenericVec2& a, const GenericVec2& b);

class eMeshClipper
{
public:
    std::vector<eClipTriangle> triangles;
    std::vector<GenericVec2> positions;
    std::vector<eClippedTriangle> output;

    void Clip(const ePolygon2& polygon, int32_t mode);
    void CutByPolygon(const ePolygon2& polygon);
    void CutBySegment(const GenericVec2& a, const GenericVec2& b);
    // Destination indices: 3 per output record; source indices: 3 per source triangle. Source
    // positions are in the clip frame (x, y as the clip triangles, z the height over them).
    void WriteMesh(const VertexAccess::eAccessor& destination, uint16_t* destinationIndices,
                   const VertexAccess::eAccessor& source, const uint16_t* sourceIndices) const;
    void Reset();

    // Something was kept and every number fits in 16 bits.
    bool ResultUsable() const;

private:
    void CutByPolygonLocked(const ePolygon2& polygon);
    void CutByEdgeLocked(const GenericVec2& a, const GenericVec2& b);
    // The number of the welded position within 1e-5 of p, giving p the next number when none is.
    uint32_t Weld(const GenericVec2& p);

    std::vector<eClipTriangle> scratch;
    // Grid cells of 1e-5 -> numbers of the positions in them (looked up, never iterated).
    std::unordered_map<uint64_t, std::vector<uint32_t>> weldCells;
};

// Interpolates per-corner values over a triangle at points given by their x and y; the point's
// height comes from the triangle's plane.
class eTriangleInterpolator
{
public:
    Matrix3 matrix;
    eCSGPlane3 plane;
    float point[4] = {0, 0, 0, 1};
    int32_t droppedAxis = -1;
    bool valid = false;

    void Build(const GenericVec3& p0, const GenericVec3& p1, const GenericVec3& p2);
    // Returns the height on the plane (1e38 when the plane is nearly vertical).
    float SetPoint(const GenericVec2& q);
    float Interpolate(float f0, float f1, float f2) const;
    GenericVec3 Point() const { return {point[0], point[1], point[2]}; }
};

// Interpolates the four byte channels of packed colours; each channel truncated toward zero.
uint32_t InterpolateColour(const eTriangleInterpolator& interpolator, uint32_t c0, uint32_t c1, uint32_t c2);
