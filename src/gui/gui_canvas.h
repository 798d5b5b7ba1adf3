#pragma once
// The draw context of every first-layer dialog: a stack of drawing states, each an area with its
// own origin, over an output that queues the primitives for the frame (on the dialog layer, or into
// a render target so that a buffered dialog keeps its picture). Dialogs draw in coordinates
// relative to their own area; the canvas moves and clips them. One canvas serves one drawing pass
// on one thread and ends it back at its single base state.
//
// Caller rectangles are clamped per component: negative parts become 0 (they never mean the far
// edge), x parts are cut at the area's width and y parts at its height.

#include "platform/window_backend.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class eDialog;
class eSprite;

namespace Render
{
    class eContext;
    class eTarget;
}

namespace GUI
{
    // Left, top, right, bottom; right and bottom exclusive.
    using eRect = Device::eScreenRect;

    // Where a canvas's primitives go: the frame context's queueing operations. A null target means
    // the layer (the screen).
    class eCanvasOutput
    {
    public:
        virtual ~eCanvasOutput() = default;
        virtual void QueueLine(float x0, float y0, float x1, float y1, uint32_t colour, int32_t layer,
                               Render::eTarget* target) = 0;
        virtual void QueueOutline(float x0, float y0, float x1, float y1, uint32_t colour, int32_t layer,
                                  Render::eTarget* target) = 0;
        // A target fills the rectangle itself.
        virtual void FillTarget(Render::eTarget& target, const eRect& rect, uint32_t colour, int32_t layer) = 0;
        // A filled rectangle on the layer, through the output's one fill sprite.
        virtual void FillLayer(const eRect& rect, uint32_t colour, int32_t layer) = 0;
        virtual void QueueSprite(eSprite& sprite, int32_t x, int32_t y, int32_t layer, Render::eTarget* target) = 0;
        virtual void QueueText(const std::string& text, const char* style, const eRect& box, uint8_t alpha,
                               int32_t layer, Render::eTarget* target) = 0;
    };

    // The output bound to a render context: sprites and fills reach the layer or the target; lines,
    // outlines and text wait for the frame context's own queueing and are dropped meanwhile.
    std::unique_ptr<eCanvasOutput> NewContextCanvasOutput(Render::eContext* context);
}

class eGuiCanvas
{
public:
    struct eState
    {
        GUI::eRect screen;
        GUI::eRect target;
        Render::eTarget* renderTarget = nullptr;  // counted while the state is on the stack
        bool layerOnly = false;
        bool Targeted() const { return !layerOnly && renderTarget; }
    };

    // The screen canvas on a render context: one state over the whole screen.
    eGuiCanvas(Render::eContext* context, int32_t layer);
    // A canvas over any output and screen size (views, tests).
    eGuiCanvas(GUI::eCanvasOutput& output, int32_t layer, int32_t screenWidth, int32_t screenHeight);
    ~eGuiCanvas();
    eGuiCanvas(const eGuiCanvas&) = delete;
    eGuiCanvas& operator=(const eGuiCanvas&) = delete;

    // A sub-area relative to the current one. Its target area is confined to the parent's; its
    // screen area is not, so a dialog drawn on the layer may reach beyond its parent.
    void PushClip(const GUI::eRect& rect, bool layerOnly);
    // The dialog's own rectangle on the screen, for a dialog that draws itself on the layer.
    void PushDialogArea(const eDialog& dialog);
    // Draws into the target, whose own rectangle becomes the current area.
    void PushTarget(Render::eTarget* target, const GUI::eRect& targetRect);
    void Pop();

    void Clear(uint32_t colour);
    void FillRect(const GUI::eRect& rect, uint32_t colour);
    // A one-pixel outline through the pixel centres of the rectangle's border.
    void DrawFrame(const GUI::eRect& rect, uint32_t colour);
    // Into a target only axis-parallel lines are drawn.
    void DrawLine(const GUI::eRect& points, uint32_t colour);
    void DrawLine(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) { DrawLine({x0, y0, x1, y1}, colour); }
    // Not clipped to the area.
    void DrawSprite(eSprite& sprite, int32_t x, int32_t y);
    // Laid out in the whole current area; alpha 255 keeps the markup's colours.
    void DrawText(const std::string& text, const char* style, uint8_t alpha);

    const eState& Top() const { return stack.back(); }
    size_t Depth() const { return stack.size(); }
    int32_t Layer() const { return layer; }
    // The current area in the coordinates of what it draws into.
    GUI::eRect CurrentArea() const;
    // The rectangle clamped to the current area and moved to its origin.
    GUI::eRect Absolute(const GUI::eRect& rect) const;

private:
    void Push(eState state);
    void Run(int32_t x, int32_t y, int32_t n, bool vertical, uint32_t colour);

    std::vector<eState> stack;
    std::unique_ptr<GUI::eCanvasOutput> ownOutput;
    GUI::eCanvasOutput* output = nullptr;
    int32_t layer = 0;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
};
