#include "geometry/csg.h"

#include <cmath>

eCSGPlane3::eCSGPlane3(const GenericVec3& a, const GenericVec3& b, const GenericVec3& c)
{
    const GenericVec3 cr = Cross(b - a, c - a);
    const float sq = LengthSquared(cr);
    if (!(sq > 1e-6f))
    {
        normal = {0.0f, 0.0f, 1.0f};
        offset = -a.z;
        return;
    }
    normal = cr / std::sqrt(sq);
    offset = -Dot(normal, a);
}

bool eCSGPlane3::Classify(const GenericVec3& p, eCSGClassification& out) const
{
    out.normal = normal;
    out.distance = Distance(p);
    return out.distance < 0.0f;
}

float eCSGIntersection::Distance(const GenericVec3& p) const
{
    if (children.empty())
        return -1e38f;
    float d = children[0]->Distance(p);
    for (size_t i = 1; i < children.size(); ++i)
    {
        const float c = children[i]->Distance(p);
        if (c > d)
            d = c;
    }
    return d;
}

bool eCSGIntersection::Contains(const GenericVec3& p) const
{
    for (const auto& child : children)
        if (!child->Contains(p))
            return false;
    return true;
}

float eCSGUnion::Distance(const GenericVec3& p) const
{
    if (children.empty())
        return 1e38f;
    float d = children[0]->Distance(p);
    for (size_t i = 1; i < children.size(); ++i)
    {
        const float c = children[i]->Distance(p);
        if (c < d)
            d = c;
    }
    return d;
}

bool eCSGUnion::Contains(const GenericVec3& p) const
{
    for (const auto& child : children)
        if (child->Contains(p))
            return true;
    return false;
}

float eCSGIntersection2::Distance(const GenericVec3& p) const
{
    const float a = first->Distance(p), b = second->Distance(p);
    return b > a ? b : a;
}

bool eCSGIntersection2::Contains(const GenericVec3& p) const
{
    return first->Contains(p) && second->Contains(p);
}

float eCSGUnion2::Distance(const GenericVec3& p) const
{
    const float a = first->Distance(p), b = second->Distance(p);
    return b < a ? b : a;
}

bool eCSGUnion2::Contains(const GenericVec3& p) const
{
    return first->Contains(p) || second->Contains(p);
}

std::unique_ptr<PlaneTree> PlaneTree::MakeNode(PlaneTree* parent, const ePolyhedronTriangle& triangle)
{
    auto node = std::make_unique<PlaneTree>();
    node->plane = eCSGPlane3(triangle.a, triangle.b, triangle.c);
    node->triangles.push_back(&triangle);
    node->parent = parent;
    return node;
}

std::unique_ptr<PlaneTree> PlaneTree::Build(const std::vector<ePolyhedronTriangle>& triangles, size_t maxNodes,
                                             size_t maxVisits)
{
    if (triangles.empty() || maxNodes == 0)
        return nullptr;
    auto root = MakeNode(nullptr, triangles[0]);
    size_t nodes = 1;
    size_t visits = 0;
    for (size_t i = 1; i < triangles.size(); ++i)
        if (!Insert(*root, triangles[i], nodes, maxNodes, visits, maxVisits))
            return nullptr;
    return root;
}

int PlaneTree::ClassifyTriangle(const PlaneTree& node, const ePolyhedronTriangle& triangle)
{
    int bits = 0;
    for (const GenericVec3* v : {&triangle.c, &triangle.b, &triangle.a})
    {
        const float d = node.plane.Distance(*v);
        if (d < -0.1f)
            bits |= kBehind;
        else if (d > 0.1f)
            bits |= kInFront;
    }
    return bits;
}

bool PlaneTree::Insert(PlaneTree& root, const ePolyhedronTriangle& triangle, size_t& nodes, size_t maxNodes)
{
    size_t visits = 0;
    return Insert(root, triangle, nodes, maxNodes, visits, SIZE_MAX);
}

bool PlaneTree::Insert(PlaneTree& root, const ePolyhedronTriangle& triangle, size_t& nodes, size_t maxNodes,
                       size_t& visits, size_t maxVisits)
{
    auto grow = [&](std::unique_ptr<PlaneTree>& child, PlaneTree* parent) {
        if (nodes >= maxNodes)
            return false;
        child = MakeNode(parent, triangle);
        ++nodes;
        return true;
    };
    // The nodes still to visit, kept here instead of on the call stack: a file can order its
    // triangles so that each lies in front of all before it, making a chain as deep as the file is long.
    std::vector<PlaneTree*> pending{&root};
    while (!pending.empty())
    {
        if (visits >= maxVisits)
            return false;
        ++visits;
        PlaneTree* node = pending.back();
        pending.pop_back();
        const int bits = ClassifyTriangle(*node, triangle);
        if (bits == 0)
        {
            node->triangles.push_back(&triangle);
            continue;
        }
        // The two subtrees are disjoint, so visiting the front one first (pushed last) or not
        // gives the same tree.
        if (bits & kBehind)
        {
            if (node->back)
                pending.push_back(node->back.get());
            else if (!grow(node->back, node))
                return false;
        }
        if (bits & kInFront)
        {
            if (node->front)
                pending.push_back(node->front.get());
            else if (!grow(node->front, node))
                return false;
        }
    }
    return true;
}

void PlaneTree::Destroy(std::unique_ptr<PlaneTree> node)
{
    node.reset();
}

PlaneTree::~PlaneTree()
{
    // Unlink the subtrees into a work list so that destroying a deep tree needs no deep recursion.
    std::vector<std::unique_ptr<PlaneTree>> pending;
    if (back)
        pending.push_back(std::move(back));
    if (front)
        pending.push_back(std::move(front));
    while (!pending.empty())
    {
        std::unique_ptr<PlaneTree> n = std::move(pending.back());
        pending.pop_back();
        if (n->back)
            pending.push_back(std::move(n->back));
        if (n->front)
            pending.push_back(std::move(n->front));
    }
}
