#include "geometry/debug_wireframe.h"

#include <atomic>
#include <cmath>

#include "geometry/geodesic_sphere.h"

namespace DebugWireframe
{
    std::atomic<eDebugLineSink*> defaultSink{nullptr};

    eDebugLineSink* Resolve(eDebugLineSink* lines)
    {
        return lines ? lines : defaultSink.load(std::memory_order_acquire);
    }
}

void SetDefaultDebugLineSink(eDebugLineSink* sink)
{
    DebugWireframe::defaultSink.store(sink, std::memory_order_release);
}

eDebugLineSink* DefaultDebugLineSink()
{
    return DebugWireframe::defaultSink.load(std::memory_order_acquire);
}

bool PaintWireBox(const GenericVec3& h, const Matrix4x3& m, uint32_t colour, eDebugLineSink* lines)
{
    lines = DebugWireframe::Resolve(lines);
    if (!lines)
        return false;
    auto corner = [&](float sx, float sy, float sz) { return TransformPoint(GenericVec3{sx * h.x, sy * h.y, sz * h.z}, m); };
    const GenericVec3 k1 = corner(-1, -1, -1), k2 = corner(-1, -1, 1), k3 = corner(-1, 1, 1), k4 = corner(-1, 1, -1);
    const GenericVec3 k5 = corner(1, -1, -1), k6 = corner(1, -1, 1), k7 = corner(1, 1, 1), k8 = corner(1, 1, -1);
    lines->AddLine(k1, k2, colour);
    lines->AddLine(k2, k3, colour);
    lines->AddLine(k3, k4, colour);
    lines->AddLine(k4, k1, colour);
    lines->AddLine(k5, k6, colour);
    lines->AddLine(k6, k7, colour);
    lines->AddLine(k7, k8, colour);
    lines->AddLine(k8, k5, colour);
    lines->AddLine(k1, k5, colour);
    lines->AddLine(k2, k6, colour);
    lines->AddLine(k3, k7, colour);
    return lines->AddLine(k4, k8, colour);
}

void PaintWireBounds(const Box3& box, const Matrix4x3& m, uint32_t colour, eDebugLineSink* lines)
{
    Matrix4x3 frame;
    frame.o = (box.min + box.max) * 0.5f;
    PaintWireBox((box.max - box.min) * 0.5f, MultiplyAffine(frame, m), colour, lines);
}

void PaintWireSphere(float radius, const Matrix4x3& m, uint32_t colour, eDebugLineSink* lines)
{
    lines = DebugWireframe::Resolve(lines);
    if (!lines)
        return;
    const GeoSphere& sphere = radius > 10.0f ? GeoSphereFine() : GeoSphereCoarse();
    for (size_t t = 0; t + 2 < sphere.triangles.size(); t += 3)
    {
        const GenericVec3 a = TransformPoint(sphere.vertices[static_cast<size_t>(sphere.triangles[t])] * radius, m);
        const GenericVec3 b = TransformPoint(sphere.vertices[static_cast<size_t>(sphere.triangles[t + 1])] * radius, m);
        const GenericVec3 c = TransformPoint(sphere.vertices[static_cast<size_t>(sphere.triangles[t + 2])] * radius, m);
        lines->AddLine(a, b, colour);
        lines->AddLine(b, c, colour);
        lines->AddLine(c, a, colour);
    }
}

void PaintWireCone(float length, float angle, const Matrix4x3& m, uint32_t colour, eDebugLineSink* lines)
{
    lines = DebugWireframe::Resolve(lines);
    if (!lines)
        return;
    const float alpha = angle * 0.5f;
    const float rho = length * std::sin(alpha);
    const float axis = length * std::cos(alpha);
    const GenericVec3 apex = m.o;
    const GenericVec3 firstRim = TransformPoint(GenericVec3{axis, rho, 0.0f}, m);
    GenericVec3 previousRim = firstRim;
    for (int i = 0; i < 10; ++i)
    {
        const float phi = static_cast<float>(i) * kTwoPi / 10.0f;
        const float c = std::cos(phi), s = std::sin(phi);
        const GenericVec3 rim = TransformPoint(GenericVec3{axis, rho * c, rho * s}, m);
        lines->AddLine(apex, rim, colour);
        lines->AddLine(previousRim, rim, colour);
        GenericVec3 arc = rim;
        for (int n = 9; n >= 0; --n)
        {
            const float beta = static_cast<float>(n) * alpha / 10.0f;
            const GenericVec3 next =
                TransformPoint(GenericVec3{length * std::cos(beta), length * std::sin(beta) * c, length * std::sin(beta) * s}, m);
            lines->AddLine(arc, next, colour);
            arc = next;
        }
        previousRim = rim;
    }
    lines->AddLine(firstRim, previousRim, colour);
}
