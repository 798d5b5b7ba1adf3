#include "scene/scenario_state.h"

#include "scene/scene_events.h"

namespace Scene
{
    namespace ScenarioStateDetail
    {
        void AnnounceTimer()
        {
            Events::Scene::cmSC_Timer changed;
            SendEvent(changed);
        }
    }

    void eScenarioTimer::Set(int32_t quant)
    {
        set = true;
        endQuant = quant;
        ScenarioStateDetail::AnnounceTimer();
    }

    void eScenarioTimer::Reset()
    {
        bool wasSet = set;
        set = false;
        endQuant = 0;
        if (wasSet)
            ScenarioStateDetail::AnnounceTimer();
    }

    void eScenarioTimer::Step(int32_t currentQuant)
    {
        if (!set || currentQuant < endQuant)
            return;
        set = false;
        ScenarioStateDetail::AnnounceTimer();
    }

    eScenarioTimer& ScenarioTimer()
    {
        static eScenarioTimer timer;
        return timer;
    }

    void eObjectiveProgress::Set(float progress)
    {
        set = true;
        value = progress;
        Events::Scene::cmSC_ObjectiveProgress changed;
        SendEvent(changed);
    }

    void eObjectiveProgress::Reset()
    {
        bool wasSet = set;
        set = false;
        value = 0.0f;
        if (wasSet)
        {
            Events::Scene::cmSC_ObjectiveProgress changed;
            SendEvent(changed);
        }
    }

    eObjectiveProgress& ObjectiveProgress()
    {
        static eObjectiveProgress progress;
        return progress;
    }

    int32_t& MissionResult()
    {
        static int32_t result = 0;
        return result;
    }
}
