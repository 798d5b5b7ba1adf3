#include "geometry/land_mesh_cut.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "geometry/polygon.h"

namespace LandCut
{
    GenericVec3 eLandMesh::Position(int32_t vertex)
    {
        GenericVec3 p;
        std::memcpy(&p.x, VertexData() + static_cast<size_t>(vertex) * static_cast<size_t>(Stride()), 12);
        return p;
    }

    GenericVec3 eLandMesh::TriangleCorner(int32_t triangle, int corner)
    {
        return Position(IndexData()[3 * static_cast<size_t>(triangle) + static_cast<size_t>(corner)]);
    }

    int32_t CellOfTriangle(int32_t triangle, eRemoveSets& removeSets, const eLandMesh& mesh)
    {
        const int32_t cell = mesh.CellEntry(triangle) & kCellMask;
        removeSets[cell].insert(triangle);
        return cell;
    }

    void Gather(eLandMesh& mesh, eMeshClipper& clipper, std::vector<int32_t>& covered, const ePolygon2& polygon)
    {
        if (polygon.edges.empty())
            return;
        const Box3 bounds = mesh.Bounds();
        Box3 box;
        box.min = box.max = GenericVec3{polygon.edges[0].a.x, polygon.edges[0].a.y, bounds.min.z};
        box.max.z = bounds.max.z;
        float reach2 = 200.0f * 200.0f;
        const GenericVec2 first = polygon.edges[0].a;
        for (const ePolygonEdge& e : polygon.edges)
        {
            box.Include(GenericVec3{e.a.x, e.a.y, bounds.min.z});
            reach2 = std::max(reach2, DistanceSquared(e.a, first));
        }
        std::vector<int32_t> candidates;
        mesh.TrianglesInBox(box, candidates);
        const float third = static_cast<float>(1.0 / 3.0);
        for (int32_t t : candidates)
        {
            const GenericVec3 p0 = mesh.TriangleCorner(t, 0), p1 = mesh.TriangleCorner(t, 1), p2 = mesh.TriangleCorner(t, 2);
            if (DistanceSquared(XY(p0), first) > reach2 && DistanceSquared(XY(p1), first) > reach2 &&
                DistanceSquared(XY(p2), first) > reach2)
                continue;
            AddClipTriangle(clipper.triangles, XY(p0), XY(p1), XY(p2), t);
            const GenericVec2 centroid{(p0.x + p1.x + p2.x) * third, (p0.y + p1.y + p2.y) * third};
            if (polygon.PointDistance(centroid) < 0.0f)
                covered.push_back(t);
        }
    }

    void WriteBack(eLandMesh& mesh, const eMeshClipper& clipper, const std::vector<int32_t>& covered)
    {
        using namespace VertexAccess;
        struct eCorner
        {
            int32_t index;
            bool found;
        };
        struct eNewVertex
        {
            int32_t source;
            int32_t index;
        };
        eRemoveSets removeSets;
        std::map<int32_t, std::map<uint32_t, eNewVertex>> newVertices;
        std::map<int32_t, std::vector<eCorner>> newIndices;

        const int32_t firstNewVertex = mesh.VertexCount();
        int32_t nextVertex = firstNewVertex;
        int32_t addedIndices = 0;
        for (const eClippedTriangle& r : clipper.output)
        {
            const int32_t s = r.source;
            eCorner corners[3];
            bool allFound = true;
            for (int k = 0; k < 3; ++k)
            {
                const GenericVec2 q = clipper.positions[r.index[k]];
                corners[k] = eCorner{r.index[k], false};
                for (int c = 0; c < 3; ++c)
                {
                    const int32_t vertex = mesh.IndexData()[3 * static_cast<size_t>(s) + static_cast<size_t>(c)];
                    const GenericVec3 p = mesh.Position(vertex);
                    if (std::fabs(p.x - q.x) <= 1e-5f && std::fabs(p.y - q.y) <= 1e-5f)
                    {
                        corners[k] = eCorner{vertex, true};
                        break;
                    }
                }
                allFound = allFound && corners[k].found;
            }
            if (allFound)
                continue;  // the piece is the source triangle itself
            const int32_t cell = CellOfTriangle(s, removeSets, mesh);
            std::map<uint32_t, eNewVertex>& cellVertices = newVertices[cell];
            for (eCorner& corner : corners)
            {
                if (!corner.found)
                {
                    const uint32_t number = static_cast<uint32_t>(corner.index);
                    auto it = cellVertices.find(number);
                    if (it == cellVertices.end())
                        it = cellVertices.emplace(number, eNewVertex{s, nextVertex++}).first;
                    corner.index = it->second.index;
                }
                newIndices[cell].push_back(corner);
            }
            addedIndices += 3;
        }

        if (nextVertex > firstNewVertex)
        {
            mesh.GrowVertices(nextVertex - firstNewVertex);
            for (const auto& [cell, vertices] : newVertices)
            {
                const eLayout& layout = mesh.CellLayout(cell);
                const eAccessor access(mesh.VertexData(), mesh.Stride(), layout);
                const bool hasNormal = layout.Count(ElementNormal) != 0;
                const bool hasColour = layout.Count(ElementColor) != 0;
                const int32_t texCoords = layout.Count(ElementTexCoord);
                for (const auto& [number, v] : vertices)
                {
                    const int32_t* w = mesh.IndexData() + 3 * static_cast<size_t>(v.source);
                    const GenericVec2 q = clipper.positions[number];
                    eTriangleInterpolator in;
                    in.Build(mesh.Position(w[2]), mesh.Position(w[1]), mesh.Position(w[0]));
                    in.SetPoint(q);
                    if (!in.valid || std::fabs(in.plane.normal.z) < 0.001f)
                    {
                        // A triangle standing on edge has no height over the point: the new vertex
                        // takes its first vertex's height and values.
                        const GenericVec3 p0 = mesh.Position(w[0]);
                        access.WriteVec3(v.index, ElementPosition, GenericVec3{q.x, q.y, p0.z});
                        if (hasNormal)
                            access.WriteVec3(v.index, ElementNormal, access.ReadVec3(w[0], ElementNormal));
                        if (hasColour)
                            access.WriteU32(v.index, ElementColor, access.ReadU32(w[0], ElementColor));
                        for (int j = 0; j < texCoords; ++j)
                            access.WriteVec2(v.index, ElementTexCoord, access.ReadVec2(w[0], ElementTexCoord, j), j);
                        continue;
                    }
                    access.WriteVec3(v.index, ElementPosition, in.Point());
                    if (hasNormal)
                        access.WriteVec3(v.index, ElementNormal, in.plane.normal);
                    if (hasColour)
                        access.WriteU32(v.index, ElementColor,
                                        InterpolateColour(in, access.ReadU32(w[2], ElementColor),
                                                          access.ReadU32(w[1], ElementColor),
                                                          access.ReadU32(w[0], ElementColor)));
                    for (int j = 0; j < texCoords; ++j)
                    {
                        const GenericVec2 a = access.ReadVec2(w[2], ElementTexCoord, j);
                        const GenericVec2 b = access.ReadVec2(w[1], ElementTexCoord, j);
                        const GenericVec2 c = access.ReadVec2(w[0], ElementTexCoord, j);
                        access.WriteVec2(v.index, ElementTexCoord,
                                         GenericVec2{in.Interpolate(a.x, b.x, c.x), in.Interpolate(a.y, b.y, c.y)}, j);
                    }
                }
            }
        }

        if (addedIndices > 0)
        {
            int32_t start = mesh.IndexCount();
            mesh.GrowIndices(addedIndices);
            for (const auto& [cell, corners] : newIndices)
            {
                for (size_t i = 0; i < corners.size(); ++i)
                    mesh.IndexData()[static_cast<size_t>(start) + i] = corners[i].index;
                for (size_t i = 0; i + 2 < corners.size(); i += 3)
                {
                    const GenericVec3 triangle[3] = {mesh.Position(corners[i].index), mesh.Position(corners[i + 1].index),
                                                     mesh.Position(corners[i + 2].index)};
                    mesh.GridAdd(triangle, cell);
                }
                start += static_cast<int32_t>(corners.size());
            }
        }

        for (int32_t t : covered)
            CellOfTriangle(t, removeSets, mesh);
        int32_t removed = 0;
        for (const auto& [cell, triangles] : removeSets)
        {
            for (int32_t t : triangles)
            {
                const GenericVec3 corners[3] = {mesh.TriangleCorner(t, 0), mesh.TriangleCorner(t, 1),
                                                mesh.TriangleCorner(t, 2)};
                mesh.GridRemove(corners, t);
                ++removed;
            }
        }
        mesh.removedCount += removed;
        mesh.addedCount += addedIndices / 3;
        mesh.modified = true;
    }

    void Cut(eLandMesh& mesh, eMeshClipper& clipper, std::vector<int32_t>& covered, const ePolygon2& polygon)
    {
        Gather(mesh, clipper, covered, polygon);
        clipper.Clip(polygon, ClipKeepOutside);
        if (clipper.ResultUsable())
            WriteBack(mesh, clipper, covered);
        clipper.Reset();
        covered.clear();
    }
}
