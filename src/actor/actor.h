#pragma once
// The actor: the game entity that belongs to a player and acts. It takes orders through a brain,
// runs a state machine, moves by a chassis, senses through a sensor, takes damage part by part
// through its damage components, counts kills and experience, and carries switchable abilities
// ("ables"). Soldiers derive from it; vehicles, guns and other crewed things are plain actors.
//
// The step (PreQuant in the sequential pass, Quant in the entity pass) drives the parts in a fixed
// order: observation, damage components, state machine, chassis, sensor and the brain's situation,
// the brain with its orders, weaponry, then the game-entity step. Orders reach the brain only
// through AddOrder. Everything runs on the "quant" thread (spawn and paint on "main_loop").
//
// The path planner reads a few facts of the actor directly (its player, ids, profile, position,
// placement and the obstacle volumes it brings along); the facts whose owners (brain, chassis,
// collider categories) are not built yet are kept here as plain fields until those owners answer.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "actor/actor_observation.h"
#include "actor/actor_parts.h"
#include "actor/damage/component.h"
#include "actor/fsm/fsm.h"
#include "actor/weapon/weaponry.h"
#include "base/quant_task.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_action.h"
#include "entity/interaction/tagged_flags.h"

class eBoundingObject;
class eView;
struct ePaintContext;
namespace Scene
{
    struct StatsEvent;
}

// Anything that takes orders; the actor is one.
class eOrdered
{
public:
    virtual ~eOrdered() = default;
};


class eActor : public eGameEntity, public eOrdered, public Actor::Fsm::eOwner
{
public:
    // The state word.
    static constexpr uint32_t PATHER_ID_MASK = 0xFF;
    static constexpr uint32_t OPERATABLE = 0x100;
    static constexpr uint32_t MARK_REFRESH = 0x200;
    static constexpr uint32_t OUTLINE_REFRESH = 0x400;
    static constexpr uint32_t ID_CHANGING = 0x800;
    static constexpr uint32_t CAPTURED_BY_USER = 0x1000;
    static constexpr uint32_t AUTO_OPERATABLE = 0x2000;
    static constexpr uint32_t NEVER_FOGGED = 0x8000;
    static constexpr uint32_t SELECTED = 0x40000;
    // The collision resolver never asks this actor to give way.
    static constexpr uint32_t NEVER_YIELD = 0x80000;
    static constexpr uint32_t OPERATABLE_PENDING = 0x200000;
    // The game entity's state word: a real sensor is attached.
    static constexpr uint32_t HAS_SENSOR = 0x100;

    // Notification codes the actor reacts to beyond the entity's own.
    enum eActorNotification : int32_t
    {
        NOTIFY_TERRAIN = 12,
        NOTIFY_BODY_SIMULATION = 13,
        NOTIFY_LINKED = 14,
        NOTIFY_WEAPON_CHANGED = 16,
        NOTIFY_SELECTION_CONTEXT = 22,
        NOTIFY_CHASSIS_MOVEMENT = 23,
        NOTIFY_PLAYER_CHANGED = 24,
        NOTIFY_OPERATABLE = 25,
        NOTIFY_COMPONENT = 26,
        NOTIFY_ACTOR_ID = 43,
    };

    // Interface events sent while the actor is the current unit.
    enum eInterfaceEvent : uint32_t
    {
        cmAEC_Inventory = 3013,
        cmAEC_Ammo = 3014,
        cmAEC_Weapon = 3015,
        cmAEC_Props = 3016,
        cmAEC_Speed = 3020,
        cmAEC_Veterancy = 3023,
        cmAEC_Stunned = 3024,
        cmAEC_HolderStuff = 3025,
    };

    // Chassis flags the planner reads.
    enum : uint32_t
    {
        IgnorePatherBounds = 0x1,
        IgnorePatherBoundsAI = 0x2,
    };

    // An obstacle volume the actor brings to the planner.
    struct ePatherVolume
    {
        std::shared_ptr<const eBoundingObject> shape;
        uint8_t flags = 1;        // bit 0 enabled, bit 1 disabled
        bool obstacle = false;    // an obstacle volume
        int32_t networkSlot = -1; // the navigation networks' obstacle slot
    };

    struct eKillStatistics
    {
        uint32_t reserved = 0;
        uint32_t infantryKills = 0;
        uint32_t tankKills = 0;
        float score = 0.0f;
    };

    eActor();
    ~eActor() override;

    eResource* CreateSameClass() const override { return eReferenced::New<eActor>(); }
    void CopyFrom(const eResource& source, uint32_t requestFlags) override;
    const char* GetClassName() const override { return "actor"; }
    const char* ClassWord() const override { return "actor"; }
    void ReadBlock(int32_t phase, eSDLReader& reader) override;
    void Write(eSDLWriter& writer, const eResource* prototype) override;
    void Sync(eSyncer& syncer) const override;
    uint32_t ActorState() const override { return actorState; }
    uint8_t Player() const override { return player; }
    bool IsOperatable() const override { return HasActorState(OPERATABLE); }

    void PreQuant() override;
    void MainUpdate() override;
    void Quant() override;
    bool NeedsUpdate() const override;
    // A placement made from outside (not by the chassis itself, mode 2) reaches the chassis.
    void SetMatrix(uint32_t changeFlags, uint32_t extraFlags) override;
    void UpdateDiscovered() override;
    void Notify(const eNotification& notification) override;
    void OnInactiveChanged() override;
    uint32_t DefaultPaintMode() const override { return 1; }
    void SetActorId(uint16_t value) override;
    // After the game entity's own: the observation record when the step changed it (entity
    // command 8, from the master).
    void BroadcastState(uint32_t highFlags) override;
    // "mid", "player" and "mask_player" before the game entity's properties.
    void Properties() override;
    // Refused with a warning when a scene actor (this one included) has the id already.
    void ChangeMid(uint16_t mid);
    static constexpr uint16_t kObserverUpdateCommand = 8;
    void OnKilled(Scene::eRegisteredEntity* victim) override;
    // The weapons' accuracy follows the tags (a vehicle's crew rules ask them).
    void OnTagsChanged() override
    {
        eGameEntity::OnTagsChanged();
        UpdateWeaponAccuracy(-1);
    }

    uint8_t PatherId() const { return uint8_t(actorState & PATHER_ID_MASK); }
    void SetPatherId(uint8_t profile) { actorState = (actorState & ~PATHER_ID_MASK) | profile; }
    bool HasActorState(uint32_t bits) const { return (actorState & bits) != 0; }

    virtual void SetPlayer(uint8_t newPlayer);
    virtual void OnSelectionChanged() {}
    bool IsSelected() const override { return HasActorState(SELECTED); }
    void SetSelected(bool on) override
    {
        if (HasActorState(SELECTED) == on)
            return;
        actorState = on ? (actorState | SELECTED) : (actorState & ~SELECTED);
        OnSelectionChanged();
    }
    virtual void Stun();
    virtual void OnDamaged(const Interaction::eInfo& info);
    virtual float ApplyModifiers(int32_t kind, float& value) const;
    virtual void AddExperience(Scene::eRegisteredEntity* victim, float amount);
    virtual bool ComputeOperatable() const;
    // The flags of a crew place (PLACE_EXCLUDED, PLACE_GUNNER). The placer answers once it joins;
    // until then no place is excluded and every place is a gunner's.
    static constexpr uint32_t PLACE_EXCLUDED = 0x10;
    static constexpr uint32_t PLACE_GUNNER = 0x1000;
    virtual uint32_t PlaceFlags(int32_t place) const { return PLACE_GUNNER; }
    // The accuracy of one weapon of a vehicle (-1: all of them), from its gunners and the difficulty.
    void UpdateWeaponAccuracy(int32_t weapon = -1);
    // The colour of the actor's markers (alpha in the top byte); 0 for none.
    uint32_t MarkerColor() const;
    // Whether the fog hides the actor from the local player (painting; never the battle).
    bool IsHidden() const;
    // An operatable actor with a brain is fogged exactly for the players not allied to it.
    void UpdateVisible() override;
    // The statistics' report that a unit hit a unit of an enemy player: direct control's feedback
    // and the outline of enemies its squad hits.
    static void ReportEnemyHit(Scene::eRegisteredEntity* hitting, const Scene::eUnitRef& hit, const Scene::StatsEvent& data);

    // Hands the order to the brain; null when refused (the order is then stopped and deleted).
    Order::eOrder* AddOrder(Order::eOrder* order, const Order::eOrderFlags& flags);
    void UpdateCapabilities(bool inventoryPart);
    void UpdateOperatable();
    void ResetManualControl();
    void RefreshSelectability();
    void UpdateSelectionMark();
    void Paint(ePaintContext& context) override;
    // The mark drawn over the actor: a sprite view "selection_<kind>" of its own views (one counted
    // reference, or none), and what its animator shows (colour index, scale, raised above the
    // ground); the renderer's sprite animator reads these. Restarts count the colour changes.
    struct eSelectionMark
    {
        eView* view = nullptr;
        int32_t colour = -1;
        float scale = 1.0f;
        bool raised = false;
        int32_t restarts = 0;
    };
    const eSelectionMark& SelectionMark() const { return selectionMark; }
    // The damage components' step part: refreshes the summaries and swaps the looks.
    void UpdateComponents();

    // Parts.
    Actor::eFsm* Fsm() const { return fsm; }
    bool HasRealFsm() const;
    // Takes one reference of a machine over (null: the shared empty one).
    void SetFsm(Actor::eFsm* machine);
    // The machine's owner interface.
    void OnFsmNotify(int32_t notifyId) override;
    std::string FsmTraceName() const override;
    Actor::eBrain* Brain() const { return brain; }
    // The Set operations take one reference of the part over and make this actor its owner; null
    // puts the shared empty part back (removes the brain).
    void SetBrain(Actor::eBrain* newBrain);
    bool HasRealSensor() const { return sensor != &Actor::SharedSensor(); }
    bool HasRealChassis() const { return chassis != &Actor::SharedChassis(); }
    bool HasRealWeaponry() const { return weaponry != &Actor::SharedWeaponry(); }
    Actor::eSensor& Sensor() const { return *sensor; }
    Actor::eChassis& Chassis() const { return *chassis; }
    Actor::eWeaponry& Weaponry() const { return *weaponry; }
    Actor::eCover& Cover() const { return *cover; }
    void SetSensor(Actor::eSensor* part);
    void SetCover(Actor::eCover* part);
    void SetChassis(Actor::eChassis* part);
    void SetWeaponry(Actor::eWeaponry* part);

    // Volumes bound to damage components (the volume reader binds them once it joins); a volume
    // without a binding belongs to the component of its own name.
    void BindVolume(const eTag& volumeName, const eTag& componentName);
    Actor::eComponent* ComponentOfVolume(const Entity::eVolume* volume);
    Actor::eComponent* ComponentForVolume(const Entity::eVolume& volume) override;
    void OnVolumeAdded(Entity::eVolume& volume) override;
    const eTag* BoundComponentName(const Entity::eVolume& volume) const;

    bool IsVehicle() const { return (classBits & CLASS_VEHICLE) != 0; }
    bool IsHuman() const { return (classBits & CLASS_HUMAN) != 0; }
    bool HasGenericTagText(const char* tag) const;

    // Able bits resolved once at start-up.
    static int32_t AbleSelect();
    static int32_t AbleUnmask();
    static int32_t AbleAmmoOutIndicator();
    static int32_t AbleAnyCrew();
    static int32_t AbleAllyCrew();

    Core::eQuantScheduledTask inventoryTask{"actorInventoryStateUpdate", -1};
    uint64_t capabilities = 0;
    Actor::eComponentList components;
    eActorObservation observation;
    eActorAbles ables;
    uint32_t actorState = AUTO_OPERATABLE;
    std::string targetClass;
    eTags targetClassTags;
    // The pather profile named by the definition, until the profile table resolves it.
    std::string patherProfileName;
    eKillStatistics* killStatistics = nullptr;   // owned
    std::string targetSelector;
    Scene::eUnitRef unitRef;
    // Kept at its last value between the inventory task's runs.
    uint64_t inventoryCapabilities = 0;
    // The capability update the pre-update pass queued for the main pass: 0 none, 1 without and
    // 2 with the inventory part.
    int32_t capabilityUpdate = 0;
    // Set by the step when the observation changed on the master (the state commands send it).
    bool observationChanged = false;
    // Interface events sent while the actor was the current unit (the interface reads them).
    int32_t interfaceEvents = 0;

    // What the brain will answer (control mode, enemy contact).
    bool userControlled = false;
    bool aiControlled = false;
    bool enemyContact = false;
    // What the chassis last reported: its state bits, movement type and the name of its mode.
    uint32_t chassisState = 0;
    int32_t movementTypeNote = 0;
    const char* movementModeName = "normal";
    // What the chassis will answer.
    bool hasChassis = false;
    uint32_t chassisFlags = 0;
    // The chassis kind (1 foot, 4 railway, 7 helicopter, ...).
    int32_t chassisKind = 0;
    // The collider profile's category sets.
    uint32_t canPush = 0;
    uint32_t canPushBroken = 0;
    std::vector<ePatherVolume> patherVolumes;
    // The first area volume's shape and its first flag byte (top three bits clear: the shape is
    // placed in the world and is brought into the actor's frame by the inverse placement).
    std::shared_ptr<const eBoundingObject> areaShape;
    uint8_t areaFlags = 0;

private:
    void OnOperatableChanged();
    void SendNotification(int32_t code, uint64_t a = 0, uint64_t b = 0) { Notify({code, a, b}); }
    // The notifications the chassis takes (destroy, scene entry, terrain, link, ...).
    void NotifyChassis(const eNotification& notification);
    void RefreshSelectionMark();
    void ReleaseSelectionMark();
    // What the actor makes of its chassis's notes: terrain under it (old and new code) and the
    // movement events of a step.
    void OnTerrainNote(uint16_t old, uint16_t now);
    void OnChassisMovementNote(uint64_t kind, uint64_t value);
    void RaiseTerrainEvent(uint8_t type, bool enter, bool fx);
    bool ChassisRaisesTerrainEvents() const;
    void ReadComponentBlock(eSDLReader& reader);
    void ReadBrainBlock(eSDLReader& reader);
    void ReadSensorBlock(eSDLReader& reader);
    // A player index 0..17 or 255 (none); anything else is the reader's data error.
    static uint8_t ReadPlayerIndex(eSDLReader& reader);
    void ReadPatherIdBlock(eSDLReader& reader);
    void ResolvePatherProfile();
    // "Chassis" [name] {...}: the named chassis (made current), else the current one, reads it.
    void ReadChassisBlock(eSDLReader& reader);
    void WriteChassis(eSDLWriter& writer, const eActor* base);
    // The state machine's joints with the actor (actor_fsm.cpp).
    void BindFsm();
    void ReleaseFsm();
    void CopyFsmFrom(const eActor& source);
    bool FsmBusy() const;
    void StepFsm();
    void SyncFsm(eSyncer& syncer) const;
    void ReadFsmBlock(eSDLReader& reader);

    Actor::eFsm* fsm;
    Actor::eCover* cover;
    Actor::eBrain* brain = nullptr;
    Actor::eSensor* sensor;
    Actor::eWeaponry* weaponry;
    Actor::eChassis* chassis;
    struct eVolumeBinding
    {
        eTag volume;
        eTag component;
    };
    std::vector<eVolumeBinding> volumeBindings;
    eSelectionMark selectionMark;
};

namespace Interaction
{
    template <>
    struct eEntityKind<eActor>
    {
        static constexpr uint8_t kBit = eEntity::CLASS_ACTOR;
    };
}

namespace Actor
{
    // The game control's current unit (the interface events go only to it); none until the game
    // control joins.
    eActor*& CurrentUnit();
    void SendActiveUnitEvent(eActor& actor, uint32_t eventId);
    bool IsUserControlled(const eActor* actor);
    bool IsAiControlled(const eActor* actor);
    bool IsOwnedByLocalPlayer(const eActor* actor);
    bool CanBeCrewedBy(const eActor& actor, uint8_t player);
    // The game control's actor under direct control; none until the game control joins. An actor
    // is released from it when deleted; destroying one still held is a programming error.
    eActor*& ManualControlActor();
    // The game control's selection list (the game control fills it once it joins).
    std::vector<eActor*>& SelectionList();
    // Facts of the interface the marker colour asks (a game control's scene view, a camera path,
    // a brain's marked state, whether the multiplayer game flags a player); empty: no game control.
    struct eControlQueries
    {
        std::function<bool()> sceneViewActive;
        std::function<bool()> cameraPathPlaying;
        std::function<bool(const eActor&)> brainMarked;
        std::function<bool(uint8_t player)> playerFlagged;
        // Direct control's hit feedback and the outline manager: whether the outline of a kind is
        // switched on, whether direct control highlights, showing the feedback for a hit unit, and
        // whether a unit has an outline / giving it one of a kind.
        std::function<bool(int32_t kind)> outlineSetting;
        std::function<bool()> manualHighlighting;
        std::function<void(const Scene::eUnitRef& hit)> showHitFeedback;
        std::function<bool(const Scene::eRegisteredEntity& unit)> isOutlined;
        std::function<void(Scene::eRegisteredEntity& unit, int32_t kind)> outline;
        // The selection mark: the interface-marks paint switch and the profile's
        // "game/show_scene_actor_buttons" (both on when not answered), whether the game control
        // examines the actor, and the settings' colour index and scale of the "selection" block by
        // name (-1 and 1 when not answered).
        std::function<bool()> interfaceMarksShown;
        std::function<bool()> showSceneActorButtons;
        std::function<bool(const eActor&)> examines;
        std::function<int32_t(const char* colour)> selectionColor;
        std::function<float(const char* scale)> selectionScale;
    };
    eControlQueries& ControlQueries();

    bool IsEnemyOfLocalPlayer(const eActor* actor);
    bool IsAllyOfLocalPlayer(const eActor* actor);
    bool IsCommandableBy(const eActor* actor, uint8_t player);
    bool IsSelectableByLocalPlayer(const eActor* actor);
    bool CanBeCrewedByActor(const eActor& actor, const eActor& other);
    // A vehicle counts as overturned when its up axis leans more than 70 degrees.
    bool IsUpright(const eActor& actor);
    bool CanEnterForWork(const eActor& actor, const eActor& other);
    bool CanEnterAsPlayer(const eActor& actor, uint8_t player);
    bool IsTurnableGun(const eActor& actor);
    bool IsActiveSoldier(const eActor& actor);
    bool IsUnderManualControl(const eActor& actor);
    bool IsInSelection(const eActor& actor);
    float VisibilityToLocalPlayer(const eActor& actor);
    bool IsVisibleToLocalPlayer(const eActor& actor);
    void SetMaskPlayer(eActor& actor, uint8_t player);
    // What a gunner's perks give a weapon of the vehicle he serves: accuracy, sway (the zoomed one
    // when his chassis is zoomed), sway control and the weapon block's last value, all 1 to start.
    // The soldiers' perks answer once they join; none (or false): no perk applies.
    struct eWeaponAbility
    {
        float accuracy = 1.0f;
        float sway = 1.0f;
        float swayControl = 1.0f;
        float last = 1.0f;
    };
    using eGunnerPerkQuery = bool (*)(const eActor& gunner, const eTags& weaponTags, eWeaponAbility& ability);
    void SetGunnerPerkQuery(eGunnerPerkQuery query);

    // True in a multiplayer game that is not cooperative (kills count, experience does not).
    bool IsCompetitiveMultiplayer();
}
