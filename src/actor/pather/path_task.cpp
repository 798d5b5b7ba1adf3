#include "actor/pather/path_task.h"

#include "actor/pather/grid_search.h"
#include "geometry/bounding_object.h"

namespace Pather
{
    namespace Task
    {
        void eGeneric::Start(const ePathRequest& request, const GenericVec2& from, const std::shared_ptr<ePatherTaskResult>& result) const
        {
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
}
