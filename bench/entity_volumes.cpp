// Entity volumes and extender events at battle sizes. Traces: a ray through each of 6,000 box
// volumes riding bones of 600 entities, while every step half of the bones move; the volumes
// follow their bone by its change counter, the twin recomputes every world transform before each
// trace. Extender events: EE_UPDATE dispatched to one listening extender on each of 10,000
// entities, against calling the extenders directly. The closing ratios compare items per second.
#include <benchmark/benchmark.h>

#include <vector>

#include "entity/bone.h"
#include "entity/extender.h"
#include "entity/game_entity.h"
#include "entity/skeleton.h"
#include "entity/volume.h"
#include "entity/volume_generic.h"

#include "bench_ratio.h"

namespace EntityVolumesBench
{
    constexpr int kEntities = 600;
    constexpr int kBonesPerEntity = 10;
    constexpr int kListeners = 10000;

    struct eField
    {
        std::vector<eGameEntity*> entities;
        std::vector<eBone*> bones;
        std::vector<Entity::eVolume*> volumes;
        int step = 0;

        eField()
        {
            for (int e = 0; e < kEntities; ++e)
            {
                auto* entity = eReferenced::New<eGameEntity>();
                entity->id = uint32_t(e + 1);
                eSkeleton* skeleton = entity->EnsureSkeleton();
                Matrix4x3 at;
                at.o = {float(e % 30) * 50.0f, float(e / 30) * 50.0f, 0.0f};
                skeleton->SetTransform(at);
                for (int b = 0; b < kBonesPerEntity; ++b)
                {
                    eBone* bone = eReferenced::New<eBone>();
                    bone->name = eTag(("b" + std::to_string(b)).c_str());
                    eBone::AttachTo(bone, skeleton);
                    Matrix4x3 local;
                    local.o = {float(b) * 4.0f, 0.0f, 2.0f};
                    bone->SetTransform(local);
                    bones.push_back(bone);
                    Entity::eVolume& volume = entity->volumes.Add(new Entity::eVolume(bone->name));
                    volume.SetBox({3.0f, 3.0f, 3.0f});
                    volume.Definition()->bone = bone->name;
                    volume.owner = entity;
                    volume.BindToBone();
                    volumes.push_back(&volume);
                }
                entities.push_back(entity);
            }
        }
        ~eField()
        {
            for (eGameEntity* entity : entities)
                entity->Release();
        }

        // Every other bone turns a little; the rest stay where they are.
        void MoveHalf()
        {
            ++step;
            for (size_t i = size_t(step & 1); i < bones.size(); i += 2)
            {
                Matrix4x3 local = bones[i]->localF;
                local.o.z = 2.0f + float(step % 7) * 0.1f;
                bones[i]->SetTransform(local);
            }
        }
    };

    template <bool recompute>
    void Traces(benchmark::State& state)
    {
        eField field;
        std::vector<Entity::eVolumeHit> hits;
        int64_t found = 0;
        for (auto _ : state)
        {
            field.MoveHalf();
            for (Entity::eVolume* volume : field.volumes)
            {
                if (recompute)
                    volume->UpdateWorld();
                hits.clear();
                const GenericVec3 target = volume->bone->WorldMatrix().o;
                found += volume->Trace(target - GenericVec3{10.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, hits) ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(found);
        state.SetItemsProcessed(state.iterations() * int64_t(field.volumes.size()));
    }

    void VolumeTraces(benchmark::State& state) { Traces<false>(state); }
    void VolumeTracesRecomputed(benchmark::State& state) { Traces<true>(state); }

    class eCounter : public Entity::eExtender
    {
    public:
        eCounter() { flags = 1u << Entity::EE_UPDATE; }
        void OnEvent(const Entity::eExtenderEventRecord& record) override { count += record.id + 1; }
        uint64_t count = 0;
    };

    struct eListeners
    {
        std::vector<eGameEntity*> entities;
        std::vector<eCounter*> counters;
        eListeners()
        {
            for (int i = 0; i < kListeners; ++i)
            {
                auto* entity = eReferenced::New<eGameEntity>();
                auto* counter = eReferenced::New<eCounter>();
                entity->AddExtender(counter);
                entities.push_back(entity);
                counters.push_back(counter);
            }
        }
        ~eListeners()
        {
            for (eGameEntity* entity : entities)
                entity->Release();
        }
    };

    void UpdateDispatch(benchmark::State& state)
    {
        eListeners all;
        for (auto _ : state)
            for (eGameEntity* entity : all.entities)
                entity->DispatchToExtenders(Entity::EE_UPDATE);
        benchmark::DoNotOptimize(all.counters.front()->count);
        state.SetItemsProcessed(state.iterations() * kListeners);
    }

    void UpdateDirect(benchmark::State& state)
    {
        eListeners all;
        const Entity::eExtenderEventRecord record{Entity::EE_UPDATE, 0};
        for (auto _ : state)
            for (eCounter* counter : all.counters)
                counter->OnEvent(record);
        benchmark::DoNotOptimize(all.counters.front()->count);
        state.SetItemsProcessed(state.iterations() * kListeners);
    }
}

BENCHMARK(EntityVolumesBench::VolumeTraces)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(EntityVolumesBench::VolumeTracesRecomputed)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(EntityVolumesBench::UpdateDispatch)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(EntityVolumesBench::UpdateDirect)->Unit(benchmark::kMicrosecond)->MinTime(1.0);

KV_BENCHMARK_MAIN_WITH_RATIOS({{"EntityVolumesBench::VolumeTraces", "EntityVolumesBench::VolumeTracesRecomputed"},
                               {"EntityVolumesBench::UpdateDispatch", "EntityVolumesBench::UpdateDirect"}})
