#include "entity/game_entity.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "core/console_variable.h"
#include "base/debug_stack.h"
#include "base/fatal_error.h"
#include "base/quant_control.h"
#include "data/dda/scope.h"
#include "data/sdl_reader.h"
#include "entity/body_simulator.h"
#include "entity/boarder.h"
#include "entity/colliders.h"
#include "entity/contacts.h"
#include "entity/entity_raw.h"
#include "entity/interaction/interaction_handler.h"
#include "entity/interaction/interaction_info.h"
#include "entity/interaction/interaction_table.h"
#include "entity/linker.h"
#include "entity/placer.h"
#include "entity/skeleton.h"
#include "text/format.h"

namespace GameEntityDetail
{
    Core::eConsoleValue<bool> dbg_checkWindow("dbg_checkWindow", false);
    Core::eConsoleInt dbg_volumes("dbg_volumes", 0);

    // The linker of every entity that never took part in a link; it has no owner and stays empty.
    Entity::eLinker& EmptyLinker()
    {
        static Entity::eLinker empty;
        return empty;
    }
    Core::eConsoleValue<bool> dbg_syncLinkedEntities("dbg_syncLinkedEntities", true);
    Core::eConsoleValue<float> g_entityAreaUpdatePeriod("g_entityAreaUpdatePeriod", 0.1f);

    std::vector<eGameEntity*> tagged;
    std::vector<eGameEntity*> found;

    void LeaveTagged(eGameEntity* entity)
    {
        auto it = std::find(tagged.begin(), tagged.end(), entity);
        if (it != tagged.end())
            tagged.erase(it);
    }

    void EnterTagged(eGameEntity* entity)
    {
        if (std::find(tagged.begin(), tagged.end(), entity) == tagged.end())
            tagged.push_back(entity);
    }

    eEntity* CreateGameEntity() { return eReferenced::New<eGameEntity>(); }
    Entity::eTypeRegistration gameEntityType("game_entity", &CreateGameEntity);
}

namespace Entity
{
    namespace Delivery
    {
        int32_t eSender::Add(uint32_t kindMask, eReceiver receiver)
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            receivers.push_back({nextHandle, kindMask, std::move(receiver)});
            return nextHandle++;
        }

        void eSender::Remove(int32_t handle)
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            std::erase_if(receivers, [handle](const eEntry& e) { return e.handle == handle; });
        }

        void eSender::Send(uint32_t kind)
        {
            if (kind >= 32)
                return;
            // A receiver may add or remove receivers (itself, typically, when the entity is
            // destroyed) on the delivering thread: deliver from a copy, skip whoever was removed
            // meanwhile. Other threads still wait, so no receiver is called after its Remove.
            std::lock_guard<std::recursive_mutex> guard(lock);
            const std::vector<eEntry> snapshot = receivers;
            for (const eEntry& entry : snapshot)
            {
                if (!(entry.mask & (1u << kind)))
                    continue;
                const bool present = std::any_of(receivers.begin(), receivers.end(),
                                                 [&](const eEntry& e) { return e.handle == entry.handle; });
                if (present)
                    entry.receiver(kind);
            }
        }
    }

}

float BoundaryCheckPeriod(float speed)
{
    const float v = 0.02f;   // one metre per second in world units per quant
    const float low = (2.5f * v) * (2.5f * v);
    const float high = (25.0f * v) * (25.0f * v);
    const float squared = speed * speed;
    if (squared <= low)
        return 0.15f;
    if (squared >= high)
        return 0.02f;
    return 0.15f + (squared - low) / (high - low) * (0.02f - 0.15f);
}

uint16_t eGameEntity::eGeneric::Find(const std::vector<eNamedEvent>& table, const eTag& name)
{
    for (const eNamedEvent& entry : table)
        if (entry.name == name)
            return entry.index;
    return 0xFFFF;
}

bool eGameEntity::eTimer::IsDue(uint32_t now, uint32_t period)
{
    if (due != 0 && due > now)
        return false;
    due = (due == 0 ? now : due) + period;
    return true;
}

eGameEntity::eGameEntity()
    : extenders(&Entity::EmptyExtenderSet()), boarder(&Entity::EmptyBoarder()), placer(&Entity::EmptyPlacer()), linker(&GameEntityDetail::EmptyLinker()),
      collider(eColliders::At(0))
{
    classBits |= CLASS_GAME_ENTITY;
    isGameEntity = true;
}

eGameEntity::~eGameEntity()
{
    if (!tags.empty())
        GameEntityDetail::LeaveTagged(this);
    if (generic)
        generic->Release();
    if (OwnsBoarder())
        boarder->Release();
    if (OwnsPlacer())
    {
        placer->host = nullptr;
        placer->Release();
    }
    if (linker != &GameEntityDetail::EmptyLinker())
    {
        // Nobody may keep pointing at a gone entity: its host forgets it, its linked entities
        // their host.
        linker->Unlink();
        const std::vector<eGameEntity*> held = linker->linked;
        for (eGameEntity* entity : held)
            entity->Linker().Unlink();
        delete linker;
        linker = &GameEntityDetail::EmptyLinker();
    }
    if (simulator)
    {
        Physics::RemoveContactsOf(&simulator->body);
        delete simulator;
    }
    RemoveAreasFromStorages();
    RemoveObstacleAreas();
    if (OwnsExtenderSet())
    {
        extenders->ReleaseAll();
        delete extenders;
        extenders = &Entity::EmptyExtenderSet();
    }
}

Entity::eLinker& eGameEntity::OwnLinker()
{
    if (linker == &GameEntityDetail::EmptyLinker())
        linker = new Entity::eLinker(this);
    return *linker;
}

bool eGameEntity::OwnsBoarder() const
{
    return boarder != &Entity::EmptyBoarder();
}

bool eGameEntity::OwnsPlacer() const
{
    return placer != &Entity::EmptyPlacer();
}

bool eGameEntity::OwnsExtenderSet() const
{
    return extenders != &Entity::EmptyExtenderSet();
}

void eGameEntity::CopyFrom(const eResource& source, uint32_t requestFlags)
{
    eEntity::CopyFrom(source, requestFlags);
    const auto& other = static_cast<const eGameEntity&>(source);
    collider = other.collider;
    state = other.state;
    if (other.generic)
        other.generic->AddRef();
    if (generic)
        generic->Release();
    generic = other.generic;
    ownMass = other.ownMass;
    obstacleId = other.obstacleId;
    carriedMass = other.carriedMass;
    linkedMass = other.linkedMass;
    pendingVelocity = other.pendingVelocity;
    volumes.CopyFrom(other.volumes);
    volumes.Attach(*this);
    if (GameEntityDetail::dbg_volumes != 0)
        volumes.CheckThickness();
    KeepRamVolume();
    keptBlocks = other.keptBlocks;
    if (OwnsBoarder())
        boarder->Release();
    boarder = &Entity::EmptyBoarder();
    if (other.OwnsBoarder())
    {
        boarder = static_cast<Entity::eBoarder*>(other.boarder->Instantiate(2));
        boarder->host = this;
    }
    if (OwnsPlacer())
        placer->Release();
    placer = &Entity::EmptyPlacer();
    if (other.OwnsPlacer())
    {
        placer = static_cast<Entity::ePlacer*>(other.placer->Instantiate(2));
        placer->host = this;
    }
    CopyAreas(other, false);
    if (!other.extenders->IsEmpty())
    {
        if (OwnsExtenderSet())
        {
            extenders->ReleaseAll();
            delete extenders;
        }
        extenders = other.extenders->Clone();
        extenders->AttachAll(*this);
        RefreshStructureState();
    }
    SetTags(other.tags);
}

float eGameEntity::Radius() const
{
    return (generic ? generic->radius : 0.0f) * Scale();
}

bool eGameEntity::IsObstacleActive() const
{
    if (HasFlag(INACTIVE) || HasFlag(LOCAL))
        return false;
    return !IsLinked() && (state & (STABLE | IN_WATER)) != 0;
}

bool eGameEntity::NeedsUpdate() const
{
    return HasState(SIMULATING) || track.moving || extenders->Listens(Entity::EE_UPDATE) || placementDirty || stateDirty ||
           HasFlag(FORCE_QUANTABLE) || (interaction && interaction->IsActive()) || boarder->HasWalkers();
}

void eGameEntity::Properties()
{
    eEntity::Properties();
    extenders->DeclareProperties();
    if (interaction && DDA::BeginGroup("interaction"))
    {
        interaction->DeclareFlagProperties();
        DDA::EndGroup();
    }
    DeclareFunctions();
}

Interaction::eEntityHandler& eGameEntity::CreateInteractionHandler()
{
    if (!interaction)
        interaction = std::make_unique<Interaction::eEntityHandler>(*this);
    return *interaction;
}

void eGameEntity::RaiseInteraction(uint16_t index)
{
    if (index == Interaction::kNoColumn)
        return;
    Interaction::eInfo info(this);
    info.RaiseId(index);
}

void eGameEntity::KeepRamVolume()
{
    ramVolume = FindVolume(eTag("ram"));
    if (ramVolume)
        ramVolume->flags = 0;
}

void eGameEntity::RaiseOverlap(bool begin, eGameEntity* other)
{
    const Interaction::eEntityTable* table = Interaction::TableOf(*this);
    if (!table)
        return;
    const uint16_t column = table->Fixed(begin ? Interaction::eEntityTable::OVERLAP_BEGIN : Interaction::eEntityTable::OVERLAP_END);
    if (column == Interaction::kNoColumn)
        return;
    Interaction::eInfo info(this);
    if (other)
        info.SetEffector(other);
    info.RaiseId(column);
}

void eGameEntity::RaiseInteraction(const eTag& eventName)
{
    Interaction::eInfo info(this);
    info.Raise(eventName);
}

void eGameEntity::PreQuant()
{
    if (Entity::IsServerProcessClient())
        SmoothTowardsTrack();
    // Each touching pair once a step: the side whose pass comes first resolves it, and the other
    // skips a partner that has run its pass already.
    const int64_t now = Core::CurrentQuant();
    contactPassAt = now;
    for (const eContactPartner& partner : ContactPartners())
        if (partner.entity->contactPassAt != now)
            CheckCollision(*partner.entity);
    if (HasState(SIMULATING) && simulator)
    {
        // The ground is sampled at the volumes' corners, which must stand where the body is.
        for (Entity::eVolume& volume : volumes)
            volume.UpdatePosition();
        simulator->CollideGround();
    }
}

void eGameEntity::Quant()
{
    Core::eScope scope("scene:quant:ge");
    if (HasFlag(JUNK))
        return;
    const uint32_t now = uint32_t(Core::CurrentQuant());
    volumes.UpdateContacts();
    if (HasState(SIMULATING) && simulator)
        simulator->SimulateMovement();
    if (placementCount == uint16_t(restCount))
    {
        restTime += Core::QuantControl().Step();
        static const int32_t restQuants = Core::SecondsToQuants(0.1f);
        if (restTime > restQuants)
        {
            SetAtRest(true);
            RegisterObstacles(true);
        }
    }
    else
    {
        restCount = int16_t(placementCount);
        restTime = 0;
    }
    const GenericVec3 velocity = Velocity();
    const float speed = std::sqrt(Dot(velocity, velocity));
    if (boundaryTimer.IsDue(now, uint32_t(Core::SecondsToQuants(BoundaryCheckPeriod(speed)))) && skeleton)
    {
        // Volumes bound to bones arrive with the volume set; the skeleton's counter stands for them.
        if (skeleton->changeCount != uint16_t(areasUpdatedAt))
        {
            areasUpdatedAt = int16_t(skeleton->changeCount);
            RefreshMainArea();
        }
    }
    if ((state & AREA_UPDATE_PENDING) &&
        obstacleTimer.IsDue(now, uint32_t(Core::SecondsToQuants(GameEntityDetail::g_entityAreaUpdatePeriod))))
    {
        state &= ~AREA_UPDATE_PENDING;
        ApplyPendingAreaUpdate();
    }
    eEntity::Quant();
    if (interaction && interaction->IsActive())
        interaction->Quant();
    DispatchToExtenders(Entity::EE_UPDATE);
    if (OwnsBoarder())
        boarder->Quant();
    linker->UpdateLinked();
    volumes.PurgeRetired();
    linkedMass = 0.0f;
}

void eGameEntity::SetMatrix(uint32_t changeFlags, uint32_t extraFlags)
{
    if (!AcceptPlacement())
        return;
    eEntity::SetMatrix(changeFlags, extraFlags);
    ++placementCount;
    linker->UpdateLinked();
    if (interaction)
        interaction->UpdateSoundPositions();
    if (!HasFlag(POSITION_SET))
    {
        if (placement.o.x == 0.0f && placement.o.y == 0.0f)
            return;
        MarkPositionSet();
    }
    // Contacts are found through the main area: it follows every move, not only the batched
    // area updates, or a fast body would pass another before its box caught up.
    UpdateMainArea();
    if (extraFlags != 3 && extraFlags != 5)
    {
        state |= AREA_UPDATE_PENDING;
        if (!(state & DISABLE_OBSTACLES))
        {
            const uint32_t now = uint32_t(Core::CurrentQuant());
            if (!HasFlag(ACTIVE))
            {
                state &= ~AREA_UPDATE_PENDING;
                ApplyPendingAreaUpdate();
            }
            else if (obstacleTimer.IsDue(now, uint32_t(Core::SecondsToQuants(GameEntityDetail::g_entityAreaUpdatePeriod))))
            {
                state &= ~AREA_UPDATE_PENDING;
                ApplyPendingAreaUpdate();
            }
        }
        RegisterObstacles(false);
        if (HasFlag(ACTIVE))
        {
            if (HasState(AT_REST))
                SetAtRest(false);
        }
        else
            RegisterObstacles(true);
        if ((extraFlags == 0 || extraFlags == 1) && HasState(SIMULATING) && simulator)
            simulator->ResetToEntity(placement);
    }
    if (territoryAt)
    {
        const uint16_t code = territoryAt(placement.o);
        if (code != territory)
        {
            const uint16_t old = territory;
            territory = code;
            Notify({12, old, code});
        }
    }
    DispatchToExtenders(Entity::EE_MATRIX, changeFlags);
    WakeRestingEntities();
    Send(Entity::Delivery::PLACEMENT_CHANGED);
}

void eGameEntity::OnSimulationSwitched(bool on)
{
    if (on)
    {
        if (HasState(STABLE))
        {
            state &= ~STABLE;
            OnStableChanged();
        }
        if (!simulator)
        {
            CreateSimulator();
            state |= MASS_CHANGED;
        }
        if (HasState(MASS_CHANGED))
        {
            state &= ~MASS_CHANGED;
            simulator->ComputeMassProperties();
        }
        simulator->body.SetLinearVelocity(KinematicVelocity());
        simulator->body.SetAngularVelocity({});
        simulator->ResetToEntity(placement);
    }
    else
    {
        if (simulator)
            Physics::RemoveContactsOf(&simulator->body);
        RebuildObstacleAreas(false);
    }
    if (simulator)
        simulator->OnSimulationSwitched(on);
    eEntity::UpdateActive(this);
}

uint16_t (*eGameEntity::territoryAt)(const GenericVec3&) = nullptr;
void (*eGameEntity::writeArmor)(const eGameEntity&, const Scene::eKeptTokens&, eSDLWriter&) = nullptr;

void eGameEntity::UpdateDiscovered()
{
    volumes.Validate(*this);
    RebuildAreas();
    eEntity::UpdateDiscovered();
    StartSimulationOnLoad();
    eEntity::UpdateActive(this);
    if (!HasState(SIMULATING))
    {
        SetAtRest(true);
        RegisterObstacles(true);
    }
    placer->FillAll();
    if (OwnsBoarder())
        boarder->AddPlacePoints();
    RaiseGenericEvent(eGeneric::EVENT_SPAWNED);
    DispatchToExtenders(Entity::EE_PLACED);
    if (!tags.empty())
        GameEntityDetail::EnterTagged(this);
    if (obstacleId == 255 && HasObstacle())
        WarningString(eReportPlace{"eGameEntity", 0}, eFormat("No obstacle ID in %s").Arg(DescribeEntity(this)).Text());
}

void eGameEntity::OnInactiveChanged()
{
    eEntity::OnInactiveChanged();
    RegisterObstacles(!HasFlag(INACTIVE));
    linker->SetLinkedInactive(HasFlag(INACTIVE));
    if (HasFlag(INACTIVE))
        Send(Entity::Delivery::INACTIVE);
    DispatchToExtenders(Entity::EE_INACTIVE);
}

void eGameEntity::Notify(const eNotification& notification)
{
    eEntity::Notify(notification);
    switch (notification.type)
    {
    case NOTIFY_BEFORE_READ:
        if (!generic)
            generic = eReferenced::New<eGeneric>();
        break;
    case NOTIFY_AFTER_READ:
        if (generic && !resourceId.Path().empty())
        {
            const eTag own(resourceId.Path());
            if (!generic->genericTags.Contains(own))
                generic->genericTags.Add(own);
            if (generic->genericTags.Contains(eTag("vehicle")))
                classBits |= CLASS_VEHICLE;
        }
        volumes.Attach(*this);
        volumes.DropShapeless();
        KeepRamVolume();
        DispatchToExtenders(Entity::EE_NOTIFY_1);
        break;
    case NOTIFY_SPAWNED:
        if (notification.a)
            DispatchToExtenders(Entity::EE_NOTIFY_2, notification.a);
        break;
    case NOTIFY_DELETED:
        placer->EmptyAll();
        linker->OnHostDeleted();
        break;
    case NOTIFY_DESTROYED:
        placer->EmptyAll();
        linker->OnHostDestroyed();
        RemoveAreasFromStorages();
        WakeRestingEntities();
        Send(Entity::Delivery::DESTROYED);
        DispatchToExtenders(Entity::EE_DESTROY);
        if (interaction)
            interaction->Clear();
        break;
    case NOTIFY_ANIMATION_EVENT:
    case NOTIFY_ANIMATION_END:
    {
        // b: the event's or animation's name; a of an animation end: the tag it was started with.
        if (!generic || !notification.b || (notification.type == NOTIFY_ANIMATION_END && notification.a != 2))
            break;
        const eTag& eventName = *reinterpret_cast<const eTag*>(notification.b);
        const uint16_t index = eGeneric::Find(
            notification.type == NOTIFY_ANIMATION_EVENT ? generic->animationEvents : generic->animationCommands, eventName);
        if (index != 0xFFFF)
            RaiseInteraction(index);
        break;
    }
    case Entity::NOTIFY_UNLINK_REQUEST:
        // A walker loses its walk; a place holding the entity on the outside of its host lets it go.
        if (linker->kind == Entity::LINK_WALKER && linker->host)
            linker->host->boarder->RootBoarder().DropWalkersOf(this);
        else if (linker->kind == Entity::LINK_ATTACHED && linker->host)
        {
            Entity::ePlacer& hostPlacer = *linker->host->placer;
            const int16_t index = hostPlacer.PlaceOfEntity(id);
            if (index >= 0)
                hostPlacer.EmitInstant(index);
        }
        break;
    case 13:
        OnSimulationSwitched(notification.a != 0);
        linker->OnSimulation(notification.a != 0);
        break;
    case NOTIFY_TEXMODS_CHANGED:
        RaiseInteraction(eTag("texmod_changed"));
        break;
    case 17:
    case 18:
        RefreshCarriedMass();
        break;
    case NOTIFY_CHANGED:
        linker->OnSkeletonChanged();
        placer->RefreshPlaces();
        volumes.DropUnbound();
        KeepRamVolume();
        DispatchToExtenders(Entity::EE_NOTIFY_7);
        break;
    case NOTIFY_ACTIVITY:
        if (!HasFlag(ACTIVE))
        {
            SetAtRest(true);
            RegisterObstacles(true);
        }
        break;
    case NOTIFY_SCALE:
        RefreshMainArea();
        DispatchToExtenders(Entity::EE_NOTIFY_11);
        break;
    default:
        break;
    }
}

Entity::eExtender* eGameEntity::GetOrCreateExtender(const eTag& extenderName)
{
    if (Entity::eExtender* found = FindExtender(extenderName))
        return found;
    Entity::eExtender* made = Entity::CreateExtender(extenderName);
    if (!made)
        FatalError(eReportPlace{"eGameEntity", 0}, "Extender not found", 0x0BAD0001);
    return AddExtender(made);
}

Entity::eExtender* eGameEntity::AddExtender(Entity::eExtender* extender)
{
    if (extender->owner != this)
    {
        extender->owner = this;
        extender->OnAttach();
    }
    if (!OwnsExtenderSet())
        extenders = new Entity::eExtenderSet();
    extenders->Insert(extender, true);
    RefreshStructureState();
    return extender;
}

void eGameEntity::RefreshStructureState()
{
    state = extenders->Find(eTag("structure")) ? (state | HAS_STRUCTURE) : (state & ~HAS_STRUCTURE);
    const bool structureBone = std::any_of(extenders->extenders.begin(), extenders->extenders.end(),
                                           [](const Entity::eExtender* e) { return e->IsStructureBone(); });
    state = structureBone ? (state | HAS_STRUCTURE_BONE) : (state & ~HAS_STRUCTURE_BONE);
}

void eGameEntity::ReadExtender(eSDLReader& reader, const eTag& givenName)
{
    // Written files quote the name; older data gives it as a word.
    eTag extenderName = givenName;
    if (extenderName.IsEmpty())
        extenderName = eTag(reader.Peek(TOKEN_STRING) ? reader.ReadString() : reader.ReadIdentifier(true));
    Entity::eExtender* extender = FindExtender(extenderName);
    if (!extender)
    {
        Entity::eExtender* made = Entity::CreateExtender(extenderName);
        if (HasFlag(RAW))
        {
            if (!made)
            {
                // Definitions are mod content: the reader's mode decides between fatal and a thrown
                // data error.
                reader.ReportError("eGameEntity", 0, "Extender not found");
                reader.SkipBlock(true);
                return;
            }
        }
        else if (!made)
        {
            WarningString(eReportPlace{"eGameEntity", 0}, eFormat("Extender \"%1%\" not found").Arg(extenderName.ToString()).Text());
            reader.SkipBlock(true);
            return;
        }
        else if (made->IsFixed())
        {
            made->Release();
            WarningString(eReportPlace{"eGameEntity", 0},
                          eFormat("Fixed extender \"%1%\" missed in raw entity \"%2%\"").Arg(extenderName.ToString()).Arg(resourceId.Path()).Text());
            reader.SkipBlock(true);
            return;
        }
        extender = AddExtender(made);
    }
    extender->Read(reader);
}

void eGameEntity::SetTags(const eTags& newTags)
{
    if (newTags.size() == tags.size())
    {
        bool same = true;
        for (size_t i = 0; i < tags.size() && same; ++i)
            same = tags[i] == newTags[i];
        if (same)
            return;
    }
    const bool had = !tags.empty();
    tags = newTags;
    const bool has = !tags.empty();
    if (!had && has)
        GameEntityDetail::EnterTagged(this);
    else if (had && !has)
        GameEntityDetail::LeaveTagged(this);
    if (HasFlag(SPAWNED))
        OnTagsChanged();
}

void eGameEntity::CollectAllTags(eTags& out)
{
    for (eGameEntity* e : GameEntityDetail::tagged)
        out.AddAll(e->tags);
}

const std::vector<eGameEntity*>& eGameEntity::FindTaggedEntities(const eTags& wanted)
{
    GameEntityDetail::found.clear();
    for (eGameEntity* e : GameEntityDetail::tagged)
        if (e->tags.ContainsAll(wanted))
            GameEntityDetail::found.push_back(e);
    return GameEntityDetail::found;
}

const std::vector<eGameEntity*>& eGameEntity::FindEntitiesWithTag(const eTag& wanted)
{
    GameEntityDetail::found.clear();
    for (eGameEntity* e : GameEntityDetail::tagged)
        if (e->tags.Contains(wanted))
            GameEntityDetail::found.push_back(e);
    return GameEntityDetail::found;
}

const std::vector<eGameEntity*>& eGameEntity::TaggedEntities()
{
    return GameEntityDetail::tagged;
}

void eGameEntity::SetMass(float mass)
{
    if (mass == ownMass)
        return;
    ownMass = mass;
    RefreshCarriedMass();
    state |= MASS_CHANGED;
}

void eGameEntity::RaiseGenericEvent(size_t entry)
{
    if (generic && generic->EventAt(entry) != 0xFFFF)
        RaiseInteraction(generic->EventAt(entry));
}

void eGameEntity::OnStableChanged()
{
    RaiseGenericEvent(HasState(STABLE) ? eGeneric::EVENT_STABLE : eGeneric::EVENT_UNSTABLE);
    if (simulator)
        simulator->SetStable(HasState(STABLE));
}

void eGameEntity::SetAtRest(bool rest)
{
    if (HasState(AT_REST) == rest)
        return;
    state = rest ? (state | AT_REST) : (state & ~AT_REST);
    OnRestChanged();
}
