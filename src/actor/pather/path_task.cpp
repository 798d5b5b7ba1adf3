#include "actor/pather/path_task.h"

#include "actor/pather/async_pather_manager.h"
#include "actor/pather/grid_search.h"
#include "actor/pather/path_request.h"
#include "text/randomizer.h"

#include <chrono>
#include <thread>
#include "geometry/bounding_object.h"

namespace Pather
{
    namespace Task
    {
        void eGeneric::Start(const ePathRequest& request, const GenericVec2& from, const std::shared_ptr<ePatherTaskResult>& result) const
        {
            ePatherContextRef async = AsyncPatherContext();
            if (async && IsAsyncPatherActive())
            {
                ePathRequest copy = request;
                copy.context = std::move(async);
                std::shared_ptr<const eGeneric> goal(Clone());
                std::weak_ptr<ePatherTaskResult> answer = result;
                const uint32_t seed = XRnd::CurrentRandomizer().Next();
                auto job = [copy = std::move(copy), goal = std::move(goal), answer, from, seed] {
                    // Dropped by its order: nobody reads the answer.
                    std::shared_ptr<ePatherTaskResult> target = answer.lock();
                    if (!target)
                        return;
                    XRnd::eRandomizer jitter(seed);
                    XRnd::eRandomizer& previous = XRnd::SetCurrentRandomizer(jitter);
                    target->found = goal->Plan(copy, from, target->path, target->partial);
                    XRnd::SetCurrentRandomizer(previous);
                    target->ready.store(true, std::memory_order_release);
                    target->ready.notify_all();
                };
                result->queued = true;
                if (eAsyncPatherManager::Instance().PushUpdate(std::move(job)))
                    return;
                result->queued = false;
            }
            result->found = Plan(request, from, result->path, result->partial);
            result->ready.store(true, std::memory_order_release);
        }

        bool eGeneric::PlanNow(const ePathRequest& request, const GenericVec2& from, ePath& path, bool* partial) const
        {
            bool cut = false;
            const bool found = Plan(request, from, path, cut);
            if (partial)
                *partial = cut;
            return found;
        }

        bool ePoint::Plan(const ePathRequest& request, const GenericVec2& from, ePath& path, bool& partial) const
        {
            partial = false;
            Goal::eSinglePoint goal(&path, request, from, point);
            eGridSearch search;
            SearchCells(search, goal);
            return path.found;
        }

        namespace
        {
            GenericVec2 ReferencePoint(const eBoundingArea* area)
            {
                eBoundingCircle2 circle;
                return area ? area->BoundingCircle(circle).center : GenericVec2();
            }
        }

        eAreaInside::eAreaInside(std::shared_ptr<const eBoundingArea> shape)
            : area(std::move(shape)), fallback(ReferencePoint(area.get()))
        {
        }

        bool eAreaInside::Inside(const GenericVec2& point) const { return area && area->ContainsPoint2(point); }

        bool eAreaInside::Plan(const ePathRequest& request, const GenericVec2& from, ePath& path, bool& partial) const
        {
            partial = false;
            if (area)
            {
                Goal::eSingleArea goal(&path, request, from, area.get());
                eGridSearch search;
                SearchCells(search, goal);
                if (path.found)
                    return true;
            }
            return fallback.PlanNow(request, from, path, &partial);
        }
    }

    void Await(ePatherTaskResult& result)
    {
        while (!result.ready.load(std::memory_order_acquire))
        {
            if (!IsAsyncPatherActive())
            {
                // The planner is stopping and may have dropped the job: one pass shows whether it
                // still ran.
                if (eAsyncPatherManager::Exists())
                    eAsyncPatherManager::Instance().WaitPass();
                if (!result.ready.load(std::memory_order_acquire))
                {
                    result.found = false;
                    result.path = ePath();
                    result.ready.store(true, std::memory_order_release);
                }
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
}
