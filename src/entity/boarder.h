#pragma once
// The boarder: how actors get into and out of a host entity along a route inside it. A host's
// definition declares, in its "Boarder" block, named points (nodes and doors at bones of its
// skeleton, places and attach points of its placer), links between points with the animation set
// and the inventory steps of each direction, animation sets with their phases, and doors with
// their queue, chain and release rules. A saved scene adds the walkers that were in transit.
//
// Every game entity points at a boarder: the shared empty one (no host, nothing declared) until
// its definition's first "Boarder" block gives it its own; a spawned entity copies the
// declarations (and nothing else). Code that calls a boarder checks that it has a host.
//
// Definitions are our data or a mod's: an unexpected token is the reader's data error (fatal for
// shipped files, thrown in the exception mode). Saved walkers come from scene files: a faulty
// walker entry is warned about and skipped. Everything runs on the simulation thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/soft_link.h"
#include "data/resource.h"
#include "text/tag.h"

class eGameEntity;
class eBone;
class eSyncer;
namespace Order
{
    class eEmitTo;
}

namespace Entity
{
    enum eBoardPointKind : uint32_t
    {
        POINT_NODE = 0,
        POINT_DOOR = 1,
        POINT_PLACE = 2,
        POINT_ATTACH = 3,
    };

    // Inventory steps of a link direction.
    enum eBoardStep : uint8_t
    {
        STEP_PUT_OFF = 1,   // put the hand item away before walking the edge
        STEP_PUT_ON = 2,    // take it back after the edge
    };

    struct eBoardPoint
    {
        uint32_t kind = POINT_NODE;
        eTag name;
    };

    struct eBoardLink
    {
        eTag from;
        eTag to;
        eTag animationSet;   // an animation set, or "[fsm]"
        eTag chain;
        uint8_t forwardSteps = 0;
        uint8_t reverseSteps = 0;
    };

    struct eBoardPhase
    {
        enum eLinkMode : int32_t
        {
            LINK_DEFAULT = 0,
            LINK_BEGIN = 1,
            LINK_END = 2,
        };
        std::string animation;
        float rate = 1.0f;
        int32_t linkMode = LINK_DEFAULT;
    };

    struct eBoardPhases
    {
        static constexpr uint8_t FIX_ORIENTATION = 1;
        static constexpr uint8_t ROTATE = 2;
        eBoardPhase begin;
        eBoardPhase loop;
        eBoardPhase end;
        eBoardPhase base;
        float speed = -1.0f;   // world units per quant; -1 when not given
        uint8_t flags = 0;
    };

    struct eBoardAnim
    {
        eTag name;
        eBoardPhases forward;
        eBoardPhases reverse;
    };

    struct eBoardDoor
    {
        // "Queue" without a number: the door takes anyone.
        static constexpr int32_t kUnlimitedQueue = 2147483647;

        eTag name;
        const eBone* bone = nullptr;
        Core::SoftLink<eGameEntity> user;
        int32_t queue = 1;
        uint32_t busyUntil = 0;
        eTag chain;
        uint32_t autoReleaseTime = 0;   // quants; 0: the walker releases the door
        uint32_t takenAt = 0;
        std::vector<Core::SoftLink<eGameEntity>> waiting;
    };

    // A node of a saved walker: the owning entity's registered id, the point kind, then the place
    // index (places) or the bone's name (the other kinds).
    struct eBoardNodeRef
    {
        int32_t kind = POINT_NODE;
        int16_t place = -1;
        std::string bone;
        int32_t entityId = -1;
        bool set = false;
    };

    // A walker read from a saved scene, waiting for its host to finish spawning.
    struct eBoardWalkerSave
    {
        eBoardWalkerSave() = default;
        eBoardWalkerSave(const eBoardWalkerSave& other);
        eBoardWalkerSave& operator=(const eBoardWalkerSave& other);
        ~eBoardWalkerSave();

        uint32_t state = 0;
        uint16_t actorId = 0;
        bool hasActor = false;
        uint8_t selected = 0;
        uint8_t animating = 0;
        float progress = 0.0f;
        eBoardNodeRef from;
        eBoardNodeRef next;
        eBoardNodeRef goal;
        Order::eEmitTo* emitRule = nullptr;   // counted
        eTag chainDoor;
    };

    class eBoarder;

    // An edge of the route graph: the target node's index in the root boarder's nodes, the
    // phases of its direction, its inventory steps and its chain.
    struct eBoardEdge
    {
        int32_t target = -1;
        const eBoardPhases* phases = nullptr;
        uint8_t steps = 0;
        eTag chain;
        bool fsm = false;   // walked by the actor's own "walk" state
    };

    struct eBoardNode
    {
        int16_t place = -1;
        uint32_t kind = POINT_NODE;
        eBone* bone = nullptr;
        eBoarder* boarder = nullptr;
        std::vector<eBoardEdge> edges;
        int32_t previous = -1;
        float cost = -1.0f;
    };

    // One entity in transit, run by the boarding state machine.
    struct eBoardWalker
    {
        eBoardWalker() = default;
        eBoardWalker(const eBoardWalker&) = delete;
        eBoardWalker& operator=(const eBoardWalker&) = delete;
        ~eBoardWalker();

        uint32_t state = 0;
        Core::SoftLink<eGameEntity> entity;
        bool selected = false;
        bool keepTransform = false;
        int32_t from = -1;
        int32_t next = -1;
        int32_t goal = -1;
        int32_t edge = -1;   // in from's edges; -1 between edges
        bool animating = false;
        std::string animation;
        float progress = 0.0f;
        float speed = 0.0f;
        int32_t transferId = -1;
        eTag chain;
        bool chained = false;
        int32_t id = 0;
        bool synced = false;
        Order::eEmitTo* emitRule = nullptr;   // counted
    };

    // What the boarding state machine asks of the actor side: inventory steps, the actor's state
    // machine, animations, selection, brains and the host's hand-over. The actors install them;
    // until then a walker has no hand item to put away, no state machine to wait for and no
    // animation that keeps it waiting.
    struct eBoarderHooks
    {
        // Inventory: the put-off operation before an edge (the "Xchange" into the host's box or the
        // free-hands operation), the take-back after it, whether one runs, cancelling one. -1: none.
        int32_t (*putOff)(eGameEntity& actor, eGameEntity& host) = nullptr;
        int32_t (*takeLastItem)(eGameEntity& actor) = nullptr;
        bool (*transferRunning)(eGameEntity& actor, int32_t transferId) = nullptr;
        void (*cancelTransfer)(eGameEntity& actor, int32_t transferId) = nullptr;
        // The actor's state machine: a request made active (true when completed), a state switch,
        // the walker chain's requests dropped.
        bool (*fsmRequest)(eGameEntity& actor, const char* request) = nullptr;
        void (*fsmSwitch)(eGameEntity& actor, const char* stateName) = nullptr;
        void (*fsmDropChain)(eGameEntity& actor) = nullptr;
        // Phase animations on an entity: started (flags, rate), still playing, stopped.
        void (*playAnimation)(eGameEntity& entity, const std::string& name, uint32_t flags, float rate) = nullptr;
        bool (*animationPlaying)(eGameEntity& entity, const std::string& name) = nullptr;
        void (*stopAnimation)(eGameEntity& entity, const std::string& name) = nullptr;
        // The actor lies (movement type 1), for the quick unboard state in shallow water.
        bool (*lying)(const eGameEntity& actor) = nullptr;
        // Arrived at a door (the pose and the hand item of a user-controlled actor) or in a place
        // (brain control, player, selection, brain notices) of the host (null: not an actor).
        void (*finishOut)(eGameEntity& actor) = nullptr;
        void (*finishIn)(eGameEntity& actor, eGameEntity* host, bool selected, bool attachPoint) = nullptr;
    };
    eBoarderHooks& BoarderHooks();

    class eBoarder : public eResource
    {
    public:
        // The walker states run 0..12.
        static constexpr uint32_t kStates = 13;
        // More declarations of one kind than any host needs; beyond it a definition is refused
        // (defines can expand a short file into millions of entries).
        static constexpr size_t kMaxEntries = 1024;

        eBoarder() = default;
        ~eBoarder() override;

        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        // The saved walkers (the declarations come from the definition).
        void Write(eSDLWriter& writer, const eResource* prototype) override;
        eResource* CreateSameClass() const override;
        // The declarations; the host, doors' users and walkers start afresh.
        void CopyFrom(const eResource& source, uint32_t requestFlags) override;

        const eBoardPoint* FindPoint(const eTag& name) const;
        const eBoardAnim* FindAnim(const eTag& name) const;
        eBoardDoor* FindDoor(const eTag& name);
        // The animation set of a link: the declared one, the "[fsm]" set, or the default set for a
        // name that is empty or not declared.
        const eBoardAnim& AnimOf(const eBoardLink& link) const;
        bool IsFsmSet(const eBoardAnim& anim) const { return &anim == &FsmAnim(); }
        static const eBoardAnim& DefaultAnim();
        static const eBoardAnim& FsmAnim();

        // The boarder that runs the walkers and the graph of the host tree: up along attached
        // places to the outermost host with a boarder.
        eBoarder& RootBoarder();
        // The route graph of the host tree, built in the root boarder: points with bones (or
        // places), then the links between them.
        void BuildGraph(std::vector<eBoardNode>& into, eBoarder* parent);
        void RebuildGraph();
        // The host finished spawning: its places become points and the graph is built.
        void AddPlacePoints();
        int32_t NodeOfPlace(int16_t place);
        int32_t NodeOfDoor(const eBoardDoor& door);
        // The first hop from a node towards the goal (the goal itself when from is the goal), over
        // edges of the chain (any edge without one); -1 without a route.
        int32_t NextHop(int32_t from, int32_t goal, const eTag* chain);
        // One step along the walker's edge, straight between the two bones; false once arrived.
        bool StepAlongEdge(eBoardWalker& walker);
        bool TryOccupyDoor(eGameEntity* entity, const eTag& doorName);
        void ReleaseDoor(eGameEntity* entity);
        void SetDoorBusy(eGameEntity* entity, float seconds);

        // Reservations and the entry points of boarding.
        int16_t CapturePlace(eGameEntity* entity, const std::string& placeName);
        void CapturePlace(eGameEntity* entity, int16_t index);
        void ReleaseCapture(eGameEntity* entity);
        int16_t PickReservedPlace(eGameEntity* entity);
        int16_t ResolvePlace(eGameEntity* entity, int16_t index);
        void CollectReserved(eGameEntity* entity);
        void StartIn(eGameEntity* entity, const eTag& doorName, bool directControl);
        void StartOut(eGameEntity* entity, const eTag& doorName, int16_t index, Order::eEmitTo* rule);

        // The walkers.
        bool StartWalker(eGameEntity* entity, int32_t from, int32_t goal, const eTag* chain, Order::eEmitTo* rule);
        bool IsWalking(const eGameEntity* entity) const;
        void DropWalkersOf(eGameEntity* entity);
        void SyncWalkerState(int32_t walkerId, uint32_t state);
        void Quant();
        bool HasWalkers() const { return !walkers.empty(); }
        void Sync(eSyncer& syncer) const;

        std::vector<eBoardPoint> points;
        std::vector<eBoardLink> links;
        std::vector<eBoardAnim> anims;
        eGameEntity* host = nullptr;   // not counted
        std::vector<std::unique_ptr<eBoardWalker>> walkers;
        std::vector<eBoardWalkerSave> savedWalkers;
        std::vector<eBoardNode> nodes;
        std::vector<eBoardDoor> doors;
        bool directControlOnFinish = false;
        int32_t nextWalkerId = 0;

    private:
        bool StepWalker(eBoardWalker& walker);
        void Prepare(eBoardWalker& walker, bool atEnd);
        void UpdateLink(eBoardWalker& walker, bool atEnd);
        void WaitHolder(eBoardWalker& walker, uint32_t syncState, bool request);
        void AnimationStart(eBoardWalker& walker);
        void AnimationStop(eBoardWalker& walker);
        void AnimationUpdate(eBoardWalker& walker, bool force);
        void Finish(eBoardWalker& walker);
        void Stop(eBoardWalker& walker);
        const eBoardEdge* EdgeOf(const eBoardWalker& walker) const;

        void ReadPoint(uint32_t kind, eSDLReader& reader);
        void ReadDoor(eSDLReader& reader);
        void ReadLink(eSDLReader& reader);
        void ReadAnim(eSDLReader& reader);
        void ReadWalker(eSDLReader& reader);
    };

    // The boarder of every entity whose definition declares none.
    eBoarder& EmptyBoarder();

    // The actor's state after leaving a host at once: "swim_idle" in water, else "stand".
    const char* GetStateForQuickUnboard(const eGameEntity& entity);

    // Entity command 53: the master's inventory step of a walker is done.
    constexpr uint16_t kBoarderWalkerSyncCommand = 53;
}
