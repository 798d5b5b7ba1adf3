#include "entity/interaction/spatial_storage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/syncer.h"
#include "core/report.h"
#include "entity/entity.h"
#include "entity/game_entity.h"
#include "geometry/bounding_intersect.h"
#include "geometry/bounding_object.h"
#include "text/format.h"

namespace
{
    eSpatialStorage::eMirror& MirrorHook()
    {
        static eSpatialStorage::eMirror hook;
        return hook;
    }

    constexpr float kFarAway = -1e38f;
    constexpr int32_t kSectorCount = eSpatialStorage::kSectorColumns * eSpatialStorage::kSectorRows;

    // A sector index from a position; a position that is not a number starts from the first sector.
    int32_t SectorIndex(float v, int32_t count)
    {
        if (!(v >= 0.0f))
            return 0;
        if (v >= float(count - 1))
            return count - 1;
        return int32_t(v);
    }

    std::string HexMask(uint32_t mask)
    {
        char text[16];
        std::snprintf(text, sizeof(text), "0x%x", mask);
        return text;
    }
}

// --- shared references ---------------------------------------------------------------------------

eAreaRef::eAreaRef(eArea* a) : area(a)
{
    if (area)
        area->AddRef();
}

eAreaRef::eAreaRef(const eAreaRef& other) : area(other.area)
{
    if (area)
        area->AddRef();
}

eAreaRef::~eAreaRef()
{
    if (area)
        area->Release();
}

// --- areas ---------------------------------------------------------------------------------------

eArea::eArea() = default;

eArea::eArea(eSpatialStorage* s, const eBoundingObject* shapeObject, uint32_t kind, uint32_t partner)
    : storage(s), kindMask(kind), partnerMask(partner), shape(shapeObject)
{
}

eArea::eArea(const eArea& other) : SpatialPyramid::Area::eRecord(other)
{
    *this = other;
}

eArea& eArea::operator=(const eArea& other)
{
    if (this == &other)
        return *this;
    SetOwnShape(other.shape ? other.shape->Clone() : nullptr);
    CopyFacts(other);
    owner = other.owner;
    return *this;
}

eArea::eArea(eArea&& other) noexcept : SpatialPyramid::Area::eRecord(other)
{
    *this = std::move(other);
}

eArea& eArea::operator=(eArea&& other) noexcept
{
    if (this == &other)
        return *this;
    DropShape();
    shape = other.shape;
    ownsShape = other.ownsShape;
    other.shape = nullptr;
    other.ownsShape = 0;
    eEntity* keptOwner = other.owner;
    other.owner = nullptr;
    CopyFacts(other);
    owner = keptOwner;
    return *this;
}

void eArea::CopyFacts(const eArea& other)
{
    storage = other.storage;
    hasOwner = other.hasOwner;
    ownerLocal = other.ownerLocal;
    ownerId = other.ownerId;
    holderId = other.holderId;
    ownerIsActor = other.ownerIsActor;
    actorDestroyed = other.actorDestroyed;
    actorChassisState = other.actorChassisState;
    ownerFlags = other.ownerFlags;
    player = other.player;
    ownerValue = other.ownerValue;
    kindMask = other.kindMask;
    partnerMask = other.partnerMask;
    reportMask = other.reportMask;
    enabled = other.enabled;
    keepsContacts = other.keepsContacts;
    local = other.local;
    spare = other.spare;
    id = other.id;
}

eArea::~eArea()
{
    DropShape();
}

void eArea::DropShape()
{
    if (ownsShape)
        delete shape;
    shape = nullptr;
    ownsShape = 0;
}

void eArea::SetShape(const eBoundingObject* shapeObject)
{
    if (shapeObject == shape)
        return;
    DropShape();
    shape = shapeObject;
}

void eArea::SetOwnShape(std::unique_ptr<eBoundingObject> shapeObject)
{
    DropShape();
    shape = shapeObject.release();
    ownsShape = shape ? 1 : 0;
}

void eArea::Reset(eSpatialStorage* s, const eBoundingObject* shapeObject, uint32_t kind, uint32_t partner)
{
    storage = s;
    SetShape(shapeObject);
    kindMask = kind;
    partnerMask = partner;
    reportMask = 0;
    enabled = 1;
    keepsContacts = 0;
    local = 0;
    owner = nullptr;
    hasOwner = 0;
    id = -1;
}

void eArea::RefreshOwnerFacts()
{
    hasOwner = owner ? 1 : 0;
    if (!owner)
    {
        ownerLocal = 0;
        ownerId = -1;
        holderId = -1;
        ownerIsActor = 0;
        actorDestroyed = 0;
        actorChassisState = 0;
        ownerFlags = 0;
        player = 255;
        return;
    }
    ownerLocal = owner->IsLocal() ? 1 : 0;
    ownerId = int32_t(owner->id);
    const Scene::eSceneEntity* root = owner->LinkRoot();
    holderId = root && root != owner ? int32_t(root->id) : -1;
    ownerIsActor = (owner->ClassBits() & eEntity::CLASS_ACTOR) ? 1 : 0;
    const auto* game = dynamic_cast<const eGameEntity*>(owner);
    ownerFlags = game && (game->state & 0x18000u) ? 1 : 0;
    player = ownerIsActor ? owner->Player() : 255;
    actorDestroyed = ownerIsActor && owner->HasGenericTag("destroyed") ? 1 : 0;
    actorChassisState = 0;
}

void eArea::SetOwner(eEntity* entity)
{
    owner = entity;
    RefreshOwnerFacts();
}

void eArea::Bind(eEntity* entity, uint32_t mask)
{
    SetOwner(entity);
    reportMask = mask;
    local = entity && entity->IsLocal() ? 1 : 0;
}

void eArea::CopyParameters(const eArea& other)
{
    storage = other.storage;
    kindMask = other.kindMask;
    partnerMask = other.partnerMask;
    reportMask = other.reportMask;
    enabled = other.enabled;
    keepsContacts = other.keepsContacts;
    spare = other.spare;
    if (other.local || (owner && owner->IsLocal()))
        local = 1;
}

int32_t eArea::Insert(int32_t hint)
{
    if (!storage || !storage->IsEnabled() || !shape)
        return id;
    if (id >= 0)
    {
        // Already stored: the handle's changes are what the caller wants there.
        Update();
        return id;
    }
    if (owner && ownerId == -1)
        RefreshOwnerFacts();
    eAreaRef copy(eReferenced::New<eArea>(*this));
    copy->Release();
    const int32_t allocated = storage->Allocate(copy);
    storage->Place(*copy, hint);
    id = allocated;
    if (storage->Mode() == 1)
    {
        eAreaRef mirrored(eReferenced::New<eArea>(*this));
        mirrored->Release();
        eSpatialStorage::Mirror({eSpatialUpdate::Insert, allocated, hint, mirrored});
    }
    return id;
}

void eArea::Update()
{
    if (!storage || !storage->IsEnabled() || id < 0 || !shape)
        return;
    RefreshOwnerFacts();
    storage->Update(*this);
    if (storage->Mode() == 1)
    {
        eAreaRef mirrored(eReferenced::New<eArea>(*this));
        mirrored->Release();
        eSpatialStorage::Mirror({eSpatialUpdate::Update, id, -1, mirrored});
    }
}

void eArea::Free()
{
    if (!storage || !storage->IsEnabled() || id < 0)
        return;
    if (storage->Mode() == 1)
        eSpatialStorage::Mirror({eSpatialUpdate::Remove, id, -1, eAreaRef()});
    storage->Free(id);
    id = -1;
    contacts.clear();
}

void eArea::SetEnabled(bool flag)
{
    if ((enabled != 0) == flag)
        return;
    enabled = flag ? 1 : 0;
    if (id >= 0 && storage && storage->IsEnabled())
    {
        Update();
        storage->RefreshPyramidEntry(*this);
    }
}

void eArea::Collect(std::vector<eArea*>& output) const
{
    output.clear();
    if (storage && storage->IsEnabled() && shape)
        storage->Collect(*this, output);
}

std::string eArea::Describe() const
{
    return eFormat("area{%1% %2% pr=%3% pp=%4%}")
        .Arg(shape ? shape->DebugText() : std::string("no-box"))
        .Arg(owner ? DescribeEntity(owner) : std::string("no-owner"))
        .Arg(HexMask(kindMask))
        .Arg(HexMask(partnerMask))
        .Text();
}

void eArea::OnContact(const eAreaContact& contact)
{
    if (contact.kind == 1 || !keepsContacts)
        return;
    std::erase_if(contacts, [&](const eAreaContact& c) { return c.other.get() == contact.other.get(); });
    if (contact.kind == 0)
        contacts.push_back(contact);
}

const std::vector<eAreaContact>& InteractionAreaOf(const eArea& area)
{
    if (area.id >= 0 && area.storage)
        if (const eArea* stored = area.storage->Get(area.id))
            return stored->contacts;
    return area.contacts;
}

bool CompareAreaOwners(const eArea& a, const eArea& b)
{
    const int32_t x = a.owner ? int32_t(a.owner->id) : -1;
    const int32_t y = b.owner ? int32_t(b.owner->id) : -1;
    return x < y;
}

// --- storage -------------------------------------------------------------------------------------

eSpatialStorage::eSpatialStorage(int32_t storageMode) : mode(storageMode) {}

eSpatialStorage::~eSpatialStorage()
{
    Clear();
}

void eSpatialStorage::SetMirror(eMirror mirror)
{
    MirrorHook() = std::move(mirror);
}

void eSpatialStorage::Mirror(const eSpatialUpdate& update)
{
    if (MirrorHook())
        MirrorHook()(update);
}

void eSpatialStorage::Prepare()
{
    table.Prepare(this);
    axes[0].Prepare(0, &table, &ids);
    axes[1].Prepare(1, &table, &ids);
    pyramid = SpatialPyramid::eAreaPyramid();
    pyramid.Create(7, GenericVec2(world.min.x, world.min.y), GenericVec2(world.max.x, world.max.y));
}

void eSpatialStorage::Init(const Box3& box, int32_t value)
{
    if (enabled)
        Clear();
    enabled = 1;
    building = 0;
    world = box;
    parameter = value;
    Prepare();
    BuildSectors();
}

void eSpatialStorage::BuildSectors()
{
    building = 1;
    cellWidth = (world.max.x - world.min.x) / float(kSectorColumns);
    cellHeight = (world.max.y - world.min.y) / float(kSectorRows);
    sectorShapes.clear();
    sectorAreas.clear();
    sectorShapes.reserve(kSectorCount);
    sectorAreas.reserve(kSectorCount);
    sectorsPlaced = cellWidth >= 2.0f * kSectorRadius && cellHeight >= 2.0f * kSectorRadius;
    for (int32_t k = 0; k < kSectorRows; ++k)
        for (int32_t l = 0; l < kSectorColumns; ++l)
        {
            const GenericVec3 centre((float(l) + 0.5f) * cellWidth + world.min.x, (float(k) + 0.5f) * cellHeight + world.min.y, 0.0f);
            sectorShapes.push_back(std::make_unique<eBoundingSphere3>(centre, kSectorRadius));
            sectorAreas.emplace_back(this, sectorShapes.back().get(), 0u, 0u);
            eArea& sector = sectorAreas.back();
            if (sectorsPlaced)
            {
                sector.Insert(k * kSectorColumns + l - 1);
                continue;
            }
            eAreaRef held(eReferenced::New<eArea>(sector));
            held->Release();
            sector.id = Allocate(held);
        }
    building = 0;
}

void eSpatialStorage::Clear()
{
    enabled = 0;
    // Contact lists hold their partners; emptying them lets go of every stored area.
    ids.ForEach([](eArea& area) { area.contacts.clear(); });
    ids.Clear();
    table.Clear();
    table.Free();
    axes[0].Clear();
    axes[1].Clear();
    pyramid = SpatialPyramid::eAreaPyramid();
    sectorAreas.clear();
    sectorShapes.clear();
    statistics[0] = statistics[1] = statistics[2] = 0;
}

void eSpatialStorage::CopyFrom(const eSpatialStorage& source)
{
    if (&source == this)
        return;
    Clear();
    if (!source.enabled)
        return;
    enabled = 1;
    world = source.world;
    parameter = source.parameter;
    Prepare();
    BuildSectors();
    for (const eAreaRef& area : source.ids.ListAllAreas())
    {
        if (!area || (area->id < kSectorCount && !area->local))
            continue;
        eAreaRef copy(eReferenced::New<eArea>(*area));
        copy->Release();
        const int32_t id = area->id;
        ids.AllocateAt(copy, id);
        copy->storage = this;
        copy->id = id;
        if (!ids.IsValid(id))
            FatalError("eSpatialStorage", __LINE__, "Not allocated", APP_ERROR);
        Place(*copy, -1);
    }
}

size_t eSpatialStorage::Count() const
{
    size_t n = 0;
    ForEach([&](const eArea&) { ++n; });
    return n;
}

int32_t eSpatialStorage::Allocate(const eAreaRef& area)
{
    const int32_t id = ids.Allocate(area);
    area->storage = this;
    area->id = id;
    if (!ids.IsValid(id))
        FatalError("eSpatialStorage", __LINE__, "Not allocated", APP_ERROR);
    return id;
}

void eSpatialStorage::Intervals(const eBoundingObject& shape, float (&x)[2], float (&y)[2], float (&z)[2])
{
    eBoundingBox3 box;
    shape.Bounds3(box);
    const float values[3][2] = {{box.min.x, box.max.x}, {box.min.y, box.max.y}, {box.min.z, box.max.z}};
    float* out[3] = {x, y, z};
    for (int axis = 0; axis < 3; ++axis)
    {
        float lo = values[axis][0], hi = values[axis][1];
        // A shape that is not a number parks far away on that axis, where the sort still holds.
        if (std::isnan(lo) || std::isnan(hi))
            lo = hi = kFarAway;
        else if (hi < lo)
            std::swap(lo, hi);
        out[axis][0] = lo;
        out[axis][1] = hi;
    }
}

GenericVec2 eSpatialStorage::CentreOf(const eArea& stored) const
{
    return GenericVec2(0.5f * stored.projection[0].begin + 0.5f * stored.projection[0].end,
                       0.5f * stored.projection[1].begin + 0.5f * stored.projection[1].end);
}

void eSpatialStorage::Place(eArea& stored, int32_t hint)
{
    float x[2], y[2], z[2];
    Intervals(stored.BoundingObject(), x, y, z);
    if (hint >= 0 && (!ids.IsValid(hint) || (!sectorsPlaced && hint < kSectorCount && !ids.Get(hint)->local)))
        hint = -1;
    if (hint < 0 && !building && sectorsPlaced && !sectorAreas.empty())
    {
        const float cx = 0.5f * x[0] + 0.5f * x[1], cy = 0.5f * y[0] + 0.5f * y[1];
        const int32_t column = cellWidth > 0.0f ? SectorIndex((cx - world.min.x) / cellWidth - 0.5f, kSectorColumns) : 0;
        const int32_t row = cellHeight > 0.0f ? SectorIndex((cy - world.min.y) / cellHeight - 0.5f, kSectorRows) : 0;
        hint = row * kSectorColumns + column;
        if (!ids.IsValid(hint))
            hint = -1;
    }
    const int32_t id = stored.id;
    if (hint < 0)
    {
        // Far away sorts before every other value, so the nodes go to the front, and the moves
        // below pick up every pair on their way in.
        for (int axis = 0; axis < 2; ++axis)
            stored.projection[axis] = eProjection{kFarAway, kFarAway, axes[axis].Front(), axes[axis].Front()};
        stored.heightMin = stored.heightMax = kFarAway;
    }
    else
    {
        const eArea& from = *ids.Get(hint);
        stored.projection[0] = from.projection[0];
        stored.projection[1] = from.projection[1];
        stored.heightMin = from.heightMin;
        stored.heightMax = from.heightMax;
        thread_local std::vector<int32_t> partners;
        partners.clear();
        table.Partners(hint, partners);
        for (int32_t partner : partners)
            table.Add(eCollisionTable::Pair(partner, id));
        table.Add(eCollisionTable::Pair(hint, id));
    }
    axes[0].Insert(id, stored.projection[0]);
    axes[1].Insert(id, stored.projection[1]);
    axes[0].Move(id, stored.projection[0], x[0], x[1]);
    axes[1].Move(id, stored.projection[1], y[0], y[1]);
    stored.heightMin = z[0];
    stored.heightMax = z[1];
    if (!building)
        pyramid.Insert(CentreOf(stored), stored);
}

void eSpatialStorage::Update(const eArea& handle)
{
    eArea* stored = ids.Get(handle.id);
    if (!stored)
        return;
    *stored = handle;
    Move(*stored);
}

void eSpatialStorage::Move(eArea& stored)
{
    if (!ids.IsValid(stored.id))
        FatalError("eSpatialStorage", __LINE__, "Invalid ID", APP_ERROR);
    stored.changed = 1;
    const GenericVec2 before = CentreOf(stored);
    float x[2], y[2], z[2];
    Intervals(stored.BoundingObject(), x, y, z);
    axes[0].Move(stored.id, stored.projection[0], x[0], x[1]);
    axes[1].Move(stored.id, stored.projection[1], y[0], y[1]);
    stored.heightMin = z[0];
    stored.heightMax = z[1];
    pyramid.Move(uint32_t(stored.id), before, CentreOf(stored));
}

void eSpatialStorage::Free(int32_t id)
{
    eArea* found = ids.Get(id);
    if (!found)
        return;
    if (!ids.IsValid(id))
        FatalError("eSpatialStorage", __LINE__, "Invalid ID", APP_ERROR);
    const eAreaRef removed(found);
    pyramid.Remove(uint32_t(id), CentreOf(*found));
    axes[0].Remove(id, found->projection[0]);
    axes[1].Remove(id, found->projection[1]);
    ids.Release(id);
    thread_local std::vector<int32_t> partners;
    partners.clear();
    table.RemoveAll(id, partners, true);
    for (int32_t partner : std::vector<int32_t>(partners))
        if (ids.IsValid(partner))
            ReportContact(1, 4, *ids.Get(partner), *found);
    // Its own list would keep its partners alive.
    found->contacts.clear();
}

void eSpatialStorage::RefreshPyramidEntry(const eArea& handle)
{
    if (const eArea* stored = ids.Get(handle.id))
        pyramid.RefreshKey(uint32_t(handle.id), CentreOf(*stored));
}

void eSpatialStorage::Collect(const eArea& query, std::vector<eArea*>& output) const
{
    const eBoundingObject& shape = query.BoundingObject();
    if (query.id < 0 || !ids.IsValid(query.id))
    {
        thread_local std::vector<SpatialPyramid::Area::eRecord*> found;
        found.clear();
        pyramid.Query(found, shape, query.partnerMask);
        for (SpatialPyramid::Area::eRecord* record : found)
            output.push_back(static_cast<eArea*>(record));
    }
    else
    {
        thread_local std::vector<int32_t> partners;
        partners.clear();
        table.Partners(query.id, partners);
        const int code = shape.TypeCode();
        for (int32_t partner : partners)
        {
            eArea* area = ids.Get(partner);
            if (!area || !(area->kindMask & query.partnerMask) || !area->enabled)
                continue;
            const eBoundingObject& other = area->BoundingObject();
            if (ObjectsIntersect(code, shape, other.TypeCode(), other))
                output.push_back(area);
        }
    }
    // Answers in ID order do not depend on the history of the pyramid's lists.
    std::sort(output.begin(), output.end(), [](const eArea* a, const eArea* b) { return a->id < b->id; });
    output.erase(std::unique(output.begin(), output.end()), output.end());
}

void eSpatialStorage::ReportContact(int32_t mutual, uint32_t transitions, eArea& area, eArea& other)
{
    if ((!area.local && other.local) || !(area.partnerMask & other.kindMask))
        return;
    const uint32_t bits = transitions & area.reportMask;
    const int32_t kind = (bits & 1) ? 0 : (bits & 2) ? 1 : (bits & 4) ? 2 : -1;
    if (kind < 0)
        return;
    area.OnContact({mutual, kind, eAreaRef(&other)});
}

void eSpatialStorage::OnPairRemoved(uint64_t entry)
{
    eArea* s = ids.IsValid(eCollisionTable::First(entry)) ? ids.Get(eCollisionTable::First(entry)) : nullptr;
    eArea* t = ids.IsValid(eCollisionTable::Second(entry)) ? ids.Get(eCollisionTable::Second(entry)) : nullptr;
    if (!s || !t)
        return;
    ReportContact(0, 4, *s, *t);
    ReportContact(1, 4, *t, *s);
}

void eSpatialStorage::Collide()
{
    statistics[0] = statistics[1] = statistics[2] = 0;
    if (!enabled)
        return;
    table.ForEach([&](uint64_t& entry) {
        ++statistics[0];
        eArea* s = ids.Get(eCollisionTable::First(entry));
        eArea* t = ids.Get(eCollisionTable::Second(entry));
        if (!s || !t)
            return;
        const bool previous = (entry & eCollisionTable::kPrevious) != 0;
        bool active = false;
        if (s->changed || t->changed)
        {
            if (s->enabled && t->enabled && ((t->partnerMask & s->kindMask) || (t->kindMask & s->partnerMask)))
            {
                ++statistics[1];
                const eBoundingObject& a = s->BoundingObject();
                const eBoundingObject& b = t->BoundingObject();
                if (s->heightMax > t->heightMin && t->heightMax > s->heightMin &&
                    ObjectsIntersect(a.TypeCode(), a, b.TypeCode(), b))
                {
                    ++statistics[2];
                    active = true;
                }
            }
        }
        else
        {
            active = previous;
            if (!((s->reportMask | t->reportMask) & 2) || !active)
            {
                entry = active ? entry | eCollisionTable::kActive : entry & ~eCollisionTable::kActive;
                return;
            }
        }
        entry = active ? entry | eCollisionTable::kActive : entry & ~eCollisionTable::kActive;
        const uint32_t transitions = active ? (previous ? 2u : 3u) : (previous ? 4u : 0u);
        if (transitions)
        {
            const bool sTold = (s->local || !t->local) && (t->kindMask & s->partnerMask);
            if (sTold)
                ReportContact(0, transitions, *s, *t);
            if ((t->local || !s->local) && (t->partnerMask & s->kindMask))
                ReportContact(sTold ? 1 : 0, transitions, *t, *s);
        }
        entry = active ? entry | eCollisionTable::kPrevious : entry & ~eCollisionTable::kPrevious;
    });
    ids.ClearChanged();
}

bool eSpatialStorage::SelfCheck() const
{
    return ids.SelfCheck() && axes[0].SelfCheck() && axes[1].SelfCheck() && table.SelfCheck(ids);
}

void eSpatialStorage::Apply(const eSpatialUpdate& update)
{
    if (!enabled)
        return;
    switch (update.op)
    {
    case eSpatialUpdate::Insert:
    {
        if (!update.area || !update.area->Shape())
            return;
        eAreaRef copy = update.area;
        const int32_t id = Allocate(copy);
        if (id != update.id)
            WarningString("eSpatialStorage", __LINE__, eFormat("mirrored area %1% took ID %2%").Arg(update.id).Arg(id).Text());
        Place(*copy, update.hint);
        break;
    }
    case eSpatialUpdate::Update:
    {
        eArea* stored = update.area ? ids.Get(update.id) : nullptr;
        if (!stored || !update.area->Shape())
            return;
        const int32_t id = stored->id;
        *stored = std::move(*update.area);
        // The planner's copy keeps no entity: the simulation owns them.
        stored->owner = nullptr;
        stored->storage = this;
        stored->id = id;
        Move(*stored);
        break;
    }
    case eSpatialUpdate::Remove:
        Free(update.id);
        break;
    }
}

void eSpatialStorage::Sync(eSyncer& syncer, const char* name) const
{
    uint32_t hash = 2166136261u;
    uint32_t count = 0;
    table.ForEach([&](uint64_t entry) {
        for (int shift = 0; shift < 64; shift += 8)
            hash = (hash ^ uint32_t((entry >> shift) & 0xFF)) * 16777619u;
        ++count;
    });
    syncer.SyncUInt(name, &count, __FILE__, __LINE__);
    syncer.SyncUInt(name, &hash, __FILE__, __LINE__);
}

eSpatialStorage& ContactStorage()
{
    static eSpatialStorage storage(0);
    return storage;
}

eSpatialStorage& ObstacleStorage()
{
    static eSpatialStorage storage(1);
    return storage;
}
