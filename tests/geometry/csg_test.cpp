#include "geometry/csg.h"

#include <gtest/gtest.h>
#include <pthread.h>

namespace
{
// The six planes of the cube [-1, 1]^3 with normals facing out (distance negative inside).
std::unique_ptr<eCSGPlane3> Face(int axis, float sign)
{
    auto p = std::make_unique<eCSGPlane3>();
    p->normal = {0, 0, 0};
    p->normal[axis] = sign;
    p->offset = -1.0f;
    return p;
}

template <class Term>
std::unique_ptr<Term> Cube()
{
    auto t = std::make_unique<Term>();
    for (int axis = 0; axis < 3; ++axis)
    {
        t->Add(Face(axis, 1.0f));
        t->Add(Face(axis, -1.0f));
    }
    return t;
}
} // namespace

TEST(CSGPlane, ThroughThreePoints)
{
    const eCSGPlane3 p({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    EXPECT_EQ(p.normal, (GenericVec3{0, 0, 1}));
    EXPECT_EQ(p.offset, 0.0f);
    eCSGClassification rec;
    EXPECT_FLOAT_EQ(p.Distance({0, 0, -2}), -2.0f);
    EXPECT_TRUE(p.Classify({0, 0, -2}, rec));
    EXPECT_EQ(rec.normal, p.normal);
    EXPECT_FLOAT_EQ(rec.distance, -2.0f);
    EXPECT_TRUE(p.Contains({0, 0, -2}));
    // On the plane: contained, not classified inside.
    EXPECT_TRUE(p.Contains({5, 5, 0}));
    EXPECT_FALSE(p.Classify({5, 5, 0}, rec));
}

TEST(CSGPlane, CollinearPointsGiveHorizontalPlaneThroughFirst)
{
    const eCSGPlane3 p({1, 2, 3}, {2, 3, 4}, {3, 4, 5});
    EXPECT_EQ(p.normal, (GenericVec3{0, 0, 1}));
    EXPECT_EQ(p.offset, -3.0f);
    EXPECT_FLOAT_EQ(p.Distance({0, 0, 5}), 2.0f);
}

TEST(CSGTerms, IntersectionAndUnionOfCubeFaces)
{
    const auto cube = Cube<eCSGIntersection>();
    const auto faces = Cube<eCSGUnion>();
    struct Case { GenericVec3 p; float intersection; float unionDistance; };
    const Case cases[] = {
        {{3, 0.5f, 0}, 2.0f, -4.0f},  // outside: the farthest face plane; union: the smallest value
        {{0, 0, 0}, -1.0f, -1.0f},
        {{0.5f, 0, 0}, -0.5f, -1.5f},
        {{1, 1, 1}, 0.0f, -2.0f},
    };
    for (const Case& c : cases)
    {
        EXPECT_FLOAT_EQ(cube->Distance(c.p), c.intersection);
        EXPECT_FLOAT_EQ(faces->Distance(c.p), c.unionDistance);
        EXPECT_EQ(cube->Contains(c.p), c.intersection <= 0.0f);
    }
    const eCSGIntersection2 both(Face(0, 1.0f), Face(0, -1.0f));
    const eCSGUnion2 either(Face(0, 1.0f), Face(0, -1.0f));
    EXPECT_FLOAT_EQ(both.Distance({3, 0, 0}), 2.0f);
    EXPECT_FLOAT_EQ(either.Distance({3, 0, 0}), -4.0f);
    EXPECT_TRUE(both.Contains({0.5f, 0, 0}));
    EXPECT_FALSE(both.Contains({1.5f, 0, 0}));
    EXPECT_TRUE(either.Contains({1.5f, 0, 0}));
}

TEST(CSGTerms, EmptyTermsAreDefined)
{
    const eCSGIntersection all;
    const eCSGUnion none;
    EXPECT_LT(all.Distance({1, 2, 3}), -1e37f);
    EXPECT_TRUE(all.Contains({1, 2, 3}));
    EXPECT_GT(none.Distance({1, 2, 3}), 1e37f);
    EXPECT_FALSE(none.Contains({1, 2, 3}));
}

TEST(PlaneTree, TrianglesNearThePlaneStayStraddlersGoBothWays)
{
    std::vector<ePolyhedronTriangle> tris = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 0, 1},        // root plane z = 0
        {{2, 0, 0.05f}, {3, 0, -0.05f}, {2, 1, 0}, 1, 1}, // within 0.1: stored at the root
        {{0, 0, 0.2f}, {1, 0, -0.2f}, {0, 1, 0.2f}, 2, 1}, // straddles: both subtrees
        {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}, 3, 1},          // in front
        {{0, 0, -5}, {1, 0, -5}, {0, 1, -5}, 4, 1},       // behind
    };
    auto root = PlaneTree::Build(tris);
    ASSERT_TRUE(root);
    ASSERT_EQ(root->triangles.size(), 2u);
    EXPECT_EQ(root->triangles[1], &tris[1]);
    ASSERT_TRUE(root->front && root->back);
    EXPECT_EQ(root->front->triangles[0], &tris[2]);
    EXPECT_EQ(root->back->triangles[0], &tris[2]);
    EXPECT_EQ(root->front->parent, root.get());
    EXPECT_EQ(PlaneTree::ClassifyTriangle(*root, tris[2]), PlaneTree::kInFront | PlaneTree::kBehind);
    EXPECT_EQ(PlaneTree::ClassifyTriangle(*root, tris[3]), PlaneTree::kInFront);
    EXPECT_EQ(PlaneTree::ClassifyTriangle(*root, tris[1]), 0);
    PlaneTree::Destroy(std::move(root));
    EXPECT_FALSE(PlaneTree::Build({}));
}

TEST(PlaneTree, DeepTreeBuildsOnASmallStack)
{
    // Each triangle lies in front of every earlier one, so the tree is one chain of front
    // children; building it must not need stack in proportion to the chain (loading threads
    // have small stacks and the triangle order comes from the file).
    constexpr int kCount = 12000;
    std::vector<ePolyhedronTriangle> tris;
    for (int i = 0; i < kCount; ++i)
    {
        const float z = static_cast<float>(i);
        tris.push_back({{0, 0, z}, {1, 0, z}, {0, 1, z}, 0, 1});
    }
    struct eJob
    {
        const std::vector<ePolyhedronTriangle>* tris;
        std::unique_ptr<PlaneTree> root;
    } job{&tris, nullptr};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 128 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attr,
                             [](void* arg) -> void* {
                                 auto* j = static_cast<eJob*>(arg);
                                 j->root = PlaneTree::Build(*j->tris);
                                 return nullptr;
                             },
                             &job),
              0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
    int depth = 0;
    for (const PlaneTree* n = job.root.get(); n; n = n->front.get())
    {
        EXPECT_FALSE(n->back);
        ++depth;
    }
    EXPECT_EQ(depth, kCount);
    PlaneTree::Destroy(std::move(job.root));
}

TEST(PlaneTree, DeepTreeDestroysWithoutRecursion)
{
    std::vector<ePolyhedronTriangle> tris;
    for (int i = 0; i < 200000; ++i)
    {
        const float z = -static_cast<float>(i);
        tris.push_back({{0, 0, z}, {1, 0, z}, {0, 1, z}, 0, 1});
    }
    auto root = PlaneTree::MakeNode(nullptr, tris[0]);
    PlaneTree* tail = root.get();
    for (size_t i = 1; i < tris.size(); ++i)
    {
        tail->back = PlaneTree::MakeNode(tail, tris[i]);
        tail = tail->back.get();
    }
    PlaneTree::Destroy(std::move(root));
}
