#include "geometry/polygon.h"

#include <algorithm>
#include <cmath>

void ePolygonEdge::Set(const GenericVec2& from, const GenericVec2& to)
{
    a = from;
    b = to;
    delta = to - from;
    const GenericVec2 u = UnitOrDefault(delta);
    startLine = {u, -Dot(u, a)};
    endLine = {-u, Dot(u, b)};
    const GenericVec2 n = RightNormal(u);
    sideLine = {n, -Dot(n, a)};
}

void ePolygonEdge::Translate(const GenericVec2& offset)
{
    a += offset;
    b += offset;
    const GenericVec2 u = startLine.normal;
    startLine.offset = -Dot(u, a);
    endLine.offset = Dot(u, b);
    sideLine.offset = -Dot(sideLine.normal, a);
}

void ePolygon2::Translate(const GenericVec2& offset)
{
    center += offset;
    for (ePolygonEdge& e : edges)
        e.Translate(offset);
}

ePolygon2 ePolygon2::FromSegment(const GenericVec2& p0, const GenericVec2& p1)
{
    ePolygon2 poly;
    poly.count = 2;
    poly.center = (p0 + p1) * 0.5f;
    poly.edges.resize(2);
    poly.edges[0].Set(p0, p1);
    poly.edges[1].Set(p1, p0);
    return poly;
}

ePolygon2 ePolygon2::FromQuad(const GenericVec2& p0, const GenericVec2& p1, const GenericVec2& p2,
                              const GenericVec2& p3)
{
    ePolygon2 poly;
    poly.count = 4;
    poly.center = (p0 + p1 + p2 + p3) * 0.25f;
    poly.edges.resize(4);
    if (Cross(p1 - p0, p2 - p0) > 0.0f)
    {
        poly.edges[0].Set(p0, p1);
        poly.edges[1].Set(p1, p2);
        poly.edges[2].Set(p2, p3);
        poly.edges[3].Set(p3, p0);
    }
    else
    {
        poly.edges[0].Set(p3, p2);
        poly.edges[1].Set(p2, p1);
        poly.edges[2].Set(p1, p0);
        poly.edges[3].Set(p0, p3);
    }
    return poly;
}

void BuildPolygonEdges(ePolygon2& polygon, std::span<const GenericVec2> vertices, const GenericVec2& center)
{
    polygon.center = center;
    const int n = static_cast<int>(vertices.size());
    polygon.count = n;
    if (n == 0)
        return;
    const size_t first = polygon.edges.size();
    bool clockwise = false;
    for (int i = 0; i < n; ++i)
    {
        const int j = (i + 1) % n, k = (i + 2) % n;
        ePolygonEdge e;
        e.Set(vertices[i], vertices[j]);
        polygon.edges.push_back(e);
        if (Cross(vertices[j] - vertices[i], vertices[k] - vertices[i]) < 0.0f)
            clockwise = true;
    }
    if (clockwise)
    {
        std::reverse(polygon.edges.begin() + first, polygon.edges.end());
        for (size_t i = first; i < polygon.edges.size(); ++i)
        {
            const GenericVec2 a = polygon.edges[i].a, b = polygon.edges[i].b;
            polygon.edges[i].Set(b, a);
        }
    }
}

namespace PolygonWalk
{
enum : int { kVertex = 1, kEdge = 2 };
enum : int { kWalkOn = 0, kSeparated = 1, kInside = 2 };

struct Feature
{
    const ePolygon2* polygon;
    int type;
    int index;
    int next;
    int prev;

    void SetTo(int featureType, int i)
    {
        type = featureType;
        index = i;
        next = (i + 1) % polygon->count;
        prev = (i - 1 + polygon->count) % polygon->count;
    }
    const ePolygonEdge& Edge() const { return polygon->edges[index]; }
    const ePolygonEdge& PrevEdge() const { return polygon->edges[prev]; }
    const ePolygonEdge& NextEdge() const { return polygon->edges[next]; }
    const GenericVec2& Point() const { return polygon->edges[index].a; }
};

Feature Start(const ePolygon2& p)
{
    Feature f{&p, kVertex, 0, 0, 0};
    f.SetTo(kVertex, 0);
    return f;
}

// Steps 3 and 4 of the point-edge step: the point lies inside edge e's line.
int InsideEdgeStep(Feature& e, const GenericVec2& p, float d)
{
    if (std::fabs(d) > std::fabs(e.PrevEdge().sideLine.Value(p)))
    {
        e.SetTo(kEdge, e.prev);
        return kWalkOn;
    }
    if (std::fabs(d) > std::fabs(e.NextEdge().sideLine.Value(p)))
    {
        e.SetTo(kEdge, e.next);
        return kWalkOn;
    }
    int best = 0;
    float bestValue = e.polygon->edges[0].sideLine.Value(p);
    for (int i = 1; i < e.polygon->count; ++i)
    {
        const float v = e.polygon->edges[i].sideLine.Value(p);
        if (v > bestValue)
        {
            bestValue = v;
            best = i;
        }
    }
    e.SetTo(kEdge, best);
    return bestValue < 0.0f ? kInside : kWalkOn;
}

int PointVertexStep(Feature& f, const GenericVec2& p)
{
    const ePolygonEdge& prev = f.PrevEdge();
    if (Dot(prev.Direction(), p - prev.b) < 0.0f)
    {
        f.SetTo(kEdge, f.prev);
        return kWalkOn;
    }
    const ePolygonEdge& cur = f.Edge();
    if (Dot(cur.Direction(), p - cur.a) > 0.0f)
    {
        f.SetTo(kEdge, f.index);
        return kWalkOn;
    }
    return kSeparated;
}

int PointEdgeStep(Feature& f, const GenericVec2& p)
{
    const ePolygonEdge& e = f.Edge();
    if (e.startLine.Value(p) < 0.0f)
    {
        f.SetTo(kVertex, f.index);
        return kWalkOn;
    }
    if (e.endLine.Value(p) < 0.0f)
    {
        f.SetTo(kVertex, f.next);
        return kWalkOn;
    }
    const float d = e.sideLine.Value(p);
    if (!(d < 0.0f))
        return kSeparated;
    return InsideEdgeStep(f, p, d);
}

int VertexVertexStep(Feature& x, Feature& y)
{
    const GenericVec2 xp = x.Point(), yp = y.Point();
    if (Dot(x.PrevEdge().Direction(), yp - x.PrevEdge().b) < 0.0f)
    {
        x.SetTo(kEdge, x.prev);
        return kWalkOn;
    }
    if (Dot(x.Edge().Direction(), yp - x.Edge().a) > 0.0f)
    {
        x.SetTo(kEdge, x.index);
        return kWalkOn;
    }
    if (Dot(y.PrevEdge().Direction(), xp - y.PrevEdge().b) < 0.0f)
    {
        y.SetTo(kEdge, y.prev);
        return kWalkOn;
    }
    if (Dot(y.Edge().Direction(), xp - y.Edge().a) > 0.0f)
    {
        y.SetTo(kEdge, y.index);
        return kWalkOn;
    }
    return kSeparated;
}

int VertexEdgeStep(Feature& v, Feature& e)
{
    const GenericVec2 vp = v.Point();
    const ePolygonEdge& edge = e.Edge();
    if (edge.startLine.Value(vp) < 0.0f)
    {
        e.SetTo(kVertex, e.index);
        return kWalkOn;
    }
    if (edge.endLine.Value(vp) < 0.0f)
    {
        e.SetTo(kVertex, e.next);
        return kWalkOn;
    }

    // Clip the edge against the vertex's region: past the end of its previous edge (line 0) and
    // before the start of its own edge (line 1).
    const GenericVec2 e0 = edge.a, e1 = edge.b;
    const int owners[2] = {v.prev, v.index};
    float lambdaLow = 0.0f, lambdaHigh = 1.0f;
    int lowOwner = -1, highOwner = -1;
    for (int line = 0; line < 2; ++line)
    {
        const GenericVec2 u = v.polygon->edges[owners[line]].Direction();
        const float f0 = line == 0 ? Dot(u, e0 - vp) : -Dot(u, e0 - vp);
        const float f1 = line == 0 ? Dot(u, e1 - vp) : -Dot(u, e1 - vp);
        if (f0 < 0.0f && f1 < 0.0f)
        {
            v.SetTo(kEdge, owners[line]);
            return kWalkOn;
        }
        if (f0 < 0.0f && f1 >= 0.0f)
        {
            const float lambda = f0 / (f0 - f1);
            if (lambda > lambdaLow)
            {
                lambdaLow = lambda;
                lowOwner = owners[line];
            }
        }
        else if (f1 < 0.0f && f0 >= 0.0f)
        {
            const float lambda = f0 / (f0 - f1);
            if (lambda < lambdaHigh)
            {
                lambdaHigh = lambda;
                highOwner = owners[line];
            }
        }
    }
    const GenericVec2 ue = edge.Direction();
    if (lowOwner >= 0)
    {
        const ePolygonLine& side = v.polygon->edges[lowOwner].sideLine;
        if (side.Value(e0 + edge.delta * lambdaLow) * Dot(side.normal, ue) > 0.0f)
        {
            v.SetTo(kEdge, lowOwner);
            return kWalkOn;
        }
    }
    if (highOwner >= 0)
    {
        const ePolygonLine& side = v.polygon->edges[highOwner].sideLine;
        if (side.Value(e0 + edge.delta * lambdaHigh) * Dot(side.normal, ue) < 0.0f)
        {
            v.SetTo(kEdge, highOwner);
            return kWalkOn;
        }
    }

    const float d = edge.sideLine.Value(vp);
    if (!(d < 0.0f))
        return kSeparated;
    return InsideEdgeStep(e, vp, d);
}

// e1: the edge whose region clips; e2: the clipped edge.
int EdgeEdgeStep(Feature& e1, Feature& e2)
{
    const ePolygonEdge& region = e1.Edge();
    const ePolygonEdge& clipped = e2.Edge();
    const GenericVec2 p0 = clipped.a, p1 = clipped.b;
    float lambdaLow = 0.0f, lambdaHigh = 1.0f;
    int lowVertex = -1, highVertex = -1;

    const ePolygonLine* lines[2] = {&region.startLine, &region.endLine};
    const int vertices[2] = {e1.index, e1.next};
    for (int i = 0; i < 2; ++i)
    {
        const float s0 = lines[i]->Value(p0), s1 = lines[i]->Value(p1);
        if (s0 < 0.0f && s1 < 0.0f)
        {
            e1.SetTo(kVertex, vertices[i]);
            return kWalkOn;
        }
        if (s0 < 0.0f && s1 >= 0.0f)
        {
            const float lambda = s0 / (s0 - s1);
            if (lambda > lambdaLow)
            {
                lambdaLow = lambda;
                lowVertex = vertices[i];
            }
        }
        else if (s1 < 0.0f && s0 >= 0.0f)
        {
            const float lambda = s0 / (s0 - s1);
            if (lambda < lambdaHigh)
            {
                lambdaHigh = lambda;
                highVertex = vertices[i];
            }
        }
    }

    const float dLow = region.sideLine.Value(p0 + clipped.delta * lambdaLow);
    const float dHigh = region.sideLine.Value(p0 + clipped.delta * lambdaHigh);
    if (dLow * dHigh < 0.0f)
        return kInside;
    const auto toLow = [&] {
        if (lowVertex >= 0)
            e1.SetTo(kVertex, lowVertex);
        else
            e2.SetTo(kVertex, e2.index);
    };
    const auto toHigh = [&] {
        if (highVertex >= 0)
            e1.SetTo(kVertex, highVertex);
        else
            e2.SetTo(kVertex, e2.next);
    };
    if (std::fabs(dLow) < 1e-5f)
    {
        toLow();
        return kInside;
    }
    if (std::fabs(dHigh) < 1e-5f)
    {
        toHigh();
        return kInside;
    }
    if (dLow * Dot(region.sideLine.normal, clipped.Direction()) > 0.0f)
        toLow();
    else
        toHigh();
    return kWalkOn;
}

GenericVec2 ProjectOnEdgeLine(const ePolygonEdge& e, const GenericVec2& p)
{
    return p - e.sideLine.normal * e.sideLine.Value(p);
}
} // namespace PolygonWalk

float ePolygon2::PointDistance(const GenericVec2& p, GenericVec2& closest, GenericVec2& point) const
{
    using namespace PolygonWalk;
    point = p;
    if (count == 0)
    {
        // Nothing to walk: an empty polygon stands for its centre.
        closest = center;
        return Distance(center, p);
    }
    Feature f = Start(*this);
    const int budget = 2 * count + 1;
    for (int step = 0; step < budget; ++step)
    {
        const int r = f.type == kVertex ? PointVertexStep(f, p) : PointEdgeStep(f, p);
        if (r != kWalkOn)
            break;
    }
    if (f.type == kVertex)
    {
        closest = f.Point();
        return Distance(closest, p);
    }
    const ePolygonEdge& e = f.Edge();
    const float d = e.sideLine.Value(p);
    closest = p - e.sideLine.normal * d;
    return d;
}

float ePolygon2::PolygonDistance(const ePolygon2& other, GenericVec2& closestThis, GenericVec2& closestOther) const
{
    using namespace PolygonWalk;
    if (count == 0 || other.count == 0)
    {
        // An empty polygon stands for its centre.
        GenericVec2 unused;
        if (count == 0)
        {
            closestThis = center;
            return other.PointDistance(center, closestOther, unused);
        }
        closestOther = other.center;
        return PointDistance(other.center, closestThis, unused);
    }
    Feature a = Start(*this);
    Feature b = Start(other);
    const int budget = 3 * (count + other.count) + 1;
    int lastA = -1, lastB = -1;
    for (int step = 0; step < budget; ++step)
    {
        int r;
        if (a.type == kVertex && b.type == kVertex)
            r = VertexVertexStep(a, b);
        else if (a.type == kVertex)
            r = VertexEdgeStep(a, b);
        else if (b.type == kVertex)
            r = VertexEdgeStep(b, a);
        else
        {
            // The same edge pair twice in a row means the walk is cycling: settle it.
            const bool repeated = a.index == lastA && b.index == lastB;
            lastA = a.index;
            lastB = b.index;
            r = EdgeEdgeStep(b, a);
            if (repeated)
                break;
        }
        if (r != kWalkOn)
            break;
    }

    if (a.type == kVertex && b.type == kVertex)
    {
        closestThis = a.Point();
        closestOther = b.Point();
        return Distance(closestThis, closestOther);
    }
    if (a.type == kVertex)
    {
        closestThis = a.Point();
        closestOther = ProjectOnEdgeLine(b.Edge(), closestThis);
        return b.Edge().sideLine.Value(closestThis);
    }
    if (b.type == kVertex)
    {
        closestOther = b.Point();
        closestThis = ProjectOnEdgeLine(a.Edge(), closestOther);
        return a.Edge().sideLine.Value(closestOther);
    }
    const ePolygonEdge& ea = a.Edge();
    const ePolygonEdge& eb = b.Edge();
    const float h0 = ea.sideLine.Value(eb.a), h1 = ea.sideLine.Value(eb.b);
    // Parallel edges (only reachable when the budget ran out) have no crossing: take B's start.
    const float k = h0 != h1 ? h0 / (h0 - h1) : 0.0f;
    closestOther = eb.a + eb.delta * k;
    closestThis = ProjectOnEdgeLine(ea, closestOther);
    return 0.0f;
}
