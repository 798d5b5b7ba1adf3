#include "geometry/convex_collision.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <thread>
#include <vector>

#include "geometry/trace_volume.h"

namespace ConvexCollisionTest
{
    Matrix4x3 At(float x, float y, float z)
    {
        Matrix4x3 m;
        m.o = GenericVec3{x, y, z};
        return m;
    }

    void ExpectNear(const GenericVec3& got, const GenericVec3& want, float tolerance, const char* what)
    {
        EXPECT_NEAR(got.x, want.x, tolerance) << what;
        EXPECT_NEAR(got.y, want.y, tolerance) << what;
        EXPECT_NEAR(got.z, want.z, tolerance) << what;
    }

    // A broken support mapping that answers every question with its last answer turned a little
    // and shrunk a little: each step of a distance query makes just enough progress to go on, so
    // without a cap the run goes on far longer than any sound shape needs.
    class eSpiral : public DT_Convex
    {
    public:
        GenericVec3 Support(const GenericVec3&) const override
        {
            ++calls;
            const float c = std::cos(0.02f), s = std::sin(0.02f);
            last = GenericVec3{last.x * c - last.y * s, last.x * s + last.y * c, 0.0f} * c;
            return last;
        }
        mutable GenericVec3 last{1.0f, 0.0f, 0.0f};
        mutable int calls = 0;
    };
}

using ConvexCollisionTest::At;

TEST(ConvexCollision, PlacementColumnsAreTheMatrixAxes)
{
    const CollisionPlacement identity = CollisionPlacement::FromPlacement(Matrix4x3::Identity());
    const float unit[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(identity.basis[i], unit[i]);
    EXPECT_EQ(identity.translation, GenericVec3(0, 0, 0));
    EXPECT_EQ(identity.kind, 7u);

    Matrix4x3 turned;
    turned.x = GenericVec3{0, 1, 0};
    turned.y = GenericVec3{-1, 0, 0};
    turned.o = GenericVec3{5, 0, 0};
    const CollisionPlacement c = CollisionPlacement::FromPlacement(turned);
    EXPECT_EQ(c.Apply(GenericVec3{1, 0, 0}), GenericVec3(5, 1, 0));
    EXPECT_EQ(c.Apply(GenericVec3{0, 1, 0}), TransformPoint(GenericVec3{0, 1, 0}, turned));

    // The transformed support is the support of the placed shape.
    TraceVolume::eBox box(2, 4, 6);
    const DT_Transform placed(box, c);
    EXPECT_EQ(placed.Support(GenericVec3{1, 1, 1}), GenericVec3(7, 1, 3));
    EXPECT_FLOAT_EQ(placed.SupportValue(GenericVec3{1, 0, 0}), 7.0f);
    ShapeBounds b;
    placed.Bounds(b);
    const float want[6] = {3, 7, -1, 1, -3, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(b.v[i], want[i]) << i;
}

TEST(ConvexCollision, JohnsonFindsTheClosestSubSimplex)
{
    // Points are added as GJK adds them: each new one lies in the closest sub-simplex.
    struct Case
    {
        const char* name;
        std::vector<GenericVec3> points;
        GenericVec3 closest;
        int bits;
    };
    const Case cases[] = {
        {"one point", {{2, 0, 0}}, {2, 0, 0}, 1},
        {"segment across the axis", {{1, -1, 0}, {1, 1, 0}}, {1, 0, 0}, 3},
        {"segment whose end is nearest", {{3, 0, 0}, {1, 0, 0}}, {1, 0, 0}, 2},
        {"triangle facing the origin", {{1, -1, -1}, {1, 1, -1}, {1, 0, 1}}, {1, 0, 0}, 7},
        {"triangle whose edge is nearest", {{1, -1, 5}, {1, 1, 5}, {1, 0, 1}}, {1, 0, 1}, 4},
        // The first point drops out at the second, and the third takes its slot.
        {"dropped slot reused", {{3, 0, 0}, {2, -1, 0}, {1, 1, 0}}, {1.2f, 0.6f, 0}, 3},
        {"tetrahedron around the origin", {{1, 0, -1}, {-1, 1, -1}, {-1, -1, -1}, {0, 0, 1}}, {0, 0, 0}, 15},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        GjkSimplex s;
        GenericVec3 v;
        for (const GenericVec3& w : c.points)
        {
            s.AddPoint(w, w, GenericVec3{});
            ASSERT_FALSE(s.AffinelyDependent());
            ASSERT_TRUE(s.Closest(v));
        }
        ConvexCollisionTest::ExpectNear(v, c.closest, 1e-5f, c.name);
        EXPECT_EQ(s.bits, c.bits);
        GenericVec3 pa, pb;
        s.ClosestPoints(pa, pb);
        ConvexCollisionTest::ExpectNear(pa, c.closest, 1e-5f, "pa");
        EXPECT_EQ(pb, GenericVec3(0, 0, 0));
        EXPECT_TRUE(s.HasPoint(c.points.back()));
    }

    // A third point on the line of the first two adds no dimension.
    GjkSimplex line;
    GenericVec3 v;
    line.AddPoint(GenericVec3{1, -1, 0});
    ASSERT_TRUE(line.Closest(v));
    line.AddPoint(GenericVec3{1, 1, 0});
    ASSERT_TRUE(line.Closest(v));
    line.AddPoint(GenericVec3{1, 3, 0});
    EXPECT_TRUE(line.AffinelyDependent());
}

TEST(ConvexCollision, IntersectAnswersOverlapOfPlacedVolumes)
{
    TraceVolume::eSphere unit(1.0f);
    TraceVolume::eBox cube(2, 2, 2);
    TraceVolume::eCylinder post(0.5f, 4.0f);
    Matrix4x3 tilted = At(2.2f, 0, 0);
    tilted.x = GenericVec3{0.70710677f, 0.70710677f, 0};
    tilted.y = GenericVec3{-0.70710677f, 0.70710677f, 0};
    Matrix4x3 tiltedFar = tilted;
    tiltedFar.o = GenericVec3{2.5f, 0, 0};
    struct Case
    {
        const char* name;
        const TraceVolume::eConvex* a;
        const TraceVolume::eConvex* b;
        Matrix4x3 pb;
        bool overlap;
    };
    const Case cases[] = {
        {"spheres 3 apart", &unit, &unit, At(3, 0, 0), false},
        {"spheres 1.5 apart", &unit, &unit, At(1.5f, 0, 0), true},
        {"spheres 1.99 apart", &unit, &unit, At(0, 1.99f, 0), true},
        {"sphere inside sphere", &unit, &unit, At(0.1f, 0, 0), true},
        {"cubes apart", &cube, &cube, At(2.5f, 0, 0), false},
        {"cubes overlapping", &cube, &cube, At(1.5f, 1.5f, 0), true},
        {"cube corner past a sphere", &cube, &unit, At(1.8f, 1.8f, 0), false},
        {"cube face into a sphere", &cube, &unit, At(1.9f, 0, 0), true},
        {"turned cube corner reaches", &cube, &cube, tilted, true},
        {"turned cube corner misses", &cube, &cube, tiltedFar, false},
        {"post through a cube", &post, &cube, At(0, 0, 2.5f), true},
        {"post beside a cube", &post, &cube, At(1.6f, 0, 0), false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(VolumesIntersect(*c.a, *c.b, Matrix4x3::Identity(), c.pb), c.overlap) << c.name;
        EXPECT_EQ(VolumesIntersect(*c.b, *c.a, c.pb, Matrix4x3::Identity()), c.overlap) << c.name << " swapped";
    }
}

TEST(ConvexCollision, ContactFollowsTheSampledDirections)
{
    TraceVolume::eSphere unit(1.0f);
    TraceVolume::eSphere big(2.0f);
    TraceVolume::eBox cube(2, 2, 2);
    struct Case
    {
        const char* name;
        const TraceVolume::eConvex* a;
        const TraceVolume::eConvex* b;
        Matrix4x3 pb;
        GenericVec3 point, normal;
        float depth;
        int row;
    };
    // The sideways push of the first case is what the 42 directions give: rows 27 and 28 tie
    // and the earlier one wins, so the normal leans towards -y.
    const Case cases[] = {
        {"spheres along x", &unit, &unit, At(1.5f, 0, 0), {1.0255704f, -0.0769822f, 0}, {-0.9870898f, -0.1601679f, 0},
         0.5193653f, 27},
        {"spheres along z", &unit, &unit, At(0, 0, 1.2f), {0, 0, 1}, {0, 0, -1}, 0.8f, 0},
        {"sphere inside a sphere", &big, &unit, At(0, 0.5f, 0), {0, 2, 0}, {0, -1, 0}, 2.5f, 25},
    };
    for (const Case& c : cases)
    {
        ConvexContact contact;
        ASSERT_TRUE(VolumesContact(*c.a, *c.b, Matrix4x3::Identity(), c.pb, contact)) << c.name;
        ConvexCollisionTest::ExpectNear(contact.point, c.point, 2e-3f, c.name);
        ConvexCollisionTest::ExpectNear(contact.normal, c.normal, 2e-3f, c.name);
        EXPECT_NEAR(contact.depth, c.depth, 2e-3f) << c.name;
        const PenetrationDebugSample sample = ConvexCollision::LastPenetrationSample();
        EXPECT_EQ(sample.direction, ConvexCollision::PenetrationDirections[c.row]) << c.name;
    }

    // Boxes: the chosen direction leans, but the measured separation is exact.
    ConvexContact boxes;
    ASSERT_TRUE(VolumesContact(cube, cube, Matrix4x3::Identity(), At(1.5f, 0, 0), boxes));
    ConvexCollisionTest::ExpectNear(boxes.normal, GenericVec3{-1, 0, 0}, 1e-4f, "boxes");
    EXPECT_NEAR(boxes.depth, 0.5f, 1e-4f);
    EXPECT_NEAR(boxes.point.x, 1.0f, 1e-4f);
}

TEST(ConvexCollision, ContactOfSeparateVolumesLeavesTheRecordAlone)
{
    TraceVolume::eSphere unit(1.0f);
    ConvexContact contact;
    contact.depth = 42.0f;
    EXPECT_FALSE(VolumesContact(unit, unit, Matrix4x3::Identity(), At(0, 0, 2.5f), contact));
    EXPECT_EQ(contact.depth, 42.0f);
}

TEST(ConvexCollision, ClosestPointsAndTheDistanceLimit)
{
    TraceVolume::eSphere unit(1.0f);
    TraceVolume::eBox cube(2, 2, 2);
    const CollisionPlacement origin = CollisionPlacement::FromPlacement(Matrix4x3::Identity());
    const CollisionPlacement away = CollisionPlacement::FromPlacement(At(5, 0, 0));
    const DT_Transform a(unit, origin);
    const DT_Transform b(cube, away);
    GenericVec3 pa{7, 7, 7}, pb{7, 7, 7};
    // The distance query stops at 1 % relative accuracy.
    EXPECT_NEAR(GjkClosestPoints(a, b, 100.0f, pa, pb), 9.0f, 0.05f);
    ConvexCollisionTest::ExpectNear(pa, GenericVec3{1, 0, 0}, 0.01f, "pa");
    EXPECT_NEAR(pb.x, 4.0f, 1e-4f);

    GenericVec3 qa{7, 7, 7}, qb{7, 7, 7};
    EXPECT_EQ(GjkClosestPoints(a, b, 1.0f, qa, qb), FLT_MAX);
    EXPECT_EQ(qa, GenericVec3(7, 7, 7));
    EXPECT_EQ(qb, GenericVec3(7, 7, 7));
}

TEST(ConvexCollision, BrokenSupportEndsAtTheIterationCap)
{
    ConvexCollisionTest::eSpiral spiral;
    TraceVolume::eSphere point(0.0f);
    const CollisionPlacement origin;
    const DT_Transform b(point, origin);
    GenericVec3 pa, pb;
    const float dist2 = GjkClosestPoints(spiral, b, 1e30f, pa, pb);
    EXPECT_EQ(spiral.calls, ConvexCollision::MaxIterations);
    EXPECT_GT(dist2, 0.0f);
    EXPECT_LT(dist2, 1.0f);
}

TEST(ConvexCollision, ContactsFromManyThreadsAgree)
{
    TraceVolume::eSphere unit(1.0f);
    ConvexContact reference;
    ASSERT_TRUE(VolumesContact(unit, unit, Matrix4x3::Identity(), At(1.5f, 0, 0), reference));
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i)
            {
                ConvexContact c;
                VolumesContact(unit, unit, Matrix4x3::Identity(), At(1.5f, 0, 0), c);
                if (!(c.point == reference.point && c.normal == reference.normal && c.depth == reference.depth))
                    ++mismatches[static_cast<size_t>(t)];
                ConvexCollision::LastPenetrationSample();
            }
        });
    }
    for (auto& th : threads)
        th.join();
    for (int m : mismatches)
        EXPECT_EQ(m, 0);
}

TEST(ConvexCollision, SpherePairsAnswerInClosedFormAsTheSearchDoes)
{
    // Spheres with spheres and with boxes take a closed form; it must agree with the general search
    // (which stops at 1 % relative accuracy) on overlap, point, normal and depth, in both orders.
    TraceVolume::eSphere unit(1.0f), small(0.6f);
    TraceVolume::eBox cube(2, 2, 2), slab(3, 1, 0.5f);
    Matrix4x3 turned = At(1.2f, 0.4f, -0.3f);
    turned.x = GenericVec3{0.8f, 0.6f, 0.0f};
    turned.y = GenericVec3{-0.6f, 0.8f, 0.0f};
    const struct
    {
        const TraceVolume::eConvex* a;
        const TraceVolume::eConvex* b;
        Matrix4x3 pb;
    } cases[] = {
        {&unit, &small, At(1.1f, 0.3f, 0.2f)}, {&unit, &unit, At(0.4f, -1.2f, 0.5f)}, {&unit, &cube, At(1.6f, 0.2f, 0.1f)},
        {&cube, &unit, At(0.3f, 1.7f, -0.4f)}, {&small, &slab, turned},                {&slab, &small, turned},
        {&unit, &cube, At(1.95f, 1.95f, 0)},   {&unit, &small, At(3, 0, 0)},
    };
    for (const auto& c : cases)
        for (int order = 0; order < 2; ++order)
        {
            const TraceVolume::eConvex& a = order == 0 ? *c.a : *c.b;
            const TraceVolume::eConvex& b = order == 0 ? *c.b : *c.a;
            const Matrix4x3 placeA = order == 0 ? Matrix4x3::Identity() : c.pb;
            const Matrix4x3 placeB = order == 0 ? c.pb : Matrix4x3::Identity();
            const CollisionPlacement ca = CollisionPlacement::FromPlacement(placeA), cb = CollisionPlacement::FromPlacement(placeB);
            const DT_Transform ta(a, ca), tb(b, cb);
            GenericVec3 v, pa, pb;
            const bool searched = GjkPenetrate(ta, tb, v, pa, pb);
            EXPECT_EQ(VolumesIntersect(a, b, placeA, placeB), searched);
            ConvexContact direct;
            ASSERT_EQ(VolumesContact(a, b, placeA, placeB, direct), searched);
            if (!searched)
                continue;
            ConvexContact general;
            general.point = pa;
            general.depth = ScaleToLength(general.normal, pb - pa, 1.0f);
            ConvexCollisionTest::ExpectNear(direct.point, general.point, 0.02f, "point");
            ConvexCollisionTest::ExpectNear(direct.normal, general.normal, 0.02f, "normal");
            EXPECT_NEAR(direct.depth, general.depth, 0.02f);
        }
}
