// One quant of 1,000 riflemen of the shipped data (hands, a helmet, a filled box, a weaponry of two
// places with the rifle in the first) beside 1,000 bare actors stepped the same way: what carrying
// and arming costs the actor's step. And the box's free-cell search on a full 16 x 16 box beside the
// plainest search there is: a bitmap of the cells the items cover, scanned for a clear bit.
#include <benchmark/benchmark.h>

#include "bench_ratio.h"
#include "support/entity_steps.h"
#include "actor/actor.h"
#include "actor/damage/damage_settings.h"
#include "actor/item/inventory_box.h"
#include "actor/item/inventory_manager.h"
#include "actor/item/stuff.h"
#include "actor/weapon/ballistics.h"
#include "actor/weapon/weaponry.h"
#include "data/sdl_reader.h"
#include "entity/entity_raw.h"
#include "io/io_init.h"
#include "io/repository.h"
#include "support/temp_tree.h"

#include <bitset>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
    constexpr int kCount = 1000;
    constexpr int kSide = 16;

    // The shipped item definitions, loaded once for the whole program.
    struct eShippedStuff
    {
        eShippedStuff()
        {
            IO::SetRoots(std::string(KOLVARN_SOURCE_DIR) + "/gamedata/", KvTest::ProcessTempDir().string() + "/user/");
            IO::Init();
            eWeaponDamageCurves::Load();
            Damage::LoadSettings();
            eStuffs::Load();
            eSDLReader reader;
            reader.OpenResource(eResourceName("/entity/humans/rifleman.def"));
            rifleman = dynamic_cast<eActor*>(ReadDefinition(reader, "rifleman"));
            reader.Close();
        }
        eActor* rifleman = nullptr;
    };

    eShippedStuff& Shipped()
    {
        static eShippedStuff shipped;
        return shipped;
    }

    void ArmedActorQuant(benchmark::State& state)
    {
        eActor* prototype = Shipped().rifleman;
        if (!prototype)
        {
            state.SkipWithError("the shipped rifleman does not read");
            return;
        }
        KvBench::eHeldAll<eActor> actors;
        for (int32_t i = 0; i < kCount; ++i)
        {
            auto* actor = dynamic_cast<eActor*>(static_cast<eEntity*>(prototype->Instantiate(2)));
            actor->SetEntityId(uint32_t(i + 1));
            actor->player = uint8_t(i % 3);
            actor->Weaponry().SetActor(actor);
            actors.items.push_back(actor);
        }
        const Inventory::eBox* box = GetInventoryBox(actors.items.front());
        if (!box || box->ItemCount() == 0 || actors.items.front()->Weaponry().Places().size() != 2)
        {
            state.SkipWithError("the rifleman lost its inventory or weaponry");
            return;
        }
        KvBench::StepAll(state, actors.items);
    }

    void BareActorQuant(benchmark::State& state)
    {
        KvBench::eHeldAll<eActor> actors;
        for (int32_t i = 0; i < kCount; ++i)
        {
            actors.items.push_back(eReferenced::New<eActor>());
            actors.items.back()->SetEntityId(uint32_t(i + 1));
            actors.items.back()->player = uint8_t(i % 3);
        }
        KvBench::StepAll(state, actors.items);
    }

    // A 16 x 16 box full of single cartridges (one reference for the caller).
    Inventory::eBox* FullBox()
    {
        Shipped();
        auto* box = eReferenced::New<Inventory::eBox>();
        box->width = kSide;
        box->height = kSide;
        box->weight = 1000.0f;
        eStuffObject single(eStuffs::FindByTags(eTags("cartridge", ' '), false), 1);
        for (int8_t y = 0; y < kSide; ++y)
            for (int8_t x = 0; x < kSide; ++x)
                if (Inventory::eItem* rest = box->PutAt(new Inventory::eItem(single), {x, y}, 1))
                    delete rest;
        return box;
    }

    // The full box searched for room for a helmet, which stacks with none of the cartridges.
    void FindFreeCellFullBox(benchmark::State& state)
    {
        Inventory::eBox* box = FullBox();
        eStuff* helmet = eStuffs::FindByTags(eTags("helmet", ' '), false);
        Inventory::eItem probe(eStuffObject(helmet, 1));
        int64_t found = 0;
        for (auto _ : state)
        {
            Inventory::eCell cell;
            found += box->FindFreeCell(probe, cell, false);
            benchmark::DoNotOptimize(cell);
        }
        if (found != 0 || box->ItemCount() != kSide * kSide)
            state.SkipWithError("the box is not full");
        box->Release();
        state.SetItemsProcessed(state.iterations());
    }

    // The same search as a bitmap does it: the cells every item covers marked taken, then the
    // first free cell in row-major order (for a footprint of one cell, and without stacking).
    void BitmapScanFullBox(benchmark::State& state)
    {
        Inventory::eBox* box = FullBox();
        for (auto _ : state)
        {
            std::bitset<kSide * kSide> taken;
            for (const Inventory::eItem* item : box->Items())
            {
                const eStuff* stuff = item->Stuff();
                for (int32_t y = item->Cell().y; y < item->Cell().y + stuff->height && y < kSide; ++y)
                    for (int32_t x = item->Cell().x; x < item->Cell().x + stuff->width && x < kSide; ++x)
                        taken.set(size_t(y * kSide + x));
            }
            int32_t at = -1;
            for (int32_t y = 0; y < kSide && at < 0; ++y)
                for (int32_t x = 0; x < kSide; ++x)
                    if (!taken[size_t(y * kSide + x)])
                    {
                        at = y * kSide + x;
                        break;
                    }
            benchmark::DoNotOptimize(at);
        }
        box->Release();
        state.SetItemsProcessed(state.iterations());
    }
}

BENCHMARK(ArmedActorQuant)->Unit(benchmark::kMicrosecond);
BENCHMARK(BareActorQuant)->Unit(benchmark::kMicrosecond);
BENCHMARK(FindFreeCellFullBox)->Unit(benchmark::kNanosecond);
BENCHMARK(BitmapScanFullBox)->Unit(benchmark::kNanosecond);

KV_BENCHMARK_MAIN_WITH_RATIOS({{"ArmedActorQuant", "BareActorQuant"}, {"FindFreeCellFullBox", "BitmapScanFullBox"}})
