#pragma once
// The entity that takes part in the game: a state word, tags, extenders (plug-in behaviours
// attached by name), a shared per-definition block, masses, and the per-step update that detects
// rest and runs the periodic boundary and area checks on catching-up timers.
//
// The entity owns its volume list (game_entity_volumes.h): the step looks at the volumes' contacts
// before its own work and deletes the volumes retired during the step after its extenders.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/soft_link.h"
#include "entity/entity.h"
#include "entity/entity_area.h"
#include "entity/extender.h"
#include "entity/placement_sync.h"
#include "entity/game_entity_volumes.h"
#include "entity/volume.h"
#include "text/tag.h"

class eGameEntity;
class eFunctionAniPlay;
class eFunctionAniStop;
class eSDLReader;
class eSDLWriter;
class eSyncer;
struct eColliderProfile;
class eBodySimulator;
namespace Entity
{
    struct eInteractionInfo;
    class eBoarder;
    class eLinker;
    class ePlacer;
}
namespace Interaction
{
    class eEntityHandler;
    class eEntityTable;
}
namespace Scene
{
    struct eKeptTokens;
    struct SignalNotice;
    class eSceneVolume;
}
namespace Actor
{
    class eComponent;
}

namespace Entity
{
    namespace Delivery
    {
        // Message kinds delivered to an entity's receivers.
        enum eKind : uint32_t
        {
            INACTIVE = 3,
            DESTROYED = 7,
            PLACEMENT_CHANGED = 8,
        };

        // The list of receivers of an entity's messages, each with the mask of kinds it takes.
        // Receivers are added and removed from several threads; delivery holds the list's lock, and a
        // receiver may add or remove receivers while it is called.
        class eSender
        {
        public:
            using eReceiver = std::function<void(uint32_t kind)>;
            // Returns a handle for Remove.
            int32_t Add(uint32_t kindMask, eReceiver receiver);
            void Remove(int32_t handle);
            void Send(uint32_t kind);

        private:
            struct eEntry
            {
                int32_t handle;
                uint32_t mask;
                eReceiver receiver;
            };
            std::recursive_mutex lock;
            std::vector<eEntry> receivers;
            int32_t nextHandle = 1;
        };
    }
}

// Soft-linkable: targets, reservations and waiting lists refer to game entities without keeping them.
class eGameEntityArmor;

class eGameEntity : public eEntity, public Entity::Delivery::eSender, public Core::SoftLinkable
{
public:
    // The state word.
    static constexpr uint32_t OBSTACLES_FROM_VOLUMES = 0x1;
    static constexpr uint32_t STABLE = 0x2;
    static constexpr uint32_t AT_REST = 0x4;
    static constexpr uint32_t KICKED = 0x8;
    static constexpr uint32_t SIMULATING = 0x10;
    static constexpr uint32_t SIMULATION_ABLE = 0x20;
    static constexpr uint32_t DISABLE_WHEN_LINKED = 0x40;
    static constexpr uint32_t START_ON_LOAD = 0x80;
    static constexpr uint32_t CONTACT_NOTIFY = 0x200;
    static constexpr uint32_t MASS_CHANGED = 0x400;
    static constexpr uint32_t IN_WATER = 0x800;
    static constexpr uint32_t PILLAR_FALLEN = 0x1000;
    static constexpr uint32_t EXPLOSIVE = 0x2000;
    static constexpr uint32_t OBSTACLES_REGISTERED = 0x4000;
    static constexpr uint32_t DISABLE_OBSTACLES = 0x20000;
    static constexpr uint32_t DISABLE_OBSTACLES_IN_EDITOR = 0x40000;
    static constexpr uint32_t DISCOVERED = 0x80000;
    static constexpr uint32_t EXAMINED = 0x100000;
    static constexpr uint32_t COLLIDES_WHEN_LINKED = 0x800000;
    static constexpr uint32_t HAS_STRUCTURE = 0x4000000;
    static constexpr uint32_t HAS_STRUCTURE_BONE = 0x8000000;
    static constexpr uint32_t COMPOUND_OBSTACLES = 0x2000000;
    static constexpr uint32_t LINKED = 0x10000000;
    static constexpr uint32_t OUTLINED = 0x20000000;
    static constexpr uint32_t NO_VISIBILITY_PATCH = 0x40000000;
    static constexpr uint32_t AREA_UPDATE_PENDING = 0x80000000;
    static constexpr uint32_t INITIAL_STATE = 0x80002;

    // The block shared by every instance of one definition.
    class eGeneric : public eReferenced
    {
    public:
        struct eNamedEvent
        {
            eTag name;
            uint16_t index = 0xFFFF;
        };
        eTags genericTags;
        float radius = -1.0f;
        // Interaction event indices built by the interaction subsystem: animation events
        // (notification 5) and ends of animations started with tag 2 (notification 6).
        std::vector<eNamedEvent> animationEvents;
        std::vector<eNamedEvent> animationCommands;
        // Event indices by fixed entry (0xFFFF or missing: undefined).
        static constexpr size_t EVENT_SPAWNED = 96;
        static constexpr size_t EVENT_STABLE = 98;
        static constexpr size_t EVENT_UNSTABLE = 99;
        std::vector<uint16_t> events;
        // Obstacle classes by name ("ObstacleId"): the planner's class index, 255 for none.
        struct eObstacleEntry
        {
            eTag name;
            uint8_t index = 255;
        };
        std::vector<eObstacleEntry> obstacles;
        // The body simulator's kind.
        std::string simulator = "generic";
        float hearingBias = 0.0f;

        static uint16_t Find(const std::vector<eNamedEvent>& table, const eTag& name);
        uint16_t EventAt(size_t entry) const { return entry < events.size() ? events[entry] : uint16_t(0xFFFF); }
    };

    // A timer due when unset or no later than now; it then advances by whole periods.
    struct eTimer
    {
        uint32_t due = 0;
        bool IsDue(uint32_t now, uint32_t period);
    };

    eGameEntity();
    ~eGameEntity() override;

    eResource* CreateSameClass() const override { return eReferenced::New<eGameEntity>(); }
    void CopyFrom(const eResource& source, uint32_t requestFlags) override;
    const char* GetClassName() const override { return "game entity"; }
    // The entity's properties, then the set interaction flags in the group "interaction", then
    // the functions "AniPlay", "AniStop" and "Clone".
    void Properties() override;
    void AniPlay(const eFunctionAniPlay& arguments);
    void AniStop(const eFunctionAniStop& arguments);
    // A copy without crew on the first free spot around the entity (none when there is none).
    eGameEntity* Clone();
    const char* ClassWord() const override { return "gameentity"; }
    void ReadBlock(int32_t phase, eSDLReader& reader) override;
    void Write(eSDLWriter& writer, const eResource* prototype) override;
    void Sync(eSyncer& syncer) const override;
    void ReadOwnBlock(int32_t keywordId, eSDLReader& reader);
    float Radius() const override;

    void PreQuant() override;
    void Quant() override;
    // The master samples the placement track after the base's step.
    void DeltaQuant() override;
    void SyncPlacement() override;
    bool NeedsUpdate() const override;
    void UpdateDiscovered() override;
    void SetMatrix(uint32_t changeFlags, uint32_t extraFlags) override;
    void Notify(const eNotification& notification) override;
    void OnInactiveChanged() override;
    bool IsLinked() const override { return (state & LINKED) != 0; }

    // Painting (game_entity_paint.h): a linked entity follows its host for fog, visibility, fade
    // and level of detail; undiscovered chains stay hidden in game mode; outlines and relation
    // tints. Paint workers call these; they only read, except the fade values.
    void Paint(ePaintContext& context) override;
    bool IsInFog() const override;
    void UpdateVisible() override;
    bool IsVisibleToSide(int32_t side) const override;
    float ZClipFade(const Box3* viewerBox, ePaintContext* context) override;
    bool MayHideAtLod(const GenericVec3& viewer) const override;
    // The tint of an actor host, 0 without one.
    virtual uint32_t LinkedTint() const;

    virtual void OnRestChanged() {}
    // Obstacle switching and the body simulator join with them; the generic stable or unstable
    // event is raised.
    virtual void OnStableChanged();
    virtual bool IsObstacleActive() const;
    virtual void OnTagsChanged() { ++tagChanges; }
    virtual bool IsFreeMoving() const { return !IsLinked() && !IsObstacleActive(); }
    // The rigid body's velocity while simulating, else the kinematic one.
    virtual GenericVec3 Velocity() const;
    virtual GenericVec3 KinematicVelocity() const { return {}; }

    // Areas and obstacles land later; these keep their places in the order of work.
    virtual bool HasObstacle() const { return !areas.empty(); }
    virtual void RemoveObstacleAreas();
    virtual void RegisterObstacles(bool on);
    // The main box again from the volumes, into the main area's shape (when it has one).
    virtual void RefreshMainArea();
    virtual void ApplyPendingAreaUpdate();
    // The main area around the volumes (and the obstacle areas when there are none yet).
    virtual void RebuildAreas();
    // The areas of a prototype: every area but the main one goes, the source's come in; with
    // apply they are rebuilt and updated at once.
    virtual void CopyAreas(const eGameEntity& source, bool apply);
    void SetMainAreaBox(const Box3& box);
    // The main area's world box follows the placement, and its entry in the contact storage with it.
    void UpdateMainArea();
    // The main area's id in the contact storage, -1 while it is not stored: storage queries name
    // their finds by it.
    int32_t AreaId() const;
    // The box of the main area in the world: what scene traces and queries first test the entity by.
    bool WorldBox(GenericVec3& centre, GenericVec3& halfSize) const override;
    // Takes every area of the entity out of the storages it is in.
    void RemoveAreasFromStorages();
    void RecomputeRadius(bool force);
    // Area switches, per area by request (the editor) or for the battle; obstacles are handed to
    // the planner again when they changed.
    bool SetAreaEnabled(Entity::eArea& area, bool enable, bool inEditor);
    void SwitchObstacleAreas(bool enable, bool inEditor);
    void SwitchAllAreas(bool enable, bool inEditor);
    void SwitchAreasByTags(const eTags& wanted, bool enable, bool inEditor);
    void SwitchObstacleAreaByName(const eTag& areaName, bool enable);
    Entity::eArea* FindArea(const eTag& areaName);
    // Obstacle areas from the volumes that pass the height test.
    void BuildObstacleAreas();
    void RebuildObstacleAreas(bool force);
    // The obstacle height test on points, with the definition's "obstacle_ignore_height".
    bool CountsAsObstacle(std::span<const GenericVec3> points) const;
    // The first free spot of square rings around the point, on the ground (entity_api.h).
    virtual bool FindFreePlace(const GenericVec3& around, GenericVec3& out);
    // Raises a column of the entity's interaction table, or a named effect, on a new record.
    virtual void RaiseInteraction(uint16_t index);
    virtual void RaiseInteraction(const eTag& eventName);
    // The interaction handler, made on first need and deleted with the entity.
    Interaction::eEntityHandler* InteractionHandler() const { return interaction.get(); }
    Interaction::eEntityHandler& CreateInteractionHandler();
    // Whether the entity may be operated (an actor answers for itself; others always can).
    virtual bool IsOperatable() const { return true; }

    // Simulation: modes 0 (a request), 1 (forced), 2 (never replicated). True when simulating after.
    bool StartSimulation(int32_t mode, const char* reason);
    void StopSimulation(bool armTimer);
    bool CanRestartSimulation();
    void SimulationKick();
    void CreateSimulator();
    void StartSimulationOnLoad();
    // Resolves the contacts with one entity of the broad phase.
    void CheckCollision(eGameEntity& other);
    void AddRestingEntity(eGameEntity& entity);
    void WakeRestingEntities();
    bool HandleCommand(uint16_t commandId, IO::eStream& payload) override;
    // Placement replication (master: sample and send; client: follow the received sample).
    void SampleTrack();
    void ApplyReceivedPlacement(uint32_t time, const Entity::ePlacementTrack& received);
    bool ApplyPlacementCommand(IO::eStream& payload);
    void ResetTrack();
    void ForceResend(bool resetMotion);
    void SmoothTowardsTrack();
    // An actor whose chassis the player steers (the locomotion answers once it joins).
    virtual bool IsManual() const { return false; }

    // Notification 13: the simulator is made, weighed and put at the placement, or its contacts go.
    void OnSimulationSwitched(bool on);
    // Called when the in-water bit changed.
    virtual void UpdateSimulatorMode();
    // Raises an interaction event with its record (by name; nothing when the definition lacks it).
    virtual void RaiseEvent(const eTag& eventName, const Entity::eInteractionInfo& info) { RaiseInteraction(eventName); }
    Entity::eVolume* FindVolume(const eTag& volumeName) { return volumes.FindVolume(volumeName); }
    // The damage component a volume belongs to (actors answer; other entities have none).
    virtual Actor::eComponent* ComponentForVolume(const Entity::eVolume& volume) { return nullptr; }
    // A volume the definition reader made for a new name (actors mark theirs "touch").
    virtual void OnVolumeAdded(Entity::eVolume& volume) {}
    // The interaction events of an overlap's start (with the other entity) and end.
    void RaiseOverlap(bool begin, eGameEntity* other);
    std::span<Scene::eSceneVolume* const> Volumes() const override { return volumes.SceneVolumes(); }

    // The collider rules toward another game entity.
    bool CanCollideWith(const eGameEntity& other) const;
    bool SuppressesContactWith(const eGameEntity& other) const;

    Entity::eExtender* FindExtender(const eTag& extenderName) const { return extenders->Find(extenderName); }
    // The extender of that name, made and added when the entity has none; fatal "Extender not
    // found" for a name no registration holds.
    Entity::eExtender* GetOrCreateExtender(const eTag& extenderName);
    // Takes over the caller's reference; the extender lives while the entity does.
    Entity::eExtender* AddExtender(Entity::eExtender* extender);
    // One "Extender" block: of a definition (fatal for unknown names) or of a scene instance
    // (warned and skipped for unknown names and for fixed extenders the definition lacks). An
    // empty tag takes the name from the block.
    void ReadExtender(eSDLReader& reader, const eTag& givenName);
    // Builds the record only when some extender listens.
    void DispatchToExtenders(uint32_t id, uint64_t payload = 0)
    {
        if (extenders->Listens(id))
            Entity::DispatchToExtenders(*extenders, {id, payload});
    }
    virtual void NotifyExtenders(uint64_t record) { DispatchToExtenders(Entity::EE_NOTICE, record); }
    // Signals reach an entity that asked to hear them or whose extenders take notices.
    bool ListensToSignals() const { return hearsSignals || extenders->Listens(Entity::EE_NOTICE); }
    void SetHearsSignals(bool on) { hearsSignals = on; }
    // The notice travels to the extenders by its address; it lives for the length of the call.
    virtual void OnSignal(const Scene::SignalNotice& notice);

    void SetTags(const eTags& newTags);
    // Scene files give an entity its tags and write them back (the mission's Tags blocks).
    void ApplySceneTags(const eTags& sceneTags) override { SetTags(sceneTags); }
    eTags SceneTags() const override { return tags; }
    static void CollectAllTags(eTags& out);
    static const std::vector<eGameEntity*>& FindTaggedEntities(const eTags& wanted);
    static const std::vector<eGameEntity*>& FindEntitiesWithTag(const eTag& wanted);
    static const std::vector<eGameEntity*>& TaggedEntities();

    void SetMass(float mass);
    void RefreshCarriedMass() {}
    void SetAtRest(bool rest);
    // Raises an entry of the generic event table when the definition defines it.
    void RaiseGenericEvent(size_t entry);
    bool HasState(uint32_t bit) const { return (state & bit) != 0; }

    uint32_t state = INITIAL_STATE;
    bool hearsSignals = false;
    // A signal reaches the entity only when its radius is above this (world units); no definition
    // keyword sets it yet, so every listener hears signals of any radius.
    float signalThreshold = 0.0f;
    eTags tags;
    eGeneric* generic = nullptr;
    Entity::eExtenderSet* extenders;
    // The shared empty boarder until a "Boarder" block gives the entity its own (counted).
    Entity::eBoarder* boarder;
    // The shared empty placer until a "Placer" block gives the entity its own (counted).
    Entity::ePlacer* placer;
    Entity::eLinker* linker;
    bool OwnsBoarder() const;
    bool OwnsPlacer() const;
    // The entity may be crushed while it sits in a place that allows it.
    bool openForCrush = false;
    // The shared empty linker until the entity takes part in a link.
    Entity::eLinker& Linker() const { return *linker; }
    Entity::eLinker& OwnLinker();
    // The player's selection (actors answer; the trailer coupling passes it on).
    virtual bool IsSelected() const { return false; }
    virtual void SetSelected(bool on) {}
    // Not owned: profiles live until shutdown. Null until profiles are loaded.
    const eColliderProfile* collider = nullptr;
    Entity::eGameEntityVolumes volumes;
    std::vector<Entity::eArea> areas;
    Entity::eMainArea mainArea;
    Entity::eVolume* ramVolume = nullptr;
    eBodySimulator* simulator = nullptr;   // owned
    std::unique_ptr<Interaction::eEntityHandler> interaction;
    // The interaction table of the definition's tags, good while the stamp matches the tables'
    // generation (interaction_table.h).
    const Interaction::eEntityTable* interactionTable = nullptr;
    uint32_t interactionTableStamp = 0;
    uint32_t contactTimer = 0;
    // Ids of the entities whose bodies rest on this one (weak: looked up when woken).
    std::vector<uint32_t> restingEntities;
    // The velocity a definition or a saved scene gave for the start on load.
    struct ePendingVelocity
    {
        bool set = false;
        GenericVec3 linear;
        GenericVec3 angular;
    };
    ePendingVelocity pendingVelocity;
    Entity::ePlacementTrack track;
    // The quant of the entity's last contact pass: a pair is resolved by the side that runs first.
    int64_t contactPassAt = -1;
    // The bodies whose main areas met this one's in the last collision pass, ascending by their
    // storage id; good while `partnersPass` is that pass's number.
    struct eContactPartner
    {
        int32_t areaId;
        eGameEntity* entity;
    };
    std::vector<eContactPartner> contactPartners;
    uint32_t partnersPass = 0;
    // The partners of the current collision pass (none when the entity met nobody there).
    std::span<const eContactPartner> ContactPartners() const;
    int16_t areasUpdatedAt = -1;
    uint16_t placementCount = 0;
    int16_t restCount = 0;
    int32_t restTime = 0;
    float carriedMass = 0.0f;
    float ownMass = 1.0f;
    float linkedMass = 0.0f;
    uint16_t territory = 0;
    uint8_t obstacleId = 255;
    eTimer boundaryTimer;
    eTimer obstacleTimer;
    int32_t tagChanges = 0;
    int32_t mainAreaRefreshes = 0;
    int32_t areaUpdates = 0;

    // Blocks of the subsystems that read them when they join (zones, armour,
    // interaction handler): kept as read, shared with copies, and written back where they belong.
    struct eKeptBlock
    {
        int32_t keyword = 0;
        std::shared_ptr<const Scene::eKeptTokens> tokens;
    };
    std::vector<eKeptBlock> keptBlocks;
    const eKeptBlock* FindKeptBlock(int32_t keyword) const;
    // The armour record the weapon code makes from the "Armor" block on first use (null until
    // then, and for copies until their own first use). Its wounds are battle marks: the writer
    // below puts them into the saved "Armor" block in place of any the kept block held.
    std::shared_ptr<eGameEntityArmor> armor;
    static void (*writeArmor)(const eGameEntity& entity, const Scene::eKeptTokens& kept, eSDLWriter& writer);

    // The obstacle class of the shared block's table entry with that name; a warning (and no
    // change) when there is none.
    void SetObstacleByName(const eTag& obstacleName);
    // Notification 19: the obstacle class changed (a = the old one).
    static constexpr int32_t NOTIFY_OBSTACLE_CHANGED = 19;

    // The territory code under a point (the scene's territory, when it answers).
    static uint16_t (*territoryAt)(const GenericVec3& point);
    // The planner's class index of an obstacle class name (the path planner answers once it is
    // there); 255 for an unknown name or without an answer.
    static uint8_t (*obstacleClassIndex)(const std::string& className);

private:
    void DeclareFunctions();
    bool OwnsExtenderSet() const;
    // The volume named "ram" is set aside with its flags cleared: contacts arm it while they last.
    void KeepRamVolume();
    // The state bits that tell whether a "structure" and a structure-bone extender are there.
    void RefreshStructureState();
};

namespace Entity
{
    // The collision pass of the step: the contact storage is collided, and every game entity learns
    // which bodies its main area meets (in the plane and in height).
    void CollisionPass();
    // The detail level of the out-of-sync report ("mp_syncLevel").
    int32_t SyncLevel();
}

// The boundary-check period for a speed (world units per quant), in seconds.
float BoundaryCheckPeriod(float speed);
