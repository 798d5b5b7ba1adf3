#include "base/thread_manager.h"

#include "base/log_channel.h"

namespace Core
{
    namespace
    {
        eThreadManager* currentThreadManager = nullptr;

        void LogThreadManager(const char* name, const char* what)
        {
            if (Log::mp.Enabled(1))
                Log::mp.BeginLine() << "ThreadManager " << name << what << Log::end;
        }
    }

    eThreadManager::eThreadManager(const char* name) : name(name), below(currentThreadManager)
    {
        if (below)
            below->above = this;
        currentThreadManager = this;
        LogThreadManager(name, " started");
    }

    eThreadManager::~eThreadManager()
    {
        if (above)
        {
            // Deleted out of order: the manager above now rests on ours below.
            above->below = below;
            if (below)
                below->above = above;
        }
        else
        {
            currentThreadManager = below;
            if (below)
            {
                below->above = nullptr;
                // Only here does the manager below become current again.
                LogThreadManager(below->name, " restored");
            }
        }
    }

    void eThreadManager::Execute()
    {
        if (below)
            below->RunGuarded();
    }

    void eThreadManager::RunGuarded()
    {
        busy = true;
        Execute();
        busy = false;
        if (deleteRequested)
            delete this;
    }

    void eThreadManager::RequestDelete()
    {
        if (busy)
            deleteRequested = true;
        else
            delete this;
    }

    eThreadManager* eThreadManager::Current()
    {
        return currentThreadManager;
    }
}
