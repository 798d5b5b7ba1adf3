// Outlines of bounding areas (and sectors, arcs and rectangles) as closed strips of coloured
// points, for the debug views, zone displays and control visualizers. Round shapes get a number
// of segments that grows with their size ("r_shapePrecision" segments per unit of arc length).
// Drawing goes through eShapeRenderSink, which the renderer implements: it turns a strip into a
// line-strip primitive of its render context with the shared "vertex_color" material.
// Outlines are plain values built by the thread that paints them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "geometry/vector.h"

class eBoundingArea;

struct ShapeVertex
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    uint32_t color = 0xffffffff;
};

// Three rows of four floats; the identity by default.
struct ShapeTransform
{
    float m[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
};

// The render side of outlines: one line strip into the render context's dynamic line geometry,
// with the primitive flag bits, layer, transform and tag (0 for none).
class eShapeRenderSink
{
public:
    virtual ~eShapeRenderSink() = default;
    virtual bool SubmitLineStrip(std::span<const ShapeVertex> strip, uint32_t flags, int layer,
                                 const ShapeTransform& transform, uint32_t tag) = 0;
};

constexpr uint32_t kShapePrimitiveFlags = 0x380;

class eShapeArea
{
public:
    bool layerFlag = false; // default layer 8 when set, 34 when clear
    std::vector<ShapeVertex> outline;
    // Where each closed strip of the outline starts: one strip, except for compound areas,
    // whose parts are outlined one strip each.
    std::vector<size_t> stripStarts;

    eShapeArea& Create(const eBoundingArea& area);
    eShapeArea& CreateSector(const GenericVec2& center, const GenericVec2& w, float halfAngle);
    eShapeArea& CreateArc(const GenericVec2& center, const GenericVec2& w, float halfAngle);
    eShapeArea& CreatePowerSector(const GenericVec2& center, const GenericVec2& w, float halfAngle, float exponent);
    // 31 points from -halfAngle to +halfAngle around the centre.
    void AppendArc(const GenericVec2& center, const GenericVec2& w, float halfAngle);

    // A negative layer means the default. False when there is nothing to paint or the sink
    // refuses.
    bool Paint(eShapeRenderSink& sink, int layer = -1, const ShapeTransform& transform = {}) const;
    static bool PaintSegment(eShapeRenderSink& sink, const GenericVec3& a, const GenericVec3& b, uint32_t color,
                             int layer = -1, const ShapeTransform& transform = {}, uint32_t tag = 0);
    static bool PaintRect(eShapeRenderSink& sink, const GenericVec2& a, const GenericVec2& b, uint32_t color,
                          int layer = -1, const ShapeTransform& transform = {}, uint32_t tag = 0);
    static bool PaintPixelRect(eShapeRenderSink& sink, int left, int top, int right, int bottom, uint32_t color,
                               int layer = -1, const ShapeTransform& transform = {}, uint32_t tag = 0);

private:
    void Clear();
};

// The closed outline of the polygon (points counter-clockwise) or segment (two points) grown by
// the radius, replacing the outline's contents. No points give an empty outline.
void RoundedOutline(std::vector<ShapeVertex>& outline, std::span<const GenericVec2> points, float radius);
