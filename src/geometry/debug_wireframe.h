// Wire outlines of solids for the developer displays (trace volumes, entity bounds, light and
// sensor cones). Geometry knows nothing of render meshes: lines go to an eDebugLineSink, which the
// renderer's line mesh implements and installs as the default; a caller may pass its own sink.
#pragma once

#include <cstdint>

#include "geometry/box.h"
#include "geometry/matrix.h"
#include "geometry/vector.h"

class eDebugLineSink
{
public:
    virtual ~eDebugLineSink() = default;
    // False when the sink is full; the line is then dropped.
    virtual bool AddLine(const GenericVec3& a, const GenericVec3& b, uint32_t colour) = 0;
};

// The engine's debug line sink used when a caller passes none; none at all drops the lines.
void SetDefaultDebugLineSink(eDebugLineSink* sink);
eDebugLineSink* DefaultDebugLineSink();

// Twelve edges of the box of half extents h under m; the result of the last AddLine.
bool PaintWireBox(const GenericVec3& h, const Matrix4x3& m, uint32_t colour, eDebugLineSink* lines);
void PaintWireBounds(const Box3& box, const Matrix4x3& m, uint32_t colour, eDebugLineSink* lines);
// Every triangle of the unit geodesic sphere (the fine one above radius 10) as three lines.
void PaintWireSphere(float radius, const Matrix4x3& m, uint32_t colour, eDebugLineSink* lines);
// A cone of the given length and full opening angle along local x, closed by a spherical cap.
void PaintWireCone(float length, float angle, const Matrix4x3& m, uint32_t colour, eDebugLineSink* lines);
