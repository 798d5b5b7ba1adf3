#pragma once
// The loading progress of a scene load or save: the work expected, the work done and the text of
// the current step. Fed by the scene manager, the scene files and the preload; watchers read it
// through the scene's progress query. One load or save at a time, on its thread.

#include <string>
#include <vector>

namespace Scene
{
    class eLoadingProgress
    {
    public:
        void BeginLoad();
        void BeginSave();
        void End();
        void AddExpected(int units) { expected += units; }
        // The step's text key and the units of work just done.
        void Update(const char* key, int done);

        bool Active() const { return active; }
        bool Saving() const { return saving; }
        int Expected() const { return expected; }
        int Done() const { return done; }
        const std::string& Text() const { return text; }
        // The distinct step texts in order (what a loading screen shows).
        const std::vector<std::string>& Steps() const { return steps; }

    private:
        bool active = false;
        bool saving = false;
        int expected = 0;
        int done = 0;
        std::string text;
        std::vector<std::string> steps;
    };

    eLoadingProgress& LoadingProgress();
}
