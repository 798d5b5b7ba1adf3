#pragma once
// An area of the broad phase: a shape with what it is (kind mask), what it wants to meet (partner
// mask) and which contact transitions it wants to hear (report mask: 1 began, 2 stay, 4 ended).
//
// A user keeps one handle per area and hands it to its storage with Insert; the storage keeps its
// own shared copy (with its own copy of the shape) under the same ID, and the copy's contact list
// is where the user reads its contacts (InteractionAreaOf). A handle that is never inserted is a
// query (eSpatialQuery): Collect lists the stored areas under its shape that match its partner
// mask.
//
//     eSpatialQuery query(&ObstacleStorage(), &capsule, 0, kSpatialObstacle);
//     query.Collect(found);
//
// Stored copies are counted with atomic references, since the path planner's mirror tasks carry
// copies to its own thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "geometry/spatial_pyramid.h"

class eBoundingObject;
class eEntity;
class eSpatialStorage;
class eArea;

// Kind masks users agree on.
enum : uint32_t
{
    kSpatialUnitArea = 2,
    kSpatialUnitAreaB = 8,
    kSpatialObstacle = 64,
};

// A shared reference to a stored area.
class eAreaRef
{
public:
    eAreaRef() = default;
    explicit eAreaRef(eArea* area);
    eAreaRef(const eAreaRef& other);
    eAreaRef(eAreaRef&& other) noexcept : area(other.area) { other.area = nullptr; }
    eAreaRef& operator=(eAreaRef other) noexcept
    {
        std::swap(area, other.area);
        return *this;
    }
    ~eAreaRef();

    eArea* get() const { return area; }
    eArea* operator->() const { return area; }
    eArea& operator*() const { return *area; }
    explicit operator bool() const { return area != nullptr; }

private:
    eArea* area = nullptr;
};

// One projection of an area on an axis: its interval and its two nodes there.
struct eProjection
{
    float begin = 0.0f;
    float end = 0.0f;
    int32_t beginNode = 0;
    int32_t endNode = 0;
};

// A contact handed to an area: kind 0 began, 1 stay, 2 ended.
struct eAreaContact
{
    int32_t mutual = 0;
    int32_t kind = 0;
    eAreaRef other;
};

class eArea : public SpatialPyramid::Area::eRecord
{
public:
    static constexpr int32_t kLocalBase = 524288;

    eArea();
    // The shape is the caller's: it must outlive the area.
    eArea(eSpatialStorage* storage, const eBoundingObject* shape, uint32_t kindMask, uint32_t partnerMask);
    // Copies clone the shape and leave projections, height and contacts behind; a move takes the
    // shape over and leaves the owner reference empty.
    eArea(const eArea& other);
    eArea& operator=(const eArea& other);
    eArea(eArea&& other) noexcept;
    eArea& operator=(eArea&& other) noexcept;
    // Does not remove the area from its storage.
    ~eArea() override;

    void Reset(eSpatialStorage* storage, const eBoundingObject* shape, uint32_t kindMask, uint32_t partnerMask);
    void SetShape(const eBoundingObject* shape);
    void SetOwnShape(std::unique_ptr<eBoundingObject> shape);
    const eBoundingObject* Shape() const { return shape; }

    void SetOwner(eEntity* entity);
    void Bind(eEntity* entity, uint32_t reportMask);
    void CopyParameters(const eArea& other);

    // The ID, -1 when the storage is disabled.
    int32_t Insert(int32_t hint = -1);
    void Update();
    void Free();
    void SetEnabled(bool flag);
    // Emptied first; stored areas in ID order.
    void Collect(std::vector<eArea*>& output) const;

    bool IsLocal() const { return local != 0; }
    bool IsAllocated() const { return id >= 0; }
    std::string Describe() const;
    void OnContact(const eAreaContact& contact);

    const eBoundingObject& BoundingObject() const override { return *shape; }
    uint32_t Mask() const override { return kindMask; }
    bool IsActive() const override { return enabled != 0; }
    uint32_t Id() const override { return uint32_t(id); }
    bool KeptOutside() const override { return local != 0; }

    eSpatialStorage* storage = nullptr;
    // Owner facts, cached by SetOwner for the users.
    uint8_t hasOwner = 0;
    uint8_t ownerLocal = 0;
    int32_t ownerId = -1;
    int32_t holderId = -1;
    uint8_t ownerIsActor = 0;
    uint8_t actorDestroyed = 0;
    uint8_t actorChassisState = 0;
    uint8_t ownerFlags = 0;
    uint8_t player = 255;
    uint64_t ownerValue = 0;
    uint32_t kindMask = 0;
    uint32_t partnerMask = 0;
    uint32_t reportMask = 0;
    uint8_t enabled = 1;
    uint8_t keepsContacts = 0;
    uint8_t local = 0;
    uint8_t spare = 255;
    int32_t id = -1;
    // Kept by the stored copy only.
    eProjection projection[2];
    float heightMin = 0.0f;
    float heightMax = 0.0f;
    uint8_t changed = 0;
    eEntity* owner = nullptr;
    std::vector<eAreaContact> contacts;

private:
    void RefreshOwnerFacts();
    void DropShape();
    // Everything a copy takes but the shape and the owner reference.
    void CopyFacts(const eArea& other);

    const eBoundingObject* shape = nullptr;
    uint8_t ownsShape = 0;
};

using eSpatialQuery = eArea;

// The contact list of the area's stored copy, or the handle's own (empty) one.
const std::vector<eAreaContact>& InteractionAreaOf(const eArea& area);
// By the owners' registered ids, -1 without an owner.
bool CompareAreaOwners(const eArea& a, const eArea& b);
