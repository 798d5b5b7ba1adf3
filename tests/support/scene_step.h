#pragma once
// One simulation step of the current scene as the quant thread runs it (the counter advances, then
// cmQuant inside the in-quant state), and the checksum two machines compare after a step.

#include "base/event.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "core/referenced.h"
#include "scene/scene.h"
#include "scene/scene_events.h"
#include "scene/scene_variables.h"
#include "text/randomizer.h"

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

    // The clocks, generators and worker settings a determinism run starts from, so that runs with
    // other worker counts start from the same bits.
    inline void ResetSimulation(int32_t workers, bool shuffled, uint32_t seed)
    {
        Scene::dev_maxClientQuantThreads = workers;
        Scene::dev_shuffleQuantTasks = shuffled ? 1 : 0;
        XRnd::SyncedGlobalRandomizer().SetSeed(seed);
        XRnd::SyncedGlobalRandomizer().SetCount(0);
        XRnd::EntityLocalRandomizer().SetSeed(1);
        Core::QuantControl().ResetAll();
        Core::QuantControl().ResetClock();
    }

    // A new scene, current and created.
    inline Scene::eScene* CreateCurrentScene()
    {
        Scene::eScene* scene = eReferenced::New<Scene::eScene>();
        Scene::SetCurrentScene(scene);
        scene->SceneCreate();
        return scene;
    }

    // Destroys and releases the current scene and puts the worker settings back.
    inline void DestroyCurrentScene(Scene::eScene* scene)
    {
        scene->SceneDestroy();
        Scene::SetCurrentScene(nullptr);
        scene->Release();
        Scene::dev_maxClientQuantThreads = 0;
        Scene::dev_shuffleQuantTasks = 0;
    }
}
