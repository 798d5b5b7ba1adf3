#pragma once
// The broad-phase storage of the areas of game entities: obstacles, unit areas, cover areas. A
// query collects the active areas of a kind mask whose shapes meet a query object, always in id
// order, so that sums and "first blocker" answers are the same on every machine.
//
// There are two kinds of storage. Kind 1 is the live storage of the battle; after each insert,
// update and remove it hands the same change to the mirror hook, which the path planner installs
// to replay the change on its own copy (kind 2, which never forwards). An inserted record travels
// as a separate copy with its shape cloned; an update as a shared copy; a remove as the id. Ids are
// the lowest free ones, so two storages that see the same inserts and removes hand out the same ids.
//
// No lock: a storage is changed and queried by the thread that owns it (the simulation for kind 1,
// the planner thread for its copy).

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class eBoundingObject;
class eEntity;

// Kind masks of areas.
enum : uint32_t
{
    kSpatialUnitArea = 2,
    kSpatialUnitAreaB = 8,
    kSpatialObstacle = 64,
};

struct SpatialArea
{
    SpatialArea();
    ~SpatialArea();
    // Copies clone the shape: records never share a mutable shape.
    SpatialArea(const SpatialArea& other);
    SpatialArea& operator=(const SpatialArea& other);
    SpatialArea(SpatialArea&&) noexcept;
    SpatialArea& operator=(SpatialArea&&) noexcept;

    std::unique_ptr<eBoundingObject> shape;
    int32_t id = -1;
    eEntity* owner = nullptr;
    uint32_t kindMask = 0;
    uint8_t active = 1;
    uint8_t excluded = 0;
    // Obstacle fields, filled by the owner when it registers its obstacle volumes.
    bool owned = false;
    int32_t ownerId = -1;
    int32_t linkedId = -1;
    bool ownerIsActor = false;
    bool ownerDestroyed = false;
    bool nearOnly = false;
    bool impregnable = false;
    uint8_t player = 255;
    uint8_t category = 0;
    uint8_t obstacleKind = 255;
};

// One change of a kind-1 storage, as the mirror receives it.
struct eSpatialUpdate
{
    enum eOp : int32_t { Insert = 0, Update = 1, Remove = 2 };
    eOp op = Insert;
    int32_t id = -1;
    std::shared_ptr<const SpatialArea> area;   // Insert: an own copy; Update: a shared copy; Remove: null
};

class eSpatialStorage
{
public:
    using eMirror = std::function<void(const eSpatialUpdate&)>;

    explicit eSpatialStorage(int32_t kind);
    ~eSpatialStorage();
    eSpatialStorage(const eSpatialStorage&) = delete;
    eSpatialStorage& operator=(const eSpatialStorage&) = delete;

    int32_t Kind() const { return kind; }
    // Returns the area's id.
    int32_t InsertArea(SpatialArea area);
    // Replaces the record of the id (which keeps its id); nothing for an unknown id.
    void UpdateArea(int32_t id, const SpatialArea& area);
    void RemoveArea(int32_t id);
    // Null for an unknown id.
    SpatialArea* Area(int32_t id);
    const SpatialArea* Area(int32_t id) const;
    size_t Count() const { return count; }
    void Clear();
    // Empties this storage and copies every area of the other with its id (kind stays).
    void CopyFrom(const eSpatialStorage& other);
    // Applies a change received from a kind-1 storage.
    void Apply(const eSpatialUpdate& update);

    // Every stored area in id order.
    template <class F>
    void ForEach(F&& visit) const
    {
        for (const auto& slot : slots)
            if (slot)
                visit(*slot);
    }

    // The program's live storage of entity areas (kind 1).
    static eSpatialStorage& Default();
    // Installed by the path planner while it mirrors the live storage; empty otherwise.
    static void SetMirror(eMirror mirror);

private:
    void Forward(const eSpatialUpdate& update);

    int32_t kind;
    std::vector<std::unique_ptr<SpatialArea>> slots;
    std::set<int32_t> freeIds;
    size_t count = 0;
};

// A query of one storage: the active areas whose kind mask shares a bit with the query's and whose
// shapes meet the query object, appended in id order.
class eSpatialQuery
{
public:
    eSpatialQuery(eSpatialStorage& storage, const eBoundingObject* object, int32_t value, uint32_t kindMask);
    void Retarget(eSpatialStorage& storage, const eBoundingObject* object, int32_t value, uint32_t kindMask);
    // The word is not read.
    void Collect(std::vector<SpatialArea*>& result, int32_t word = 0) const;

    const eBoundingObject* Object() const { return object; }
    uint32_t KindMask() const { return kindMask; }
    eSpatialStorage& Storage() const { return *storage; }

private:
    eSpatialStorage* storage;
    const eBoundingObject* object;
    int32_t value;
    uint32_t kindMask;
};
