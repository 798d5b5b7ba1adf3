// The scene's per-step paths: one step of a battle whose entities queue quant items (on "quant" and
// over the quant pool), and thin ray traces against entity volumes.
#include <benchmark/benchmark.h>

#include "base/event.h"
#include "base/quant_control.h"
#include "geometry/trace_volume.h"
#include "scene/scene.h"
#include "scene/scene_events.h"
#include "scene/scene_trace.h"
#include "scene/scene_variables.h"

#include <deque>
#include <memory>
#include <vector>

namespace
{
    class eBenchEntity : public Scene::eSceneEntity
    {
    public:
        eBenchEntity(uint32_t id, Scene::eScene* scene, int32_t items) : eSceneEntity(id, Scene::ENTITY_WANTS_UPDATES), scene(scene), items(items) {}
        void MainUpdate() override
        {
            for (int32_t i = 0; i < items; ++i)
                scene->PostQuantItem([this] { state = state * 1664525u + 1013904223u; });
        }
        bool WorldBox(GenericVec3& centre, GenericVec3& half) const override
        {
            centre = position;
            half = {1, 1, 1};
            return true;
        }
        std::span<Scene::eSceneVolume* const> Volumes() const override { return volumes; }

        Scene::eScene* scene;
        int32_t items;
        uint32_t state = 1;
        GenericVec3 position;
        std::vector<Scene::eSceneVolume*> volumes;
    };

    void Step()
    {
        Core::QuantControl().SetStep(40);
        Core::QuantControl().PushInQuant(true);
        Core::QuantControl().AdvanceCounter();
        Events::Scene::cmQuant quant;
        SendEvent(quant);
        Core::QuantControl().PopInQuant();
    }

    // range(0) entities with range(1) items each; range(2) quant workers.
    void SceneStepWithItems(benchmark::State& state)
    {
        Scene::dev_maxClientQuantThreads = int32_t(state.range(2));
        Scene::eScene* scene = eReferenced::New<Scene::eScene>();
        scene->SceneCreate();
        std::deque<eBenchEntity> entities;
        for (int64_t i = 0; i < state.range(0); ++i)
            scene->AddEntity(&entities.emplace_back(uint32_t(i + 1), scene, int32_t(state.range(1))));
        scene->SceneInit();
        for (auto _ : state)
            Step();
        scene->SceneDestroy();
        scene->Release();
        Scene::dev_maxClientQuantThreads = 0;
        state.SetItemsProcessed(state.iterations() * state.range(0) * state.range(1));
    }
    BENCHMARK(SceneStepWithItems)->Args({200, 4, 0})->Args({200, 4, 4})->Args({2000, 4, 0})->Args({2000, 4, 4});

    // A row of range(0) entities, each with a box volume, traced end to end in volume mode.
    void SceneRayTraceThroughVolumes(benchmark::State& state)
    {
        Scene::eScene* scene = eReferenced::New<Scene::eScene>();
        Scene::SetCurrentScene(scene);
        scene->SceneCreate();
        std::deque<eBenchEntity> entities;
        std::vector<std::unique_ptr<Scene::eSceneVolume>> volumes;
        TraceVolume::eBox* box = eReferenced::New<TraceVolume::eBox>(1.0f, 1.0f, 1.0f);
        for (int64_t i = 0; i < state.range(0); ++i)
        {
            eBenchEntity& entity = entities.emplace_back(uint32_t(i + 1), scene, 0);
            entity.position = {float(i) * 4.0f, 0.0f, 0.0f};
            auto volume = std::make_unique<Scene::eSceneVolume>();
            volume->shape = box;
            volume->transform.forward.o = entity.position;
            volume->transform.UpdateInverse();
            entity.volumes.push_back(volume.get());
            volumes.push_back(std::move(volume));
            scene->AddEntity(&entity);
        }
        std::vector<Scene::eSceneRayHit> hits;
        const GenericVec3 from{-5.0f, 0.1f, 0.1f}, to{float(state.range(0)) * 4.0f, 0.1f, 0.1f};
        for (auto _ : state)
        {
            Scene::eSceneRayTrace trace(Scene::TRACE_ENTITIES | Scene::TRACE_VOLUMES);
            trace.SetSegment(from, to);
            benchmark::DoNotOptimize(trace.Run(&hits));
        }
        scene->SceneDestroy();
        Scene::SetCurrentScene(nullptr);
        scene->Release();
        box->Release();
    }
    BENCHMARK(SceneRayTraceThroughVolumes)->Arg(16)->Arg(256);
}

BENCHMARK_MAIN();
