// The kernel's hot paths: allocation through the engine allocator, sending an event to its
// subscribers, taking and dropping references, and one per-thread storage lookup.
#include <benchmark/benchmark.h>

#include "base/app_events.h"
#include "base/event_router.h"
#include "core/referenced.h"
#include "core/thread_storage.h"

#include <memory>
#include <vector>

namespace
{
    void AllocateAndFree(benchmark::State& state)
    {
        const size_t size = static_cast<size_t>(state.range(0));
        for (auto _ : state)
        {
            void* block = ::operator new(size);
            benchmark::DoNotOptimize(block);
            ::operator delete(block);
        }
    }
    BENCHMARK(AllocateAndFree)->Arg(16)->Arg(256)->Arg(4096);

    void AllocateAndFreeThreaded(benchmark::State& state)
    {
        for (auto _ : state)
        {
            void* block = ::operator new(64);
            benchmark::DoNotOptimize(block);
            ::operator delete(block);
        }
    }
    BENCHMARK(AllocateAndFreeThreaded)->Threads(4);

    class eSink : public eEventable
    {
    public:
        void OnEvent(eEvent& event) override { benchmark::DoNotOptimize(event.id); }
    };

    void SendFrameEventToSubscribers(benchmark::State& state)
    {
        std::vector<std::unique_ptr<eSink>> sinks;
        for (int64_t i = 0; i < state.range(0); ++i)
        {
            sinks.push_back(std::make_unique<eSink>());
            sinks.back()->Subscribe(Events::cmFrameStart::kId);
        }
        for (auto _ : state)
        {
            Events::cmFrameStart event(0xFF);
            SendEvent(event);
        }
    }
    BENCHMARK(SendFrameEventToSubscribers)->Arg(1)->Arg(16);

    void PostAndDispatch(benchmark::State& state)
    {
        eSink sink;
        for (auto _ : state)
        {
            for (int i = 0; i < 64; ++i)
                PostEvent(Events::cmQuit(), &sink);
            eEventRouter::Instance().DispatchQueued();
        }
        state.SetItemsProcessed(state.iterations() * 64);
    }
    BENCHMARK(PostAndDispatch);

    class eShared : public eReferenced
    {
    };

    void AddRefRelease(benchmark::State& state)
    {
        eShared* object = eReferenced::New<eShared>();
        for (auto _ : state)
        {
            object->AddRef();
            object->Release();
        }
        object->Release();
    }
    BENCHMARK(AddRefRelease);

    void ThreadStorageGet(benchmark::State& state)
    {
        static eThreadStorage<int> storage;
        for (auto _ : state)
            benchmark::DoNotOptimize(storage.Get());
    }
    BENCHMARK(ThreadStorageGet);
}

BENCHMARK_MAIN();
