#include "entity/spatial_storage.h"

#include "geometry/bounding_intersect.h"
#include "geometry/bounding_object.h"

namespace
{
    eSpatialStorage::eMirror& MirrorHook()
    {
        static eSpatialStorage::eMirror hook;
        return hook;
    }
}

SpatialArea::SpatialArea() = default;
SpatialArea::~SpatialArea() = default;
SpatialArea::SpatialArea(SpatialArea&&) noexcept = default;
SpatialArea& SpatialArea::operator=(SpatialArea&&) noexcept = default;

SpatialArea::SpatialArea(const SpatialArea& other)
{
    *this = other;
}

SpatialArea& SpatialArea::operator=(const SpatialArea& other)
{
    if (this == &other)
        return *this;
    shape = other.shape ? other.shape->Clone() : nullptr;
    id = other.id;
    owner = other.owner;
    kindMask = other.kindMask;
    active = other.active;
    excluded = other.excluded;
    owned = other.owned;
    ownerId = other.ownerId;
    linkedId = other.linkedId;
    ownerIsActor = other.ownerIsActor;
    ownerDestroyed = other.ownerDestroyed;
    nearOnly = other.nearOnly;
    impregnable = other.impregnable;
    player = other.player;
    category = other.category;
    obstacleKind = other.obstacleKind;
    return *this;
}

eSpatialStorage::eSpatialStorage(int32_t storageKind) : kind(storageKind) {}
eSpatialStorage::~eSpatialStorage() = default;

eSpatialStorage& eSpatialStorage::Default()
{
    static eSpatialStorage storage(1);
    return storage;
}

void eSpatialStorage::SetMirror(eMirror mirror)
{
    MirrorHook() = std::move(mirror);
}

void eSpatialStorage::Forward(const eSpatialUpdate& update)
{
    if (kind == 1 && MirrorHook())
        MirrorHook()(update);
}

int32_t eSpatialStorage::InsertArea(SpatialArea area)
{
    int32_t id;
    if (!freeIds.empty())
    {
        id = *freeIds.begin();
        freeIds.erase(freeIds.begin());
    }
    else
    {
        id = int32_t(slots.size());
        slots.emplace_back();
    }
    area.id = id;
    slots[size_t(id)] = std::make_unique<SpatialArea>(std::move(area));
    ++count;
    if (kind == 1 && MirrorHook())
        Forward({eSpatialUpdate::Insert, id, std::make_shared<const SpatialArea>(*slots[size_t(id)])});
    return id;
}

void eSpatialStorage::UpdateArea(int32_t id, const SpatialArea& area)
{
    SpatialArea* stored = Area(id);
    if (!stored)
        return;
    *stored = area;
    stored->id = id;
    if (kind == 1 && MirrorHook())
        Forward({eSpatialUpdate::Update, id, std::make_shared<const SpatialArea>(*stored)});
}

void eSpatialStorage::RemoveArea(int32_t id)
{
    if (!Area(id))
        return;
    slots[size_t(id)].reset();
    freeIds.insert(id);
    --count;
    Forward({eSpatialUpdate::Remove, id, nullptr});
}

SpatialArea* eSpatialStorage::Area(int32_t id)
{
    if (id < 0 || size_t(id) >= slots.size())
        return nullptr;
    return slots[size_t(id)].get();
}

const SpatialArea* eSpatialStorage::Area(int32_t id) const
{
    if (id < 0 || size_t(id) >= slots.size())
        return nullptr;
    return slots[size_t(id)].get();
}

void eSpatialStorage::Clear()
{
    slots.clear();
    freeIds.clear();
    count = 0;
}

void eSpatialStorage::CopyFrom(const eSpatialStorage& other)
{
    if (this == &other)
        return;
    Clear();
    slots.resize(other.slots.size());
    for (size_t i = 0; i < other.slots.size(); ++i)
        if (other.slots[i])
        {
            slots[i] = std::make_unique<SpatialArea>(*other.slots[i]);
            slots[i]->excluded |= other.slots[i]->excluded;
            ++count;
        }
    freeIds = other.freeIds;
}

void eSpatialStorage::Apply(const eSpatialUpdate& update)
{
    switch (update.op)
    {
    case eSpatialUpdate::Insert:
        if (update.area)
        {
            // The copy assigns its own id; both storages agree because they see the same sequence.
            InsertArea(*update.area);
        }
        break;
    case eSpatialUpdate::Update:
        if (update.area)
            UpdateArea(update.id, *update.area);
        break;
    case eSpatialUpdate::Remove:
        RemoveArea(update.id);
        break;
    }
}

eSpatialQuery::eSpatialQuery(eSpatialStorage& s, const eBoundingObject* o, int32_t v, uint32_t mask)
    : storage(&s), object(o), value(v), kindMask(mask)
{
}

void eSpatialQuery::Retarget(eSpatialStorage& s, const eBoundingObject* o, int32_t v, uint32_t mask)
{
    storage = &s;
    object = o;
    value = v;
    kindMask = mask;
}

void eSpatialQuery::Collect(std::vector<SpatialArea*>& result, int32_t) const
{
    if (!object)
        return;
    const int code = object->TypeCode();
    storage->ForEach([&](const SpatialArea& area) {
        if (!area.active || (area.kindMask & kindMask) == 0 || !area.shape)
            return;
        if (ObjectsIntersect(area.shape->TypeCode(), *area.shape, code, *object))
            result.push_back(const_cast<SpatialArea*>(&area));
    });
}
