#pragma once
// The mission's small scene-wide values: the scenario timer that mission logic sets to count down to
// a quant, the objective progress shown to the player, and the mission result. The scene resets all
// three when it is created; the timer is tested at the start of every step. Changes are announced
// with cmSC_Timer and cmSC_ObjectiveProgress, so the interface and the mission logic hear them.
//
// Threads: set and tested on "quant" (mission logic, the step) or on main_loop while no step runs.

#include <cstdint>

namespace Scene
{
    class eScenarioTimer
    {
    public:
        void Set(int32_t endQuant);
        bool IsSet() const { return set; }
        int32_t EndQuant() const { return endQuant; }
        // Scene creation: a running timer is dropped, and cmSC_Timer sent when there was one.
        void Reset();
        // Start of a step: a timer whose end is reached is cleared and cmSC_Timer sent.
        void Step(int32_t currentQuant);

    private:
        bool set = false;
        int32_t endQuant = 0;
    };
    eScenarioTimer& ScenarioTimer();

    class eObjectiveProgress
    {
    public:
        void Set(float value);
        bool IsSet() const { return set; }
        float Value() const { return value; }
        // Scene creation: cleared, and cmSC_ObjectiveProgress sent when it was set.
        void Reset();

    private:
        bool set = false;
        float value = 0.0f;
    };
    eObjectiveProgress& ObjectiveProgress();

    // 0 while the mission runs; mission logic sets the outcome.
    int32_t& MissionResult();
}
