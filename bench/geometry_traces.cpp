// Line traces through every trace volume kind, overlap tests and contacts of volume pairs: the
// work that bullets, blasts, vision and touching bodies do thousands of times per second. Single
// thread; items are traces (or overlap tests, or contacts). Each figure has a twin measured with
// Bullet on the same shapes, lines and placements (zero collision margins, GJK with EPA for
// contacts, its single-object ray test for traces); the closing ratios compare the two.
#include <benchmark/benchmark.h>

#include <BulletCollision/CollisionDispatch/btCollisionWorld.h>
#include <BulletCollision/CollisionShapes/btBoxShape.h>
#include <BulletCollision/CollisionShapes/btConvexHullShape.h>
#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/CollisionShapes/btSphereShape.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

#include <cstdint>
#include <cmath>
#include <cstring>
#include <vector>

#include "geometry/convex_collision.h"
#include "geometry/polyhedron_volume.h"
#include "geometry/trace_volume.h"
#include "text/randomizer.h"

#include "bench_ratio.h"

namespace GeometryTracesBench
{
    // A ".VOL" file of an octagonal prism (16 vertices, 28 triangles), wound inward.
    std::vector<uint8_t> PrismFile()
    {
        std::vector<uint8_t> bytes;
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                bytes.push_back(uint8_t(v >> (8 * i)));
        };
        auto f32 = [&](float f) {
            uint32_t v;
            std::memcpy(&v, &f, 4);
            u32(v);
        };
        auto tag = [&](const char* t) { bytes.insert(bytes.end(), t, t + 4); };
        u32(0);
        tag("VERT");
        u32(16);
        for (int ring = 0; ring < 2; ++ring)
            for (int i = 0; i < 8; ++i)
            {
                const float a = 6.2831855f * float(i) / 8.0f;
                f32(2.0f * std::cos(a));
                f32(1.5f * std::sin(a));
                f32(ring == 0 ? -1.0f : 1.0f);
            }
        std::vector<uint16_t> idx;
        for (int i = 0; i < 8; ++i)
        {
            const uint16_t a = uint16_t(i), b = uint16_t((i + 1) % 8), c = uint16_t(8 + i), d = uint16_t(8 + (i + 1) % 8);
            idx.insert(idx.end(), {a, c, b, b, c, d});  // sides, normals inward
        }
        for (int i = 1; i < 7; ++i)
        {
            idx.insert(idx.end(), {0, uint16_t(i), uint16_t(i + 1)});              // bottom
            idx.insert(idx.end(), {8, uint16_t(8 + i + 1), uint16_t(8 + i)});      // top
        }
        tag("INDX");
        u32(uint32_t(idx.size()));
        for (uint16_t v : idx)
        {
            bytes.push_back(uint8_t(v));
            bytes.push_back(uint8_t(v >> 8));
        }
        tag("SIDE");
        u32(uint32_t(idx.size() / 3));
        for (size_t i = 0; i < idx.size() / 3; ++i)
            bytes.push_back(uint8_t(1 + i % 6));
        return bytes;
    }

    VolumeTransform Placed()
    {
        VolumeTransform t;
        t.forward.x = GenericVec3{0.8f, 0.6f, 0.0f};
        t.forward.y = GenericVec3{-0.6f, 0.8f, 0.0f};
        t.forward.o = GenericVec3{10.0f, -4.0f, 1.0f};
        t.UpdateInverse();
        return t;
    }

    // Lines from a ring around the volume towards points near its centre: most hit, some miss.
    struct eLines
    {
        std::vector<GenericVec3> origins, directions;
        eLines()
        {
            XRnd::eRandomizer r(4242);
            for (int i = 0; i < 1024; ++i)
            {
                const float a = 6.2831855f * r.Unit();
                const GenericVec3 from{10.0f + 8.0f * std::cos(a), -4.0f + 8.0f * std::sin(a), r.FloatRange(-2, 4)};
                const GenericVec3 to{r.FloatRange(7, 13), r.FloatRange(-7, -1), r.FloatRange(-1, 3)};
                GenericVec3 d = to - from;
                ScaleToLengthInPlace(d, 1.0f);
                origins.push_back(from);
                directions.push_back(d);
            }
        }
    };

    void RunTraces(benchmark::State& state, const TraceVolume::eObject& volume)
    {
        static const eLines lines;
        const VolumeTransform t = Placed();
        size_t i = 0;
        int hits = 0;
        for (auto _ : state)
        {
            TraceVolume::TraceHit hit;
            hits += volume.Trace(t, lines.origins[i], lines.directions[i], hit) != 0;
            i = (i + 1) & 1023;
        }
        benchmark::DoNotOptimize(hits);
        state.SetItemsProcessed(state.iterations());
    }

    const TraceVolume::ePolyhedron& Prism()
    {
        static TraceVolume::ePolyhedron* prism = [] {
            auto* p = eReferenced::New<TraceVolume::ePolyhedron>();
            XRnd::eRandomizer r(7);
            XRnd::eRandomizer& previous = XRnd::SetCurrentRandomizer(r);
            TraceVolume::ePolyhedron::LoadFromBytes(*p, "bench/prism.vol", PrismFile());
            XRnd::SetCurrentRandomizer(previous);
            return p;
        }();
        return *prism;
    }

    // 64 placements turned and set on a circle around the origin, at distances from reach up to
    // reach + spread.
    std::vector<Matrix4x3> PlacesAround(float reach, float spread)
    {
        std::vector<Matrix4x3> places;
        for (int i = 0; i < 64; ++i)
        {
            Matrix4x3 m;
            const float angle = 6.2831855f * float(i) / 64.0f;
            const float distance = reach + spread * float(i % 8) / 8.0f;
            m.x = GenericVec3{std::cos(angle), std::sin(angle), 0.0f};
            m.y = GenericVec3{-std::sin(angle), std::cos(angle), 0.0f};
            m.o = GenericVec3{distance * std::cos(angle), distance * std::sin(angle), 0.3f};
            places.push_back(m);
        }
        return places;
    }

    void RunIntersect(benchmark::State& state, const TraceVolume::eConvex& a, const TraceVolume::eConvex& b)
    {
        // Second volume placed on a circle around the first: about half the pairs overlap.
        const std::vector<Matrix4x3> places = PlacesAround(2.0f, 2.5f);
        const Matrix4x3 identity;
        size_t i = 0;
        int overlaps = 0;
        for (auto _ : state)
        {
            overlaps += VolumesIntersect(a, b, identity, places[i]);
            i = (i + 1) & 63;
        }
        benchmark::DoNotOptimize(overlaps);
        state.SetItemsProcessed(state.iterations());
    }

    void RunContact(benchmark::State& state, const TraceVolume::eConvex& a, const TraceVolume::eConvex& b)
    {
        // Every pair overlaps, so each query pays for the 42 sampled directions and the distance
        // query of the separated copy.
        const std::vector<Matrix4x3> places = PlacesAround(0.5f, 1.0f);
        const Matrix4x3 identity;
        size_t i = 0;
        float depth = 0.0f;
        for (auto _ : state)
        {
            ConvexContact contact;
            if (VolumesContact(a, b, identity, places[i], contact))
                depth += contact.depth;
            i = (i + 1) & 63;
        }
        benchmark::DoNotOptimize(depth);
        state.SetItemsProcessed(state.iterations());
    }
}

namespace GeometryTracesBullet
{
    btTransform ToBullet(const Matrix4x3& m)
    {
        btMatrix3x3 basis(m.x.x, m.y.x, m.z.x, m.x.y, m.y.y, m.z.y, m.x.z, m.y.z, m.z.z);
        return btTransform(basis, btVector3(m.o.x, m.o.y, m.o.z));
    }

    btVector3 V(const GenericVec3& v) { return btVector3(v.x, v.y, v.z); }

    // The prism's corners, as the ".VOL" file above lays them out.
    btConvexHullShape& Prism()
    {
        static btConvexHullShape hull = [] {
            btConvexHullShape h;
            for (int ring = 0; ring < 2; ++ring)
                for (int i = 0; i < 8; ++i)
                {
                    const float a = 6.2831855f * float(i) / 8.0f;
                    h.addPoint(btVector3(2.0f * std::cos(a), 1.5f * std::sin(a), ring == 0 ? -1.0f : 1.0f), false);
                }
            h.recalcLocalAabb();
            h.setMargin(0);
            return h;
        }();
        return hull;
    }

    template <class Shape>
    Shape& NoMargin(Shape& shape)
    {
        shape.setMargin(0);
        return shape;
    }

    void RunTraces(benchmark::State& state, btConvexShape& shape)
    {
        static const GeometryTracesBench::eLines lines;
        btCollisionObject object;
        object.setCollisionShape(&shape);
        const btTransform placed = ToBullet(GeometryTracesBench::Placed().forward);
        object.setWorldTransform(placed);
        size_t i = 0;
        int hits = 0;
        for (auto _ : state)
        {
            const btVector3 from = V(lines.origins[i]);
            const btVector3 to = from + V(lines.directions[i]) * 64.0f;
            btCollisionWorld::ClosestRayResultCallback result(from, to);
            btCollisionWorld::rayTestSingle(btTransform(btMatrix3x3::getIdentity(), from), btTransform(btMatrix3x3::getIdentity(), to),
                                            &object, &shape, placed, result);
            hits += result.hasHit();
            i = (i + 1) & 1023;
        }
        benchmark::DoNotOptimize(hits);
        state.SetItemsProcessed(state.iterations());
    }

    // Overlaps: GJK alone (no penetration solver), as Bullet answers "do they touch"; contacts: GJK
    // with EPA. The placements are those of our own runs.
    void RunDetector(benchmark::State& state, const btConvexShape& a, const btConvexShape& b, bool contacts)
    {
        const std::vector<Matrix4x3> places =
            contacts ? GeometryTracesBench::PlacesAround(0.5f, 1.0f) : GeometryTracesBench::PlacesAround(2.0f, 2.5f);
        std::vector<btTransform> transforms;
        for (const Matrix4x3& m : places)
            transforms.push_back(ToBullet(m));
        btVoronoiSimplexSolver simplex;
        btGjkEpaPenetrationDepthSolver epa;
        size_t i = 0;
        float found = 0.0f;
        for (auto _ : state)
        {
            btGjkPairDetector detector(&a, &b, &simplex, contacts ? &epa : nullptr);
            btGjkPairDetector::ClosestPointInput input;
            input.m_transformA.setIdentity();
            input.m_transformB = transforms[i];
            btPointCollector result;
            detector.getClosestPoints(input, result, nullptr);
            if (contacts)
                found -= result.m_hasResult ? result.m_distance : 0.0f;
            else
                found += !result.m_hasResult || result.m_distance <= 0;
            i = (i + 1) & 63;
        }
        benchmark::DoNotOptimize(found);
        state.SetItemsProcessed(state.iterations());
    }
    void RunIntersect(benchmark::State& state, const btConvexShape& a, const btConvexShape& b) { RunDetector(state, a, b, false); }
    void RunContact(benchmark::State& state, const btConvexShape& a, const btConvexShape& b) { RunDetector(state, a, b, true); }
}

static void TraceSphere(benchmark::State& state)
{
    TraceVolume::eSphere v(2.0f);
    GeometryTracesBench::RunTraces(state, v);
}
static void TraceCylinder(benchmark::State& state)
{
    TraceVolume::eCylinder v(1.5f, 3.0f);
    GeometryTracesBench::RunTraces(state, v);
}
static void TraceBox(benchmark::State& state)
{
    TraceVolume::eBox v(4.0f, 3.0f, 2.0f);
    GeometryTracesBench::RunTraces(state, v);
}
static void TracePolyhedron(benchmark::State& state)
{
    GeometryTracesBench::RunTraces(state, GeometryTracesBench::Prism());
}
static void IntersectSpheres(benchmark::State& state)
{
    TraceVolume::eSphere a(2.0f), b(1.5f);
    GeometryTracesBench::RunIntersect(state, a, b);
}
static void IntersectBoxes(benchmark::State& state)
{
    TraceVolume::eBox a(4.0f, 3.0f, 2.0f), b(2.0f, 2.0f, 2.0f);
    GeometryTracesBench::RunIntersect(state, a, b);
}
static void IntersectPolyhedra(benchmark::State& state)
{
    GeometryTracesBench::RunIntersect(state, GeometryTracesBench::Prism(), GeometryTracesBench::Prism());
}

static void ContactSpheres(benchmark::State& state)
{
    TraceVolume::eSphere a(2.0f), b(1.5f);
    GeometryTracesBench::RunContact(state, a, b);
}
static void ContactBoxes(benchmark::State& state)
{
    TraceVolume::eBox a(4.0f, 3.0f, 2.0f), b(2.0f, 2.0f, 2.0f);
    GeometryTracesBench::RunContact(state, a, b);
}
static void ContactPolyhedra(benchmark::State& state)
{
    GeometryTracesBench::RunContact(state, GeometryTracesBench::Prism(), GeometryTracesBench::Prism());
}

static void BulletTraceSphere(benchmark::State& state)
{
    btSphereShape v(2.0f);
    GeometryTracesBullet::RunTraces(state, v);
}
static void BulletTraceCylinder(benchmark::State& state)
{
    btCylinderShapeZ v(btVector3(1.5f, 1.5f, 1.5f));
    GeometryTracesBullet::RunTraces(state, GeometryTracesBullet::NoMargin(v));
}
static void BulletTraceBox(benchmark::State& state)
{
    btBoxShape v(btVector3(2.0f, 1.5f, 1.0f));
    GeometryTracesBullet::RunTraces(state, GeometryTracesBullet::NoMargin(v));
}
static void BulletTracePolyhedron(benchmark::State& state)
{
    GeometryTracesBullet::RunTraces(state, GeometryTracesBullet::Prism());
}
static void BulletIntersectSpheres(benchmark::State& state)
{
    btSphereShape a(2.0f), b(1.5f);
    GeometryTracesBullet::RunIntersect(state, a, b);
}
static void BulletIntersectBoxes(benchmark::State& state)
{
    btBoxShape a(btVector3(2.0f, 1.5f, 1.0f)), b(btVector3(1, 1, 1));
    GeometryTracesBullet::RunIntersect(state, GeometryTracesBullet::NoMargin(a), GeometryTracesBullet::NoMargin(b));
}
static void BulletIntersectPolyhedra(benchmark::State& state)
{
    GeometryTracesBullet::RunIntersect(state, GeometryTracesBullet::Prism(), GeometryTracesBullet::Prism());
}
static void BulletContactSpheres(benchmark::State& state)
{
    btSphereShape a(2.0f), b(1.5f);
    GeometryTracesBullet::RunContact(state, a, b);
}
static void BulletContactBoxes(benchmark::State& state)
{
    btBoxShape a(btVector3(2.0f, 1.5f, 1.0f)), b(btVector3(1, 1, 1));
    GeometryTracesBullet::RunContact(state, GeometryTracesBullet::NoMargin(a), GeometryTracesBullet::NoMargin(b));
}
static void BulletContactPolyhedra(benchmark::State& state)
{
    GeometryTracesBullet::RunContact(state, GeometryTracesBullet::Prism(), GeometryTracesBullet::Prism());
}

#define KV_GEOMETRY_PAIR(name) BENCHMARK(name)->MinWarmUpTime(0.1); BENCHMARK(Bullet##name)->MinWarmUpTime(0.1)
KV_GEOMETRY_PAIR(TraceSphere);
KV_GEOMETRY_PAIR(TraceCylinder);
KV_GEOMETRY_PAIR(TraceBox);
KV_GEOMETRY_PAIR(TracePolyhedron);
KV_GEOMETRY_PAIR(IntersectSpheres);
KV_GEOMETRY_PAIR(IntersectBoxes);
KV_GEOMETRY_PAIR(IntersectPolyhedra);
KV_GEOMETRY_PAIR(ContactSpheres);
KV_GEOMETRY_PAIR(ContactBoxes);
KV_GEOMETRY_PAIR(ContactPolyhedra);

KV_BENCHMARK_MAIN_WITH_RATIOS({{"TraceSphere", "BulletTraceSphere"},
                               {"TraceCylinder", "BulletTraceCylinder"},
                               {"TraceBox", "BulletTraceBox"},
                               {"TracePolyhedron", "BulletTracePolyhedron"},
                               {"IntersectSpheres", "BulletIntersectSpheres"},
                               {"IntersectBoxes", "BulletIntersectBoxes"},
                               {"IntersectPolyhedra", "BulletIntersectPolyhedra"},
                               {"ContactSpheres", "BulletContactSpheres"},
                               {"ContactBoxes", "BulletContactBoxes"},
                               {"ContactPolyhedra", "BulletContactPolyhedra"}})
