#pragma once
// The navigation network of one pather profile, one per profile with the "Network" flag in each
// pather context. A square grid of `g_pnetGridSize` cells covers the world box; inside each cell
// the edges of the polygon obstacles (entity areas and costly terrain, grown by the profile's
// radius) are cut into convex nodes by a split tree, and nodes meet through portals, the segments
// two nodes share. The network search walks nodes and portals.
//
// Obstacles come and go through AddObstacle / RemoveObstacle / AddTerrainChange, which only note
// dirty cell rectangles; Rebuild (once per frame) rebuilds those rectangles alone. Every slot (node,
// portal, obstacle) is in use or on its free list and freed slots are taken first, so indices held
// elsewhere stay valid and the neighbours of a repaired area keep theirs.
//
// One thread at a time: the default context's networks on the simulation thread, the planner's on
// its own. A build draws from the calling thread's current randomizer (the splitter candidates of a
// crowded cell), so a build during a step consumes the synchronised generator in a fixed order.

#include "actor/pather/pather_context.h"
#include "geometry/bounding_object.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Pather
{
    // Who an obstacle belongs to.
    struct eObstacleOwner
    {
        int32_t entityId = -1;
        const void* entity = nullptr;
        bool isActor = false;
        bool actorUsesNetwork = false;   // the owner actor's own profile plans over a network
        std::string description;
    };

    struct eNetworkSegment
    {
        GenericVec2 start;
        GenericVec2 delta;

        GenericVec2 End() const { return start + delta; }
        bool Empty() const { return delta.x == 0.0f && delta.y == 0.0f; }
    };

    struct eNetworkEdgePiece
    {
        eNetworkSegment segment;
        int32_t obstacle = -1;
    };

    struct eNetworkSplit
    {
        static constexpr int32_t kInner = int32_t(0x80000000u);
        enum eSide : int32_t { Back, Front, On, Crossing };

        float nx = 0.0f, ny = 0.0f, offset = 0.0f;
        int32_t back = 0;    // kInner | record, or a node index
        int32_t front = 0;
        int32_t parent = -1;

        static bool IsInner(int32_t child) { return (child & kInner) != 0; }
        static int32_t Record(int32_t child) { return child & 0x7FFFFFFF; }

        void SetLine(const eNetworkSegment& segment, int32_t parentRecord);
        float Distance(const GenericVec2& p) const { return nx * p.x + ny * p.y + offset; }
        // Back, Front or On; Crossing with the point where the segment crosses the line.
        eSide Classify(const eNetworkSegment& segment, GenericVec2* crossing = nullptr) const;
        // The parts of a crossing segment on the back and on the front side.
        void Cut(const eNetworkSegment& segment, eNetworkSegment& backPart, eNetworkSegment& frontPart) const;
    };

    struct eNetworkCell
    {
        std::vector<int32_t> obstacles;
        std::vector<eNetworkEdgePiece> pieces;
        std::vector<eNetworkSplit> splits;
        std::vector<int32_t> nodes;
    };

    struct eNetworkNode
    {
        static constexpr int32_t kFreeRecord = 0x3FFFFFFF;

        std::vector<int32_t> portals;
        float g = 0.0f;
        int32_t parentPortal = -1;
        uint32_t search = 0;
        int32_t cellWord = kFreeRecord;
        int16_t column = -2000, row = -2000;
        GenericVec2 centre;
        float cost = 1.0f;

        bool IsFree() const { return (cellWord & kFreeRecord) == kFreeRecord; }
        int32_t Record() const { return cellWord & kFreeRecord; }
    };

    struct eNetworkPortal
    {
        int32_t a = -1, b = -1;
        float cost = 0.0f;
        eNetworkSegment segment;
    };

    struct eNetworkObstacle
    {
        enum : uint8_t
        {
            Damage = 0x1,
            NetworkActor = 0x2,
            Disabled = 0x4,
            NotForAI = 0x8,
            FromTerrain = 0x10,
        };

        int32_t owner = -1;
        std::shared_ptr<const eBoundingObject> shape;
        float cost = 0.0f;
        uint8_t flags = 0;
        std::vector<GenericVec2> outline;
        Box2 bounds;
        uint16_t range[4] = {};   // first column, first row, last column, last row
        eObstacleOwner ownerRecord;

        // No outline edge has the point strictly on its right.
        bool Contains(const GenericVec2& p) const;
    };

    struct eCellRect
    {
        int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool Inside(const eCellRect& o) const { return x0 >= o.x0 && y0 >= o.y0 && x1 <= o.x1 && y1 <= o.y1; }
        bool operator==(const eCellRect&) const = default;
    };

    // The outline of an area grown by the margin, counter-clockwise; empty for a type without one.
    std::vector<GenericVec2> OutlineOf(const eBoundingObject& shape, float margin);
    // Keeps the part of the segment on the inner side of the line through the point with the
    // inward normal; the segment's delta becomes (0, 0) when nothing stays.
    void ClipByHalfPlane(eNetworkSegment& segment, const GenericVec2& point, const GenericVec2& normal);

    class eNetwork
    {
    public:
        static constexpr float kTolerance = 0.01f;
        // A world box beyond this many cells gets no network: the box comes with the map.
        static constexpr int64_t kMaxCells = int64_t(1) << 20;
        // Nor beyond this many columns or rows: nodes and obstacle ranges number them in 16 bits.
        static constexpr int32_t kMaxSide = 0x7FFF;

        // The world box is the scene's (the common clipper's world rectangle).
        eNetwork(uint8_t profileIndex, ePatherContextRef context);
        eNetwork(uint8_t profileIndex, ePatherContextRef context, const eBoundingBox2& worldBox);
        virtual ~eNetwork();

        void Build();
        // The network's own slot of the obstacle; -1 when the kind does not hinder the profile
        // (cost 0 or less, kind 255), the shape has no outline or the outline turns clockwise.
        int32_t AddObstacle(std::shared_ptr<const eBoundingObject> shape, const eObstacleOwner& owner, uint8_t kind);
        void RemoveObstacle(int32_t slot);
        void AddTerrainChange(const eBoundingBox2& box);
        // Applies pending terrain changes and rebuilds the dirty rectangles; nothing when there
        // are none.
        void Rebuild();
        void MarkDirty(const eCellRect& rect) { dirty.push_back(rect); }
        void Clear();

        // True when an enabled blocking obstacle of another owner covers the point (obstacles of
        // damage kinds pass when damage is ignored).
        virtual bool IsBlockedAt(const GenericVec2& point, int32_t actorId = -1, bool ignoreDamage = false) const;
        virtual void SetObstacleDisabled(int32_t slot, bool disabled);

        int32_t NodeIndexAt(const GenericVec2& point) const;
        const eNetworkNode* NodeAt(const GenericVec2& point) const;
        GenericVec2 NearestBoundaryPoint(int32_t node, const GenericVec2& point) const;
        float PortalCost(const eNetworkPortal& portal) const;

        size_t ObstacleCount() const;
        bool HasPending() const { return !dirty.empty() || !terrainChanges.empty(); }
        int32_t RebuildCount() const { return rebuilds; }
        uint8_t ProfileIndex() const { return profile; }
        const eObstacleOwner* Owner(int32_t slot) const;
        int32_t LastObstacle() const { return lastObstacle; }

        int32_t Width() const { return width; }
        int32_t Height() const { return height; }
        float CellSize() const { return cellSize; }
        const eBoundingBox2& WorldBox() const { return worldBox; }
        const eNetworkCell& Cell(int32_t column, int32_t row) const { return cells[size_t(row) * size_t(width) + size_t(column)]; }
        const std::vector<eNetworkNode>& Nodes() const { return nodes; }
        const std::vector<eNetworkPortal>& Portals() const { return portals; }
        const std::vector<eNetworkObstacle>& Obstacles() const { return obstacles; }
        const std::vector<eBoundingBox2>& LastTerrainSquares() const { return lastTerrainSquares; }
        // Node, portal and obstacle slots folded into one number, for the scene's check sum.
        uint32_t Checksum() const;

        // The network search's own: it writes g, parent and search word into the nodes and stamps
        // them with the generation, which makes older node data stale without clearing it.
        std::vector<eNetworkNode>& SearchNodes() { return nodes; }
        uint32_t SearchGeneration() const { return generation & 0x3FF; }
        // 1 .. 999, then back to 1 with every node's search word cleared.
        uint32_t AdvanceSearchGeneration();

        bool built = false;

    private:
        struct eScan
        {
            float cost = 0.0f;
            bool needsObstacle = false;
            bool flag = false;
        };
        struct eLeafPart
        {
            eNetworkSegment segment;
            int32_t node = -1;
            float t0 = 0.0f, t1 = 0.0f;
        };

        eNetworkCell& CellAt(int32_t column, int32_t row) { return cells[size_t(row) * size_t(width) + size_t(column)]; }
        bool InGrid(int32_t column, int32_t row) const { return column >= 0 && row >= 0 && column < width && row < height; }
        GenericVec2 CellMin(int32_t column, int32_t row) const;

        int32_t AllocNode(int32_t column, int32_t row);
        int32_t AllocPortal();
        int32_t AllocObstacle();
        void FreeNode(int32_t index);

        int32_t AddAreaObstacle(std::shared_ptr<const eBoundingObject> shape, const eObstacleOwner& owner, uint8_t kind);
        int32_t BuildNetworkPolygon(std::shared_ptr<const eBoundingObject> shape, const eObstacleOwner& owner, float cost,
                                    bool aiAllowed, bool fromTerrain);
        void AddObstacleEdge(int32_t obstacle, const eNetworkSegment& edge);

        eScan ScanTerrain(int32_t x, int32_t y, int32_t side);
        void AddTerrainObstacle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, float cost, bool flag);
        void ApplyTerrainChanges();

        void BuildCell(int32_t column, int32_t row);
        void ClipSegmentByObstacle(const eNetworkEdgePiece& piece, int32_t obstacle, std::vector<eNetworkEdgePiece>& out) const;
        void BuildSplits(eNetworkCell& cell, std::vector<eNetworkSegment>& pieces);
        void InsertSegment(eNetworkCell& cell, const eNetworkSegment& segment);
        void InsertInto(eNetworkCell& cell, int32_t record, const eNetworkSegment& part);
        void CollectLeaves(const eNetworkCell& cell, int32_t record, const eNetworkSegment& segment,
                           std::vector<eLeafPart>& out) const;
        void CollectChild(const eNetworkCell& cell, int32_t child, const eNetworkSegment& segment,
                          std::vector<eLeafPart>& out) const;
        void LinkParts(std::vector<eLeafPart>& back, std::vector<eLeafPart>& front, const eNetworkSegment& segment);
        void LinkCellSplits(int32_t column, int32_t row);
        void LinkCellEdge(int32_t column, int32_t row, bool upward);
        void UnlinkCellEdge(int32_t column, int32_t row, int32_t towardColumn, int32_t towardRow);
        void ClipToCell(eNetworkSegment& segment, int32_t column, int32_t row) const;
        void UpdateCellNodes(int32_t column, int32_t row);
        void UpdatePortalCosts(int32_t column, int32_t row);
        void UpdateNodeCost(eNetworkNode& node, const eNetworkCell& cell, bool skipDisabled);
        void RebuildRect(const eCellRect& rect);

        uint8_t profile;
        float radius = 0.0f;
        float margin = 0.1f;
        float cellSize = 100.0f;
        eBoundingBox2 worldBox;
        uint32_t generation = 0;
        std::vector<eNetworkNode> nodes;
        std::vector<int32_t> freeNodes;
        int32_t lastNode = -1;
        std::vector<eNetworkPortal> portals;
        std::vector<int32_t> freePortals;
        int32_t lastPortal = -1;
        std::vector<eNetworkObstacle> obstacles;
        std::vector<int32_t> freeObstacles;
        int32_t lastObstacle = -1;
        std::vector<eNetworkCell> cells;
        int32_t width = 0, height = 0;
        std::vector<eCellRect> dirty;
        std::vector<eBoundingBox2> terrainChanges;
        std::vector<eBoundingBox2> lastTerrainSquares;
        ePatherContextRef context;
        int32_t rebuilds = 0;
    };
}
