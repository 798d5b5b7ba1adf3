// The walkers of a host tree and their state machine, the route graph they walk (built from the
// declared points and links), the doors they take and release, and the reservations and entry
// points through which entities start boarding. Everything runs in the root boarder of the host
// tree, on the simulation thread; one host's quant runs its walkers.

#include <algorithm>
#include <cmath>

#include "base/console_writer.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "core/report.h"
#include "entity/boarder.h"
#include "entity/bone.h"
#include "entity/command/command_encoding.h"
#include "entity/command/entity_command.h"
#include "entity/emit_rule.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_info.h"
#include "entity/linker.h"
#include "entity/placer.h"
#include "entity/skeleton.h"
#include "io/stream.h"
#include "text/randomizer.h"

namespace BoarderWalkerDetail
{
    constexpr const char* kSource = "eGameEntityBoarderWalker";
    // A walker passes through its states a few times per edge; a route longer than this many
    // passes in one step is data gone wrong, and the walker goes on in the next step.
    constexpr int32_t kMaxPasses = 4096;
    // Overturned: the up axis tilted more than 70 degrees.
    constexpr float kQuickUnboardTilt = 1.2217305f;
    constexpr int32_t kMaxHostDepth = 16;

    template <class... Parts>
    void Trace(const eGameEntity* host, const Parts&... parts)
    {
        if (!Entity::BoardingTraceOn())
            return;
        Console::eWriter writer(Console::e_debug);
        ((std::move(writer) << DescribeEntity(host)) << ... << parts);
    }

    std::string Who(const eGameEntity* entity)
    {
        return DescribeEntity(entity);
    }

    bool IsVehicle(const eGameEntity* entity)
    {
        return entity && (entity->ClassBits() & eEntity::CLASS_VEHICLE) != 0;
    }

    bool IsActor(const eGameEntity* entity)
    {
        return entity && (entity->ClassBits() & eEntity::CLASS_ACTOR) != 0;
    }

    bool IsOverturned(const eGameEntity& host)
    {
        const GenericVec3 up = host.placement.z;
        const float length = Length(up);
        if (!(length > 0.0f))
            return false;
        return std::acos(std::clamp(up.z / length, -1.0f, 1.0f)) > kQuickUnboardTilt;
    }

    // Walker scratch lists belong to the thread: host quants run on several workers.
    std::vector<std::unique_ptr<Entity::eBoardWalker>>& Scratch()
    {
        thread_local std::vector<std::unique_ptr<Entity::eBoardWalker>> scratch;
        return scratch;
    }

    void RaiseBoard(eGameEntity& actor, eGameEntity* other, eBone* bone, const char* word)
    {
        Interaction::eInfo info(&actor);
        info.SetEffector(other);
        info.SetBone(bone);
        info.SetName(eTag(word));
        info.Raise(eTag("board"));
    }

    class eBoarderWalkerSyncCommand : public Entity::eEntityCommand<eGameEntity, Entity::kBoarderWalkerSyncCommand>
    {
    public:
        int32_t walkerId = 0;
        uint8_t state = 0;

    protected:
        void WriteFields(IO::eStream& stream) const override
        {
            stream.WriteValue(walkerId);
            stream.WriteValue(state);
        }
        bool ReadFields(IO::eStream& stream) override
        {
            // Only the two wait states end in a sync; another state would strand the walker.
            return Entity::ReadPlain(stream, walkerId) && Entity::ReadPlain(stream, state) && (state == 1 || state == 9);
        }
        bool ExecuteOn(eGameEntity& host) override
        {
            host.boarder->RootBoarder().SyncWalkerState(walkerId, state);
            return true;
        }
    };

    KV_ENTITY_COMMAND(eBoarderWalkerSyncCommand);
}

namespace Entity
{
    eBoarderHooks& BoarderHooks()
    {
        static eBoarderHooks hooks;
        return hooks;
    }

    eBoardWalker::~eBoardWalker()
    {
        if (emitRule)
            emitRule->Release();
    }

    const char* GetStateForQuickUnboard(const eGameEntity& entity)
    {
        const uint32_t terrain = entity.territory & 0xFF;
        if (terrain == 4 || terrain == 5)
            return "swim_idle";
        if (terrain == 3 && BoarderHooks().lying && BoarderHooks().lying(entity))
            return "swim_idle";
        return "stand";
    }

    // ---- the graph

    eBoarder& eBoarder::RootBoarder()
    {
        eBoarder* root = this;
        eGameEntity* at = host;
        for (int32_t depth = 0; at && depth < BoarderWalkerDetail::kMaxHostDepth; ++depth)
        {
            const eLinker& link = at->Linker();
            if (link.kind != LINK_ATTACHED || !link.host || !link.host->OwnsBoarder())
                break;
            at = link.host;
            root = at->boarder;
        }
        return *root;
    }

    void eBoarder::BuildGraph(std::vector<eBoardNode>& into, eBoarder* parent)
    {
        if (!host)
            return;
        std::vector<int32_t> nodeOfPoint(points.size(), -1);
        ePlacer* placer = PlacerOf(host);
        for (size_t i = 0; i < points.size(); ++i)
        {
            const eBoardPoint& point = points[i];
            eBoardNode node;
            node.kind = point.kind;
            node.boarder = this;
            if (point.kind == POINT_NODE || point.kind == POINT_DOOR)
            {
                node.bone = host->skeleton ? host->skeleton->FindBone(point.name) : nullptr;
                if (!node.bone)
                    continue;
            }
            else
            {
                node.place = placer ? placer->FindPlace(point.name.ToString(), false, false) : -1;
                if (node.place < 0)
                    continue;
                node.bone = placer->places[size_t(node.place)].linkBone;
            }
            nodeOfPoint[i] = int32_t(into.size());
            into.push_back(std::move(node));
        }
        if (placer)
            for (ePlace& place : placer->places)
                if (place.IsAttached())
                    if (eGameEntity* occupant = place.occupant.Get(); occupant && occupant->OwnsBoarder() && occupant->boarder != this)
                        occupant->boarder->BuildGraph(into, this);
        auto pointNode = [&](const eTag& name) -> int32_t {
            for (size_t i = 0; i < points.size(); ++i)
                if (points[i].name == name)
                    return nodeOfPoint[i];
            return -1;
        };
        for (const eBoardLink& link : links)
        {
            const int32_t from = pointNode(link.from);
            const int32_t to = pointNode(link.to);
            if (from < 0 || to < 0)
                continue;
            const eBoardAnim& anim = AnimOf(link);
            const bool fsm = IsFsmSet(anim);
            const bool oneWay = !link.chain.IsEmpty();
            if (into[size_t(to)].kind == POINT_ATTACH)
            {
                eGameEntity* occupant = placer ? placer->places[size_t(into[size_t(to)].place)].occupant.Get() : nullptr;
                if (!occupant || !occupant->OwnsBoarder())
                    continue;
                for (size_t d = 0; d < into.size(); ++d)
                {
                    if (into[d].kind != POINT_DOOR || into[d].boarder != occupant->boarder)
                        continue;
                    into[size_t(from)].edges.push_back({int32_t(d), &anim.forward, link.forwardSteps, link.chain, fsm});
                    if (!oneWay)
                        into[d].edges.push_back({from, &anim.reverse, link.reverseSteps, eTag(), fsm});
                }
                continue;
            }
            into[size_t(from)].edges.push_back({to, &anim.forward, link.forwardSteps, link.chain, fsm});
            if (!oneWay)
                into[size_t(to)].edges.push_back({from, &anim.reverse, link.reverseSteps, eTag(), fsm});
        }
        (void)parent;
    }

    void eBoarder::RebuildGraph()
    {
        std::vector<eGameEntity*> walking;
        for (const auto& walker : walkers)
            if (walker)
                if (eGameEntity* entity = walker->entity.Get())
                    walking.push_back(entity);
        for (eGameEntity* entity : walking)
            DropWalkersOf(entity);
        nodes.clear();
        BuildGraph(nodes, nullptr);
    }

    void eBoarder::AddPlacePoints()
    {
        if (!host)
            return;
        if (ePlacer* placer = PlacerOf(host))
            for (const ePlace& place : placer->places)
                if (!FindPoint(place.name))
                    points.push_back({place.IsAttached() && !place.entity.empty() ? uint32_t(POINT_ATTACH) : uint32_t(POINT_PLACE), place.name});
        for (eBoardDoor& door : doors)
            door.bone = host->skeleton ? host->skeleton->FindBone(door.name) : nullptr;
        RootBoarder().RebuildGraph();
    }

    int32_t eBoarder::NodeOfPlace(int16_t place)
    {
        const std::vector<eBoardNode>& graph = RootBoarder().nodes;
        for (size_t i = 0; i < graph.size(); ++i)
            if (graph[i].boarder == this && graph[i].place == place && (graph[i].kind == POINT_PLACE || graph[i].kind == POINT_ATTACH))
                return int32_t(i);
        return -1;
    }

    int32_t eBoarder::NodeOfDoor(const eBoardDoor& door)
    {
        const std::vector<eBoardNode>& graph = RootBoarder().nodes;
        for (size_t i = 0; i < graph.size(); ++i)
            if (door.bone && graph[i].bone == door.bone)
                return int32_t(i);
        return -1;
    }

    int32_t eBoarder::NextHop(int32_t from, int32_t goal, const eTag* chain)
    {
        const int32_t count = int32_t(nodes.size());
        if (from < 0 || goal < 0 || from >= count || goal >= count)
            return -1;
        if (from == goal)
            return goal;
        for (eBoardNode& node : nodes)
        {
            node.previous = -1;
            node.cost = -1.0f;
        }
        nodes[size_t(from)].cost = 0.0f;
        std::vector<int32_t> queue{from};
        // Each node is queued again only when its cost falls; the cap keeps a hostile graph's
        // relaxation bounded.
        size_t edgeCount = 0;
        for (const eBoardNode& node : nodes)
            edgeCount += node.edges.size();
        const size_t cap = 64 * (nodes.size() + edgeCount) + 64;
        for (size_t head = 0; head < queue.size() && queue.size() < cap; ++head)
        {
            const int32_t n = queue[head];
            if (n == goal)
            {
                int32_t hop = goal;
                for (int32_t guard = 0; nodes[size_t(hop)].previous != from && guard < count; ++guard)
                    hop = nodes[size_t(hop)].previous;
                return nodes[size_t(hop)].previous == from ? hop : -1;
            }
            const eBoardNode& node = nodes[size_t(n)];
            for (auto it = node.edges.rbegin(); it != node.edges.rend(); ++it)
            {
                if (chain && it->chain != *chain)
                    continue;
                eBoardNode& m = nodes[size_t(it->target)];
                float d = node.cost + 1.0f;
                if (node.bone && m.bone)
                    d += Length(m.bone->WorldMatrix().o - node.bone->WorldMatrix().o);
                if (m.cost < 0.0f || d < m.cost)
                {
                    m.cost = d;
                    m.previous = n;
                    queue.push_back(it->target);
                }
            }
        }
        return -1;
    }

    bool eBoarder::StepAlongEdge(eBoardWalker& walker)
    {
        eGameEntity* entity = walker.entity.Get();
        if (!entity || walker.from < 0 || walker.next < 0)
            return false;
        eBone* a = nodes[size_t(walker.from)].bone;
        eBone* b = nodes[size_t(walker.next)].bone;
        if (!a || !b)
            return false;
        const GenericVec3 start = a->WorldMatrix().o;
        const GenericVec3 end = b->WorldMatrix().o;
        const GenericVec3 along = end - start;
        const float length = Length(along);
        if (length < 1e-5f || !(walker.speed > 0.0f))
            return false;
        walker.progress += float(Core::QuantControl().Step()) * walker.speed / length;
        const float u = std::min(walker.progress, 1.0f);
        Matrix4x3 placement = entity->placement;
        placement.o = start + along * u;
        const eBoardEdge* edge = EdgeOf(walker);
        if (edge && !edge->fsm && edge->phases && (edge->phases->flags & eBoardPhases::FIX_ORIENTATION))
        {
            GenericVec3 up = along * (1.0f / length);
            if (up.z < 0.0f)
                up = -up;
            GenericVec3 forward{up.x, up.y, 0.0f};
            if (std::fabs(forward.x) <= 1e-5f && std::fabs(forward.y) <= 1e-5f)
                forward = {a->WorldMatrix().x.x, a->WorldMatrix().x.y, 0.0f};
            GenericVec3 x = forward - up * Dot(forward, up);
            const float xLength = Length(x);
            x = xLength > 1e-6f ? x * (1.0f / xLength) : GenericVec3{1.0f, 0.0f, 0.0f};
            placement.z = up;
            placement.x = x;
            placement.y = Cross(up, x);
        }
        entity->SetPlacement(placement, 0);
        return walker.progress < 1.0f;
    }

    // ---- doors

    bool eBoarder::TryOccupyDoor(eGameEntity* entity, const eTag& doorName)
    {
        eBoardDoor* door = FindDoor(doorName);
        if (!door || (door->user.Get() && door->user.Get() != entity))
            return false;
        door->user.Set(entity);
        return true;
    }

    void eBoarder::ReleaseDoor(eGameEntity* entity)
    {
        for (eBoardDoor& door : doors)
            if (door.user.Get() == entity && entity)
            {
                door.user.Reset();
                return;
            }
    }

    void eBoarder::SetDoorBusy(eGameEntity* entity, float seconds)
    {
        for (eBoardDoor& door : doors)
            if (door.user.Get() == entity && entity)
            {
                door.busyUntil = uint32_t(Core::CurrentQuant() + Core::SecondsToQuants(seconds));
                return;
            }
    }

    // ---- places

    int16_t eBoarder::ResolvePlace(eGameEntity* entity, int16_t index)
    {
        ePlacer* placer = PlacerOf(host);
        if (index == ePlacer::kNoPlace || !placer || entity == host)
            return ePlacer::kNoPlace;
        auto usable = [](const ePlace& place) { return place.Has(ePlace::NO_COLLECT) || place.IsFree(); };
        if (index == ePlacer::kAnyPlace)
        {
            for (size_t i = 0; i < placer->places.size(); ++i)
                if (usable(placer->places[i]))
                    return int16_t(i);
            return ePlacer::kNoPlace;
        }
        return placer->HasIndex(index) && usable(placer->places[size_t(index)]) ? index : ePlacer::kNoPlace;
    }

    int16_t eBoarder::CapturePlace(eGameEntity* entity, const std::string& placeName)
    {
        ePlacer* placer = PlacerOf(host);
        if (!placer)
            return ePlacer::kNoPlace;
        const int16_t index = ResolvePlace(entity, placer->FindPlace(placeName, true, true));
        if (index >= 0)
        {
            ePlace& place = placer->places[size_t(index)];
            if (!place.Has(ePlace::NO_COLLECT))
                place.SetReserved(entity, host, index, "eBoarder::CapturePlace");
            host->Notify({NOTIFY_PLACES_CHANGED, uint64_t(uint16_t(index)), 0});
        }
        return index;
    }

    void eBoarder::CapturePlace(eGameEntity* entity, int16_t index)
    {
        ePlacer* placer = PlacerOf(host);
        if (!placer || !placer->HasIndex(index))
            return;
        ePlace& place = placer->places[size_t(index)];
        if (!place.Has(ePlace::NO_COLLECT))
            place.SetReserved(entity, host, index, "eBoarder::CapturePlace");
        host->Notify({NOTIFY_PLACES_CHANGED, uint64_t(uint16_t(index)), 0});
    }

    void eBoarder::ReleaseCapture(eGameEntity* entity)
    {
        ePlacer* placer = PlacerOf(host);
        if (!placer)
            return;
        for (size_t i = 0; i < placer->places.size(); ++i)
            if (entity && placer->places[i].reservedBy.Get() == entity)
            {
                placer->places[i].SetReserved(nullptr, host, int16_t(i), "eBoarder::CapturePlace");
                break;
            }
        host->Notify({NOTIFY_PLACES_CHANGED, 0, 0});
    }

    int16_t eBoarder::PickReservedPlace(eGameEntity* entity)
    {
        ePlacer* placer = PlacerOf(host);
        if (placer)
            for (size_t i = 0; i < placer->places.size(); ++i)
            {
                const ePlace& place = placer->places[i];
                const bool reserved = entity && place.reservedBy.Get() == entity;
                if (!reserved && !place.Has(ePlace::NO_COLLECT))
                    continue;
                if (reserved && (place.Has(ePlace::DISABLED) || place.IsBroken()))
                {
                    BoarderWalkerDetail::Trace(host, " -> eBoarder::PickReservedPlace place ", int32_t(i), " [", BoarderWalkerDetail::Who(entity), " ] [DISABLED]");
                    return ePlacer::kNoPlace;
                }
                return int16_t(i);
            }
        BoarderWalkerDetail::Trace(host, " -> eBoarder::PickReservedPlace [", BoarderWalkerDetail::Who(entity), " ] [NOT RESERVED]");
        return ePlacer::kNoPlace;
    }

    void eBoarder::CollectReserved(eGameEntity* entity)
    {
        const int16_t index = PickReservedPlace(entity);
        if (index >= 0)
            PlacerOf(host)->Collect(entity, index);
        else
            ReleaseCapture(entity);
    }

    void eBoarder::StartIn(eGameEntity* entity, const eTag& doorName, bool directControl)
    {
        if (!host || !entity)
            return;
        const int16_t index = PickReservedPlace(entity);
        if (index < 0)
        {
            WarningString(eReportPlace{BoarderWalkerDetail::kSource, 133}, "No place found to board entity");
            ReleaseCapture(entity);
            return;
        }
        ePlace& place = PlacerOf(host)->places[size_t(index)];
        if (place.Has(ePlace::NO_COLLECT))
            place.SetReserved(nullptr, host, index, "eBoarder::StartIn");
        directControlOnFinish = directControl;
        BoarderWalkerDetail::Trace(host, " -> eBoarder::StartIn[", BoarderWalkerDetail::Who(entity), " door: ", doorName.ToString(), " place: ", int32_t(index));
        eBoarder& root = RootBoarder();
        eBoardDoor* door = root.FindDoor(doorName);
        if (!door)
            return;
        if (door->autoReleaseTime != 0)
            door->takenAt = uint32_t(Core::CurrentQuant());
        root.StartWalker(entity, root.NodeOfDoor(*door), NodeOfPlace(index), door->chain.IsEmpty() ? nullptr : &door->chain, nullptr);
    }

    void eBoarder::StartOut(eGameEntity* entity, const eTag& doorName, int16_t index, Order::eEmitTo* rule)
    {
        if (!host || !entity)
            return;
        eBoarder& root = RootBoarder();
        if (eBoardDoor* door = root.FindDoor(doorName))
        {
            if (door->autoReleaseTime == 0)
                root.TryOccupyDoor(entity, doorName);
            root.StartWalker(entity, NodeOfPlace(index), root.NodeOfDoor(*door), door->chain.IsEmpty() ? nullptr : &door->chain, rule);
        }
        BoarderWalkerDetail::Trace(host, " -> eBoarder::StartOut[", BoarderWalkerDetail::Who(entity), " door: ", doorName.ToString(), " place: ", int32_t(index));
    }

    // ---- walkers

    const eBoardEdge* eBoarder::EdgeOf(const eBoardWalker& walker) const
    {
        if (walker.from < 0 || walker.edge < 0)
            return nullptr;
        const eBoardNode& node = nodes[size_t(walker.from)];
        return size_t(walker.edge) < node.edges.size() ? &node.edges[size_t(walker.edge)] : nullptr;
    }

    bool eBoarder::StartWalker(eGameEntity* entity, int32_t from, int32_t goal, const eTag* chain, Order::eEmitTo* rule)
    {
        if (!host || !entity)
            return false;
        BoarderWalkerDetail::Trace(host, " -> eBoarder::StartWalker[", BoarderWalkerDetail::Who(entity), " from: ", from >= 0 ? int32_t(nodes[size_t(from)].place) : -1,
              " to: ", goal >= 0 ? int32_t(nodes[size_t(goal)].place) : -1, " chain: ", chain ? chain->ToString() : std::string());
        auto walker = std::make_unique<eBoardWalker>();
        walker->selected = entity->IsSelected();
        if (BoarderWalkerDetail::IsVehicle(host) && walker->selected)
            entity->SetSelected(false);
        // Walking: held at the host, moved by the walk and the node links below.
        eLinkRequest request;
        request.entity = entity;
        request.hostBone = host->EnsureSkeleton();
        request.kind = LINK_WALKER;
        request.isStatic = true;
        request.Apply();
        if (rule)
        {
            rule->AddRef();
            rule->OnStart(*entity);
        }
        walker->entity.Set(entity);
        walker->from = from;
        walker->goal = goal;
        walker->emitRule = rule;
        walker->id = nextWalkerId++;
        if (chain && !chain->IsEmpty())
        {
            walker->chain = *chain;
            walker->chained = true;
        }
        if (from < 0 || goal < 0)
        {
            // No node to start from or to head for: there is no route.
            Finish(*walker);
            return false;
        }
        if (!StepWalker(*walker))
            return false;
        walkers.push_back(std::move(walker));
        eEntity::UpdateActive(host);
        return true;
    }

    bool eBoarder::IsWalking(const eGameEntity* entity) const
    {
        return std::any_of(walkers.begin(), walkers.end(), [entity](const auto& walker) { return walker && walker->entity.Get() == entity; });
    }

    void eBoarder::DropWalkersOf(eGameEntity* entity)
    {
        auto& scratch = BoarderWalkerDetail::Scratch();
        scratch.clear();
        std::vector<std::unique_ptr<eBoardWalker>> stopped;
        for (auto& walker : walkers)
        {
            if (walker && walker->entity.Get() == entity)
                stopped.push_back(std::move(walker));
            else
                scratch.push_back(std::move(walker));
        }
        walkers.swap(scratch);
        scratch.clear();
        for (auto& walker : stopped)
            Stop(*walker);
        if (!stopped.empty() && host)
            eEntity::UpdateActive(host);
    }

    void eBoarder::SyncWalkerState(int32_t walkerId, uint32_t state)
    {
        for (auto& walker : walkers)
            if (walker && walker->id == walkerId)
            {
                walker->state = state & 0xFF;
                BoarderWalkerDetail::Trace(host, " -> SyncWalkerState: walker_id ", walkerId);
                return;
            }
        BoarderWalkerDetail::Trace(host, " -> SyncWalkerState: walker_id ", walkerId, " NOT FOUND");
    }

    void eBoarder::Quant()
    {
        const uint32_t now = uint32_t(Core::CurrentQuant());
        for (eBoardDoor& door : doors)
            if (door.user.Get() && door.autoReleaseTime != 0 && now - door.takenAt >= door.autoReleaseTime)
                door.user.Reset();
        if (walkers.empty())
            return;
        auto& scratch = BoarderWalkerDetail::Scratch();
        scratch.clear();
        const size_t count = walkers.size();
        for (size_t i = 0; i < count; ++i)
        {
            std::unique_ptr<eBoardWalker> walker = std::move(walkers[i]);
            if (walker && StepWalker(*walker))
                scratch.push_back(std::move(walker));
        }
        // Walkers started by this step's work come after the ones that ran.
        for (size_t i = count; i < walkers.size(); ++i)
            if (walkers[i])
                scratch.push_back(std::move(walkers[i]));
        walkers.swap(scratch);
        scratch.clear();
        if (walkers.empty() && host)
            eEntity::UpdateActive(host);
    }

    void eBoarder::Sync(eSyncer& syncer) const
    {
        const int32_t started = nextWalkerId;
        syncer.SyncInt("boarder.nextWalkerId", &started, BoarderWalkerDetail::kSource, 1);
        for (const auto& walker : walkers)
        {
            if (!walker)
                continue;
            const int32_t word[2] = {walker->id, int32_t(walker->state)};
            syncer.SyncInt("walker.id", &word[0], BoarderWalkerDetail::kSource, 2);
            syncer.SyncInt("walker.state", &word[1], BoarderWalkerDetail::kSource, 2);
            const int32_t route[3] = {walker->from, walker->next, walker->goal};
            for (const int32_t& node : route)
                syncer.SyncInt("walker.node", &node, BoarderWalkerDetail::kSource, 2);
            syncer.SyncFloat("walker.progress", &walker->progress, BoarderWalkerDetail::kSource, 2);
        }
    }

    void eBoarder::WaitHolder(eBoardWalker& walker, uint32_t syncState, bool request)
    {
        eGameEntity* entity = walker.entity.Get();
        const eBoarderHooks& hooks = BoarderHooks();
        if (walker.transferId != -1 && !IsServerProcessClient() && hooks.transferRunning && hooks.transferRunning(*entity, walker.transferId))
            return;
        if (!walker.synced)
        {
            if (IsServerProcessMaster())
            {
                BoarderWalkerDetail::eBoarderWalkerSyncCommand command;
                command.SetTarget(host);
                command.walkerId = walker.id;
                command.state = uint8_t(syncState);
                command.Send();
            }
            walker.synced = true;
        }
        if (!request)
        {
            walker.state = 10;
            return;
        }
        BoarderWalkerDetail::Trace(host, " -> eBoarder::BEGIN_WAIT_HOLDER::TransferCompleted[", BoarderWalkerDetail::Who(entity), "]");
        if (!hooks.fsmRequest || hooks.fsmRequest(*entity, "board-begin"))
        {
            walker.state = 2;
            BoarderWalkerDetail::Trace(host, " -> eBoarder::BEGIN_RUN_ANIMATION[", BoarderWalkerDetail::Who(entity), "]");
        }
    }

    void eBoarder::Prepare(eBoardWalker& walker, bool atEnd)
    {
        walker.transferId = -1;
        walker.synced = false;
        const eBoardEdge* edge = EdgeOf(walker);
        eGameEntity* entity = walker.entity.Get();
        if (!edge || !entity)
            return;
        const eBoarderHooks& hooks = BoarderHooks();
        if (atEnd && (edge->steps & STEP_PUT_ON))
        {
            if (IsServerProcessClient())
            {
                walker.state = 12;
                return;
            }
            walker.transferId = hooks.takeLastItem ? hooks.takeLastItem(*entity) : -1;
            walker.state = 9;
            BoarderWalkerDetail::Trace(host, " -> eBoarder::Prepare[", BoarderWalkerDetail::Who(entity), " Inventory::TakeLastItem]");
        }
        else if (!atEnd && (edge->steps & STEP_PUT_OFF))
        {
            if (IsServerProcessClient())
            {
                walker.state = 11;
                return;
            }
            walker.transferId = hooks.putOff ? hooks.putOff(*entity, *host) : -1;
            BoarderWalkerDetail::Trace(host, " -> eBoarder::Prepare[", BoarderWalkerDetail::Who(entity), " Inventory::PutLastItem]");
            walker.state = 1;
        }
    }

    void eBoarder::UpdateLink(eBoardWalker& walker, bool atEnd)
    {
        const eBoardEdge* edge = EdgeOf(walker);
        eGameEntity* entity = walker.entity.Get();
        if (!edge || !entity || !edge->phases)
            return;
        const int32_t mode = atEnd ? edge->phases->end.linkMode : edge->phases->begin.linkMode;
        const int32_t node = (mode == eBoardPhase::LINK_END || (mode == eBoardPhase::LINK_DEFAULT && atEnd)) ? walker.next : walker.from;
        eBone* bone = node >= 0 ? nodes[size_t(node)].bone : nullptr;
        if (!bone)
            return;
        eLinkRequest request;
        request.entity = entity;
        request.hostBone = bone;
        request.kind = LINK_WALKER;
        request.isStatic = walker.keepTransform;
        request.Apply();
        // From here on the link follows the bone's moves, from where the entity now stands.
        eLinker& link = entity->Linker();
        link.follow = true;
        link.lastBoneCount = int16_t(bone->changeCount);
        BoarderWalkerDetail::Trace(host, " -> eBoarder::UpdateLink[", BoarderWalkerDetail::Who(entity), " to: ", bone->name.ToString());
    }

    void eBoarder::AnimationStart(eBoardWalker& walker)
    {
        const eBoardEdge* edge = EdgeOf(walker);
        eGameEntity* entity = walker.entity.Get();
        if (!edge || !edge->phases || !entity)
            return;
        const eBoardPhase* phase = nullptr;
        switch (walker.state)
        {
        case 2:
        case 3: phase = &edge->phases->begin; break;
        case 5: phase = &edge->phases->loop; break;
        case 6:
        case 7: phase = &edge->phases->end; break;
        default: return;
        }
        walker.animating = true;
        walker.animation = phase->animation;
        walker.speed = edge->phases->speed;
        if ((walker.state == 2 || walker.state == 5 || walker.state == 6) && BoarderHooks().playAnimation)
            BoarderHooks().playAnimation(*entity, phase->animation, walker.state == 5 ? 0x101 : 0x1, phase->rate);
        BoarderWalkerDetail::Trace(host, " -> eBoarder::AnimationStart[", BoarderWalkerDetail::Who(entity), "]");
    }

    void eBoarder::AnimationStop(eBoardWalker& walker)
    {
        if (!walker.animating)
            return;
        eGameEntity* entity = walker.entity.Get();
        if (entity && BoarderHooks().stopAnimation)
            BoarderHooks().stopAnimation(*entity, walker.animation);
        walker.animating = false;
        BoarderWalkerDetail::Trace(host, " -> eBoarder::AnimationStop[", BoarderWalkerDetail::Who(entity), "]");
    }

    void eBoarder::AnimationUpdate(eBoardWalker& walker, bool force)
    {
        const eBoardEdge* edge = EdgeOf(walker);
        eGameEntity* entity = walker.entity.Get();
        if (!edge || !entity)
            return;
        if (edge->fsm)
        {
            // The actor walks the edge by its own "walk" state, at the pace the phases give.
            walker.speed = edge->phases ? edge->phases->speed : 0.0f;
            if (BoarderHooks().fsmSwitch)
                BoarderHooks().fsmSwitch(*entity, "walk");
            BoarderWalkerDetail::Trace(host, " -> eBoarder::AnimationUpdate[", BoarderWalkerDetail::Who(entity), " FSM::Request::move]");
            return;
        }
        if (!force && (!edge->phases || edge->phases->loop.animation.empty()))
            return;
        AnimationStart(walker);
        BoarderWalkerDetail::Trace(host, " -> eBoarder::AnimationUpdate[", BoarderWalkerDetail::Who(entity), " Animationstart]");
    }

    bool eBoarder::StepWalker(eBoardWalker& walker)
    {
        const eBoarderHooks& hooks = BoarderHooks();
        for (int32_t pass = 0; pass < BoarderWalkerDetail::kMaxPasses; ++pass)
        {
            eGameEntity* entity = walker.entity.Get();
            if (!entity)
                return false;
            const uint32_t before = walker.state;
            switch (walker.state)
            {
            case 0:
            {
                walker.progress = 0.0f;
                walker.speed = 0.0f;
                walker.edge = -1;
                walker.next = NextHop(walker.from, walker.goal, walker.chained ? &walker.chain : nullptr);
                if (walker.next >= 0)
                {
                    const std::vector<eBoardEdge>& edges = nodes[size_t(walker.from)].edges;
                    for (size_t i = 0; i < edges.size(); ++i)
                        if (edges[i].target == walker.next)
                        {
                            walker.edge = int32_t(i);
                            break;
                        }
                }
                if (walker.edge < 0)
                {
                    Finish(walker);
                    return false;
                }
                UpdateLink(walker, false);
                walker.keepTransform = false;
                walker.state = 2;
                Prepare(walker, false);
                break;
            }
            case 1: WaitHolder(walker, 1, true); break;
            case 2:
            {
                const eBoardEdge* edge = EdgeOf(walker);
                if (hooks.fsmSwitch)
                    hooks.fsmSwitch(*entity, "boarding");
                if (edge->phases && !edge->phases->base.animation.empty() && hooks.playAnimation)
                    hooks.playAnimation(*host, edge->phases->base.animation, 1, edge->phases->base.rate);
                const eBoardNode& next = nodes[size_t(walker.next)];
                if (next.kind == POINT_DOOR)
                    BoarderWalkerDetail::RaiseBoard(*entity, nodes[size_t(walker.from)].boarder->host, nodes[size_t(walker.goal)].bone, "out");
                if (BoarderWalkerDetail::IsActor(host) && BoarderWalkerDetail::IsVehicle(host) && BoarderWalkerDetail::IsOverturned(*host))
                {
                    UpdateLink(walker, true);
                    walker.state = 8;
                    SetDoorBusy(entity, 2.0f + XRnd::CurrentRandomizer().Unit());
                    BoarderWalkerDetail::Trace(host, " -> eBoarder::END_RUN_HOLDER[", BoarderWalkerDetail::Who(entity), "]");
                }
                else if (!edge->phases || edge->phases->begin.animation.empty() || !nodes[size_t(walker.from)].bone)
                {
                    walker.state = 4;
                    BoarderWalkerDetail::Trace(host, " -> eBoarder::LOOP_ENTER[", BoarderWalkerDetail::Who(entity), "]");
                }
                else
                {
                    AnimationStart(walker);
                    walker.state = 3;
                    BoarderWalkerDetail::Trace(host, " -> eBoarder::BEGIN_WAIT_ANIMATION[", BoarderWalkerDetail::Who(entity), "]");
                }
                break;
            }
            case 3:
            case 7:
                if (walker.animating && hooks.animationPlaying && hooks.animationPlaying(*entity, walker.animation))
                    break;
                walker.animating = false;
                walker.state = walker.state == 3 ? 4 : 8;
                if (walker.state == 4)
                    BoarderWalkerDetail::Trace(host, " -> eBoarder::LOOP_ENTER[", BoarderWalkerDetail::Who(entity), "]");
                else
                    BoarderWalkerDetail::Trace(host, " -> eBoarder::END_RUN_HOLDER[", BoarderWalkerDetail::Who(entity), "]");
                break;
            case 4:
                walker.state = 5;
                entity->Linker().follow = false;
                AnimationUpdate(walker, false);
                BoarderWalkerDetail::Trace(host, " -> eBoarder::LOOP[", BoarderWalkerDetail::Who(entity), "]");
                break;
            case 5:
            {
                if (StepAlongEdge(walker))
                    break;
                const eBoardEdge* edge = EdgeOf(walker);
                if (edge->fsm)
                {
                    if (hooks.fsmDropChain)
                        hooks.fsmDropChain(*entity);
                    BoarderWalkerDetail::Trace(host, " -> eBoarder::AnimationUpdate[", BoarderWalkerDetail::Who(entity), " FSM::DropChain::walker_chain_id]");
                }
                else
                    AnimationStop(walker);
                if (walker.speed > 0.0f && !(edge->phases && (edge->phases->flags & eBoardPhases::FIX_ORIENTATION)))
                    walker.keepTransform = true;
                UpdateLink(walker, true);
                walker.state = 6;
                break;
            }
            case 6:
            {
                const eBoardEdge* edge = EdgeOf(walker);
                if (edge->phases && !edge->phases->end.animation.empty() && nodes[size_t(walker.next)].bone)
                {
                    AnimationStart(walker);
                    walker.state = 7;
                    BoarderWalkerDetail::Trace(host, " -> eBoarder::END_WAIT_ANIMATION[", BoarderWalkerDetail::Who(entity), "]");
                }
                else
                {
                    walker.state = 8;
                    BoarderWalkerDetail::Trace(host, " -> eBoarder::END_RUN_HOLDER[", BoarderWalkerDetail::Who(entity), "]");
                }
                break;
            }
            case 8:
                if (hooks.fsmSwitch)
                    hooks.fsmSwitch(*entity, GetStateForQuickUnboard(*entity));
                walker.state = 10;
                BoarderWalkerDetail::Trace(host, " -> eBoarder::END_WAIT_ANIMATION[", BoarderWalkerDetail::Who(entity), " Fsm().SwitchState(GetStateForQuickUnboard())]");
                Prepare(walker, true);
                if (walker.next == walker.goal)
                {
                    Finish(walker);
                    return false;
                }
                break;
            case 9: WaitHolder(walker, 9, false); break;
            case 10:
                if (walker.next == walker.goal)
                {
                    Finish(walker);
                    return false;
                }
                walker.from = walker.next;
                walker.edge = -1;
                walker.state = 0;
                break;
            default:
                // 11 and 12: an ordinary client waits for the master's sync.
                break;
            }
            if (walker.state == before)
                return true;
        }
        return true;
    }

    void eBoarder::Finish(eBoardWalker& walker)
    {
        eGameEntity* entity = walker.entity.Get();
        if (!entity)
            return;
        const eBoarderHooks& hooks = BoarderHooks();
        const eBoardNode* goal = walker.goal >= 0 && size_t(walker.goal) < nodes.size() ? &nodes[size_t(walker.goal)] : nullptr;
        if (!goal || goal->kind == POINT_DOOR || goal->kind == POINT_NODE)
        {
            if (hooks.finishOut)
                hooks.finishOut(*entity);
            ReleaseDoor(entity);
            entity->Linker().Drop();
            entity->Notify({33, 0, reinterpret_cast<uint64_t>(host)});
            if (walker.emitRule)
                walker.emitRule->OnExit(*entity);
            BoarderWalkerDetail::Trace(host, " -> eBoarder::Finish[", BoarderWalkerDetail::Who(entity), " >Linker().Drop()]");
            return;
        }
        eGameEntity* goalHost = goal->boarder->host;
        eGameEntity* actorHost = BoarderWalkerDetail::IsActor(goalHost) ? goalHost : nullptr;
        entity->Linker().Unlink();
        BoarderWalkerDetail::Trace(host, " -> eBoarder::Finish[", BoarderWalkerDetail::Who(entity), " Linker().Unlink()]");
        goal->boarder->CollectReserved(entity);
        ReleaseDoor(entity);
        if (hooks.finishIn)
            hooks.finishIn(*entity, actorHost, walker.selected, goal->kind == POINT_ATTACH);
        BoarderWalkerDetail::Trace(host, " -> eBoarder::Finish[", BoarderWalkerDetail::Who(entity), " DropRequest(Actor::Fsm::Request::hold_back)]");
        directControlOnFinish = false;
        BoarderWalkerDetail::RaiseBoard(*entity, actorHost, goal->bone, "in");
    }

    void eBoarder::Stop(eBoardWalker& walker)
    {
        eGameEntity* entity = walker.entity.Get();
        if (!entity)
            return;
        const eBoarderHooks& hooks = BoarderHooks();
        if (walker.transferId != -1)
        {
            if (hooks.cancelTransfer)
                hooks.cancelTransfer(*entity, walker.transferId);
            BoarderWalkerDetail::Trace(host, " -> eBoarder::Stop[", BoarderWalkerDetail::Who(entity), " Cancel transfer]");
        }
        AnimationStop(walker);
        if (entity->Linker().kind == LINK_WALKER)
            entity->Linker().Unlink();
        BoarderWalkerDetail::Trace(host, " -> eBoarder::Stop[", BoarderWalkerDetail::Who(entity), " Unlink]");
        ReleaseDoor(entity);
        if (walker.goal >= 0 && size_t(walker.goal) < nodes.size())
            nodes[size_t(walker.goal)].boarder->ReleaseCapture(entity);
        if (hooks.fsmSwitch)
            hooks.fsmSwitch(*entity, GetStateForQuickUnboard(*entity));
        BoarderWalkerDetail::Trace(host, " -> eBoarder::Stop[", BoarderWalkerDetail::Who(entity), " Fsm().SwitchState(GetStateForQuickUnboard())]");
    }
}
