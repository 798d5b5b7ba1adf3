#pragma once
// Thread managers: not system threads but objects whose Execute the owner calls from frame events
// on "main_loop" (the multiplayer code's periodic executors derive from it). They form a stack:
// a new manager becomes the current one and remembers the one it replaced; a derived Execute runs
// the manager below first (through the base Execute or RunGuarded), then its own work. A manager
// may ask to be deleted while it executes; it is then deleted when its execution ends.
//
// Managers are meant to be deleted in the reverse order of their creation; one deleted out of
// order is unlinked from the stack, so the current manager never refers to a deleted one.

namespace Core
{
    class eThreadManager
    {
    public:
        explicit eThreadManager(const char* name);
        virtual ~eThreadManager();
        eThreadManager(const eThreadManager&) = delete;
        eThreadManager& operator=(const eThreadManager&) = delete;

        virtual void Hook() {}
        // One pass: the base runs the manager below, guarded.
        virtual void Execute();

        void RunGuarded();
        void RequestDelete();

        const char* Name() const { return name; }
        eThreadManager* Below() const { return below; }
        bool Busy() const { return busy; }

        static eThreadManager* Current();

    private:
        const char* name;
        bool deleteRequested = false;
        bool busy = false;
        eThreadManager* below;
        eThreadManager* above = nullptr;
    };
}
