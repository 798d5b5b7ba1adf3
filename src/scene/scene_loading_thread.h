#pragma once
// The scene loading thread. When the scene manager may use a thread and
// "dbg_disable_scene_loading_thread" is off, the body of a load runs on a task thread named
// "loading" while main_loop keeps the screen alive: it pumps posted events and timers and runs
// reduced frames, and at each read-only frame end merges into the main render context what the
// loading thread last recorded into its own. eSceneLoadTask owns this arrangement for one load and
// never outlives the LoadScene call that made it.
//
// The renderer and the GUI toolkit sit above the scene: the render contexts are reached through
// eLoadingRenderer (none installed: nothing is recorded or merged) and the frame pass through the
// frame pump (by default the four frame events with FRAME_RENDER).
//
// Threads: the task is made and destroyed on main_loop; Run and the context swap run on "loading";
// the merge runs on main_loop. The lock guards the two contexts, the binding and the ready flag.

#include "base/event.h"
#include "base/task_thread.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>

namespace Scene
{
    class eManager;
    struct SceneLoadRequest;

    // The render contexts of a load, as opaque handles (0: none).
    class eLoadingRenderer
    {
    public:
        virtual ~eLoadingRenderer() = default;
        // A private render context (key 3, flags 255, second key 0).
        virtual uint64_t CreateContext() = 0;
        virtual void DeleteContext(uint64_t context) = 0;
        // Binds the context to the calling thread; deleting the binding with restore brings back
        // the thread's previous binding, without restore it is simply dropped.
        virtual uint64_t BindContext(uint64_t context) = 0;
        virtual void DeleteBinding(uint64_t binding, bool restore) = 0;
        // Merges the context's layers into the main render context (merge mode 3).
        virtual void MergeIntoMain(uint64_t context) = 0;
    };
    void SetLoadingRenderer(eLoadingRenderer* renderer);

    // One pass of cmFrameStart, cmFrameRoEnd, cmFrameRwStart, cmFrameEnd outside the main loop.
    void PumpFrameEvents();
    // The GUI toolkit installs its own pass; null restores the four events.
    void SetFramePump(std::function<void()> pump);

    // True from just before the loading thread starts until its task is destroyed.
    bool SceneLoadingActive();
    void SetSceneLoadingActive(bool on);

    class eSceneLoadTask : public eEventable, public Core::eTaskThread::eTask
    {
    public:
        eSceneLoadTask(eManager* manager, const SceneLoadRequest* request);
        ~eSceneLoadTask() override;
        eSceneLoadTask(const eSceneLoadTask&) = delete;
        eSceneLoadTask& operator=(const eSceneLoadTask&) = delete;

        void Run(uint64_t argument) override;
        void OnEvent(eEvent& event) override;

        // Starts the thread and pumps main_loop until it is done.
        void RunAndWait();
        bool IsDone() { return thread.IsDone(); }
        // What the load body threw, rethrown by the caller on main_loop.
        std::exception_ptr Failure() const { return failure; }
        uint32_t Merges() const { return merges; }
        uint32_t Swaps() const { return swaps; }

    private:
        Core::eTaskThread thread;
        eManager* manager;
        const SceneLoadRequest* request;
        uint64_t binding = 0;
        uint64_t recording = 0;
        uint64_t readyContext = 0;
        bool ready = false;
        std::mutex lock;
        std::exception_ptr failure;
        uint32_t merges = 0;
        uint32_t swaps = 0;
    };
}
