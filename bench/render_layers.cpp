// Frames of 2,000 cubes on "gl45" three ways in one run: painted as primitives into a render
// context and drawn through its layer (heap, submission, sorting, material runs, one drawable call
// per primitive), issued straight to the hardware render interface, and issued straight to GL on
// the device thread. Every loop presents and waits for GL. The ratios printed are the layer's draw
// rate as a share of the device loop's, and the device loop's as a share of direct GL's.
#include <benchmark/benchmark.h>


#include "bench_ratio.h"
#include "support/first_frame_direct_gl.h"
#include "zel/render/device/first_frame.h"
#include "zel/render/device/gl_device.h"
#include "zel/render/material.h"
#include "zel/render/render_context.h"
#include "zel/render/render_layers.h"
#include "zel/render/render_material.h"

namespace
{
    constexpr uint32_t kDraws = KvBench::kFrameDraws;
    using KvBench::Bench;
    using KvBench::EndFrame;
    using KvBench::Report;

    // The scene's settings as a material (one Begin per frame: every primitive has the same key)
    // and its cubes as the drawable of the primitives.
    struct eCubeMaterial : Render::eMaterial
    {
        Render::eFirstFrame* scene = nullptr;
        void Begin(uint32_t) override { scene->Begin(Render::CurrentDeviceContext()); }
        void Apply(int32_t, Render::ePrimitive&) override {}
        void EndPass(int32_t, Render::ePrimitive&) override {}
    };
    struct eCubes : Render::eDrawable
    {
        Render::eFirstFrame* scene = nullptr;
        float angle = 0;
        void Draw(Render::eContext&, Render::ePrimitive& primitive) override
        {
            scene->DrawCopy(Render::CurrentDeviceContext(), angle, primitive.firstVertex, kDraws);
        }
    };

    void LayerDraws(benchmark::State& state)
    {
        auto& b = Bench();
        if (!b.scene->ok)
        {
            state.SkipWithError(b.scene->error.c_str());
            return;
        }
        Render::eHwDevice* saved = Render::RenderDevice;
        Render::RenderDevice = b.device.get();
        {
            Render::eContext context(Render::CONTEXT_IMMEDIATE, 0, 0);
            Render::AddLayerById(context, 2, -1);  // sorts by material key and sort value
            context.SetMainTarget(b.scene->Target(), b.scene->Depth(), nullptr);
            eCubeMaterial material;
            material.scene = b.scene;
            eCubes cubes;
            cubes.scene = b.scene;
            Render::eContextScope scope(&context);
            for (auto _ : state)
            {
                cubes.angle += 0.01f;
                for (uint32_t c = 0; c < kDraws; ++c)
                {
                    Render::ePrimitive* p = context.NewPrimitive();
                    p->layerId = 2;
                    p->firstVertex = c;
                    p->sortValue = uint16_t(c);
                    p->material = &material;
                    p->mesh = &cubes;
                    p->SetVertexFormat(b.scene->Format());
                    p->Submit(context);
                }
                context.Render(true);
                EndFrame(b.device.get());
            }
        }
        Render::RenderDevice = saved;
        Report(state);
    }

    void DeviceDraws(benchmark::State& state) { KvBench::DeviceFrames(state); }

    using KvBench::DirectGlDraws;
}

BENCHMARK(LayerDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(DeviceDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(DirectGlDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

KV_BENCHMARK_MAIN_WITH_RATIOS({{"LayerDraws", "DeviceDraws"}, {"DeviceDraws", "DirectGlDraws"}})
