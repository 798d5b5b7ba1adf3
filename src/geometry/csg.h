// Solids as signed-distance objects: negative inside, positive outside. The elementary solid is
// the half-space behind a plane through three points; terms combine solids by intersection and
// union. The planes also build the plane tree, a binary space partition of a polyhedron's
// triangles that line tests walk. Planes, terms and a finished tree are read-only and may be
// shared by threads; a tree node's scratch parameter belongs to whoever walks it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "geometry/vector.h"

// What Classify reports: the plane's normal and the signed distance of the point.
struct eCSGClassification
{
    GenericVec3 normal;
    float distance = 0.0f;
};

class eCSGObject
{
public:
    virtual ~eCSGObject() = default;
    virtual float Distance(const GenericVec3& p) const = 0;
    // Only planes classify; everything else answers false and writes nothing.
    virtual bool Classify(const GenericVec3& p, eCSGClassification& out) const { return false; }
    virtual bool Contains(const GenericVec3& p) const { return Distance(p) <= 0.0f; }
};

// n.p + d = 0 with n = (b - a) x (c - a) normalised; collinear points give the horizontal plane
// through a.
class eCSGPlane3 : public eCSGObject
{
public:
    GenericVec3 normal;
    float offset = 0.0f;

    eCSGPlane3() = default;
    eCSGPlane3(const GenericVec3& a, const GenericVec3& b, const GenericVec3& c);

    float Distance(const GenericVec3& p) const override
    {
        return normal.y * p.y + normal.x * p.x + normal.z * p.z + offset;
    }
    // Inside only strictly behind the plane.
    bool Classify(const GenericVec3& p, eCSGClassification& out) const override;
};

// A term over an owned list of children, evaluated in list order. An empty term is well defined:
// the intersection of nothing is everything, the union of nothing is empty.
class eCSGNaryTerm : public eCSGObject
{
public:
    std::vector<std::unique_ptr<eCSGObject>> children;

    eCSGNaryTerm& Add(std::unique_ptr<eCSGObject> child)
    {
        children.push_back(std::move(child));
        return *this;
    }
};

class eCSGIntersection : public eCSGNaryTerm
{
public:
    float Distance(const GenericVec3& p) const override;
    bool Contains(const GenericVec3& p) const override;
};

class eCSGUnion : public eCSGNaryTerm
{
public:
    float Distance(const GenericVec3& p) const override;
    bool Contains(const GenericVec3& p) const override;
};

// Binary forms: on equal distances the first child's value is taken; the second child is asked
// for containment only when the first does not decide.
class eCSGBinaryTerm : public eCSGObject
{
public:
    std::unique_ptr<eCSGObject> first;
    std::unique_ptr<eCSGObject> second;

    eCSGBinaryTerm(std::unique_ptr<eCSGObject> a, std::unique_ptr<eCSGObject> b)
        : first(std::move(a)), second(std::move(b))
    {
    }
};

class eCSGIntersection2 : public eCSGBinaryTerm
{
public:
    using eCSGBinaryTerm::eCSGBinaryTerm;
    float Distance(const GenericVec3& p) const override;
    bool Contains(const GenericVec3& p) const override;
};

class eCSGUnion2 : public eCSGBinaryTerm
{
public:
    using eCSGBinaryTerm::eCSGBinaryTerm;
    float Distance(const GenericVec3& p) const override;
    bool Contains(const GenericVec3& p) const override;
};

// A triangle of a polyhedron: its corners, the side of the volume it belongs to and a flag.
struct ePolyhedronTriangle
{
    GenericVec3 a;
    GenericVec3 b;
    GenericVec3 c;
    int32_t side = 0;
    uint8_t flag = 1;
};

// A node of a plane tree. Triangles within 0.1 of a node's plane are stored in it; the others go
// to the front or back subtree (both when they straddle the plane; triangles are never split).
struct PlaneTree
{
    float scratch = 0.0f;
    eCSGPlane3 plane;
    std::vector<const ePolyhedronTriangle*> triangles;
    PlaneTree* parent = nullptr;
    std::unique_ptr<PlaneTree> front;
    std::unique_ptr<PlaneTree> back;

    enum : int { kInFront = 1, kBehind = 2 };

    static std::unique_ptr<PlaneTree> MakeNode(PlaneTree* parent, const ePolyhedronTriangle& triangle);
    // The tree of a triangle list (first triangle at the root, the others inserted in order);
    // null for an empty list, and null when it would need more than maxNodes nodes: a straddling
    // triangle goes into both subtrees, so a few mutually straddling triangles double the tree
    // with each insertion.
    // Null as well once the insertions together would visit more than maxVisits nodes: even
    // without straddling, each triangle walks the chain of those before it, so the work grows with
    // the square of the count.
    static std::unique_ptr<PlaneTree> Build(const std::vector<ePolyhedronTriangle>& triangles, size_t maxNodes = SIZE_MAX,
                                            size_t maxVisits = SIZE_MAX);
    // Adds the triangle below the node; nodes counts the tree's nodes and grows with every node
    // made. False, with the tree partly extended, once nodes would pass maxNodes.
    static bool Insert(PlaneTree& node, const ePolyhedronTriangle& triangle, size_t& nodes, size_t maxNodes = SIZE_MAX);
    // The same, counting the nodes visited in visits; false once it would pass maxVisits.
    static bool Insert(PlaneTree& node, const ePolyhedronTriangle& triangle, size_t& nodes, size_t maxNodes,
                       size_t& visits, size_t maxVisits);
    // Destroys the node with both subtrees; deep trees do not exhaust the stack.
    static void Destroy(std::unique_ptr<PlaneTree> node);
    // Bit kInFront when a vertex lies more than 0.1 in front, kBehind when one lies more than 0.1 behind.
    static int ClassifyTriangle(const PlaneTree& node, const ePolyhedronTriangle& triangle);

    ~PlaneTree();
};
