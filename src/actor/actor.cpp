#include "actor/actor.h"
#include "actor/locomotion/chassis.h"
#include "actor/locomotion/chassis_manager.h"

#include <algorithm>

#include "actor/brain/brain.h"
#include "actor/squad/squad.h"
#include "actor/vitality.h"
#include "actor/weapon/weaponry.h"
#include "entity/interaction/interaction_info.h"
#include "base/event.h"
#include "base/quant_control.h"
#include "core/report.h"
#include "entity/entity_raw.h"
#include "entity/interaction/interaction_handler.h"
#include "entity/interaction/interaction_table.h"
#include "scene/difficulty.h"
#include "scene/scene_manager.h"
#include "scene/scene_players.h"

namespace ActorDetail
{
    eEntity* CreateActor() { return eReferenced::New<eActor>(); }
    Entity::eTypeRegistration actorType("actor", &CreateActor);

    // The ables the actor's code tests, registered at start-up in this order.
    struct eAbleBits
    {
        int32_t select, unmask, ammoOutIndicator, anyCrew, allyCrew;
        eAbleBits()
        {
            for (const char* name : {"ally_crew", "ammo_out_indicator", "any_crew", "crew", "entity_manager_notouch", "fight",
                                     "minimap", "neutral", "personage", "select", "unmask"})
                eActorAbles::BitIndex(eTag(name));
            select = eActorAbles::BitIndex(eTag("select"));
            unmask = eActorAbles::BitIndex(eTag("unmask"));
            ammoOutIndicator = eActorAbles::BitIndex(eTag("ammo_out_indicator"));
            anyCrew = eActorAbles::BitIndex(eTag("any_crew"));
            allyCrew = eActorAbles::BitIndex(eTag("ally_crew"));
        }
    };
    const eAbleBits& Ables()
    {
        static const eAbleBits bits;
        return bits;
    }
    // Registered with the other start-up registries, not at the first actor.
    const eAbleBits& ablesAtStartUp = Ables();

    template <class T>
    void ReleasePart(T*& part, T& shared)
    {
        if (part != &shared)
            part->Release();
        part = &shared;
    }

    template <class T>
    void TakePart(eActor& actor, T*& part, T& shared, T* replacement)
    {
        if (replacement == part)
            return;
        ReleasePart(part, shared);
        if (replacement)
        {
            part = replacement;
            part->owner = &actor;
        }
    }
}

namespace Actor
{
    eCover& SharedCover()
    {
        static eCover* shared = eReferenced::New<eCover>();
        return *shared;
    }
    eSensor& SharedSensor()
    {
        static eSensor* shared = eReferenced::New<eSensor>();
        return *shared;
    }
    eWeaponry& SharedWeaponry()
    {
        static eWeaponry* shared = eReferenced::New<eWeaponry>();
        return *shared;
    }
    eChassis& SharedChassis()
    {
        static eChassis* shared = eReferenced::New<eChassis>();
        return *shared;
    }

    eActor*& CurrentUnit()
    {
        static eActor* current = nullptr;
        return current;
    }

    void SendActiveUnitEvent(eActor& actor, uint32_t eventId)
    {
        if (CurrentUnit() != &actor)
            return;
        ++actor.interfaceEvents;
        eEvent event(eventId);
        SendEvent(event);
    }

    bool IsUserControlled(const eActor* actor)
    {
        return actor && actor->Brain() && actor->Brain()->Control() == eBrain::CONTROL_USER;
    }

    bool IsAiControlled(const eActor* actor)
    {
        return actor && actor->Brain() && actor->Brain()->Control() == eBrain::CONTROL_AI;
    }

    bool IsOwnedByLocalPlayer(const eActor* actor) { return actor && actor->player == Scene::CurrentPlayer(); }

    bool CanBeCrewedBy(const eActor& actor, uint8_t player)
    {
        if (actor.generic && actor.generic->genericTags.Contains(eTag("abandoned")))
            return false;
        if (actor.PlaceCount() == 0)
            return false;
        if (!actor.HasActorState(eActor::OPERATABLE))
            return true;
        if (actor.player == player)
            return true;
        if (actor.ables.Test(eActor::AbleAnyCrew()))
            return true;
        return actor.ables.Test(eActor::AbleAllyCrew()) && Scene::PlayerRelation(actor.player, player) == 2;
    }

    bool IsCompetitiveMultiplayer()
    {
        const Scene::eDifficultyQueries& queries = Scene::DifficultyQueries();
        const bool multiplayer = queries.multiplayerGame && queries.multiplayerGame();
        const bool cooperative = queries.cooperativeGame && queries.cooperativeGame();
        return multiplayer && !cooperative;
    }
}

using namespace ActorDetail;

int32_t eActor::AbleSelect() { return Ables().select; }
int32_t eActor::AbleUnmask() { return Ables().unmask; }
int32_t eActor::AbleAmmoOutIndicator() { return Ables().ammoOutIndicator; }
int32_t eActor::AbleAnyCrew() { return Ables().anyCrew; }
int32_t eActor::AbleAllyCrew() { return Ables().allyCrew; }

eActor::eActor()
    : observation(this), fsm(&Actor::eFsm::Empty()), cover(&Actor::SharedCover()), sensor(&Actor::SharedSensor()),
      weaponry(&Actor::SharedWeaponry()), chassis(&Actor::SharedChassis())
{
    classBits |= CLASS_ACTOR;
    isActor = true;
    player = Scene::kNoPlayer;
    maskPlayer = Scene::kNoPlayer;
    actorId = 0;
    killStatistics = new eKillStatistics();
}

eActor::~eActor()
{
    // Deletion releases the manual control (notification 4): a holder left means the game control
    // lost track of its actor, and driving freed memory must not follow.
    if (Actor::ManualControlActor() == this)
        FatalError(eReportPlace{"eActor", 108}, "Deleted actor remains in manual control", APP_ERROR);
    ClearComponents(components);
    // A squad holds its members by address: it lets go before the actor does.
    Actor::LeaveSquad(this);
    SetBrain(nullptr);
    ReleasePart(cover, Actor::SharedCover());
    ReleasePart(sensor, Actor::SharedSensor());
    ReleasePart(weaponry, Actor::SharedWeaponry());
    ReleasePart(chassis, Actor::SharedChassis());
    ReleaseFsm();
    ReleaseSelectionMark();
    delete killStatistics;
    unitRef.Clear();
    if (Actor::CurrentUnit() == this)
        Actor::CurrentUnit() = nullptr;
}

void eActor::SetBrain(Actor::eBrain* newBrain)
{
    if (newBrain == brain)
        return;
    // A squad member keeps its squad across a change of brain.
    Actor::eSquad* squad = brain ? brain->Squad() : nullptr;
    if (brain)
        brain->Release();
    brain = newBrain;
    if (brain)
    {
        brain->owner = this;
        brain->squad = squad;
    }
}

void eActor::SetSensor(Actor::eSensor* part) { TakePart(*this, sensor, Actor::SharedSensor(), part); }
void eActor::SetCover(Actor::eCover* part) { TakePart(*this, cover, Actor::SharedCover(), part); }
void eActor::SetChassis(Actor::eChassis* part) { TakePart(*this, chassis, Actor::SharedChassis(), part); }
void eActor::SetWeaponry(Actor::eWeaponry* part) { TakePart(*this, weaponry, Actor::SharedWeaponry(), part); }

bool eActor::HasGenericTagText(const char* tag) const { return generic && generic->genericTags.Contains(eTag(tag)); }

void eActor::BindVolume(const eTag& volumeName, const eTag& componentName)
{
    for (eVolumeBinding& binding : volumeBindings)
        if (binding.volume == volumeName)
        {
            binding.component = componentName;
            return;
        }
    volumeBindings.push_back({volumeName, componentName});
}

const eTag* eActor::BoundComponentName(const Entity::eVolume& volume) const
{
    for (const eVolumeBinding& binding : volumeBindings)
        if (binding.volume == volume.Name())
            return &binding.component;
    // Without a binding, a volume belongs to the component of its own name.
    for (const Actor::eComponent& component : components.components)
        if (component.Name() == volume.Name())
            return &component.Name();
    return nullptr;
}

Actor::eComponent* eActor::ComponentForVolume(const Entity::eVolume& volume)
{
    return ComponentOfVolume(&volume);
}

void eActor::OnVolumeAdded(Entity::eVolume& volume)
{
    volume.flags |= Entity::VOLUME_TOUCH;
}

Actor::eComponent* eActor::ComponentOfVolume(const Entity::eVolume* volume)
{
    if (!volume)
        return nullptr;
    const eTag* name = BoundComponentName(*volume);
    return name ? Actor::FindComponent(components, *name) : nullptr;
}

void eActor::CopyFrom(const eResource& source, uint32_t requestFlags)
{
    eGameEntity::CopyFrom(source, requestFlags);
    const auto* other = dynamic_cast<const eActor*>(&source);
    if (!other)
        return;
    actorState = (actorState & ~(AUTO_OPERATABLE | PATHER_ID_MASK)) | (other->actorState & (AUTO_OPERATABLE | PATHER_ID_MASK));
    ables = other->ables;
    targetClass = other->targetClass;
    targetClassTags = other->targetClassTags;
    targetSelector = other->targetSelector;
    patherProfileName = other->patherProfileName;
    volumeBindings = other->volumeBindings;
    Actor::CopyComponents(components, other->components);
    Actor::BindComponents(components, *this);
    Actor::eChassisManager* manager = Actor::GetChassisManager(*this);
    if (const Actor::eChassisManager* from = Actor::GetChassisManager(*other); manager && from)
    {
        // The entity's copy gave the manager the prototype's chassis; the actor takes its current
        // one now that its own parts are copied.
        manager->OnAttach();
    }
    else if (other->chassis->owner)
    {
        SetChassis(static_cast<Actor::eChassis*>(other->chassis->Instantiate(0)));
        chassis->OnAttach();
    }
    // Every actor decides alone: its brain is always its own copy of the definition's settings.
    if (other->brain)
        SetBrain(static_cast<Actor::eBrain*>(other->brain->Instantiate(2)));
    CopyFsmFrom(*other);
    if (other->HasRealSensor())
        SetSensor(static_cast<Actor::eSensor*>(other->sensor->Instantiate(0)));
    if (other->HasRealWeaponry())
        SetWeaponry(static_cast<Actor::eWeaponry*>(other->weaponry->Instantiate(0)));
}

void eActor::SetMatrix(uint32_t changeFlags, uint32_t extraFlags)
{
    const uint32_t accepted = placementCount;
    eGameEntity::SetMatrix(changeFlags, extraFlags);
    if (placementCount != accepted && extraFlags != Actor::eChassis::kOwnPlacement && chassis && chassis->owner)
        chassis->OnMatrixChanged(changeFlags, int32_t(extraFlags));
}

bool eActor::NeedsUpdate() const
{
    if (brain && (!IsVehicle() || HasActorState(OPERATABLE)))
        return true;
    if (HasRealFsm() && FsmBusy())
        return true;
    if (chassis->NeedsUpdate() || HasRealSensor() || components.updatePending)
        return true;
    return eGameEntity::NeedsUpdate();
}

void eActor::SetActorId(uint16_t value)
{
    SendNotification(NOTIFY_ACTOR_ID, value);
    actorId = value;
}

void eActor::SetPlayer(uint8_t newPlayer)
{
    if (player >= Scene::kMaxPlayers)
        player = newPlayer;
    else
    {
        Actor::LeaveSquad(this);
        if (brain)
            brain->Reset(64);
        else
            sensor->Stimulus(-1, nullptr);
        player = newPlayer;
        Send(1);
        SendNotification(NOTIFY_PLAYER_CHANGED);
        weaponry->StopAll();
    }
    maskPlayer = newPlayer;
    UpdateVisible();
    OnTagsChanged();
    DispatchToExtenders(Entity::EE_PLAYER);
}

void eActor::Stun() { Actor::SendActiveUnitEvent(*this, cmAEC_Stunned); }

void eActor::OnDamaged(const Interaction::eInfo& info)
{
    if (!HasFlag(ACTIVE))
        UpdateActive(this);
    sensor->Stimulus(4, nullptr);
    DispatchToExtenders(Entity::EE_HEALTH);
}

float eActor::ApplyModifiers(int32_t kind, float& value) const
{
    Scene::ApplyDifficulty(kind, *this, value);
    if (kind == Scene::DF_BURST && IsVehicle())
        Scene::ApplyDifficulty(Scene::DF_VEHICLE_BURST, *this, value);
    else if (kind == Scene::DF_RECOIL && IsVehicle())
        Scene::ApplyDifficulty(Scene::DF_VEHICLE_RECOIL, *this, value);
    return value;
}

void eActor::OnKilled(Scene::eRegisteredEntity* victim)
{
    if (!victim)
        return;
    const bool vehicle = victim->isVehicle;
    const bool human = victim->isHuman;
    if (vehicle)
        ++killStatistics->tankKills;
    else if (human)
        ++killStatistics->infantryKills;
    tankKills = int32_t(killStatistics->tankKills);
    infantryKills = int32_t(killStatistics->infantryKills);
    if (Actor::IsCompetitiveMultiplayer())
        return;
    float amount = 0.0f;
    if (human)
        amount = 1.0f;
    else if (vehicle)
        amount = victim->HasDefinitionTag(eTag("cannon")) ? 10.0f : victim->HasDefinitionTag(eTag("tank")) ? 15.0f : 5.0f;
    if (amount > 0.0f)
        AddExperience(victim, amount);
}

void eActor::AddExperience(Scene::eRegisteredEntity* victim, float amount)
{
    if (!victim || !(victim->isHuman || victim->isVehicle))
        return;
    if (IsVehicle())
    {
        std::vector<eActor*> crew;
        for (int32_t place = 0; place < PlaceCount(); ++place)
            if (auto* seated = dynamic_cast<eActor*>(ScenePlaceOccupant(place)); seated && (PlaceFlags(place) & PLACE_GUNNER))
                crew.push_back(seated);
        for (eActor* member : crew)
        {
            member->killStatistics->score += amount / float(crew.size());
            member->score = member->killStatistics->score;
            member->DispatchToExtenders(Entity::EE_VETERANCY);
            member->UpdateCapabilities(true);
        }
    }
    killStatistics->score += amount;
    score = killStatistics->score;
    DispatchToExtenders(Entity::EE_VETERANCY);
    Actor::SendActiveUnitEvent(*this, cmAEC_Veterancy);
}

bool eActor::ComputeOperatable() const
{
    if (!brain)
        return false;
    bool crewed = HasActorState(AUTO_OPERATABLE);
    if (PlaceCount() > 0)
    {
        crewed = false;
        for (int32_t place = 0; place < PlaceCount() && !crewed; ++place)
            crewed = ScenePlaceOccupant(place) != nullptr;
    }
    const Actor::eVitalityExtender* vitality = Actor::Vitality(*this);
    return crewed && !(vitality && (vitality->IsDead() || vitality->IsDown()));
}

void eActor::UpdateOperatable()
{
    if (HasActorState(OPERATABLE_PENDING))
    {
        actorState &= ~OPERATABLE_PENDING;
        SendNotification(NOTIFY_OPERATABLE);
        return;
    }
    const Actor::eVitalityExtender* vitality = Actor::Vitality(*this);
    if (vitality && vitality->IsBlinded())
    {
        // Listeners see a non-operatable actor once; the bit stays set.
        if (HasActorState(OPERATABLE))
        {
            actorState &= ~OPERATABLE;
            SendNotification(NOTIFY_OPERATABLE);
            actorState |= OPERATABLE;
        }
        return;
    }
    const bool operatable = ComputeOperatable();
    if (operatable != HasActorState(OPERATABLE))
    {
        actorState = operatable ? (actorState | OPERATABLE) : (actorState & ~OPERATABLE);
        SendNotification(NOTIFY_OPERATABLE);
    }
}

void eActor::OnOperatableChanged()
{
    const bool operatable = HasActorState(OPERATABLE);
    if (brain)
        brain->OnOperatableChanged(operatable);
    Send(1);
    const Interaction::eEntityTable* table = Interaction::TableOf(*this);
    if (operatable)
    {
        if (table)
            RaiseInteraction(table->Fixed(Interaction::eEntityTable::OPERATABLE_ON));
        state |= DISCOVERED;
    }
    else
    {
        const Actor::eVitalityExtender* vitality = Actor::Vitality(*this);
        if (!(vitality && vitality->IsBlinded()))
            ResetManualControl();
        sensor->Stimulus(-1, nullptr);
        weaponry->StopAll();
        if (table)
            RaiseInteraction(table->Fixed(Interaction::eEntityTable::OPERATABLE_OFF));
    }
    if (Interaction::eEntityHandler* handler = InteractionHandler())
        handler->UpdateActiveState();
    UpdateVisible();
    UpdateActive(this);
    SendNotification(NOTIFY_PLAYER_CHANGED);
}

void eActor::Notify(const eNotification& notification)
{
    if (notification.type == NOTIFY_CHANGED)
        UpdateSelectionMark();
    eGameEntity::Notify(notification);
    switch (notification.type)
    {
    case NOTIFY_BEFORE_READ:
        ables.Set(AbleSelect());
        ables.Set(AbleUnmask());
        ables.Set(AbleAmmoOutIndicator());
        break;
    case NOTIFY_SPAWNED:
        if (auto* source = reinterpret_cast<eEntity*>(notification.a))
            if (auto* actor = dynamic_cast<eActor*>(source); actor && actor->player != player)
                SetPlayer(actor->player);
        break;
    case NOTIFY_AFTER_READ:
        state = HasRealSensor() ? (state | HAS_SENSOR) : (state & ~HAS_SENSOR);
        break;
    case 6: fsm->Handler().OnNotify(6, notification.a, notification.b); break;
    case NOTIFY_TERRAIN: OnTerrainNote(uint16_t(notification.a), uint16_t(notification.b)); break;
    case NOTIFY_BODY_SIMULATION:
        if (brain)
            brain->flags = notification.a ? (brain->flags | Actor::eBrain::FLAG_PAUSED) : (brain->flags & ~Actor::eBrain::FLAG_PAUSED);
        DispatchToExtenders(Entity::EE_ACTOR_13, notification.a);
        break;
    case NOTIFY_LINKED:
    case NOTIFY_SELECTION_CONTEXT: UpdateSelectionMark(); break;
    case NOTIFY_WEAPON_CHANGED: UpdateWeaponAccuracy(int32_t(notification.a)); break;
    case NOTIFY_CHASSIS_MOVEMENT: OnChassisMovementNote(notification.a, notification.b); break;
    case NOTIFY_DELETED:
        if (Actor::ManualControlActor() == this)
            Actor::ManualControlActor() = nullptr;
        ResetManualControl();
        if (HasActorState(SELECTED))
        {
            actorState &= ~SELECTED;
            OnSelectionChanged();
        }
        break;
    case NOTIFY_PLAYER_CHANGED:
        if (HasFlag(SPAWNED))
        {
            UpdateOperatable();
            SetFlag(VISIBLE_SIDE0, IsVisibleToSide(0));
            SetFlag(VISIBLE_SIDE1, IsVisibleToSide(1));
            Actor::SendActiveUnitEvent(*this, cmAEC_Props);
        }
        break;
    case NOTIFY_OPERATABLE:
        OnOperatableChanged();
        break;
    case NOTIFY_COMPONENT:
    {
        const auto* component = reinterpret_cast<const Actor::eComponent*>(notification.a);
        if (IsVehicle() && component && component->Name() == eTag("body") &&
            (component->state == Actor::COMPONENT_DESTROYED ||
             (component->state == Actor::COMPONENT_BROKEN && component->ShownHitPoints() <= 0.0f)))
        {
            eTags added = tags;
            added.Add(eTag("destroyed"));
            SetTags(added);
        }
        break;
    }
    case 17: Actor::SendActiveUnitEvent(*this, cmAEC_Inventory); break;
    case 18: Actor::SendActiveUnitEvent(*this, cmAEC_HolderStuff); break;
    case 27: Actor::SendActiveUnitEvent(*this, cmAEC_Weapon); break;
    case 28: Actor::SendActiveUnitEvent(*this, cmAEC_Ammo); break;
    case 29:
    case 30: UpdateWeaponAccuracy(-1); break;
    case 39:
        DispatchToExtenders(Entity::EE_ACTOR_39, notification.a);
        RaiseInteraction(eTag("reload"));
        break;
    case 41: RaiseInteraction(eTag("environment_changed")); break;
    default: break;
    }
    NotifyChassis(notification);
}

void eActor::NotifyChassis(const eNotification& notification)
{
    switch (notification.type)
    {
    case NOTIFY_DESTROYED:
        if (!Actor::GetChassisManager(*this))
            chassis->OnDestroy();
        break;
    case NOTIFY_CHANGED: chassis->OnEnterScene(); break;
    case 13: chassis->OnLinkChanged(notification.a != 0); break;
    case 20:
    case 31:
    case NOTIFY_ACTOR_ID: chassis->OnNotify(notification.type, notification.a, notification.b); break;
    case 23:
        // The chassis's state bits (sub-indices 0-5), its movement type (6) and mode (7).
        if (notification.a < 6)
            chassisState = notification.b ? chassisState | (1u << notification.a) : chassisState & ~(1u << notification.a);
        else if (notification.a == 6)
            movementTypeNote = int32_t(notification.b);
        else if (notification.a == 7)
            movementModeName = Actor::MovementModeName(int32_t(notification.b));
        break;
    default: break;
    }
}

void eActor::RaiseTerrainEvent(uint8_t type, bool enter, bool fx)
{
    const Interaction::eEntityTable* table = Interaction::TableOf(*this);
    if (!table)
        return;
    const uint32_t key = type | (enter ? 1u << 16 : 0u);
    RaiseInteraction(fx ? table->TerrainFXColumn(key) : table->TerrainPPColumn(key));
}

bool eActor::ChassisRaisesTerrainEvents() const { return (chassis->reportedState & Actor::eChassis::StateMoving) != 0; }

void eActor::OnTerrainNote(uint16_t old, uint16_t now)
{
    DispatchToExtenders(Entity::EE_TERRITORY, now);
    chassis->OnTerrainChanged(now, false);
    if (ChassisRaisesTerrainEvents())
    {
        // Leaving comes before entering, the ground before the effect kind.
        if ((old & 0xFF) != (now & 0xFF))
        {
            RaiseTerrainEvent(uint8_t(old), false, false);
            RaiseTerrainEvent(uint8_t(now), true, false);
        }
        if ((old >> 8) != (now >> 8))
        {
            RaiseTerrainEvent(uint8_t(old >> 8), false, true);
            RaiseTerrainEvent(uint8_t(now >> 8), true, true);
        }
    }
    const Actor::eSquad* squad = brain ? brain->Squad() : nullptr;
    const bool leaderSelected = squad && squad->commander && squad->commander->HasActorState(SELECTED);
    if (HasActorState(SELECTED) || Actor::CurrentUnit() == this || leaderSelected)
        UpdateSelectionMark();
}

void eActor::OnChassisMovementNote(uint64_t kind, uint64_t value)
{
    using eFixed = Interaction::eEntityTable::eFixed;
    const Interaction::eEntityTable* table = Interaction::TableOf(*this);
    if (kind > 7 || !table)
        return;
    const bool begin = value != 0;
    Interaction::eInfo info(this);
    uint16_t column = Interaction::kNoColumn;
    switch (kind)
    {
    case 0:
    case 1:
        column = table->Fixed(begin ? eFixed::TURN_ON : eFixed::TURN_OFF);
        info.SetDataInt(kind == 0 ? 1 : -1);
        break;
    case 2: column = table->Fixed(begin ? eFixed::ACCELERATE_ON : eFixed::ACCELERATE_OFF); break;
    case 3: column = table->Fixed(begin ? eFixed::BRAKE_ON : eFixed::BRAKE_OFF); break;
    case 4:
        column = table->Fixed(begin ? eFixed::MOVE_ON : eFixed::MOVE_OFF);
        info.SetDataInt((chassis->reportedState & Actor::eChassis::StateBackward) ? -1 : 1);
        break;
    case 5: column = table->Fixed(begin ? eFixed::ENGINE_ON : eFixed::ENGINE_OFF); break;
    // The movement type's note: swimming is type 3.
    case 6: column = table->Fixed(value == 3 ? eFixed::SWIM_ON : eFixed::SWIM_OFF); break;
    case 7:
        column = table->Fixed(eFixed::MOVEMENT_MODE_CHANGED);
        info.SetName(eTag(Actor::MovementModeName(chassis->GetMovementMode())));
        break;
    default: break;
    }
    if (column != Interaction::kNoColumn)
        info.RaiseId(column);
    // Starting or stopping to move or turn enters or leaves the ground under the actor again.
    if (kind == 0 || kind == 1 || kind == 4)
    {
        const bool enter = ChassisRaisesTerrainEvents();
        RaiseTerrainEvent(uint8_t(territory), enter, false);
        RaiseTerrainEvent(uint8_t(territory >> 8), enter, true);
    }
}

void eActor::UpdateDiscovered()
{
    ResolvePatherProfile();
    BindFsm();
    if (HasRealWeaponry())
        weaponry->SetActor(this);
    if (chassis->owner && !Actor::GetChassisManager(*this))
        chassis->Initialize();
    eGameEntity::UpdateDiscovered();
    sensor->OnSpawned();
    cover->OnSpawned();
    if (player >= Scene::kMaxPlayers)
        SetPlayer(0);
    if (brain)
        brain->OnSpawned();
    UpdateComponents();
    UpdateOperatable();
    OnTagsChanged();
    UpdateSelectionMark();
}

void eActor::OnInactiveChanged()
{
    eGameEntity::OnInactiveChanged();
    if (!HasFlag(INACTIVE))
        return;
    if (HasActorState(SELECTED))
    {
        actorState &= ~SELECTED;
        OnSelectionChanged();
    }
    SendNotification(NOTIFY_PLAYER_CHANGED);
    weaponry->StopAll();
}

void eActor::ResetManualControl()
{
    if (!chassis->IsManual() && !weaponry->IsManual())
        return;
    if (brain)
        brain->Reset(263);
}

void eActor::RefreshSelectability()
{
    if (!ables.Test(AbleSelect()))
    {
        if (HasActorState(SELECTED))
        {
            actorState &= ~SELECTED;
            OnSelectionChanged();
        }
        ResetManualControl();
    }
    UpdateSelectionMark();
}
