#include "geometry/land_mesh_cut.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "geometry/polygon.h"

namespace LandMeshCutTest
{
    struct eVertex
    {
        GenericVec3 position, normal;
        uint32_t colour;
        GenericVec2 uv;
    };

    float Height(float x, float y) { return 0.5f * x + 0.25f * y; }

    // A sloped land of n x n quads of 10 units, clockwise from above; quads left of x = 20 are
    // cell 0, the others cell 1. The grid lists live triangles by centroid in squares of 10.
    class eTestLand : public LandCut::eLandMesh
    {
    public:
        explicit eTestLand(int n) : size(10.0f * float(n))
        {
            using namespace VertexAccess;
            layout.Add(ElementPosition, 12).Add(ElementNormal, 12).Add(ElementColor, 4).Add(ElementTexCoord, 8);
            for (int j = 0; j <= n; ++j)
                for (int i = 0; i <= n; ++i)
                {
                    const float x = 10.0f * float(i), y = 10.0f * float(j);
                    const uint32_t colour = 0xff000000u | uint32_t(6.0f * x) | uint32_t(6.0f * y) << 8;
                    vertices.push_back({{x, y, Height(x, y)}, {0, 0, 1}, colour, {x / size, y / size}});
                }
            auto at = [n](int i, int j) { return j * (n + 1) + i; };
            for (int j = 0; j < n; ++j)
                for (int i = 0; i < n; ++i)
                {
                    const uint16_t cell = i < 2 ? 0 : 1;
                    for (int32_t v : {at(i, j), at(i, j + 1), at(i + 1, j), at(i + 1, j), at(i, j + 1), at(i + 1, j + 1)})
                        indices.push_back(v);
                    cells.push_back(cell);
                    cells.push_back(cell);
                }
            originalVertices = int32_t(vertices.size());
            originalTriangles = int32_t(cells.size());
        }

        void TrianglesInBox(const Box3& box, std::vector<int32_t>& out) const override
        {
            for (int32_t t = 0; t < int32_t(cells.size()); ++t)
            {
                if (cells[size_t(t)] & LandCut::kRemovedBit)
                    continue;
                GenericVec3 c;
                for (int k = 0; k < 3; ++k)
                    c += vertices[size_t(indices[3 * size_t(t) + size_t(k)])].position;
                const float sx = std::floor(c.x / 30.0f) * 10.0f, sy = std::floor(c.y / 30.0f) * 10.0f;
                if (sx <= box.max.x && sx + 10.0f >= box.min.x && sy <= box.max.y && sy + 10.0f >= box.min.y)
                    out.push_back(t);
            }
        }
        Box3 Bounds() const override { return Box3{{0, 0, 0}, {size, size, Height(size, size)}}; }
        int32_t VertexCount() const override { return int32_t(vertices.size()); }
        void GrowVertices(int32_t n) override { vertices.resize(vertices.size() + size_t(n)); }
        uint8_t* VertexData() override { return reinterpret_cast<uint8_t*>(vertices.data()); }
        int32_t Stride() const override { return int32_t(sizeof(eVertex)); }
        int32_t IndexCount() const override { return int32_t(indices.size()); }
        void GrowIndices(int32_t n) override { indices.resize(indices.size() + size_t(n)); }
        int32_t* IndexData() override { return indices.data(); }
        uint16_t CellEntry(int32_t t) const override { return cells[size_t(t)]; }
        const VertexAccess::eLayout& CellLayout(int32_t) const override { return layout; }
        void GridAdd(const GenericVec3*, int32_t cell) override { cells.push_back(uint16_t(cell)); }
        void GridRemove(const GenericVec3*, int32_t t) override { cells[size_t(t)] |= LandCut::kRemovedBit; }

        bool Live(int32_t t) const { return !(cells[size_t(t)] & LandCut::kRemovedBit); }
        GenericVec3 Corner(int32_t t, int k) const { return vertices[size_t(indices[3 * size_t(t) + size_t(k)])].position; }
        float LiveArea() const
        {
            float area = 0.0f;
            for (int32_t t = 0; t < int32_t(cells.size()); ++t)
                if (Live(t))
                    area += 0.5f * std::fabs(Cross(XY(Corner(t, 1) - Corner(t, 0)), XY(Corner(t, 2) - Corner(t, 0))));
            return area;
        }

        float size;
        VertexAccess::eLayout layout;
        std::vector<eVertex> vertices;
        std::vector<int32_t> indices;
        std::vector<uint16_t> cells;
        int32_t originalVertices, originalTriangles;
    };

    ePolygon2 Rect(float x0, float y0, float x1, float y1)
    {
        const GenericVec2 v[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        ePolygon2 p;
        BuildPolygonEdges(p, v, GenericVec2{(x0 + x1) * 0.5f, (y0 + y1) * 0.5f});
        return p;
    }
}

TEST(LandMeshCut, HoleWithACleanBorder)
{
    using namespace LandMeshCutTest;
    eTestLand land(5);
    const ePolygon2 hole = Rect(8, 8, 32, 24);
    eMeshClipper clipper;
    std::vector<int32_t> covered;
    LandCut::Cut(land, clipper, covered, hole);

    EXPECT_NEAR(land.LiveArea(), 2500.0f - 24.0f * 16.0f, 1e-2f);
    EXPECT_TRUE(land.modified);
    EXPECT_EQ(land.addedCount, int32_t(land.cells.size()) - land.originalTriangles);
    EXPECT_EQ(land.IndexCount(), 3 * int32_t(land.cells.size()));
    for (int32_t t = 0; t < int32_t(land.cells.size()); ++t)
    {
        if (!land.Live(t))
            continue;
        for (int k = 0; k < 3; ++k)
            EXPECT_GE(hole.PointDistance(XY(land.Corner(t, k))), -1e-4f) << "triangle " << t;
    }
    // Quads wholly inside ([10, 30] x [10, 20]) are hidden and not replaced; far ones are untouched.
    for (int32_t t : {12, 13, 14, 15})
        EXPECT_FALSE(land.Live(t)) << t;
    for (int32_t t : {0, 9, 40, 49})
    {
        EXPECT_TRUE(land.Live(t)) << t;
        EXPECT_EQ(land.indices[3 * size_t(t)], eTestLand(5).indices[3 * size_t(t)]);
    }
    // New vertices sit on the land's plane with interpolated values and the plane's normal.
    const GenericVec3 up = GenericVec3{-0.5f, -0.25f, 1.0f} / Length(GenericVec3{-0.5f, -0.25f, 1.0f});
    ASSERT_GT(land.VertexCount(), land.originalVertices);
    for (int32_t v = land.originalVertices; v < land.VertexCount(); ++v)
    {
        const eVertex& n = land.vertices[size_t(v)];
        SCOPED_TRACE(v);
        EXPECT_NEAR(n.position.z, Height(n.position.x, n.position.y), 1e-4f);
        EXPECT_NEAR(Distance(n.normal, up), 0.0f, 1e-5f);
        EXPECT_NEAR(n.uv.x, n.position.x / 50.0f, 1e-5f);
        EXPECT_NEAR(n.uv.y, n.position.y / 50.0f, 1e-5f);
        EXPECT_NEAR(double(n.colour & 0xff), std::floor(6.0 * n.position.x), 1.0);
        EXPECT_EQ(n.colour >> 24, 0xffu);
    }
}

TEST(LandMeshCut, CutPointsGetOneVertexPerCell)
{
    using namespace LandMeshCutTest;
    eTestLand land(5);
    eMeshClipper clipper;
    std::vector<int32_t> covered;
    LandCut::Cut(land, clipper, covered, Rect(8, 8, 32, 24));
    // Which cells use each new vertex, by its position.
    std::map<std::tuple<float, float, int>, int> perCell;
    std::map<int32_t, int> cellOfVertex;
    for (int32_t t = land.originalTriangles; t < int32_t(land.cells.size()); ++t)
        for (int k = 0; k < 3; ++k)
        {
            const int32_t v = land.indices[3 * size_t(t) + size_t(k)];
            if (v >= land.originalVertices)
            {
                const auto it = cellOfVertex.emplace(v, land.cells[size_t(t)] & LandCut::kCellMask).first;
                EXPECT_EQ(it->second, land.cells[size_t(t)] & LandCut::kCellMask) << "vertex shared by two cells";
            }
        }
    for (const auto& [v, cell] : cellOfVertex)
        ++perCell[{land.vertices[size_t(v)].position.x, land.vertices[size_t(v)].position.y, cell}];
    for (const auto& [key, count] : perCell)
        EXPECT_EQ(count, 1);
    // (20, 8) lies on the border of the two cells: one vertex in each.
    EXPECT_EQ(perCell.count({20.0f, 8.0f, 0}), 1u);
    EXPECT_EQ(perCell.count({20.0f, 8.0f, 1}), 1u);
    EXPECT_EQ(int32_t(cellOfVertex.size()), land.VertexCount() - land.originalVertices);
}

TEST(LandMeshCut, SecondCutChangesNothing)
{
    using namespace LandMeshCutTest;
    eTestLand land(5);
    eMeshClipper clipper;
    std::vector<int32_t> covered;
    LandCut::Cut(land, clipper, covered, Rect(8, 8, 32, 24));
    const int32_t vertices = land.VertexCount(), indices = land.IndexCount(), removed = land.removedCount;
    const float area = land.LiveArea();
    LandCut::Cut(land, clipper, covered, Rect(8, 8, 32, 24));
    EXPECT_EQ(land.VertexCount(), vertices);
    EXPECT_EQ(land.IndexCount(), indices);
    EXPECT_EQ(land.removedCount, removed);
    EXPECT_NEAR(land.LiveArea(), area, 1e-3f);
}

TEST(LandMeshCut, GatherStaysWithinReachOfTheFirstVertex)
{
    using namespace LandMeshCutTest;
    eTestLand land(30);
    const GenericVec2 v[3] = {{0, 0}, {300, 1}, {1, 300}};
    ePolygon2 wedge;
    BuildPolygonEdges(wedge, v, GenericVec2{100, 100});
    eMeshClipper clipper;
    std::vector<int32_t> covered;
    LandCut::Gather(land, clipper, covered, wedge);
    ASSERT_FALSE(clipper.triangles.empty());
    for (const eClipTriangle& t : clipper.triangles)
    {
        bool near = false;
        for (const GenericVec2& c : t.corner)
            near = near || Length(c) <= 300.0f;
        EXPECT_TRUE(near) << t.source;
    }
    // The far corner quad [290, 300]^2 lies in the box but beyond the reach of 300.
    const int32_t farQuad = 29 * 30 + 29;
    for (const eClipTriangle& t : clipper.triangles)
        EXPECT_NE(t.source / 2, farQuad);
    for (int32_t t : covered)
        EXPECT_LT(wedge.PointDistance(XY(land.Corner(t, 0) + land.Corner(t, 1) + land.Corner(t, 2)) / 3.0f), 0.0f);
}
