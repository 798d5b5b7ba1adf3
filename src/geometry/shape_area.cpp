#include "geometry/shape_area.h"

#include <cmath>

#include "core/console_variable.h"
#include "base/fatal_error.h"
#include "base/sim_math.h"
#include "geometry/bounding_object.h"

namespace ShapeOutline
{
Core::eConsoleFloat r_shapePrecision("r_shapePrecision", 0.2f);

void Push(std::vector<ShapeVertex>& out, const GenericVec2& p, float z = 0.0f, uint32_t color = 0xffffffff)
{
    out.push_back({p.x, p.y, z, color});
}

void CloseStrip(std::vector<ShapeVertex>& out, size_t start)
{
    if (out.size() > start)
        out.push_back(out[start]);
}

// Radii come from data files: a negative, enormous or undefined one must neither reach an undefined
// float-to-integer conversion nor ask for billions of outline points.
unsigned SegmentCount(float wanted, unsigned least, unsigned most)
{
    if (!(wanted >= static_cast<float>(least)))
        return least;
    if (wanted >= static_cast<float>(most))
        return most;
    return static_cast<unsigned>(wanted);
}

// A rounded corner of a full turn reaches this at a radius of about 800 with the default precision.
constexpr unsigned kMaxCornerPoints = 1024;

void Circle(std::vector<ShapeVertex>& out, const GenericVec2& c, float r)
{
    const int n = static_cast<int>(SegmentCount(r * kTwoPi * r_shapePrecision.value + 6.0f, 0, 100));
    if (n < 1)
        return;
    const size_t start = out.size();
    for (int i = 0; i < n; ++i)
    {
        const float theta = static_cast<float>(i) * kTwoPi / static_cast<float>(n);
        Push(out, {c.x + r * SimMath::Sin(theta), c.y + r * SimMath::Cos(theta)});
    }
    CloseStrip(out, start);
}

GenericVec2 Rotate(const GenericVec2& v, float angle)
{
    const float c = SimMath::Cos(angle), s = SimMath::Sin(angle);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// Appends the outline of one area; compound areas append one strip per part.
void AppendArea(eShapeArea& shape, const eBoundingArea& area)
{
    std::vector<ShapeVertex>& out = shape.outline;
    const size_t start = out.size();
    switch (area.TypeCode())
    {
    case kBoundingBox2:
    {
        const auto& b = static_cast<const eBoundingBox2&>(area);
        Push(out, {b.min.x, b.min.y});
        Push(out, {b.max.x, b.min.y});
        Push(out, {b.max.x, b.max.y});
        Push(out, {b.min.x, b.max.y});
        CloseStrip(out, start);
        break;
    }
    case kBoundingCircle2:
    {
        const auto& c = static_cast<const eBoundingCircle2&>(area);
        Circle(out, c.center, c.radius);
        break;
    }
    case kBoundingCapsule2:
    {
        const auto& c = static_cast<const eBoundingCapsule2&>(area);
        const GenericVec2 pts[2] = {c.origin, c.destination};
        std::vector<ShapeVertex> part;
        RoundedOutline(part, pts, c.radius);
        out.insert(out.end(), part.begin(), part.end());
        break;
    }
    case kBoundingObb2:
    {
        GenericVec2 corners[4];
        static_cast<const eBoundingObb2&>(area).Corners(corners);
        for (const GenericVec2& p : corners)
            Push(out, p);
        CloseStrip(out, start);
        break;
    }
    case kBoundingPolygon2:
    {
        const auto& p = static_cast<const eBoundingPolygon2&>(area);
        std::vector<GenericVec2> pts;
        for (int i = 0; i < p.polygon.count; ++i)
            pts.push_back(p.polygon.Vertex(i));
        std::vector<ShapeVertex> part;
        RoundedOutline(part, pts, p.radius);
        out.insert(out.end(), part.begin(), part.end());
        break;
    }
    case kCompoundArea:
        for (const auto& part : static_cast<const eCompoundArea&>(area).parts)
            AppendArea(shape, *part);
        return;
    default:
        FatalError(eReportPlace{"eShape", 296}, "Unknown bounding object type for eShapeArea::Create", APP_ERROR);
    }
    if (out.size() > start)
        shape.stripStarts.push_back(start);
}

bool Submit(eShapeRenderSink& sink, std::span<const ShapeVertex> strip, int layer, int defaultLayer,
            const ShapeTransform& transform, uint32_t tag)
{
    if (strip.size() < 2)
        return false;
    return sink.SubmitLineStrip(strip, kShapePrimitiveFlags, layer < 0 ? defaultLayer : layer, transform, tag);
}
} // namespace ShapeOutline

void eShapeArea::Clear()
{
    outline.clear();
    stripStarts.clear();
}

eShapeArea& eShapeArea::Create(const eBoundingArea& area)
{
    Clear();
    ShapeOutline::AppendArea(*this, area);
    return *this;
}

void eShapeArea::AppendArc(const GenericVec2& c, const GenericVec2& w, float alpha)
{
    for (int i = 0; i <= 30; ++i)
    {
        const float theta = -alpha + 2.0f * alpha * static_cast<float>(i) / 30.0f;
        ShapeOutline::Push(outline, c + ShapeOutline::Rotate(w, theta));
    }
}

eShapeArea& eShapeArea::CreateSector(const GenericVec2& c, const GenericVec2& w, float alpha)
{
    Clear();
    ShapeOutline::Push(outline, c);
    AppendArc(c, w, alpha);
    ShapeOutline::CloseStrip(outline, 0);
    stripStarts.push_back(0);
    return *this;
}

eShapeArea& eShapeArea::CreateArc(const GenericVec2& c, const GenericVec2& w, float alpha)
{
    Clear();
    AppendArc(c, w, alpha);
    stripStarts.push_back(0);
    return *this;
}

eShapeArea& eShapeArea::CreatePowerSector(const GenericVec2& c, const GenericVec2& w, float alpha, float k)
{
    Clear();
    const float b = Length(w);
    const float phi = SimMath::Atan2(w.y, w.x) - 1.5707964f;
    const float l = std::fabs(b * SimMath::Sin(alpha));
    const float h = std::fabs(b * SimMath::Cos(alpha));
    const float s = h / SimMath::Pow(l, k);
    const auto side = [&](float x) {
        return c + ShapeOutline::Rotate({x, s * SimMath::Pow(std::fabs(x), k)}, phi);
    };
    ShapeOutline::Push(outline, c);
    for (int i = 0; i <= 30; ++i)
        ShapeOutline::Push(outline, side(l * static_cast<float>(i) / 30.0f));
    AppendArc(c, w, alpha);
    for (int i = 0; i <= 30; ++i)
        ShapeOutline::Push(outline, side(-l + l * static_cast<float>(i) / 30.0f));
    ShapeOutline::CloseStrip(outline, 0);
    stripStarts.push_back(0);
    return *this;
}

bool eShapeArea::Paint(eShapeRenderSink& sink, int layer, const ShapeTransform& transform) const
{
    const int defaultLayer = layerFlag ? 8 : 34;
    if (stripStarts.empty())
        return ShapeOutline::Submit(sink, outline, layer, defaultLayer, transform, 0);
    bool ok = true;
    for (size_t i = 0; i < stripStarts.size(); ++i)
    {
        const size_t begin = stripStarts[i];
        const size_t end = i + 1 < stripStarts.size() ? stripStarts[i + 1] : outline.size();
        ok = ShapeOutline::Submit(sink, std::span<const ShapeVertex>(outline).subspan(begin, end - begin), layer,
                                  defaultLayer, transform, 0) &&
             ok;
    }
    return ok;
}

bool eShapeArea::PaintSegment(eShapeRenderSink& sink, const GenericVec3& a, const GenericVec3& b, uint32_t color,
                              int layer, const ShapeTransform& transform, uint32_t tag)
{
    const ShapeVertex v[2] = {{a.x, a.y, a.z, color}, {b.x, b.y, b.z, color}};
    return ShapeOutline::Submit(sink, v, layer, 8, transform, tag);
}

bool eShapeArea::PaintRect(eShapeRenderSink& sink, const GenericVec2& a, const GenericVec2& b, uint32_t color,
                           int layer, const ShapeTransform& transform, uint32_t tag)
{
    const ShapeVertex v[5] = {{b.x, b.y, 0.5f, color},
                              {a.x, b.y, 0.5f, color},
                              {a.x, a.y, 0.5f, color},
                              {b.x, a.y, 0.5f, color},
                              {b.x, b.y, 0.5f, color}};
    return ShapeOutline::Submit(sink, v, layer, 8, transform, tag);
}

bool eShapeArea::PaintPixelRect(eShapeRenderSink& sink, int left, int top, int right, int bottom, uint32_t color,
                                int layer, const ShapeTransform& transform, uint32_t tag)
{
    const float l = static_cast<float>(left), t = static_cast<float>(top);
    const float r = static_cast<float>(right - 1), b = static_cast<float>(bottom - 1);
    const ShapeVertex v[5] = {
        {r, b, 0.5f, color}, {l, b, 0.5f, color}, {l, t, 0.5f, color}, {r, t, 0.5f, color}, {r, b, 0.5f, color}};
    return ShapeOutline::Submit(sink, v, layer, 8, transform, tag);
}

void RoundedOutline(std::vector<ShapeVertex>& out, std::span<const GenericVec2> points, float radius)
{
    out.clear();
    const size_t m = points.size();
    if (m == 0)
        return;
    const float k = ShapeOutline::r_shapePrecision.value;
    const auto angleOfNormal = [](const GenericVec2& e) {
        const GenericVec2 n = RightNormal(e);
        return SimMath::Atan2(n.y, n.x);
    };
    float f = angleOfNormal(UnitOrDefault(points[0] - points[m - 1]));
    for (size_t i = 0; i < m; ++i)
    {
        const size_t j = (i + 1) % m;
        const GenericVec2 e = UnitOrDefault(points[j] - points[i]);
        float g = angleOfNormal(e);
        while (f > g)
            g += kTwoPi;
        const unsigned n = ShapeOutline::SegmentCount(std::fabs(g - f) * radius * k + 6.0f, 6, ShapeOutline::kMaxCornerPoints);
        const float step = (g - f) / static_cast<float>(n);
        for (unsigned s = 0; s < n; ++s)
        {
            ShapeOutline::Push(out, points[i] + GenericVec2{SimMath::Cos(f), SimMath::Sin(f)} * radius);
            f += step;
        }
        const GenericVec2 normal = RightNormal(e);
        ShapeOutline::Push(out, points[i] + normal * radius);
        ShapeOutline::Push(out, points[j] + normal * radius);
        f = g;
    }
    ShapeOutline::CloseStrip(out, 0);
}
