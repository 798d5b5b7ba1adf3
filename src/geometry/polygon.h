// ePolygon2: the convex 2-D polygon of the geometry code, kept counter-clockwise. Every edge
// carries the three lines that bound its Voronoi region (past its start, before its end, and its
// outward side), so that the two queries - point to polygon and polygon to polygon - are short
// closest-feature walks of a few multiply-adds per step, bounded by a step budget. Polygon areas,
// area tests, mission zones, decals and the mesh clipper build their polygons here.
// A built polygon is read-only; any number of threads may query it at once. A polygon without
// vertices stands for its centre point in both queries.
#pragma once

#include <span>
#include <vector>

#include "geometry/vector.h"

// normal.p + offset
struct ePolygonLine
{
    GenericVec2 normal;
    float offset = 0.0f;

    float Value(const GenericVec2& p) const { return Dot(normal, p) + offset; }
};

struct ePolygonEdge
{
    GenericVec2 a;
    GenericVec2 b;
    GenericVec2 delta;
    ePolygonLine startLine; // how far p lies past a along the edge
    ePolygonLine endLine;   // how far p lies before b
    ePolygonLine sideLine;  // signed distance from the edge line, positive outside (right-hand side)

    void Set(const GenericVec2& from, const GenericVec2& to);
    // Moves both ends; the directions stay.
    void Translate(const GenericVec2& offset);
    GenericVec2 Direction() const { return startLine.normal; }
};

class ePolygon2
{
public:
    std::vector<ePolygonEdge> edges;
    GenericVec2 center;
    int count = 0;

    // Two opposite edges p0->p1 and p1->p0; centre the midpoint.
    static ePolygon2 FromSegment(const GenericVec2& p0, const GenericVec2& p1);
    // Four edges in counter-clockwise order (the order reversed when p0, p1, p2 turn clockwise);
    // centre the mean of the points.
    static ePolygon2 FromQuad(const GenericVec2& p0, const GenericVec2& p1, const GenericVec2& p2,
                              const GenericVec2& p3);

    const GenericVec2& Vertex(int i) const { return edges[i].a; }

    // Signed distance from p (negative inside); closest is the nearest boundary point (for an
    // inside point its projection on the nearest edge line), point a copy of p.
    float PointDistance(const GenericVec2& p, GenericVec2& closest, GenericVec2& point) const;
    float PointDistance(const GenericVec2& p) const
    {
        GenericVec2 c, q;
        return PointDistance(p, c, q);
    }
    // Signed distance to another polygon, 0 when their edges cross, with a closest point on each.
    float PolygonDistance(const ePolygon2& other, GenericVec2& closestThis, GenericVec2& closestOther) const;
    float PolygonDistance(const ePolygon2& other) const
    {
        GenericVec2 a, b;
        return PolygonDistance(other, a, b);
    }
    // Moves every edge and the centre.
    void Translate(const GenericVec2& offset);
};

// Appends one edge per vertex (the last joined to the first) to an empty polygon, stores the
// centre and the count, and reverses the order when any corner turns clockwise.
void BuildPolygonEdges(ePolygon2& polygon, std::span<const GenericVec2> vertices, const GenericVec2& center);
