#pragma once
// The broad phase of the scene. Three storages exist, each built at start-up with its mode:
//  - the contact storage (mode 0) holds the areas of entity volumes and the like; the scene's
//    collide phase evaluates its pairs every step and writes the contacts into the areas' lists;
//  - the obstacle storage (mode 1) holds what path planning must know; it is only queried, and
//    every change is handed to the mirror hook, which the path planner installs while it runs;
//  - the planner's copy (mode 2) is filled from the obstacle storage when the planner starts and
//    then follows it by the mirrored changes, on the planner's thread.
//
// New areas start from the sector next to their centre (a 50 x 50 grid of small spheres that take
// IDs 0-2,499), so an insertion walks the axes only from there. In a world under 500 units a side
// the spheres would overlap one another and every area would pair with dozens of them, filling the
// table quadratically; there the sectors keep their IDs but stay out of the axes, and new areas walk
// in from the front of the lists instead. Everything is in a fixed order:
// the pairs by bucket, the IDs lowest free first, so every machine finds the same contacts.
//
// No lock: the contact and obstacle storages are used by the simulation step and by the main loop
// between steps, the planner's copy by the planner thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "entity/interaction/broad_phase_pairs.h"
#include "entity/interaction/spatial_area.h"
#include "geometry/box.h"
#include "geometry/spatial_pyramid.h"

class eBoundingSphere3;
class eSyncer;

// One change of a mode 1 storage as its mirror receives it.
struct eSpatialUpdate
{
    enum eOp : int32_t { Insert = 0, Update = 1, Remove = 2 };
    eOp op = Insert;
    int32_t id = -1;
    int32_t hint = -1;
    // Insert and Update: a shared copy with its own shape; Remove: empty.
    eAreaRef area;
};

class eSpatialStorage
{
public:
    using eMirror = std::function<void(const eSpatialUpdate&)>;
    static constexpr int32_t kSectorColumns = 50;
    static constexpr int32_t kSectorRows = 50;
    static constexpr float kSectorRadius = 5.0f;

    explicit eSpatialStorage(int32_t mode);
    virtual ~eSpatialStorage();
    eSpatialStorage(const eSpatialStorage&) = delete;
    eSpatialStorage& operator=(const eSpatialStorage&) = delete;

    void Init(const Box3& world, int32_t parameter);
    void Clear();
    // Empties this storage and takes every area of the source under its ID.
    void CopyFrom(const eSpatialStorage& source);
    // The contact evaluation of one simulation step.
    void Collide();
    bool SelfCheck() const;

    int32_t Allocate(const eAreaRef& area);
    void Place(eArea& stored, int32_t hint);
    void Update(const eArea& handle);
    void Move(eArea& stored);
    void Free(int32_t id);
    void RefreshPyramidEntry(const eArea& handle);
    void Collect(const eArea& query, std::vector<eArea*>& output) const;
    void ReportContact(int32_t mutual, uint32_t transitions, eArea& area, eArea& other);
    void OnPairRemoved(uint64_t entry);

    // Applies a change received from a mode 1 storage.
    void Apply(const eSpatialUpdate& update);

    bool IsEnabled() const { return enabled != 0; }
    int32_t Mode() const { return mode; }
    eArea* Get(int32_t id) const { return ids.Get(id); }
    const Box3& World() const { return world; }
    // Stored user areas (the sectors not counted).
    size_t Count() const;
    size_t PairCount() const { return table.Count(); }
    // Last collide pass: pairs visited, pairs whose masks match, pairs in contact.
    int32_t VisitedPairs() const { return statistics[0]; }
    int32_t MatchedPairs() const { return statistics[1]; }
    int32_t ContactPairs() const { return statistics[2]; }
    // The pairs and their flags in table order, for the scene checksum.
    void Sync(eSyncer& syncer, const char* name) const;
    // Every pair of stored areas whose bounds overlap on both axes (as far as the table knows), by
    // their IDs, in table order.
    template <class F>
    void ForEachPair(F&& visit) const
    {
        table.ForEach([&](uint64_t entry) { visit(eCollisionTable::First(entry), eCollisionTable::Second(entry)); });
    }

    // Every stored user area in ID order.
    template <class F>
    void ForEach(F&& visit) const
    {
        ids.ForEach([&](eArea& area) {
            if (area.id >= kSectorColumns * kSectorRows || area.local)
                visit(area);
        });
    }

    // Installed by the path planner while it mirrors the obstacle storage; empty otherwise.
    static void SetMirror(eMirror mirror);
    static void Mirror(const eSpatialUpdate& update);

private:
    void Prepare();
    void BuildSectors();
    static void Intervals(const eBoundingObject& shape, float (&x)[2], float (&y)[2], float (&z)[2]);
    GenericVec2 CentreOf(const eArea& stored) const;

    SpatialPyramid::eAreaPyramid pyramid;
    Box3 world{};
    int32_t parameter = 0;
    uint8_t building = 0;
    uint8_t sectorsPlaced = 0;
    float cellWidth = 0.0f;
    float cellHeight = 0.0f;
    std::vector<std::unique_ptr<eBoundingSphere3>> sectorShapes;
    std::vector<eArea> sectorAreas;
    eAreaIdTable ids;
    eCollisionTable table;
    eProjectionAxis axes[2];
    uint8_t enabled = 0;
    int32_t mode = 0;
    int32_t statistics[3] = {0, 0, 0};
};

// The contact storage (mode 0) and the obstacle storage (mode 1) of the program.
eSpatialStorage& ContactStorage();
eSpatialStorage& ObstacleStorage();
