#include "gui/gui_canvas.h"

#include "base/debug_stack.h"
#include "device/device_registry.h"
#include "gui/dialog.h"
#include "geometry/matrix.h"
#include "zel/render/render_material.h"
#include "zel/render/sprite.h"

#include <algorithm>

namespace GUI
{
    namespace
    {
        class eContextCanvasOutput final : public eCanvasOutput
        {
        public:
            explicit eContextCanvasOutput(Render::eContext* context) : context(context) {}
            ~eContextCanvasOutput() override
            {
                if (fill)
                    fill->Release();
            }
            void QueueLine(float, float, float, float, uint32_t, int32_t, Render::eTarget*) override {}
            void QueueOutline(float, float, float, float, uint32_t, int32_t, Render::eTarget*) override {}
            void FillTarget(Render::eTarget&, const eRect&, uint32_t, int32_t) override {}
            void FillLayer(const eRect& rect, uint32_t colour, int32_t layer) override
            {
                if (!context)
                    return;
                if (!fill)
                    fill = CreateBlankSprite();
                fill->SetColor(colour);
                Matrix4x3 placement;
                ScaleMatrixXY(placement, float(rect.Width()), float(rect.Height()));
                placement.o = {float(rect.left), float(rect.top), 0.0f};
                fill->Render(*context, layer, placement);
            }
            void QueueSprite(eSprite& sprite, int32_t x, int32_t y, int32_t layer, Render::eTarget* target) override
            {
                if (!context)
                    return;
                Matrix4x3 placement;
                placement.o = {float(x), float(y), 0.0f};
                sprite.Render(*context, layer, placement, nullptr, target);
            }
            void QueueText(const std::string&, const char*, const eRect&, uint8_t, int32_t, Render::eTarget*) override {}

        private:
            Render::eContext* context;
            eSprite* fill = nullptr;
        };

    }

    int32_t Limit(int32_t value, int32_t low, int32_t high)
    {
        return std::min(std::max(value, low), high);
    }

    std::unique_ptr<eCanvasOutput> NewContextCanvasOutput(Render::eContext* context)
    {
        return std::make_unique<eContextCanvasOutput>(context);
    }
}

eGuiCanvas::eGuiCanvas(Render::eContext* context, int32_t layer)
    : ownOutput(GUI::NewContextCanvasOutput(context)), output(ownOutput.get()), layer(layer)
{
    const Device::eScreenSize& screen = Device::GetScreenSize();
    screenWidth = screen.width;
    screenHeight = screen.height;
    stack.push_back({{0, 0, screenWidth, screenHeight}, {0, 0, screenWidth, screenHeight}, nullptr, false});
}

eGuiCanvas::eGuiCanvas(GUI::eCanvasOutput& output, int32_t layer, int32_t screenWidth, int32_t screenHeight)
    : output(&output), layer(layer), screenWidth(screenWidth), screenHeight(screenHeight)
{
    stack.push_back({{0, 0, screenWidth, screenHeight}, {0, 0, screenWidth, screenHeight}, nullptr, false});
}

eGuiCanvas::~eGuiCanvas()
{
    while (stack.size() > 1)
        Pop();
}

GUI::eRect eGuiCanvas::CurrentArea() const
{
    return Top().Targeted() ? Top().target : Top().screen;
}

GUI::eRect eGuiCanvas::Absolute(const GUI::eRect& rect) const
{
    const GUI::eRect area = CurrentArea();
    const int32_t w = area.Width(), h = area.Height();
    return {area.left + std::min(std::max(rect.left, 0), w), area.top + std::min(std::max(rect.top, 0), h),
            area.left + std::min(std::max(rect.right, 0), w), area.top + std::min(std::max(rect.bottom, 0), h)};
}

void eGuiCanvas::Push(eState state)
{
    if (state.renderTarget)
        state.renderTarget->AddRef();
    stack.push_back(state);
}

void eGuiCanvas::PushClip(const GUI::eRect& rect, bool layerOnly)
{
    const eState& top = Top();
    const GUI::eRect current = CurrentArea();
    const int32_t w = current.Width(), h = current.Height();
    eState state;
    state.screen = {rect.left + top.screen.left, rect.top + top.screen.top, rect.right + top.screen.left, rect.bottom + top.screen.top};
    state.target = {std::min(std::max(rect.left, 0), w) + top.target.left, std::min(std::max(rect.top, 0), h) + top.target.top,
                    std::min(std::max(rect.right, 0), w) + top.target.left, std::min(std::max(rect.bottom, 0), h) + top.target.top};
    state.renderTarget = top.renderTarget;
    state.layerOnly = layerOnly;
    Push(state);
}

void eGuiCanvas::PushDialogArea(const eDialog& dialog)
{
    int32_t sx = 0, sy = 0;
    dialog.LocalToScreen(sx, sy);
    PushClip({sx, sy, sx + dialog.width, sy + dialog.height}, false);
}

void eGuiCanvas::PushTarget(Render::eTarget* target, const GUI::eRect& targetRect)
{
    Push({Top().screen, targetRect, target, false});
}

void eGuiCanvas::Pop()
{
    // The base state stays: popping it is a caller's fault.
    if (stack.size() <= 1)
        return;
    if (Render::eTarget* target = stack.back().renderTarget)
        target->Release();
    stack.pop_back();
}

void eGuiCanvas::Clear(uint32_t colour)
{
    const GUI::eRect area = CurrentArea();
    FillRect({0, 0, area.Width(), area.Height()}, colour);
}

void eGuiCanvas::FillRect(const GUI::eRect& rect, uint32_t colour)
{
    GUI::eRect r = Absolute(rect);
    const eState* bounding = nullptr;
    for (auto it = stack.rbegin(); it != stack.rend() && !bounding; ++it)
        if (it->Targeted())
            bounding = &*it;
    const GUI::eRect bound = bounding ? bounding->target : GUI::eRect{0, 0, screenWidth, screenHeight};
    r = {GUI::Limit(r.left, bound.left, bound.right), GUI::Limit(r.top, bound.top, bound.bottom), GUI::Limit(r.right, bound.left, bound.right),
         GUI::Limit(r.bottom, bound.top, bound.bottom)};
    // A reversed rectangle covers no pixels either.
    if (r.Width() <= 0 || r.Height() <= 0)
        return;
    if (bounding)
        output->FillTarget(*bounding->renderTarget, r, colour, layer);
    else
        output->FillLayer(r, colour, layer);
}

void eGuiCanvas::DrawFrame(const GUI::eRect& rect, uint32_t colour)
{
    const GUI::eRect r = Absolute(rect);
    if (r.right == r.left || r.bottom == r.top)
        return;
    output->QueueOutline(float(r.left) + 0.5f, float(r.top) + 0.5f, float(r.right) - 0.5f, float(r.bottom) - 0.5f, colour, layer,
                         Top().Targeted() ? Top().renderTarget : nullptr);
}

void eGuiCanvas::Run(int32_t x, int32_t y, int32_t n, bool vertical, uint32_t colour)
{
    const float ax = float(x) + 0.5f, ay = float(y) + 0.5f;
    output->QueueLine(ax, ay, vertical ? ax : ax + float(n), vertical ? ay + float(n) : ay, colour, layer,
                      Top().renderTarget);
}

void eGuiCanvas::DrawLine(const GUI::eRect& points, uint32_t colour)
{
    const GUI::eRect p = Absolute(points);
    if (!Top().Targeted())
    {
        output->QueueLine(float(p.left) + 0.5f, float(p.top) + 0.5f, float(p.right) + 0.5f, float(p.bottom) + 0.5f, colour, layer,
                          nullptr);
        return;
    }
    // A target draws runs of pixels, which only exist along an axis.
    if (p.top == p.bottom)
        Run(p.left, p.top, p.right - p.left, false, colour);
    else if (p.left == p.right)
        Run(p.left, p.top, p.bottom - p.top, true, colour);
}

void eGuiCanvas::DrawSprite(eSprite& sprite, int32_t x, int32_t y)
{
    const GUI::eRect area = CurrentArea();
    output->QueueSprite(sprite, x + area.left, y + area.top, layer, Top().Targeted() ? Top().renderTarget : nullptr);
}

void eGuiCanvas::DrawText(const std::string& text, const char* style, uint8_t alpha)
{
    Core::eScope scope("text:draw_u");
    output->QueueText(text, style, CurrentArea(), alpha, layer, Top().Targeted() ? Top().renderTarget : nullptr);
}
