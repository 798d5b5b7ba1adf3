// Frames per second of the device check scene with a few thousand draw calls per frame: once through the
// hardware render interface (recording, dirty-state application, the command stream and the device
// thread), and once with the same draws issued directly to GL on the device thread. Both frames end the
// same way (present, then wait for GL to finish), and the last figure printed is the layer's draw rate
// as a share of direct GL's. Each draw has its own constants, as a mesh draw does.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "bench_ratio.h"
#include "support/first_frame_direct_gl.h"
#include "zel/render/device/first_frame.h"
#include "zel/render/device/gl_device.h"
#include "zel/render/device/shader_container.h"

namespace
{
    constexpr uint32_t kDraws = 2000;

    // The same end of frame for both loops: the frame is presented, then GL finishes it.
    void EndFrame(Render::eHwDevice* device)
    {
        device->Present(0);
        Render::Gl::Finish(device);
    }

    // Draws per second of wall-clock time (the device thread and the rasterizer's threads do the work,
    // so the calling thread's CPU time says nothing), from which the ratio is taken.
    void Report(benchmark::State& state)
    {
        state.SetItemsProcessed(state.iterations() * kDraws);
        state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    }

    struct eBenchDevice
    {
        std::unique_ptr<Render::eHwDevice> device;
        Render::eFirstFrame* scene = nullptr;
        eBenchDevice()
        {
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
            setenv("LP_NUM_THREADS", "2", 0);
            setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
            device = Render::CreateRenderDevice("gl45", -1, 0);
            Render::eHwDeviceSettings settings;
            settings.width = settings.height = 256;
            device->Init(settings);
            std::ifstream in(std::string(KOLVARN_SOURCE_DIR) + "/gamedata/resource/shader/first_frame.hlsl");
            std::stringstream source;
            source << in.rdbuf();
            scene = new Render::eFirstFrame(device.get(), source.str());
        }
        ~eBenchDevice()
        {
            delete scene;
            device.reset();
        }
    };

    eBenchDevice& Bench()
    {
        static eBenchDevice bench;
        return bench;
    }

    void LayerDraws(benchmark::State& state)
    {
        auto& b = Bench();
        if (!b.scene->ok)
        {
            state.SkipWithError(b.scene->error.c_str());
            return;
        }
        float angle = 0;
        for (auto _ : state)
        {
            b.scene->Draw(b.device->GetImmediateContext(), angle += 0.01f, kDraws);
            EndFrame(b.device.get());
        }
        Report(state);
    }

    // The same frame with plain GL.
    void DirectGlDraws(benchmark::State& state)
    {
        auto& b = Bench();
        if (!b.scene->ok)
        {
            state.SkipWithError(b.scene->error.c_str());
            return;
        }
        KvBench::DirectGlFrames(state, b.device.get(), b.scene, kDraws, &EndFrame, &Report);
    }
}

BENCHMARK(LayerDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(DirectGlDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

KV_BENCHMARK_MAIN_WITH_RATIOS({{"LayerDraws", "DirectGlDraws"}})
