#include "scene/registrator.h"

#include "base/console_writer.h"
#include "base/debug_stack.h"
#include "base/fatal_error.h"
#include "scene/registered_entity.h"
#include "scene/scene.h"
#include "scene/scene_events.h"
#include "scene/scene_file_events.h"

#include <algorithm>

namespace Scene
{
namespace RegistratorDetail
{
    template <class T>
    void EraseAll(std::vector<T*>& list, T* item)
    {
        list.erase(std::remove(list.begin(), list.end(), item), list.end());
    }

    void SendRegistration(eRegisteredEntity* entity, bool registered)
    {
        Events::Scene::cmSC_EntityRegister event(entity, registered);
        SendEvent(event);
    }
}


// ---- ranges

int eRegistrator::RangeOfKind(int kind)
{
    switch (kind)
    {
    case 1:
        return 0;
    case 4:
        return 2;
    case 5:
        return 3;
    default:
        return 1;
    }
}

eRegistrator::eRegistrator(const char* what, uint32_t none, bool reserveFirst) : what(what), none(none), reserveFirst(reserveFirst)
{
    for (uint32_t id : {Events::Scene::cmSceneCreate::kId, Events::Scene::cmSceneDestroy::kId, Events::Scene::cmSC_LoadMap::kId,
                        Events::Scene::cmSC_LoadMission::kId})
        Subscribe(id);
}

void eRegistrator::OnEvent(eEvent& event)
{
    switch (event.id)
    {
    case Events::Scene::cmSceneCreate::kId:
        CreatePools();
        break;
    case Events::Scene::cmSceneDestroy::kId:
        DestroyPools();
        break;
    case Events::Scene::cmSC_LoadMap::kId:
        if (static_cast<Events::Scene::cmSC_LoadMap&>(event).Get<0>())
            ranges[0].remap.clear();
        break;
    case Events::Scene::cmSC_LoadMission::kId:
        if (static_cast<Events::Scene::cmSC_LoadMission&>(event).Get<0>())
        {
            ranges[1].remap.clear();
            ranges[2].remap.clear();
        }
        break;
    default:
        break;
    }
}

void eRegistrator::CreatePools()
{
    for (eIdRange& range : ranges)
    {
        range.pool = std::make_unique<eUIDManager>(range.count);
        if (reserveFirst && range.count > 0)
            range.pool->Reserve(0);
    }
}

void eRegistrator::DestroyPools()
{
    for (eIdRange& range : ranges)
    {
        range.pool.reset();
        range.remap.clear();
    }
}

int eRegistrator::RangeOf(uint32_t id) const
{
    for (int i = 0; i < 4; ++i)
    {
        const eIdRange& range = ranges[i];
        if (range.count != 0 && int64_t(id) >= range.base && int64_t(id) < int64_t(range.base) + range.count)
            return i;
    }
    return 1;
}

uint32_t eRegistrator::Allocate(int index)
{
    eIdRange& range = ranges[index];
    if (!range.pool)
        CreatePools();
    int32_t local = -1;
    if (!range.pool->Allocate(local))
        KV_FATAL(ShortageText(index));
    return uint32_t(range.base + local);
}

std::string eRegistrator::ShortageText(int index) const
{
    const eIdRange& range = ranges[index];
    return std::string("No free id left in range ") + std::to_string(index) + " (origin \"" +
           (range.name.empty() ? (index == 2 ? "local" : "client") : range.name) + "\") of the " + what + " registrator";
}

bool eRegistrator::CanTake(uint32_t id, int fallback) const
{
    int index = fallback;
    if (id != none)
    {
        index = RangeOf(id);
        const eIdRange& range = ranges[index];
        const int32_t local = int32_t(int64_t(id) - range.base);
        if (InPool(range, local) && (!range.pool || !range.pool->InUse(local)))
            return true;
    }
    const eIdRange& range = ranges[index];
    // Pools are made on first use with every id free.
    return range.pool ? range.pool->FreeCount() > 0 : range.count > 0;
}

uint32_t eRegistrator::TakeOrRemap(uint32_t id, bool& remapped)
{
    const int index = RangeOf(id);
    eIdRange& range = ranges[index];
    if (!range.pool)
        CreatePools();
    const int32_t local = int32_t(int64_t(id) - range.base);
    remapped = false;
    // An id outside every range lands in range 1 beyond its pool: it is treated as taken.
    if (InPool(range, local) && range.pool->Reserve(local))
        return id;
    const uint32_t fresh = Allocate(index);
    range.remap[local] = int32_t(fresh) - range.base;
    remapped = true;
    return fresh;
}

void eRegistrator::Release(uint32_t id)
{
    eIdRange& range = ranges[RangeOf(id)];
    const int32_t local = int32_t(int64_t(id) - range.base);
    if (range.pool && InPool(range, local))
        range.pool->Release(local, range.holdOff);
}

void eRegistrator::Reserve(uint32_t id)
{
    eIdRange& range = ranges[RangeOf(id)];
    if (!range.pool)
        CreatePools();
    const int32_t local = int32_t(int64_t(id) - range.base);
    if (InPool(range, local))
        range.pool->Reserve(local);
}

void eRegistrator::Remap(uint32_t& id) const
{
    const eIdRange& range = ranges[RangeOf(id)];
    auto found = range.remap.find(int32_t(int64_t(id) - range.base));
    if (found != range.remap.end())
        id = uint32_t(range.base + found->second);
}

void eRegistrator::ClearRemapTables()
{
    for (int i = 0; i < 3; ++i)
        ranges[i].remap.clear();
}

void eRegistrator::Tick()
{
    for (eIdRange& range : ranges)
        if (range.pool)
            range.pool->Tick();
}

eActorRegistrator::eActorRegistrator() : eRegistrator("actor", 0, true)
{
    const int32_t counts[4] = {9999, 9999, 0, 9999};
    const int32_t bases[4] = {10000, 0, 0, 20000};
    const char* names[4] = {"map", "mission", "", ""};
    for (int i = 0; i < 4; ++i)
    {
        ranges[i].count = counts[i];
        ranges[i].base = bases[i];
        ranges[i].holdOff = 0;
        ranges[i].name = names[i];
    }
}

eEntityRegistrator::eEntityRegistrator() : eRegistrator("entity", kNoEntityId, false)
{
    const int32_t bases[4] = {0, 32768, 65536, 98304};
    const int32_t holdOffs[4] = {60 * 1000, 60 * 1000, 10 * 1000, 60 * 1000};
    const char* names[4] = {"map", "mission", "", ""};
    for (int i = 0; i < 4; ++i)
    {
        ranges[i].count = 32767;
        ranges[i].base = bases[i];
        ranges[i].holdOff = holdOffs[i];
        ranges[i].name = names[i];
    }
}

eActorRegistrator& ActorRegistrator()
{
    static eActorRegistrator instance;
    return instance;
}

eEntityRegistrator& EntityRegistrator()
{
    static eEntityRegistrator instance;
    return instance;
}

// ---- actors

void RegisterActor(eRegisteredEntity* actor, bool doRegister, bool clientSpawned)
{
    Core::eScope scope("register:actor");
    eActorRegistrator& registrator = ActorRegistrator();
    if (doRegister)
    {
        uint32_t id = actor->actorId;
        if (id != 0)
        {
            bool remapped = false;
            id = registrator.TakeOrRemap(id, remapped);
            if (remapped)
            {
                Console::eWriter line(Console::e_system);
                line.Write("Remap actor_id ").Write(actor->Describe()).Write("to ").WriteInt(id);
            }
        }
        else
        {
            const int range = clientSpawned ? 3 : (actor->Origin() == 1 ? 0 : 1);
            id = registrator.Allocate(range);
        }
        if (uint16_t(id) != actor->actorId)
            actor->SetActorId(uint16_t(id));
        registrator.actors[uint16_t(id)] = actor;
        return;
    }
    registrator.actors.erase(actor->actorId);
    if (actor->recycleActorId)
        registrator.Release(actor->actorId);
}

void ChangeActorId(eRegisteredEntity* actor, uint16_t newId)
{
    if (newId == actor->actorId)
        return;
    eActorRegistrator& registrator = ActorRegistrator();
    registrator.actors.erase(actor->actorId);
    registrator.actors[newId] = actor;
    registrator.Release(actor->actorId);
    registrator.Reserve(newId);
    actor->SetActorId(newId);
}

void MoveActorToRange(eRegisteredEntity* actor, int kind)
{
    if (kind == actor->Origin())
        return;
    eActorRegistrator& registrator = ActorRegistrator();
    const uint16_t fresh = uint16_t(registrator.Allocate(eRegistrator::RangeOfKind(kind)));
    if (fresh != actor->actorId)
    {
        registrator.actors.erase(actor->actorId);
        registrator.actors[fresh] = actor;
        registrator.Release(actor->actorId);
        registrator.Reserve(fresh);
        actor->SetActorId(fresh);
    }
    actor->SetOrigin(kind & 3);
}

void RemapActorId(uint16_t& id)
{
    uint32_t wide = id;
    ActorRegistrator().Remap(wide);
    id = uint16_t(wide);
}

eRegisteredEntity* FindActorById(uint16_t id)
{
    if (id == 0)
        return nullptr;
    auto& actors = ActorRegistrator().actors;
    auto found = actors.find(id);
    return found == actors.end() ? nullptr : found->second;
}

void ClearActorRemapTables()
{
    ActorRegistrator().ClearRemapTables();
}

void TickActorIdPools()
{
    ActorRegistrator().Tick();
}

// ---- entities

uint32_t AssignEntityId(eRegisteredEntity* entity, bool clientSpawned)
{
    eEntityRegistrator& registrator = EntityRegistrator();
    const int kind = clientSpawned ? 5 : (entity->IsLocal() ? 4 : entity->Origin());
    uint32_t id = entity->id;
    if (id == kNoEntityId)
        id = registrator.Allocate(eRegistrator::RangeOfKind(kind));
    else if (!entity->IsLocal())
    {
        bool remapped = false;
        id = registrator.TakeOrRemap(id, remapped);
    }
    else
    {
        // A local entity never keeps an id it brings along.
        registrator.Release(id);
        id = registrator.Allocate(2);
    }
    if (id != entity->id)
        entity->SetEntityId(id);
    return id;
}

std::string IdShortage(const eRegisteredEntity* entity, bool clientSpawned)
{
    if (entity->isActor)
    {
        const eActorRegistrator& actors = ActorRegistrator();
        const int range = clientSpawned ? 3 : (entity->Origin() == 1 ? 0 : 1);
        if (!actors.CanTake(entity->actorId, range))
            return actors.ShortageText(entity->actorId == 0 ? range : actors.RangeOf(entity->actorId));
    }
    const eEntityRegistrator& entities = EntityRegistrator();
    const int kind = clientSpawned ? 5 : (entity->IsLocal() ? 4 : entity->Origin());
    // A local entity gives its own id back before it draws one from the local range.
    const bool local = !clientSpawned && entity->IsLocal();
    const uint32_t id = local ? (entities.RangeOf(entity->id) == 2 && entity->id != kNoEntityId ? entity->id : kNoEntityId) : entity->id;
    const int range = eRegistrator::RangeOfKind(kind);
    if (entities.CanTake(id, range) || (local && id != kNoEntityId))
        return {};
    return entities.ShortageText(id == kNoEntityId ? range : entities.RangeOf(id));
}

void RegisterEntity(eRegisteredEntity* entity, bool doRegister, bool clientSpawned)
{
    Core::eScope scope("register:entity");
    eEntityRegistrator& registrator = EntityRegistrator();
    if (entity->isActor)
        RegisterActor(entity, doRegister, clientSpawned);
    if (doRegister)
    {
        if (entity->skeletonPass)
            registrator.skeletonPass.push_back(entity);
        AssignEntityId(entity, clientSpawned);
        if (entity->isGameEntity)
            registrator.entities[entity->id] = entity;
        if (eScene* scene = CurrentScene())
            scene->AddEntity(entity);
    }
    else
    {
        if (entity->skeletonPass)
            RegistratorDetail::EraseAll(registrator.skeletonPass, entity);
        if (entity->activeListed)
            RegistratorDetail::EraseAll(registrator.activeList, entity);
        if (entity->isGameEntity)
        {
            auto found = registrator.entities.find(entity->id);
            if (found != registrator.entities.end() && found->second == entity)
                registrator.entities.erase(found);
        }
        RegistratorDetail::EraseAll(registrator.syncSet, entity);
        if (entity->id != kNoEntityId)
            registrator.Release(entity->id);
    }
    RegistratorDetail::SendRegistration(entity, doRegister);
}

void ChangeEntityId(eRegisteredEntity* entity, uint32_t newId, uint16_t newActorId)
{
    eEntityRegistrator& registrator = EntityRegistrator();
    if (entity->isActor)
        ChangeActorId(entity, newActorId);
    if (entity->isGameEntity)
    {
        registrator.entities.erase(entity->id);
        registrator.entities[newId] = entity;
    }
    registrator.Release(entity->id);
    registrator.Reserve(newId);
    entity->SetEntityId(newId);
}

void MoveEntityToOrigin(eRegisteredEntity* entity, int kind)
{
    if (kind == entity->Origin())
        return;
    const uint32_t fresh = EntityRegistrator().Allocate(eRegistrator::RangeOfKind(kind));
    if (entity->isActor)
    {
        ChangeEntityId(entity, fresh, entity->actorId);
        MoveActorToRange(entity, kind);
    }
    else
        ChangeEntityId(entity, fresh, 0);
    entity->SetOrigin(kind & 3);
}

void RemapEntityId(uint32_t& id)
{
    EntityRegistrator().Remap(id);
}

eRegisteredEntity* FindRegisteredEntity(uint32_t id)
{
    auto& entities = EntityRegistrator().entities;
    auto found = entities.find(id);
    return found == entities.end() ? nullptr : found->second;
}

eIdRange& MissionIdRange()
{
    return EntityRegistrator().Range(1);
}

const std::map<int32_t, int32_t>& MissionRemapTable()
{
    return EntityRegistrator().Range(1).remap;
}

void ClearRemapTables()
{
    ActorRegistrator().ClearRemapTables();
    EntityRegistrator().ClearRemapTables();
}

void TickIdPools()
{
    ActorRegistrator().Tick();
    EntityRegistrator().Tick();
}

void SetInSkeletonPass(eRegisteredEntity* entity, bool on)
{
    auto& list = EntityRegistrator().skeletonPass;
    if (on)
        list.push_back(entity);
    else
        RegistratorDetail::EraseAll(list, entity);
}

void MarkActive(eRegisteredEntity* entity)
{
    if (entity->activeListed)
        return;
    entity->activeListed = true;
    EntityRegistrator().activeList.push_back(entity);
}

void QueueSync(eRegisteredEntity* entity)
{
    if (entity->HasFlag(ENTITY_DELETED) || entity->IsLocal())
        return;
    auto& set = EntityRegistrator().syncSet;
    if (std::find(set.begin(), set.end(), entity) == set.end())
        set.push_back(entity);
}
}
