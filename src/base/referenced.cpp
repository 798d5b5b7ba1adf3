#include "base/referenced.h"

#include "base/fatal_error.h"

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

    eDeferredList& Deferred()
    {
        static eDeferredList list;
        return list;
    }

    void DeleteTaken(std::vector<eReferenced*>& taken)
    {
        for (eReferenced* object : taken)
            delete object;
        taken.clear();
    }
}

void eReferenced::ReportOverflow()
{
    FatalError("eReferenced", 82, "Reference count overflow", APP_ERROR);
}

void eReferenced::ReleaseDeferred(eReferenced* object)
{
    eDeferredList& list = Deferred();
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
    eDeferredList& list = Deferred();
    std::vector<eReferenced*> taken;
    {
        std::lock_guard guard(list.mutex);
        taken.swap(list.spare);
        taken.swap(list.queued);
    }
    DeleteTaken(taken);
    std::lock_guard guard(list.mutex);
    if (list.spare.capacity() < taken.capacity())
        list.spare.swap(taken);
}

void StopDeferredRelease()
{
    eDeferredList& list = Deferred();
    std::vector<eReferenced*> taken;
    {
        std::lock_guard guard(list.mutex);
        taken.swap(list.queued);
        list.deferral = false;
    }
    DeleteTaken(taken);
}

void ResumeDeferredRelease()
{
    eDeferredList& list = Deferred();
    std::lock_guard guard(list.mutex);
    list.deferral = true;
}

size_t DeferredObjectCount()
{
    eDeferredList& list = Deferred();
    std::lock_guard guard(list.mutex);
    return list.queued.size();
}
