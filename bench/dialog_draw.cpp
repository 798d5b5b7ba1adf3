// A static page of 500 dialogs (20 panels of 24 framed, filled children with background), drawn
// every frame: once with every panel buffered, once drawn live, on a canvas output that takes the
// primitives and drops them (no render device). While nothing changes a buffered panel only shows
// its picture, so the buffered page is expected to be at least ten times faster.

#include "bench_ratio.h"

#include "gui/dialog.h"
#include "gui/gui_canvas.h"

#include <memory>

namespace
{
    class eDropOutput : public GUI::eCanvasOutput
    {
    public:
        void QueueLine(float, float, float, float, uint32_t, int32_t, Render::eTarget*) override { ++count; }
        void QueueOutline(float, float, float, float, uint32_t, int32_t, Render::eTarget*) override { ++count; }
        void FillTarget(Render::eTarget&, const GUI::eRect&, uint32_t, int32_t) override { ++count; }
        void FillLayer(const GUI::eRect&, uint32_t, int32_t) override { ++count; }
        void QueueSprite(eSprite&, int32_t, int32_t, int32_t, Render::eTarget*) override { ++count; }
        void QueueText(const std::string&, const char*, const GUI::eRect&, uint8_t, int32_t, Render::eTarget*) override
        {
            ++count;
        }
        uint64_t count = 0;
    };

    class ePage
    {
    public:
        explicit ePage(bool buffered)
        {
            root.width = 1920, root.height = 1080;
            for (int32_t p = 0; p < 20; ++p)
            {
                auto* panel = new eDialog;
                panel->x = (p % 5) * 380, panel->y = (p / 5) * 260;
                panel->width = 370, panel->height = 250;
                panel->flags |= eDialog::DLG_BACKGROUND | eDialog::DLG_FRAME;
                if (buffered)
                {
                    panel->flags |= eDialog::DLG_BUFFERED;
                    panel->OnBufferedChanged();
                }
                root.AddChild(panel);
                for (int32_t c = 0; c < 24; ++c)
                {
                    auto* child = new eDialog;
                    child->x = (c % 4) * 90 + 5, child->y = (c / 4) * 40 + 5;
                    child->width = 85, child->height = 35;
                    child->flags |= eDialog::DLG_BACKGROUND | eDialog::DLG_FRAME;
                    if (buffered)
                        child->ables |= eDialog::ABLE_CACHED;
                    panel->AddChild(child);
                }
            }
        }
        void Frame(eDropOutput& output)
        {
            eGuiCanvas canvas(output, 35, 1920, 1080);
            root.Draw(canvas, 0);
        }

        eDialog root;
    };

    void Run(benchmark::State& state, bool buffered)
    {
        ePage page(buffered);
        eDropOutput output;
        page.Frame(output);
        for (auto _ : state)
        {
            page.Frame(output);
            benchmark::DoNotOptimize(output.count);
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * 500);
    }

    void BM_StaticPageBuffered(benchmark::State& state) { Run(state, true); }
    void BM_StaticPageLive(benchmark::State& state) { Run(state, false); }
}

BENCHMARK(BM_StaticPageBuffered);
BENCHMARK(BM_StaticPageLive);

KV_BENCHMARK_MAIN_WITH_RATIOS({{"BM_StaticPageBuffered", "BM_StaticPageLive"}})
