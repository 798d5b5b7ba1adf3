#include "geometry/geodesic_sphere.h"

#include "base/sim_math.h"

#include <algorithm>
#include <cmath>

namespace GeodesicSphereTables
{
    // The 30 icosahedron edges in the order their split points are numbered.
    constexpr int32_t kEdges[30][2] = {
        {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5},
        {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 1},
        {1, 6}, {2, 7}, {3, 8}, {4, 9}, {5, 10},
        {1, 10}, {2, 6}, {3, 7}, {4, 8}, {5, 9},
        {6, 7}, {7, 8}, {8, 9}, {9, 10}, {10, 6},
        {11, 6}, {11, 7}, {11, 8}, {11, 9}, {11, 10}};

    constexpr int32_t kFaces[20][3] = {
        {0, 1, 2}, {0, 2, 3}, {0, 3, 4}, {0, 4, 5}, {0, 5, 1},
        {1, 10, 6}, {2, 6, 7}, {3, 7, 8}, {4, 8, 9}, {5, 9, 10},
        {6, 2, 1}, {7, 3, 2}, {8, 4, 3}, {9, 5, 4}, {10, 1, 5},
        {11, 7, 6}, {11, 8, 7}, {11, 9, 8}, {11, 10, 9}, {11, 6, 10}};

    int32_t EdgeNumber(int32_t a, int32_t b)
    {
        for (int32_t e = 0; e < 30; ++e)
        {
            if ((kEdges[e][0] == a && kEdges[e][1] == b) || (kEdges[e][0] == b && kEdges[e][1] == a))
                return e;
        }
        return -1;
    }
}

GeoSphere::GeoSphere(int32_t freq) : frequency(freq)
{
    BuildVertices();
    BuildTriangles();
}

void GeoSphere::AddArcPoints(const GenericVec3& a, const GenericVec3& b, int32_t freq)
{
    float aa = a.x * a.x + a.y * a.y + a.z * a.z;
    if (aa < 1e-5f)
    {
        for (int32_t i = 1; i < freq; ++i)
            vertices.push_back(a);
        return;
    }
    float cosine = std::clamp((a.x * b.x + a.y * b.y + a.z * b.z) / aa, -1.0f, 1.0f);
    float theta = SimMath::Acos(cosine);
    float sinTheta = SimMath::Sin(theta);
    float f = static_cast<float>(freq);
    for (int32_t i = 1; i < freq; ++i)
    {
        float wa = SimMath::Sin(static_cast<float>(freq - i) * theta / f);
        float wb = SimMath::Sin(static_cast<float>(i) * theta / f);
        vertices.push_back(GenericVec3{(wa * a.x + wb * b.x) / sinTheta, (wa * a.y + wb * b.y) / sinTheta,
                                       (wa * a.z + wb * b.z) / sinTheta});
    }
}

void GeoSphere::BuildVertices()
{
    const float s = std::sqrt(0.2f);
    const float rho = 2.0f * s;
    vertices.clear();
    vertices.push_back(GenericVec3{0.0f, 0.0f, 1.0f});
    for (int i = 0; i < 5; ++i)
    {
        float a = kTwoPi * static_cast<float>(i) / 5.0f;
        vertices.push_back(GenericVec3{rho * SimMath::Cos(a), rho * SimMath::Sin(a), s});
    }
    for (int j = 1; j < 10; j += 2)
    {
        float a = static_cast<float>(j) * kPi / 5.0f;
        vertices.push_back(GenericVec3{rho * SimMath::Cos(a), rho * SimMath::Sin(a), -s});
    }
    vertices.push_back(GenericVec3{0.0f, 0.0f, -1.0f});
    for (const auto& edge : GeodesicSphereTables::kEdges)
    {
        // Copies: AddArcPoints grows the vector the references would point into.
        GenericVec3 a = vertices[static_cast<size_t>(edge[0])];
        GenericVec3 b = vertices[static_cast<size_t>(edge[1])];
        AddArcPoints(a, b, frequency);
    }
}

void GeoSphere::BuildTriangles()
{
    triangles.clear();
    if (frequency <= 1)
    {
        for (const auto& face : GeodesicSphereTables::kFaces)
            triangles.insert(triangles.end(), {face[0], face[1], face[2]});
        return;
    }
    // Only the once split sphere is ever built; higher frequencies would need points inside the faces.
    auto mid = [](int32_t x, int32_t y) { return 12 + GeodesicSphereTables::EdgeNumber(x, y); };
    for (const auto& face : GeodesicSphereTables::kFaces)
    {
        int32_t a = face[0], b = face[1], c = face[2];
        int32_t ab = mid(a, b), bc = mid(b, c), ac = mid(a, c);
        triangles.insert(triangles.end(), {a, ab, ac, ab, b, bc, ab, bc, ac, ac, bc, c});
    }
}

const GeoSphere& GeoSphereCoarse()
{
    static const GeoSphere sphere(1);
    return sphere;
}

const GeoSphere& GeoSphereFine()
{
    static const GeoSphere sphere(2);
    return sphere;
}
