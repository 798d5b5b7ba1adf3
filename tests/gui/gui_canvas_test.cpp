#include "gui/gui_canvas.h"
#include "recording_canvas_output.h"

#include "core/referenced.h"
#include "zel/render/render_material.h"
#include "zel/render/sprite.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{
    using GUI::eRect;

    using KvGuiTest::eRecordingOutput;

    std::vector<std::string> Draw(const std::function<void(eGuiCanvas&)>& draw)
    {
        eRecordingOutput output;
        {
            eGuiCanvas canvas(output, 35, 800, 600);
            draw(canvas);
        }
        return output.log;
    }
}

TEST(GuiCanvas, ClampsRectanglesToTheAreaAndDrawsThroughPixelCentres)
{
    struct Case
    {
        const char* name;
        std::function<void(eGuiCanvas&)> draw;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"negative parts become 0", [](eGuiCanvas& c) { c.PushClip({100, 100, 300, 200}, true); c.FillRect({-5, -5, 10, 10}, 1); },
         {"fill 100 100 110 110 L35"}},
        {"parts past the area are cut", [](eGuiCanvas& c) { c.PushClip({100, 100, 300, 200}, true); c.FillRect({150, 50, 900, 900}, 1); },
         {"fill 250 150 300 200 L35"}},
        {"a reversed rectangle fills nothing", [](eGuiCanvas& c) { c.FillRect({50, 10, 20, 40}, 1); }, {}},
        {"clear covers the area", [](eGuiCanvas& c) { c.PushClip({10, 20, 30, 60}, true); c.Clear(1); },
         {"fill 10 20 30 60 L35"}},
        {"a layer child reaches past its parent", [](eGuiCanvas& c) { c.PushClip({700, 500, 800, 600}, true); c.PushClip({50, 50, 300, 300}, true); c.FillRect({0, 0, 250, 250}, 1); },
         {"fill 750 550 800 600 L35"}},
        {"frame of width 1 is one column", [](eGuiCanvas& c) { c.DrawFrame({4, 4, 5, 9}, 1); },
         {"frame 4.5 4.5 4.5 8.5 L35"}},
        {"frame of width 0 draws nothing", [](eGuiCanvas& c) { c.DrawFrame({4, 4, 4, 9}, 1); }, {}},
        {"frame fully outside draws nothing", [](eGuiCanvas& c) { c.PushClip({0, 0, 10, 10}, true); c.DrawFrame({20, 20, 30, 30}, 1); }, {}},
        {"diagonal line on the layer", [](eGuiCanvas& c) { c.PushClip({10, 10, 100, 100}, true); c.DrawLine(0, 0, 20, 30, 1); },
         {"line 10.5 10.5 30.5 40.5 L35"}},
        {"text takes the current area", [](eGuiCanvas& c) { c.PushClip({10, 10, 100, 40}, true); c.DrawText("ok", nullptr, 255); },
         {"text ok 10 10 100 40 L35"}},
        {"sprites are not clipped", [](eGuiCanvas& c) {
             c.PushClip({10, 10, 20, 20}, true);
             eSprite* sprite = eReferenced::New<eSprite>();
             c.DrawSprite(*sprite, 50, -7);
             sprite->Release();
         },
         {"sprite 60 3 0 0 L35"}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Draw(c.draw), c.expected) << c.name;
    }
}

TEST(GuiCanvas, TargetsConfineChildrenAndDrawOnlyAxisParallelRuns)
{
    auto* target = eReferenced::New<Render::eTarget>();
    struct Case
    {
        const char* name;
        std::function<void(eGuiCanvas&)> draw;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"a diagonal line into a target is dropped", [&](eGuiCanvas& c) { c.PushTarget(target, {0, 0, 64, 64}); c.DrawLine(0, 0, 10, 10, 1); }, {}},
        {"horizontal run", [&](eGuiCanvas& c) { c.PushTarget(target, {0, 0, 64, 64}); c.DrawLine(10, 5, 2, 5, 1); },
         {"line 10.5 5.5 2.5 5.5 T35"}},
        {"vertical run", [&](eGuiCanvas& c) { c.PushTarget(target, {0, 0, 64, 64}); c.DrawLine(3, 1, 3, 9, 1); },
         {"line 3.5 1.5 3.5 9.5 T35"}},
        {"a child is cut to its parent in a target", [&](eGuiCanvas& c) {
             c.PushTarget(target, {0, 0, 64, 64});
             c.PushClip({40, 40, 100, 100}, false);
             c.FillRect({0, 0, 100, 100}, 1);
         },
         {"fill 40 40 64 64 T35"}},
        {"a layer-only child ignores the target", [&](eGuiCanvas& c) {
             c.PushClip({100, 100, 200, 200}, true);
             c.PushTarget(target, {0, 0, 64, 64});
             c.PushClip({8, 8, 16, 16}, true);
             c.DrawFrame({0, 0, 4, 4}, 1);
         },
         {"frame 108.5 108.5 111.5 111.5 L35"}},
        {"fills inside a layer-only child stay within the nearest target", [&](eGuiCanvas& c) {
             c.PushTarget(target, {0, 0, 64, 64});
             c.PushClip({8, 8, 200, 200}, true);
             c.FillRect({0, 0, 100, 100}, 1);
         },
         {"fill 8 8 64 64 T35"}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Draw(c.draw), c.expected) << c.name;
    }
    // The canvas held the target only while it was on the stack.
    EXPECT_EQ(target->RefCount(), 1);
    target->Release();
}
