// Polyhedron trace volumes: trace volumes of any triangulated convex-ish shape, read from a
// binary ".VOL" resource. Loading reads the blocks ("SIDE", "VERT", "INDX"), checks every count
// and index against the file before using it, estimates the solid's centre from random interior
// samples, moves the shape so that this centre is the local origin, sums the enclosed volume and
// builds a plane tree of the triangles, which line traces walk. Every triangle carries its side,
// so hits report which side of the entity was struck.
//
// After loading a polyhedron is read-only: traces keep the plane parameters of the walk in the
// query, so any number of threads trace one polyhedron at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "geometry/csg.h"
#include "geometry/trace_volume.h"

namespace TraceVolume
{
    class ePolyhedron : public eConvex
    {
    public:
        ePolyhedron() = default;
        ~ePolyhedron() override;

        // Reads the ".VOL" resource through the repository and prepares the polyhedron. A resource
        // that cannot be opened or is malformed (mods bring their own) leaves the polyhedron empty,
        // with a warning naming the resource; the program runs on.
        static void Load(ePolyhedron& polyhedron, const std::string& resourceName);
        // The same from the bytes of a file; the name only labels warnings. False when the file
        // was refused and the polyhedron left empty.
        static bool LoadFromBytes(ePolyhedron& polyhedron, const std::string& name, std::span<const uint8_t> bytes);
        // A convex shape needs one node per triangle; a triangle that straddles a node's plane is
        // stored on both sides, so hostile files can make the tree grow exponentially.
        static constexpr size_t kTreeNodesPerTriangle = 16;
        // Inserting a triangle walks the nodes it lies beside, and in a convex shape that is every
        // triangle before it: the walks of n triangles add up to n*n/2 visits. About 11,500
        // triangles reach this, far beyond any collision shape, and it is a fraction of a second.
        static constexpr size_t kTreeVisitLimit = size_t(1) << 26;
        // False when the tree would exceed its node or visit limit (the root then stays null).
        bool BuildTree();

        int Trace(const VolumeTransform& transform, const GenericVec3& origin, const GenericVec3& direction,
                  TraceHit& hit) const override;
        int Probe(const VolumeTransform& transform, const GenericVec3& point, ProbeResult& result) const override;
        void AppendSurfacePoints(const Matrix4x3& placement, std::vector<GenericVec3>& points) const override;
        void DebugPaint(const Matrix4x3& placement, eDebugLineSink* lines, uint32_t colour) const override;
        int Kind() const override { return KindPolyhedron; }
        GenericVec3 Support(const GenericVec3& v) const override;

        const std::vector<ePolyhedronTriangle>& Triangles() const { return triangles; }
        const std::vector<GenericVec3>& Vertices() const { return vertices; }
        const std::vector<int32_t>& Indices() const { return indices; }
        const std::vector<int32_t>& SideCodes() const { return sideCodes; }
        const GenericVec3& Centre() const { return centre; }
        const PlaneTree* Root() const { return root.get(); }

    private:
        // Reads the blocks into the lists; throws when the file is malformed.
        void Read(std::span<const uint8_t> bytes);
        // Centres the shape, sums its volume and builds the tree; throws when the tree is refused.
        void Prepare();

        std::vector<ePolyhedronTriangle> triangles;
        std::unique_ptr<PlaneTree> root;
        std::vector<GenericVec3> vertices;
        std::vector<int32_t> indices;
        std::vector<int32_t> sideCodes;
        GenericVec3 centre;
        // The vertices by coordinate, padded to a multiple of four with the first vertex: the
        // support search reads four at a time.
        std::vector<float> supportX, supportY, supportZ;
    };
}
