#include "actor/weapon/ballistic_trace.h"

#include <algorithm>
#include <cmath>

#include "base/unit_constants.h"
#include "scene/clippers.h"

namespace BallisticTraceDetail
{
    constexpr float kHalfPi = 0.5f * kPi;

    bool Enabled(const Scene::eSceneVolume* volume) { return volume && !volume->disabled; }
}

eBallisticTrace::eBallisticTrace(Scene::eSceneEntity* entity, std::vector<Scene::eSceneRayHit>* hits,
                                 const GenericVec3& start, const GenericVec3& velocity)
    : gravity(Units::kGravityUnitsPerQuant2), entity(entity), start(start), velocity(velocity), current(start), hits(hits)
{
    if (hits)
        hits->reserve(16);
}

void eBallisticTrace::SetFlags(uint32_t bits)
{
    if (bits & 0x3u)
        flags = bits;
    else
        flags |= bits;
}

GenericVec3 eBallisticTrace::PointAt(float t) const
{
    GenericVec3 p = start + velocity * t;
    p.z -= 0.5f * gravity * t * t;
    if (offset[0] != 0.0f || offset[1] != 0.0f)
    {
        const GenericVec3 d(velocity.x, velocity.y, velocity.z - gravity * t);
        const float length = Length(d);
        const float theta = length > 0.0f ? std::acos(std::clamp(d.z / length, -1.0f, 1.0f)) : 0.0f;
        const float phi = std::atan2(velocity.y, velocity.x);
        const float side = phi - BallisticTraceDetail::kHalfPi;
        p += GenericVec3(std::cos(side), std::sin(side), 0.0f) * offset[0];
        p += GenericVec3(std::cos(phi) * std::cos(theta), std::sin(phi) * std::cos(theta), -std::sin(theta)) * offset[1];
    }
    return p;
}

void eBallisticTrace::Run()
{
    queries = 0;
    if (hits)
        hits->clear();
    // A launch straight up or down is not traced.
    if (std::fabs(velocity.x) <= 1e-5f && std::fabs(velocity.y) <= 1e-5f)
        return;
    while (Step())
    {
    }
    if (path)
        path->push_back(current);
    if (hits && (flags & COLLECT_ALL))
        std::stable_sort(hits->begin(), hits->end(),
                         [](const Scene::eSceneRayHit& a, const Scene::eSceneRayHit& b) { return a.distance < b.distance; });
}

bool eBallisticTrace::Step()
{
    if (path)
        path->push_back(current);
    const int32_t t0 = time;
    time += stepTime;
    const GenericVec3 p1 = PointAt(float(time));
    const GenericVec3 pm = PointAt(float(time - stepTime / 2));
    if (DistanceSquared(pm, (p1 + current) * 0.5f) >= tolerance)
        stepTime /= 2;
    else if (DistanceSquared(p1, (PointAt(float(time + stepTime)) + current) * 0.5f) < tolerance)
        stepTime *= 2;
    if (stepTime <= 1)
        return false;
    const GenericVec3 previous = current;
    if (Segment(p1, t0, time))
        return false;
    const float origin[3] = {previous.x, previous.y, previous.z};
    float end[3] = {current.x, current.y, current.z};
    if (Scene::Clippers().ForEntity(entity).ClampSegment(origin, end))
    {
        current = {end[0], end[1], end[2]};
        return false;
    }
    return true;
}

bool eBallisticTrace::TraceScene(const GenericVec3& from, const GenericVec3& to, std::vector<Scene::eSceneRayHit>& out)
{
    ++queries;
    out.clear();
    Scene::eSceneRayTrace trace(flags & ~(COLLECT_ALL | STOP_AT_FLAG4 | STOP_AT_FLAG2), entity);
    trace.SetSegment(from, to);
    return trace.Run(&out);
}

bool eBallisticTrace::Segment(const GenericVec3& p1, int32_t t0, int32_t t1)
{
    std::vector<Scene::eSceneRayHit> found;
    if (TraceScene(current, p1, found) && !found.empty())
    {
        const Scene::eSceneRayHit& first = found.front();
        const float chord = Length(current - p1);
        float m = chord > 0.0f ? float(t0) + float(t1 - t0) * first.distance / chord : float(t1);
        const GenericVec3& n = first.normal;
        if (n.z < 0.0f)
        {
            // The arc may meet the plane of an overhang before the chord does.
            const float w = -0.5f * gravity * n.z;
            const float b = Dot(n, velocity);
            const float c = Dot(n, start - first.point);
            const float discriminant = b * b - 4.0f * w * c;
            if (discriminant >= 0.0f && w != 0.0f)
                for (float sign : {1.0f, -1.0f})
                {
                    const float root = (sign * std::sqrt(discriminant) - b) / (2.0f * w);
                    if (root > 0.0f)
                        m = std::min(m, root - 0.1f);
                }
        }
        if (m < float(t1))
        {
            const GenericVec3 q = PointAt(m);
            travelled += Length(current - q);
            current = q;
            const GenericVec3 gap = q - p1;
            if (std::fabs(gap.x) > 0.1f || std::fabs(gap.y) > 0.1f || std::fabs(gap.z) > 0.1f)
                TraceScene(q, p1, found);
        }
        for (const Scene::eSceneRayHit& hit : found)
        {
            if (!hit.volume && (hit.kind == Scene::HIT_TERRAIN || hit.kind == Scene::HIT_WATER))
            {
                current = hit.point;
                if (hits)
                {
                    Scene::eSceneRayHit record;
                    record.kind = Scene::HIT_TERRAIN;
                    record.distance = hit.distance + travelled;
                    record.point = hit.point;
                    record.normal = {0.0f, 0.0f, 1.0f};
                    record.second = {0.0f, 0.0f, -1.0f};
                    record.part = -1;
                    hits->push_back(record);
                }
                return true;
            }
            const bool stops = BallisticTraceDetail::Enabled(hit.volume) &&
                               (((hit.volume->flags & 0x2u) && (flags & STOP_AT_FLAG2)) ||
                                ((hit.volume->flags & 0x4u) && (flags & STOP_AT_FLAG4)));
            if (!stops)
                continue;
            current = hit.point;
            if (hits)
            {
                Scene::eSceneRayHit record = hit;
                record.distance += travelled;
                hits->push_back(record);
            }
            if (!(flags & COLLECT_ALL))
                return true;
        }
    }
    travelled += Length(current - p1);
    current = p1;
    return false;
}
