// Frames per second of the device check scene with a few thousand draw calls per frame: once through the
// hardware render interface (recording, dirty-state application, the command stream and the device
// thread), and once with the same draws issued directly to GL on the device thread. Both frames end the
// same way (present, then wait for GL to finish), and the last figure printed is the layer's draw rate
// as a share of direct GL's. Each draw has its own constants, as a mesh draw does.
#include <benchmark/benchmark.h>


#include "bench_ratio.h"
#include "support/first_frame_direct_gl.h"
#include "zel/render/device/first_frame.h"
#include "zel/render/device/gl_device.h"
#include "zel/render/device/shader_container.h"

namespace
{
    void LayerDraws(benchmark::State& state) { KvBench::DeviceFrames(state); }

    using KvBench::DirectGlDraws;
}

BENCHMARK(LayerDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(DirectGlDraws)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

KV_BENCHMARK_MAIN_WITH_RATIOS({{"LayerDraws", "DirectGlDraws"}})
