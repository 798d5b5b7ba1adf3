#pragma once
// The planner thread "async_pather_manager" and the mirror of the path data it plans on.
//
// The planner never touches the simulation's path data: it works on the asynchronous pather
// context, a private copy of the default context's networks, heightmap and spatial storage. Every
// change of the default data is applied at once on the simulation side and, in the same step,
// queued as an update job that replays it on the copy; path tasks queue behind the updates. A pass
// of the loop drains the update queue, runs one task, and one bot task only when the task queue is
// (or becomes) empty; an idle pass sleeps 10 ms.
//
// Two gates. Updates are mirrored from the moment StartPather has built both network tables until
// StopPather, so the copy never misses a change made while the scene finishes loading. Path tasks
// wait for the battle to run (IsAsyncPatherActive); a refused task is reported to its caller. The
// unit library's preview scene plans synchronously only: nothing is queued there.
//
//     Pather::AddPatherObstacle(shape, owner, kind);      // simulation side: default now, copy later

#include "actor/pather/pather_context.h"
#include "actor/pather/pather_network.h"
#include "base/task_thread.h"
#include "core/critical_resource.h"

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

namespace Pather
{
    using eJob = std::function<void()>;

    class eAsyncPatherManager : public Core::eTaskThread::eTask
    {
    public:
        static eAsyncPatherManager& Instance();
        // Whether a manager exists (the first accepted job or stop makes it).
        static bool Exists();

        eAsyncPatherManager();
        ~eAsyncPatherManager() override;

        // False when the gate refused the job (it is destroyed unrun). An update waits until the
        // path tasks launched before it have run, so that none of them sees it.
        bool PushUpdate(eJob job);
        // Updates queued so far (the stamp a launched path task applies through).
        uint64_t UpdatesQueued() const { return queuedUpdates.load(); }
        // Planner thread: applies the queued updates in order until `stamp` of them have run.
        void ApplyUpdatesThrough(uint64_t stamp);
        bool PushTask(eJob job);
        bool PushBotTask(eJob job);
        void RequestClear();
        // Returns once the loop has completed a pass after the call, or the thread has ended, or
        // the program is quitting.
        void WaitPass();
        void Run(uint64_t argument) override;

    private:
        using eQueue = eCriticalResource<std::deque<eJob>>;
        static void Append(eQueue& queue, eJob&& job);
        static bool TakeFirst(eQueue& queue, eJob& job);
        static void Empty(eQueue& queue);

        void RunUpdate(eJob& job);

        eQueue updates;
        std::atomic<uint64_t> queuedUpdates{0};
        std::atomic<uint64_t> appliedUpdates{0};
        eQueue botTasks;
        eQueue tasks;
        std::atomic<uint8_t> clearRequest{0};
        std::atomic<uint8_t> passMarker{0};
        std::atomic<bool> stopping{false};
        std::atomic<bool> ended{false};
        std::unique_ptr<Core::eTaskThread> thread;
    };

    // Battle running, asynchronous planning allowed and the planner's data made: path tasks may go.
    bool IsAsyncPatherActive();
    // Both tables built and not yet stopped: changes are mirrored.
    bool IsPatherMirroring();

    void StartPather();
    void StopPather();
    void RebuildPatherNetworks();

    // Mirrored changes (simulation side).
    int32_t AddPatherObstacle(const eBoundingObject& shape, const eObstacleOwner& owner, uint8_t kind);
    void QueuePatherUpdate(int32_t slot);
    void AddPatherTerrainChange(const eBoundingBox2& box);

    // Table-level operations; empty entries are skipped.
    int32_t AddObstacleToNetworks(eNetworkTable& table, std::shared_ptr<const eBoundingObject> shape,
                                  const eObstacleOwner& owner, uint8_t kind);
    void RemoveObstacleFromNetworks(eNetworkTable& table, int32_t slot);
    void AddTerrainChangeToNetworks(eNetworkTable& table, const eBoundingBox2& box);
    void RebuildNetworks(eNetworkTable& table);
    void CreateNetworks(const ePatherContextRef& context);
    void DeleteNetworks(eNetworkTable& table);

    // Installs the mirror hooks of the heightmap, the territory and the spatial storage.
    void InstallPatherMirrors();
}
