#include "text/randomizer.h"

#include "core/report.h"
#include "core/thread_storage.h"

#include <string>

namespace
{
    thread_local XRnd::eRandomizer* t_currentRandomizer = nullptr;
}

void XRnd::EmptyRangeError(const char* operation, int64_t a, int64_t b)
{
    KV_FATAL(std::string("eRandomizer::") + operation + ": empty range [" + std::to_string(a) + ", " +
             std::to_string(b) + ")");
}

XRnd::eEntityRandomizer& XRnd::SyncedGlobalRandomizer()
{
    static eEntityRandomizer generator("synced_global", eRandomizer::e_synced_global);
    return generator;
}

XRnd::eEntityRandomizer& XRnd::EntityLocalRandomizer()
{
    static eEntityRandomizer generator("entity_local", eRandomizer::e_entity_local);
    return generator;
}

XRnd::eRandomizer& XRnd::ThreadRandomizer()
{
    static eThreadStorage<eRandomizer> storage;
    return *storage.Get();
}

XRnd::eRandomizer& XRnd::CurrentRandomizer()
{
    if (!t_currentRandomizer)
        t_currentRandomizer = &ThreadRandomizer();
    return *t_currentRandomizer;
}

XRnd::eRandomizer& XRnd::SetCurrentRandomizer(eRandomizer& generator)
{
    eRandomizer& previous = CurrentRandomizer();
    t_currentRandomizer = &generator;
    return previous;
}

XRnd::eLocalRandomScope::eLocalRandomScope()
{
    previous = &SetCurrentRandomizer(ThreadRandomizer());
    seed = previous->Seed();
    count = previous->Count();
}

XRnd::eLocalRandomScope::~eLocalRandomScope()
{
    SetCurrentRandomizer(*previous);
    // Putting the thread's own generator back would hand out the same "local" numbers in every
    // scope opened outside a simulation step.
    if (previous == &ThreadRandomizer())
        return;
    previous->SetSeed(seed);
    previous->SetCount(count);
}
