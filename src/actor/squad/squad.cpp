#include "actor/squad/squad.h"

#include "actor/actor.h"
#include "actor/brain/brain.h"
#include "actor/locomotion/chassis.h"
#include "actor/locomotion/locomotion_path.h"
#include "actor/pather/cost_integrator.h"
#include "actor/pather/path_request.h"
#include "actor/squad/squad_placer.h"
#include "actor/squad/squad_route.h"
#include "actor/vitality.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "data/dda/accessors.h"
#include "scene/scene.h"
#include "scene/scene_events.h"
#include "scene/scene_players.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace Actor
{
    namespace SquadDetail
    {
        struct eState
        {
            std::vector<eSquad*> list;
            int32_t nextId = 0;
            bool changed = false;
            // 0 competitive, 1 every other game.
            eSquadPlacerSettings settings[2];
        };

        eState& State()
        {
            static eState state;
            return state;
        }

        // The member messages a squad takes: player or state changed (1), inactive (3), destroyed (7).
        constexpr uint32_t kMemberMessages = (1u << 1) | (1u << 3) | (1u << 7);
        constexpr float kLookAheadUnits = 4.0f * eSquad::kUnitsPerMetre;
        constexpr float kRearrangeUnitsSquared = (3.0f * eSquad::kUnitsPerMetre) * (3.0f * eSquad::kUnitsPerMetre);

        GenericVec2 Xy(const eActor& actor) { return {actor.placement.o.x, actor.placement.o.y}; }

        bool IsLoading() { return Scene::SceneStage() == Scene::Loading; }

        eBrain* BrainOf(const eActor* actor) { return actor ? actor->Brain() : nullptr; }

        bool DeadOrDown(const eActor& actor)
        {
            const eVitalityExtender* vitality = Vitality(actor);
            return vitality && (vitality->IsDead() || vitality->IsDown());
        }

        bool IsSelected(const eActor& actor) { return actor.HasActorState(eActor::SELECTED); }

        void SetSelected(eActor& actor, bool on)
        {
            if (IsSelected(actor) == on)
                return;
            actor.actorState = on ? (actor.actorState | eActor::SELECTED) : (actor.actorState & ~eActor::SELECTED);
            actor.OnSelectionChanged();
        }

        // What the squad reads of a member's status: the squad move of its brain in bit 0 and the
        // veterancy level in bits 35-38.
        uint64_t StatusWord(const eActor& actor)
        {
            uint64_t word = 0;
            if (const eBrain* brain = actor.Brain(); brain && brain->HasSquadMove())
                word |= eSquad::FLAG_MOVE;
            if (const eVitalityExtender* vitality = Vitality(actor))
                word |= (uint64_t(uint32_t(vitality->veterancy)) & 0xF) << 35;
            return word;
        }

        // Counts toward the squad's centre and flags: active, selectable and alive, or boarded.
        bool IsActiveUnit(const eActor& actor)
        {
            if (actor.HasFlag(eEntity::INACTIVE) || !actor.ables.Test(eActor::AbleSelect()))
                return false;
            if (actor.IsLinked())
                return actor.LinkState() == 6 || (actor.LinkState() == 5 && actor.HasActorState(eActor::OPERATABLE));
            return actor.HasActorState(eActor::OPERATABLE);
        }

        // The selection of a player is empty: nobody registered of that player carries the flag.
        bool PlayerHasNoSelection(uint8_t player)
        {
            Scene::eScene* scene = Scene::CurrentScene();
            if (!scene)
                return true;
            for (const auto& [actorId, entity] : scene->Actors())
                if (const auto* actor = dynamic_cast<const eActor*>(entity); actor && actor->Player() == player && IsSelected(*actor))
                    return false;
            return true;
        }

        // The squad of an actor: the brain says; an actor without a brain is looked up.
        eSquad* SquadOf(const eActor* actor)
        {
            if (!actor)
                return nullptr;
            if (const eBrain* brain = actor->Brain())
                return brain->Squad();
            for (eSquad* squad : State().list)
                if (squad && std::find(squad->members.begin(), squad->members.end(), actor) != squad->members.end())
                    return squad;
            return nullptr;
        }

        void HandToActor(eActor& actor, const Order::eOrder& order)
        {
            if (Order::eOrder* copy = order.Clone(true))
                actor.AddOrder(copy, {5});
        }

        void StopAndDelete(std::unique_ptr<Order::eOrder>& order)
        {
            if (!order)
                return;
            order->Stop();
            order.reset();
        }
    }

    using namespace SquadDetail;

    bool ePeriodicCheck::Due(int32_t now, int32_t period)
    {
        if (next == 0)
        {
            next = now + period;
            return true;
        }
        if (now < next)
            return false;
        next += period;
        return true;
    }

    // ---- the brain's squad joints

    void eBrain::SetSquad(eSquad* newSquad)
    {
        if (newSquad && squad && squad != newSquad && owner)
            squad->RemoveMember(owner);
        squad = newSquad;
    }

    bool eBrain::IsSquadLeader() const { return squad && owner && squad->commander == owner; }

    void eBrain::SetSquadMoveGoal(const GenericVec2& goal)
    {
        squadFlags |= SQUAD_MOVE;
        squadGoal = goal;
    }

    void eBrain::ClearSquadMove()
    {
        squadFlags &= ~(SQUAD_MOVE | SQUAD_ROUTE_LEG | SQUAD_REGROUP);
        squadGoal = {};
    }

    void eBrain::RequestRegroup(bool on)
    {
        if (squadFlags & SQUAD_STAY_HERE)
            return;
        squadFlags = on ? (squadFlags | SQUAD_REGROUP) : (squadFlags & ~SQUAD_REGROUP);
    }

    // ---- the squad

    eSquad::eSquad(bool temporary) : temporary(temporary)
    {
        const eSquadPlacerSettings& settings = PlacerSettings(IsCompetitiveMultiplayer());
        distanceMin = settings.minGap;
        distanceMax = settings.maxGap;
        radius = settings.radius;
        commanderAhead = settings.commanderAhead;
        if (temporary)
            return;
        eState& state = State();
        id = state.nextId++;
        state.list.push_back(this);
        state.changed = true;
    }

    eSquad::~eSquad()
    {
        if (!temporary)
        {
            eState& state = State();
            std::replace(state.list.begin(), state.list.end(), this, static_cast<eSquad*>(nullptr));
            state.changed = true;
        }
        name = eTag();
        StopMove();
        RemoveAllMembers();
        formation.reset();
        squadOrder.reset();
        target.Detach();
    }

    void eSquad::Properties()
    {
        DDA::Property("autoPlacer", autoPlacer);
        DDA::Property("distanceMin", distanceMin);
        DDA::Property("distanceMax", distanceMax);
        DDA::Property("radius", radius);
        DDA::Property("commanderAhead", commanderAhead);
    }

    bool eSquad::IsMember(const eActor* actor) const
    {
        if (!actor)
            return false;
        if (const eBrain* brain = actor->Brain())
            return brain->Squad() == this;
        return std::find(members.begin(), members.end(), actor) != members.end();
    }

    void eSquad::AddMember(eActor* actor)
    {
        if (!actor || actor->HasFlag(eEntity::JUNK) || IsMember(actor))
            return;
        if (eBrain* brain = actor->Brain())
        {
            brain->SetSquad(this);
            if (!IsLoading())
                brain->squadFlags &= ~eBrain::SQUAD_STAY_HERE;
        }
        else if (eSquad* old = SquadOf(actor))
            old->RemoveMember(actor);
        receivers.push_back(actor->Add(kMemberMessages, [this, actor](uint32_t kind) { OnDelivery(kind, actor); }));
        members.push_back(actor);
        membersChanged = true;
    }

    void eSquad::RemoveMember(eActor* actor)
    {
        const auto found = std::find(members.begin(), members.end(), actor);
        if (found == members.end())
            return;
        const size_t index = size_t(found - members.begin());
        if (eBrain* brain = actor->Brain(); brain && brain->Squad())
            brain->SetSquad(nullptr);
        actor->Remove(receivers[index]);
        receivers.erase(receivers.begin() + std::ptrdiff_t(index));
        members.erase(found);
        if (actor == commander)
        {
            SaveCommanderOrder();
            commanderLost = true;
            commanderWasSelected = IsSelected(*actor);
            target.Detach();
            commander = nullptr;
            NotifyMembers();
        }
        else if (eBrain* brain = actor->Brain(); brain && !brain->CurrentOrder())
        {
            // A member that leaves an ongoing move finishes it alone.
            const Order::eOrder* order = nullptr;
            if (commander)
                order = commander->Brain() ? commander->Brain()->CurrentOrder() : nullptr;
            else
                order = squadOrder.get();
            if (order && order->IsSquadOrder())
                HandToActor(*actor, *order);
        }
        if (actor == representative)
            representative = nullptr;
    }

    void eSquad::RemoveAllMembers()
    {
        while (!members.empty())
            RemoveMember(members.back());
    }

    void eSquad::SetCommander(eActor* actor)
    {
        target.Detach();
        commander = actor;
        if (actor)
        {
            placementOrigin = lookAhead = lookAheadFar = Xy(*actor);
            AddMember(actor);
            if (!IsLoading())
                for (eActor* member : members)
                    if (eBrain* brain = member->Brain())
                        brain->squadFlags &= ~eBrain::SQUAD_STAY_HERE;
        }
        NotifyMembers();
    }

    void eSquad::PickCommander()
    {
        eActor* chosen = ChooseCommander(members);
        if (!chosen)
            return;
        SetCommander(chosen);
        if (commanderWasSelected && IsCommandableBy(chosen, chosen->Player()) && PlayerHasNoSelection(chosen->Player()))
            SetSelected(*chosen, true);
        commanderWasSelected = false;
    }

    void eSquad::Dissolve()
    {
        name = eTag();
        StopMove();
        RemoveAllMembers();
    }

    uint8_t eSquad::OwnerPlayer() const { return members.empty() ? uint8_t(255) : members.front()->Player(); }

    void eSquad::NotifyMembers()
    {
        for (size_t i = 0; i < members.size(); ++i)
            members[i]->Notify({22, 0, 0});
    }

    void eSquad::ReleaseMembers()
    {
        for (eActor* member : members)
            if (eBrain* brain = member->Brain())
                brain->squadFlags &= ~eBrain::SQUAD_STAY_HERE;
    }

    void eSquad::MoveTo(const GenericVec2& point)
    {
        route.reset();
        MoveToPoint(point);
    }

    void eSquad::MoveToPoint(const GenericVec2& point)
    {
        for (eActor* member : members)
            if (eBrain* brain = member->Brain())
                brain->squadFlags &= ~eBrain::SQUAD_STAY_IN_COVER;
        flags |= FLAG_MOVE;
        movePosition = point;
        if (members.empty())
            return;
        const bool leg = route && route->HasWaypoint();
        auto give = [leg](eActor& actor, const GenericVec2& goal) {
            if (eBrain* brain = actor.Brain())
            {
                brain->SetSquadMoveGoal(goal);
                brain->squadFlags = leg ? (brain->squadFlags | eBrain::SQUAD_ROUTE_LEG) : (brain->squadFlags & ~eBrain::SQUAD_ROUTE_LEG);
            }
        };
        if (commander)
        {
            routeCommander = commander;
            give(*commander, point);
            return;
        }
        routeCommander = nullptr;
        std::vector<Squad::ePlacerPoint>& points = Squad::ScratchPoints(0);
        for (eActor* member : members)
            points.push_back(Squad::MakePlacerPoint(*member));
        if (autoPlacer)
            Squad::RelaxPlacement(points, kUnitsPerMetre * distanceMin, kUnitsPerMetre * distanceMax, kUnitsPerMetre * radius);
        float cx = 0.0f, cy = 0.0f;
        for (const Squad::ePlacerPoint& p : points)
        {
            cx += p.x;
            cy += p.y;
        }
        cx /= float(points.size());
        cy /= float(points.size());
        for (size_t j = 0; j < members.size(); ++j)
            give(*members[j], {point.x + points[j].x - cx, point.y + points[j].y - cy});
    }

    void eSquad::FollowWaypoints(const eTag& waypoint)
    {
        StopMove();
        route = Squad::MakeRoute(waypoint);
        waypointExecuted = false;
        ResumeWaypoint();
    }

    void eSquad::ResumeWaypoint()
    {
        if (!route || route->Stopped())
            return;
        if (!route->HasWaypoint())
        {
            route.reset();
            return;
        }
        MoveToPoint(route->CurrentPoint());
    }

    void eSquad::StopMove()
    {
        route.reset();
        StopAndDelete(squadOrder);
        for (eActor* member : members)
            if (eBrain* brain = member->Brain())
                brain->squadFlags &= ~eBrain::SQUAD_STAY_IN_COVER;
        if (flags & FLAG_MOVE)
        {
            flags &= ~FLAG_MOVE;
            if (!members.empty())
            {
                float x = 0.0f, y = 0.0f;
                for (const eActor* member : members)
                {
                    x += member->placement.o.x;
                    y += member->placement.o.y;
                }
                movePosition = {x / float(members.size()), y / float(members.size())};
            }
        }
        for (eActor* member : members)
            if (eBrain* brain = member->Brain())
            {
                brain->ClearSquadMove();
                brain->ClearRoute();
            }
    }

    void eSquad::Halt()
    {
        StopMove();
        for (eActor* member : members)
            if (eBrain* brain = member->Brain())
                brain->Reset(0x407);
    }

    void eSquad::HaltAndRegroup()
    {
        Halt();
        const int32_t now = Core::CurrentQuant();
        if (commanderCheck.next >= now + 1)
            commanderCheck.next = now - Core::SecondsToQuants(0.05f);
        replaceRequested = true;
    }

    void eSquad::SetMovement(int32_t type, int32_t mode)
    {
        for (eActor* member : members)
        {
            eBrain* brain = member->Brain();
            // An actor on the shared stand-in chassis has nothing that moves it to tell.
            Actor::eChassis* chassis = member->HasRealChassis() ? &member->Chassis() : nullptr;
            if (type != -1)
            {
                if (brain)
                    brain->movementType = uint8_t(type & 0xF);
                if (chassis)
                    chassis->SetMovementType(type, false);
            }
            if (mode != -1)
            {
                if (brain)
                    brain->movementMode = uint8_t(mode & 0xF);
                if (chassis)
                    chassis->SetMovementMode(mode, false);
            }
        }
    }

    void eSquad::SetHoldMode(uint32_t mode)
    {
        for (eActor* member : members)
            if (eBrain* brain = member->Brain())
                brain->SetHoldMode(mode);
    }

    void eSquad::SaveCommanderOrder()
    {
        if (!commander)
            return;
        eBrain* brain = commander->Brain();
        if (brain)
            if (const Order::eOrder* order = brain->CurrentOrder(); order && order->IsSquadOrder())
                if (Order::eOrder* copy = order->Clone(true))
                {
                    StopAndDelete(squadOrder);
                    squadOrder.reset(copy);
                }
        if (brain && DeadOrDown(*commander))
            brain->Reset(1);
    }

    void eSquad::ClearSquadOrder() { StopAndDelete(squadOrder); }

    void eSquad::SetTarget(const eTarget& description)
    {
        target.Assign(description);
        targetExpiry = Core::CurrentQuant() + Core::SecondsToQuants(2.0f);
    }

    void eSquad::SetFormation(std::unique_ptr<Squad::eFormation> newFormation) { formation = std::move(newFormation); }

    void eSquad::InvalidateFormation()
    {
        if (formation)
            formation->Invalidate();
    }

    void eSquad::Replace()
    {
        ArrangeFormation();
        for (eActor* member : members)
            if (member != commander)
                if (eBrain* brain = member->Brain())
                    brain->RequestRegroup(true);
    }

    void eSquad::CopyPlacerSettings(const eSquad* other)
    {
        if (!other)
            return;
        autoPlacer = other->autoPlacer;
        distanceMin = other->distanceMin;
        distanceMax = other->distanceMax;
        radius = other->radius;
        commanderAhead = other->commanderAhead;
    }

    void eSquad::UpdateLookAhead()
    {
        if (!commander)
            return;
        Order::eQuery query;
        query.kind = Order::eQuery::MOVEMENT_PATH;
        const eBrain* brain = commander->Brain();
        const Order::eOrder* order = brain ? brain->CurrentOrder() : nullptr;
        if (order && order->Query(query) && query.path && query.segment >= 0 && size_t(query.segment) < query.path->Size())
        {
            Locomotion::ePathCursor cursor;
            cursor.Reset(query.path);
            cursor.index = query.segment;
            cursor.t = query.parameter;
            cursor.Advance(kLookAheadUnits);
            lookAhead = cursor.Position();
            if (std::isfinite(query.distance) && query.distance > 0.0f)
                cursor.Advance(query.distance);
            lookAheadFar = cursor.Position();
            return;
        }
        if (commander->Chassis().IsManual())
        {
            const GenericVec2 forward{commander->placement.x.x, commander->placement.x.y};
            const GenericVec2 at = Xy(*commander);
            lookAhead = lookAheadFar = {at.x + forward.x * kLookAheadUnits, at.y + forward.y * kLookAheadUnits};
        }
    }

    void eSquad::ArrangeFormation()
    {
        if (!commander || members.size() < 2 || (formation && formation->IsBusy()))
            return;
        UpdateLookAhead();
        std::vector<Squad::ePlacerPoint>& points = Squad::ScratchPoints(0);
        size_t d = 0;
        float ax = 0.0f, ay = 0.0f;
        for (size_t i = 0; i < members.size(); ++i)
        {
            points.push_back(Squad::MakePlacerPoint(*members[i]));
            if (members[i] == commander)
                d = i;
            else
            {
                ax += points.back().x;
                ay += points.back().y;
            }
        }
        const float others = float(std::max<size_t>(members.size() - 1, 1));
        const GenericVec2 average{ax / others, ay / others};
        const Squad::ePlacerPoint lead = points[d];
        GenericVec2 direction;
        if (lookAhead.x != lead.x || lookAhead.y != lead.y)
            direction = {lookAhead.x - lead.x, lookAhead.y - lead.y};
        else
            direction = {lead.x - average.x, lead.y - average.y};
        const float squared = direction.x * direction.x + direction.y * direction.y;
        if (!(squared > 1e-5f))
            direction = {1.0f, 0.0f};
        else
        {
            const float length = std::sqrt(squared);
            direction = {direction.x / length, direction.y / length};
        }
        GenericVec2 shift;
        if (formation)
        {
            points.erase(points.begin() + std::ptrdiff_t(d));
            formation->Place(lead, direction, lookAhead, points);
            points.insert(points.begin() + std::ptrdiff_t(d), lead);
            shift = {lookAhead.x - lead.x, lookAhead.y - lead.y};
        }
        else
        {
            float extent = 0.0f;
            for (size_t i = 0; i < points.size(); ++i)
                if (i != d)
                    extent = std::max(extent, (points[i].x - average.x) * direction.x + (points[i].y - average.y) * direction.y);
            const float ahead = kUnitsPerMetre * commanderAhead + extent;
            const GenericVec2 slot{average.x + direction.x * ahead + direction.y * 0.2f, average.y + direction.y * ahead - direction.x * 0.2f};
            points[d].x = slot.x;
            points[d].y = slot.y;
            Squad::PullTowardSlot(points, kUnitsPerMetre * radius, kUnitsPerMetre * distanceMin, slot);
            Squad::RelaxPlacement(points, kUnitsPerMetre * distanceMin, kUnitsPerMetre * distanceMax, kUnitsPerMetre * radius);
            shift = {lookAhead.x - points[d].x, lookAhead.y - points[d].y};
        }
        for (size_t i = members.size(); i-- > 0;)
            members[i]->SwitchAllAreas(false, false);
        const bool absolute = formation && formation->KeepsAbsolutePositions();
        const bool running = Scene::SceneStage() == Scene::Running;
        for (size_t i = 0; i < members.size(); ++i)
        {
            if (i == d)
                continue;
            GenericVec2 goal{points[i].x, points[i].y};
            if (!absolute)
                goal = {goal.x + shift.x, goal.y + shift.y};
            if (running)
            {
                GenericVec2 reached;
                Pather::WalkCost(ePathRequest::FromActor(*members[i]), lookAhead, goal, reached);
                goal = reached;
            }
            if (eBrain* brain = members[i]->Brain())
                brain->formationSlot = goal;
        }
        for (size_t i = members.size(); i-- > 0;)
            members[i]->SwitchAllAreas(true, false);
    }

    void eSquad::OnDelivery(uint32_t kind, eActor* actor)
    {
        if (IsVehicleEntity(actor) && !actor->HasActorState(eActor::OPERATABLE))
        {
            SetSelected(*actor, false);
            RemoveMember(actor);
            return;
        }
        const eVitalityExtender* vitality = Vitality(*actor);
        // Kind 7 carries the destroyed bit (4) of the message kinds.
        if ((kind & 4) != 0 || (vitality && vitality->IsDead()))
            RemoveMember(actor);
    }

    void eSquad::Update()
    {
        const int32_t now = Core::CurrentQuant();
        // 1-2: a lost or unorderable commander is replaced.
        bool elect = false;
        if (commander)
        {
            if (!IsOrderableUnit(commander))
            {
                SaveCommanderOrder();
                elect = true;
            }
        }
        else
            elect = commanderLost;
        if (elect)
        {
            commanderLost = false;
            PickCommander();
            commanderWasSelected = false;
            // 3: the hand-over.
            if (commander && squadOrder)
            {
                if (!IsOrderableUnit(commander))
                    StopAndDelete(squadOrder);
                else
                    HandToActor(*commander, *squadOrder);
            }
            else if (commander && (flags & FLAG_MOVE))
                MoveToPoint(movePosition);
        }
        // 4: the saved order ends with the commander's orders.
        if (commander && squadOrder)
            if (const eBrain* brain = commander->Brain(); !brain || (brain->Stack().Empty() && !brain->HasPendingOrders()))
                StopAndDelete(squadOrder);
        // 5: representative, flags and centre.
        representative = commander ? commander : (members.empty() ? nullptr : members.front());
        flags = 0;
        uint64_t veterancy = 0;
        GenericVec3 sum{};
        int32_t counted = 0;
        static const char* const kRanks[] = {"train_part", "marine", "airborne", "cannon", "car", "armored_car", "light", "medium", "heavy"};
        int32_t bestRank = -1;
        for (eActor* member : members)
        {
            if (!IsActiveUnit(*member))
                continue;
            ++counted;
            sum = sum + member->placement.o;
            const uint64_t status = StatusWord(*member);
            flags |= status & ~VETERANCY_MASK;
            veterancy = std::max(veterancy, status & VETERANCY_MASK);
            if (!commander)
            {
                int32_t rank = -1;
                for (int32_t k = 0; k < int32_t(std::size(kRanks)); ++k)
                    if (member->HasGenericTagText(kRanks[k]))
                        rank = k;
                if (rank > bestRank)
                {
                    bestRank = rank;
                    representative = member;
                }
            }
        }
        flags |= veterancy;
        const float divisor = float(std::max(counted, 1));
        centre = {sum.x / divisor, sum.y / divisor, sum.z / divisor};
        // 6: the commander check.
        bool forced = false;
        if (commanderCheck.Due(now, Core::SecondsToQuants(0.3f)))
        {
            if (replaceRequested)
            {
                for (eActor* member : members)
                    if (member != commander)
                        if (eBrain* brain = member->Brain())
                            brain->ClearSquadMove();
                replaceRequested = false;
                forced = true;
            }
            if (commander)
                UpdateLookAhead();
        }
        // 7: placement.
        if (commander)
        {
            if (formation)
            {
                if (rangeCheck.Due(now, Core::SecondsToQuants(0.5f)) && !formation->IsBusy())
                    Replace();
            }
            else
            {
                const float dx = lookAhead.x - placementOrigin.x;
                const float dy = lookAhead.y - placementOrigin.y;
                if (dx * dx + dy * dy > kRearrangeUnitsSquared || forced)
                {
                    placementOrigin = {placementOrigin.x + dx * 0.8f, placementOrigin.y + dy * 0.8f};
                    ArrangeFormation();
                    for (eActor* member : members)
                        if (member != commander)
                            if (eBrain* brain = member->Brain())
                                brain->RequestRegroup(true);
                }
            }
        }
        // 8: the route.
        if (route && route->HasWaypoint())
        {
            const Squad::eWaypoint waypoint = route->Current();
            bool done = false;
            if (membersChanged || commander != routeCommander)
                ResumeWaypoint();
            else if (commander)
            {
                const eBrain* brain = commander->Brain();
                done = !(brain && brain->HasSquadMove()) || Distance(commander->placement.o, waypoint.position) <= waypoint.radius;
            }
            else
            {
                bool anyArrived = false, allSettled = true;
                for (const eActor* member : members)
                {
                    const bool inside = Distance(member->placement.o, waypoint.position) <= waypoint.radius;
                    anyArrived = anyArrived || inside;
                    const eBrain* brain = member->Brain();
                    allSettled = allSettled && (inside || !(brain && brain->HasSquadMove()));
                }
                if (anyArrived && !waypoint.hasNext)
                    done = true;
                else if (allSettled)
                {
                    done = true;
                    for (eActor* member : members)
                        if (eBrain* brain = member->Brain())
                            brain->ClearSquadMove();
                }
            }
            if (done)
            {
                if (!waypointExecuted)
                {
                    route->StartScript(*this);
                    waypointExecuted = true;
                }
                if (route && !route->Stopped())
                {
                    waypointExecuted = false;
                    route->Advance();
                    if (!route->Stopped())
                    {
                        if (route->HasWaypoint())
                            MoveToPoint(route->CurrentPoint());
                        else
                            route.reset();
                    }
                }
            }
        }
        // 9: the shared target runs out.
        if (targetExpiry != 0 && now >= targetExpiry)
        {
            targetExpiry = 0;
            target.Detach();
        }
        membersChanged = false;
    }

    // ---- the list

    eSquad* FindSquadByName(const eTag& wanted)
    {
        if (wanted.IsEmpty())
            return nullptr;
        for (eSquad* squad : State().list)
            if (squad && squad->name == wanted)
                return squad;
        return nullptr;
    }

    eSquad* FindSquadByCommander(const eActor* actor)
    {
        for (eSquad* squad : State().list)
            if (squad && actor && squad->commander == actor)
                return squad;
        return nullptr;
    }

    eSquad* FindSquadByUserId(int32_t userId)
    {
        for (eSquad* squad : State().list)
            if (squad && squad->userId == userId)
                return squad;
        return nullptr;
    }

    eSquad* FindSquadById(int32_t id)
    {
        for (eSquad* squad : State().list)
            if (squad && squad->id == id)
                return squad;
        return nullptr;
    }

    eSquad* SquadAt(int32_t index)
    {
        const std::vector<eSquad*>& list = State().list;
        return index < 0 || size_t(index) >= list.size() ? nullptr : list[size_t(index)];
    }

    size_t SquadSlotCount() { return State().list.size(); }

    eSquad* FindUserSquadOfPlayer(uint8_t player)
    {
        for (eSquad* squad : State().list)
            if (squad && !squad->members.empty())
            {
                const eActor* first = squad->members.front();
                if (first->Player() == player && IsUserControlled(first) && first->ables.Test(eActor::AbleSelect()))
                    return squad;
            }
        return nullptr;
    }

    namespace
    {
        eSquad* SelectionSquad(const std::vector<eActor*>& selection, bool singleLeader, size_t minCount)
        {
            if (singleLeader && selection.size() == 1)
            {
                const eBrain* brain = BrainOf(selection.front());
                return brain && brain->IsSquadLeader() ? brain->Squad() : nullptr;
            }
            eSquad* squad = nullptr;
            bool fixed = false;
            size_t count = 0;
            for (const eActor* actor : selection)
            {
                const eBrain* brain = BrainOf(actor);
                if (!brain)
                    continue;
                if (!fixed)
                {
                    squad = brain->Squad();
                    fixed = true;
                }
                if (brain->Squad() == squad)
                    ++count;
            }
            if (squad && count >= minCount && count == selection.size() && count == squad->members.size())
                return squad;
            return nullptr;
        }
    }

    eSquad* SquadOfSelection(const std::vector<eActor*>& selection, bool singleLeader, size_t minCount)
    {
        return SelectionSquad(selection, singleLeader, minCount);
    }

    eSquad* FormSquadFromSelection(const std::vector<eActor*>& selection, bool singleLeader, size_t minCount)
    {
        if (singleLeader && selection.size() == 1)
            if (eSquad* squad = SelectionSquad(selection, true, minCount))
                return squad;
        if (eSquad* squad = SelectionSquad(selection, false, 2))
            return squad;
        size_t orderable = 0;
        for (const eActor* actor : selection)
            orderable += IsOrderableUnit(actor) ? 1 : 0;
        if (orderable < minCount)
            return nullptr;
        auto* squad = new eSquad();
        for (eActor* actor : selection)
            if (IsOrderableUnit(actor) && !actor->HasFlag(eEntity::JUNK))
                squad->AddMember(actor);
        squad->PickCommander();
        return squad;
    }

    bool IsOrderableUnit(const eActor* actor)
    {
        if (!actor || actor->HasFlag(eEntity::DELETED) || actor->HasFlag(eEntity::INACTIVE))
            return false;
        if (!actor->HasActorState(eActor::OPERATABLE) || DeadOrDown(*actor))
            return false;
        return actor->LinkState() != 2;
    }

    bool IsVehicleEntity(const eGameEntity* entity) { return entity && (entity->classBits & eEntity::CLASS_VEHICLE) != 0; }

    eActor* ChooseCommander(const std::vector<eActor*>& members)
    {
        std::vector<eActor*> candidates;
        GenericVec3 sum{};
        for (eActor* member : members)
        {
            if (candidates.size() >= eSquad::kAutoMemberLimit)
                break;
            if (!IsOrderableUnit(member))
                continue;
            candidates.push_back(member);
            sum = sum + member->placement.o;
        }
        if (candidates.empty())
            return nullptr;
        const float n = float(candidates.size());
        const GenericVec3 centre{sum.x / n, sum.y / n, sum.z / n};
        eActor* vehicle = nullptr;
        int32_t vehicles = 0;
        for (eActor* candidate : candidates)
            if (IsVehicleEntity(candidate))
            {
                vehicle = candidate;
                ++vehicles;
            }
        if (vehicles >= 2)
            return nullptr;
        if (vehicles == 1 && vehicle->Chassis().CanMove())
            return vehicle;
        if (candidates.size() == 1)
            return candidates.front();
        eActor* best = nullptr;
        float bestDistance = 1e38f;
        for (eActor* candidate : candidates)
        {
            if (IsVehicleEntity(candidate))
                continue;
            const GenericVec3 d = candidate->placement.o - centre;
            const float squared = d.x * d.x + d.y * d.y + d.z * d.z;
            if (squared < bestDistance)
            {
                bestDistance = squared;
                best = candidate;
            }
        }
        return best;
    }

    void UpdateSquads()
    {
        eState& state = State();
        // Squads made during the loop wait for the next step.
        const size_t count = state.list.size();
        for (size_t i = 0; i < count; ++i)
        {
            eSquad* squad = state.list[i];
            if (!squad)
                continue;
            squad->Update();
            if (squad->members.empty() && squad->name.IsEmpty())
                delete squad;
        }
        std::erase(state.list, nullptr);
        if (state.changed)
        {
            state.changed = false;
            Events::Scene::cmSC_Squads changed;
            SendEvent(changed);
        }
    }

    void ClearSquads()
    {
        eState& state = State();
        while (!state.list.empty())
        {
            eSquad* squad = state.list.back();
            state.list.pop_back();
            delete squad;
        }
        state.list.clear();
        state.settings[0] = {};
        state.settings[1] = {};
    }

    const eSquadPlacerSettings& PlacerSettings(bool competitive) { return State().settings[competitive ? 0 : 1]; }

    int32_t NextSquadId() { return State().nextId; }

    void LeaveSquad(eActor* actor)
    {
        if (eSquad* squad = SquadOf(actor))
            squad->RemoveMember(actor);
    }

    void SquadDetail::ResetSquadList()
    {
        ClearSquads();
        eState& state = State();
        state.changed = false;
        state.nextId = 0;
    }

    eSquadPlacerSettings* SquadDetail::MutablePlacerSettings() { return State().settings; }

    void SquadDetail::SetNextSquadId(int32_t next) { State().nextId = next; }

    void SyncSquads(eSyncer& syncer)
    {
        const char* source = "eSquad";
        const std::vector<eSquad*>& list = State().list;
        const uint32_t count = uint32_t(list.size());
        syncer.Sync("squads", count, source, 1);
        syncer.Sync("squads.nextId", State().nextId, source, 2);
        for (const eSquad* squad : list)
            if (squad)
                squad->Sync(syncer);
    }

    void eSquad::Sync(eSyncer& syncer) const
    {
        const char* source = "eSquad";
        syncer.Sync("squad.id", id, source, 10);
        syncer.SyncInt64("squad.flags", reinterpret_cast<const int64_t*>(&flags), source, 11);
        const uint32_t memberCount = uint32_t(members.size());
        syncer.Sync("squad.members", memberCount, source, 12);
        for (const eActor* member : members)
        {
            syncer.Sync("squad.member", member->actorId, source, 13);
            if (const eBrain* brain = member->Brain())
            {
                syncer.Sync("squad.member.flags", brain->squadFlags, source, 14);
                syncer.SyncFloat("squad.member.goal.x", &brain->squadGoal.x, source, 15);
                syncer.SyncFloat("squad.member.goal.y", &brain->squadGoal.y, source, 15);
                syncer.SyncFloat("squad.member.slot.x", &brain->formationSlot.x, source, 16);
                syncer.SyncFloat("squad.member.slot.y", &brain->formationSlot.y, source, 16);
            }
        }
        const uint16_t commanderId = commander ? commander->actorId : uint16_t(0);
        syncer.Sync("squad.commander", commanderId, source, 17);
        const uint16_t representativeId = representative ? representative->actorId : uint16_t(0);
        syncer.Sync("squad.representative", representativeId, source, 18);
        target.Sync(syncer);
        syncer.Sync("squad.targetExpiry", targetExpiry, source, 19);
        const float points[] = {placementOrigin.x, placementOrigin.y, lookAhead.x, lookAhead.y, lookAheadFar.x,
                                lookAheadFar.y, movePosition.x, movePosition.y, centre.x, centre.y, centre.z};
        for (const float& value : points)
            syncer.SyncFloat("squad.point", &value, source, 20);
        syncer.Sync("squad.rangeCheck", rangeCheck.next, source, 21);
        syncer.Sync("squad.commanderCheck", commanderCheck.next, source, 22);
        const uint32_t bits = (commanderLost ? 1u : 0u) | (commanderWasSelected ? 2u : 0u) | (replaceRequested ? 4u : 0u) |
                              (autoPlacer ? 8u : 0u) | (waypointExecuted ? 16u : 0u) | (membersChanged ? 32u : 0u) |
                              (squadOrder ? 64u : 0u) | (route ? 128u : 0u) | (formation ? 256u : 0u);
        syncer.Sync("squad.bits", bits, source, 23);
        if (formation)
            formation->Sync(syncer);
    }
}
