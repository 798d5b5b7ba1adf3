#pragma once
// The one loading progress tracker of the program: the scene manager, the scene readers and the
// preload feed it while a scene is loaded or saved; it turns the work done into a fraction between 0
// and 1 and tells the loading screens through events. Nested Begin / End pairs count: only the
// outermost pair announces itself and resets the numbers.
//
// Threads: fed on the thread that runs the load. While the loading thread runs it (threaded), the
// update event is posted, so that its receivers run on main_loop, and cmSC_IOLoadingThreadUpdate is
// sent on the loading thread itself. No lock: one load or save at a time.

#include "base/event.h"

#include <cstdint>
#include <string>

class eResourceName;

namespace Events::Scene
{
    using cmSC_IOProgressUpdate = eGenericEvent<4129, std::string>;
    using cmSC_IOLoadingThreadUpdate = eGenericEvent<4132>;
    using cmSC_IOProgressBegin = eGenericEvent<4133, int32_t>;
    using cmSC_IOProgressEnd = eGenericEvent<4136, int32_t>;
}

namespace Scene
{
    class eLoadingProgress
    {
    public:
        static constexpr int32_t kIdle = 0;
        static constexpr int32_t kLoading = 1;
        static constexpr int32_t kSaving = 2;

        void BeginLoad() { Begin(kLoading); }
        void BeginSave() { Begin(kSaving); }
        void Begin(int32_t kind);
        void End();
        // Adds the work of reading one scene file to the expected total. The file is outside
        // content: one that does not read counts what was read before the error.
        void EstimateScene(const eResourceName& file);
        void AddExpected(float amount) { expected += amount; }
        // The text names the step (already localised); amount is the work just done.
        void Update(const std::string& text, float amount);
        void SetThreaded(bool on) { threaded = on; }

        int32_t Kind() const { return kind; }
        bool Active() const { return kind != kIdle; }
        bool Threaded() const { return threaded; }
        int32_t Depth() const { return depth; }
        float Expected() const { return expected; }
        float Done() const { return done; }
        float Fraction() const { return fraction; }

    private:
        int32_t kind = kIdle;
        bool threaded = false;
        int32_t depth = 0;
        float expected = 0.0f;
        float done = 0.0f;
        float fraction = 0.0f;
    };

    eLoadingProgress& LoadingProgress();
    // The text of a localisation key for the progress, the key itself when no catalogue has it.
    std::string ProgressText(const char* key);
    // The number of threaded updates so far (every 50th sends no loading-thread update).
    uint32_t ThreadedUpdateCount();
}
