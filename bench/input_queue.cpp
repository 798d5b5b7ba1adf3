// The input devices' queue against the obvious alternative: 100,000 window messages handed over
// through the device's single-producer queue and through a deque behind a mutex, in the same bursts
// (the cross-thread hand-over itself is checked by the device tests). The ratio is the cost of the
// hand-over alone.

#include "bench_ratio.h"
#include "device/input/input_devices.h"
#include "device/input/window_messages.h"

#include <deque>
#include <mutex>

namespace
{
    constexpr int32_t kRecords = 100'000;

    // A device that only counts what it is handed.
    class eCountingDevice : public Device::Input::eGeneric
    {
    public:
        bool HandleMessage(const Device::Input::eWindowMessage& message) override
        {
            sum += message.wparam;
            ++count;
            return true;
        }
        uint64_t sum = 0;
        int64_t count = 0;
    };

    Device::Input::eWindowMessage Record(int32_t i)
    {
        Device::Input::eWindowMessage record;
        record.message = Device::WM_KEYDOWN;
        record.wparam = uint64_t(i & 0xFF);
        record.time = i;
        return record;
    }

    // Input arrives in bursts between two frames: the window procedure appends a burst, then the
    // frame's poll takes it. 500 frames of 200 records make the 100,000.
    constexpr int32_t kBurst = 200;

    void BM_DeviceQueue(benchmark::State& state)
    {
        eCountingDevice device;
        for (auto _ : state)
        {
            for (int32_t at = 0; at < kRecords; at += kBurst)
            {
                for (int32_t i = at; i < at + kBurst; ++i)
                    device.Push(Record(i));
                device.Poll();
            }
        }
        benchmark::DoNotOptimize(device.sum);
        state.SetItemsProcessed(state.iterations() * kRecords);
    }
    BENCHMARK(BM_DeviceQueue)->Unit(benchmark::kMillisecond);

    void BM_MutexDeque(benchmark::State& state)
    {
        std::mutex lock;
        std::deque<Device::Input::eWindowMessage> queue;
        uint64_t sum = 0;
        for (auto _ : state)
        {
            for (int32_t at = 0; at < kRecords; at += kBurst)
            {
                for (int32_t i = at; i < at + kBurst; ++i)
                {
                    std::lock_guard guard(lock);
                    queue.push_back(Record(i));
                }
                // Takes what was complete when it began, one record at a time, as the device does.
                size_t n;
                {
                    std::lock_guard guard(lock);
                    n = queue.size();
                }
                for (size_t i = 0; i < n; ++i)
                {
                    Device::Input::eWindowMessage record;
                    {
                        std::lock_guard guard(lock);
                        record = queue.front();
                        queue.pop_front();
                    }
                    sum += record.wparam;
                }
            }
        }
        benchmark::DoNotOptimize(sum);
        state.SetItemsProcessed(state.iterations() * kRecords);
    }
    BENCHMARK(BM_MutexDeque)->Unit(benchmark::kMillisecond);
}

KV_BENCHMARK_MAIN_WITH_RATIOS({{"BM_DeviceQueue", "BM_MutexDeque"}})
