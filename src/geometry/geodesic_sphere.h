// Unit geodesic spheres: the icosahedron (frequency 1, 12 vertices, 20 triangles) and its once
// split form (frequency 2, 42 vertices, 80 triangles). Sphere trace volumes scale them for their
// surface points and wireframes. Both are built on first use (thread-safe) and read-only after.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/vector.h"

struct GeoSphere
{
    int32_t frequency = 1;
    std::vector<GenericVec3> vertices;
    std::vector<int32_t> triangles;  // three vertex numbers per triangle, counter-clockwise outside

    explicit GeoSphere(int32_t freq);

    void BuildVertices();
    void BuildTriangles();
    // Appends freq - 1 points on the great circle from a towards b (copies of a when a is null).
    void AddArcPoints(const GenericVec3& a, const GenericVec3& b, int32_t freq);

    int32_t TriangleCount() const { return static_cast<int32_t>(triangles.size() / 3); }
};

const GeoSphere& GeoSphereCoarse();
const GeoSphere& GeoSphereFine();
