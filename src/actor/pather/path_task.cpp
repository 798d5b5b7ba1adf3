#include "actor/pather/path_task.h"

#include "actor/pather/async_pather_manager.h"
#include "actor/pather/cost_integrator.h"
#include "actor/pather/grid_search.h"
#include "actor/pather/network_goal.h"
#include "actor/pather/path_request.h"
#include "actor/pather/pather_network.h"
#include "base/sim_math.h"
#include "core/console_variable.h"
#include "geometry/bounding_object.h"
#include "text/randomizer.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
    Core::eConsoleValue<bool> v_asyncPP("v_asyncPP", true);

    std::atomic<int32_t> launched{0};

    // Counts a launched job until the job is run or dropped, whichever way it goes.
    struct eLaunchToken
    {
        eLaunchToken() { launched.fetch_add(1); }
        ~eLaunchToken() { launched.fetch_sub(1); }
        eLaunchToken(const eLaunchToken&) = delete;
        eLaunchToken& operator=(const eLaunchToken&) = delete;
    };

    // The network of the request's profile, when the profile plans over one and it is built.
    Pather::eNetwork* NetworkOf(const ePathRequest& request)
    {
        if (!request.Profile().Has(ePatherProfile::Network) || !request.Context())
            return nullptr;
        Pather::eNetworkTable& table = request.Context()->Networks();
        if (request.profileIndex >= table.size() || !table[request.profileIndex] || !table[request.profileIndex]->built)
            return nullptr;
        return table[request.profileIndex];
    }

    void RunInto(const Pather::Task::eGeneric& task, const ePathRequest& request, const GenericVec2& start,
                 Pather::ePatherTaskResult& result)
    {
        result.found = task.Run(request, result.path, start);
        result.partial = result.found && task.EndsShort(result.path);
        result.done.store(true, std::memory_order_release);
        result.done.notify_all();
    }
}

namespace Pather
{
    void AdjustBlockedTarget(const ePathRequest& request, const GenericVec2& start, GenericVec2& target)
    {
        const ePatherProfile& profile = request.Profile();
        if (!profile.Has(ePatherProfile::Human) || !(Distance(start, target) <= 200.0f))
            return;
        ePathRequest copy = request;
        copy.flags |= ePathRequest::HumanKindsBlock;
        if (!copy.IsBlocked(target))
            return;
        // The phase turns every ring by the mover's own id, so that neighbours sent to one blocked
        // point spread over different free points.
        const float phase = float(request.mid) / 10.0f;
        for (int k = 1; k <= 6; ++k)
        {
            const float radius = 2.0f * float(k) * profile.radius;
            const int n = int(float(k) * kTwoPi);
            for (int j = 0; j < n; ++j)
            {
                const float angle = (float(j) / float(n) + phase) * kTwoPi;
                const GenericVec2 p = target + GenericVec2(SimMath::Cos(angle), SimMath::Sin(angle)) * radius;
                if (!copy.IsBlocked(p))
                {
                    target = p;
                    return;
                }
            }
        }
        GenericVec2 reached;
        WalkCost(copy, start, target, reached);
        target = reached;
    }

    namespace Task
    {
        bool eGeneric::EndsShort(const ePath& path) const
        {
            if (path.waypoints.empty())
                return true;
            return Distance(path.waypoints.front().Point(), GetTarget()) > path.request.Profile().radius + 1.0f;
        }

        bool eGeneric::PlanNow(const ePathRequest& request, const GenericVec2& start, ePath& path, bool* partial) const
        {
            const bool found = Run(request, path, start);
            if (partial)
                *partial = found && EndsShort(path);
            return found;
        }

        std::shared_ptr<ePatherTaskResult> eGeneric::Start(const ePathRequest& request, const GenericVec2& start) const
        {
            auto result = std::make_shared<ePatherTaskResult>();
            Start(request, start, result);
            return result;
        }

        void eGeneric::Start(const ePathRequest& request, const GenericVec2& start, const std::shared_ptr<ePatherTaskResult>& result) const
        {
            std::shared_ptr<const eGeneric> clone(Clone());
            ePatherContextRef async = AsyncPatherContext();
            if (v_asyncPP && async && IsAsyncPatherActive())
            {
                ePathRequest copy = request;
                copy.context = std::move(async);
                std::weak_ptr<ePatherTaskResult> answer = result;
                const uint32_t seed = XRnd::CurrentRandomizer().Next();
                eAsyncPatherManager& manager = eAsyncPatherManager::Instance();
                const uint64_t stamp = manager.UpdatesQueued();
                auto token = std::make_shared<eLaunchToken>();
                auto job = [copy = std::move(copy), clone, answer, start, seed, stamp, token] {
                    eAsyncPatherManager::Instance().ApplyUpdatesThrough(stamp);
                    std::shared_ptr<ePatherTaskResult> target = answer.lock();
                    if (!target)
                        return;
                    XRnd::eRandomizer jitter(seed);
                    XRnd::eRandomizer& previous = XRnd::SetCurrentRandomizer(jitter);
                    RunInto(*clone, copy, start, *target);
                    XRnd::SetCurrentRandomizer(previous);
                };
                token.reset();
                result->queued = true;
                const auto& bots = BotPlayerQuery();
                const bool bot = bots && bots(request.player);
                if (bot ? manager.PushBotTask(std::move(job)) : manager.PushTask(std::move(job)))
                    return;
                result->queued = false;
            }
            // No planner to take it: planned here and now, so that `done` always comes.
            RunInto(*clone, request, start, *result);
        }

        // ---- point tasks

        bool ePointTask::Run(const ePathRequest& request, ePath& path, const GenericVec2& start) const
        {
            GenericVec2 goal = GetTarget();
            // A straight line to or from a non-finite point would be written as found, with its
            // cost compared as false against the threshold.
            if (!IsValid(start) || !IsValid(goal))
                return false;
            AdjustBlockedTarget(request, start, goal);
            const ePathSegment segment(request, start, goal);
            const float cost = segment.Cost();
            if (request.Profile().Has(ePatherProfile::LinearPath) ||
                !(cost > request.Profile().LinearPathThreshold() * segment.Length()))
                segment.ToPath(cost, path);
            else
                Search(request, path, start, goal);
            return path.found;
        }

        bool ePointExact::Search(const ePathRequest& request, ePath& path, const GenericVec2& start, const GenericVec2& goal) const
        {
            if (NetworkOf(request))
            {
                Network::Goal::ePointExact search(request, &path, start, goal);
                search.task = this;
                search.Run();
            }
            else
            {
                Goal::eSinglePoint search(&path, request, start, goal);
                eGridSearch cells;
                SearchCells(cells, search);
            }
            return path.found;
        }

        bool ePoint::Search(const ePathRequest& request, ePath& path, const GenericVec2& start, const GenericVec2& goal) const
        {
            if (NetworkOf(request))
            {
                Network::Goal::ePoint search(request, &path, start, goal, partial ? 1 : 0);
                search.task = this;
                search.Run();
            }
            else
            {
                Goal::eNearestPoint search(&path, request, start, goal);
                search.exact = !partial;
                eGridSearch cells;
                SearchCells(cells, search);
            }
            return path.found;
        }

        // ---- area tasks

        eAreaTask::eAreaTask(const eBoundingArea& shape)
            : eAreaTask(std::shared_ptr<const eBoundingArea>(shape.CloneArea()))
        {
        }

        eAreaTask::eAreaTask(std::shared_ptr<const eBoundingArea> shape) : area(std::move(shape))
        {
            if (area)
            {
                eBoundingCircle2 circle;
                area->BoundingCircle(circle);
                centre = circle.center;
                radius = circle.radius;
            }
        }

        bool eAreaTask::Inside(const GenericVec2& point) const { return area && area->ContainsPoint2(point); }

        bool eAreaTask::EndsShort(const ePath& path) const
        {
            return path.waypoints.empty() || !Inside(path.waypoints.front().Point());
        }

        bool eAreaInside::Run(const ePathRequest& request, ePath& path, const GenericVec2& start) const
        {
            if (!area || !IsValid(start))
                return false;
            if (Inside(start))
            {
                ePathSegment(request, start, start).ToPath(0.0f, path);
                return path.found;
            }
            GenericVec2 entry;
            FindAreaBoundary(entry, start, centre, *area, 8.0f, false);
            GenericVec2 goal = entry;
            AdjustBlockedTarget(request, start, goal);
            if (!Inside(goal))
                goal = entry;
            const ePathSegment segment(request, start, goal);
            const float cost = segment.Cost();
            if (cost > request.Profile().LinearPathThreshold() * segment.Length())
            {
                if (NetworkOf(request))
                {
                    Network::Goal::eAreaInside search(request, &path, start, area.get());
                    search.task = this;
                    search.Run();
                }
                else
                {
                    Goal::eSingleArea search(&path, request, start, area.get());
                    eGridSearch cells;
                    SearchCells(cells, search);
                }
            }
            else
                segment.ToPath(cost, path);
            if (!path.found)
            {
                fallback.SetPoint(goal);
                fallback.Run(request, path, start);
            }
            return path.found;
        }

        bool eAreaOutside::Run(const ePathRequest& request, ePath& path, const GenericVec2& start) const
        {
            if (!area)
                return false;
            if (NetworkOf(request))
            {
                Network::Goal::eAreaOutside search(request, &path, start, area.get());
                search.task = this;
                search.Run();
            }
            else
            {
                Goal::eAvoidArea search(&path, request, area.get(), 2.0f * radius);
                eGridSearch cells;
                SearchCells(cells, search);
            }
            return path.found;
        }

        bool eAreaOutside::EndsShort(const ePath& path) const
        {
            return path.waypoints.empty() || Inside(path.waypoints.front().Point());
        }
    }

    int32_t LaunchedTaskCount() { return launched.load(); }

    void AwaitLaunchedTasks()
    {
        while (launched.load() > 0)
        {
            if (!IsAsyncPatherActive())
            {
                // The planner is stopping and drops what it has not run: one pass settles it.
                if (eAsyncPatherManager::Exists())
                    eAsyncPatherManager::Instance().WaitPass();
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }

    void Await(ePatherTaskResult& result)
    {
        while (!result.done.load(std::memory_order_acquire))
        {
            if (!IsAsyncPatherActive())
            {
                if (eAsyncPatherManager::Exists())
                    eAsyncPatherManager::Instance().WaitPass();
                if (!result.done.load(std::memory_order_acquire))
                {
                    result.found = false;
                    result.path = ePath();
                    result.done.store(true, std::memory_order_release);
                }
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    }
}
