#include "core/referenced.h"

#include "core/report.h"

#include <mutex>
#include <vector>

namespace
{
    struct eDeferredList
    {
        std::mutex mutex;
        std::vector<eReferenced*> queued;
        std::vector<eReferenced*> spare;
        bool deferral = true;
    };

    eDeferredList& DeferredReleaseList()
    {
        static eDeferredList list;
        return list;
    }

    void DeleteTakenReferenced(std::vector<eReferenced*>& taken)
    {
        for (eReferenced* object : taken)
            delete object;
        taken.clear();
    }
}

void eReferenced::ReportOverflow()
{
    FatalError(eReportPlace{"eReferenced", 82}, "Reference count overflow", APP_ERROR);
}

void eReferenced::ReleaseDeferred(eReferenced* object)
{
    eDeferredList& list = DeferredReleaseList();
    {
        std::lock_guard guard(list.mutex);
        if (list.deferral)
        {
            list.queued.push_back(object);
            return;
        }
    }
    delete object;
}

void DeleteDeferredObjects()
{
    eDeferredList& list = DeferredReleaseList();
    std::vector<eReferenced*> taken;
    {
        std::lock_guard guard(list.mutex);
        taken.swap(list.spare);
        taken.swap(list.queued);
    }
    DeleteTakenReferenced(taken);
    std::lock_guard guard(list.mutex);
    if (list.spare.capacity() < taken.capacity())
        list.spare.swap(taken);
}

void StopDeferredRelease()
{
    eDeferredList& list = DeferredReleaseList();
    std::vector<eReferenced*> taken;
    {
        std::lock_guard guard(list.mutex);
        taken.swap(list.queued);
        list.deferral = false;
    }
    DeleteTakenReferenced(taken);
}

void ResumeDeferredRelease()
{
    eDeferredList& list = DeferredReleaseList();
    std::lock_guard guard(list.mutex);
    list.deferral = true;
}

size_t DeferredObjectCount()
{
    eDeferredList& list = DeferredReleaseList();
    std::lock_guard guard(list.mutex);
    return list.queued.size();
}
