#pragma once
// One simulation step of the current scene as the quant thread runs it (the counter advances, then
// cmQuant inside the in-quant state), and the checksum two machines compare after a step.

#include "base/event.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "scene/scene.h"
#include "scene/scene_events.h"

#include <cstdint>

namespace KvTest
{
    inline void StepScene(int32_t milliseconds = 40)
    {
        Core::QuantControl().SetStep(milliseconds);
        Core::QuantControl().PushInQuant(true);
        Core::QuantControl().AdvanceCounter();
        Events::Scene::cmQuant quant;
        SendEvent(quant);
        Core::QuantControl().PopInQuant();
    }

    inline uint32_t SyncedSceneCrc()
    {
        eSyncer syncer;
        Scene::CheckSyncedSceneState(syncer);
        return syncer.Value();
    }
}
