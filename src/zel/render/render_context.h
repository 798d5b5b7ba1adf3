#pragma once
// Render contexts: the unit in which one picture, or one piece of a picture, is collected and drawn.
// A context owns an ordered list of layers, a heap of primitives, two cameras (0: screen, 1: scene),
// its colour and depth targets with their viewports, and a block of paint state. Painters add
// primitives to its layers while a frame is painted; then the context draws its layers in order
// with one device context.
//
// The frame: "render_scene" paints the GUI and the scene into the paint context (flags 3, kind 2,
// index 0), the paint workers into their own contexts (flags 3, kind 4, index = worker); then
// "render_context" merges the paint context and the worker contexts, by index, into the frame
// context (flags 5, kind 8, index 0), replays their recorded command lists on its device context,
// clears the back buffer and draws. Flag 2 contexts record into deferred device contexts of their
// own; flag 4 contexts hold the immediate context; flag 1 builds the full scene layer set.
//
// The process-wide pool hands out keyed contexts (made once, kept until the application stops) and
// borrowed anonymous ones; it is the one renderer structure under a lock. A context itself is
// used by one thread at a time, bound with eContextScope.

#include "zel/render/camera.h"
#include "zel/render/render_primitive.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class eSpriteMesh;

namespace Render
{
    class eHwDeviceContext;
    class eHwSurface;
    class eLayer;

    // Painter-owned values copied whole into contexts; the renderer only sets the defaults. Bit 0x4
    // of the flags: materials light from lightRecord instead of the global light table.
    struct ePaintState
    {
        uint32_t flags = 0;
        int32_t ids[4] = {-1, -1, -1, -1};
        int32_t mode = 5;
        float factor = -1.0f;
        uint32_t colour = 0;
        uint32_t passMask = 0;
        const void* lightRecord = nullptr;
        uint32_t values[8] = {};
    };

    struct eTargetEntry
    {
        eHwSurface* colour = nullptr;
        eHwSurface* depth = nullptr;
        int32_t rect[4] = {0, 0, 0, 0};  // left, top, right, bottom
    };

    enum eContextFlag : uint32_t
    {
        CONTEXT_FULL_SCENE = 1,
        CONTEXT_OWN_DEVICE_CONTEXT = 2,
        CONTEXT_IMMEDIATE = 4,
    };

    class eContext
    {
    public:
        eContext(uint32_t flags, uint32_t kind, uint32_t index);
        ~eContext();
        eContext(const eContext&) = delete;
        eContext& operator=(const eContext&) = delete;

        // rect: left, top, right, bottom, or null for the whole surface (the scene view's
        // rectangle when colour is the back buffer and a scene view exists).
        void SetMainTarget(eHwSurface* colour, eHwSurface* depth, const int32_t* rect);
        void SetAuxTarget(eHwSurface* colour, eHwSurface* depth);
        void RestoreMainTarget(bool force);
        void BindTarget();
        // Colour and depth of the bound target: the haze colour while the haze is on, else the
        // clear colour; depth 1, stencil 0.
        void Clear();
        uint32_t ClearColour() const;
        void Render(bool resetAfter);
        void Reset();
        // Mode bit 0: copy and clear the source's layers; bit 1: replay its recorded commands here.
        void MergeFrom(eContext& source, uint32_t mode);
        void BeginPaint();
        void ExecuteCommandsOn(eHwDeviceContext* target);
        // The only layer of a one-layer context whatever the id; else the first of that id, or null.
        eLayer* FindLayer(int32_t id) const;
        // The sprite batch of slot 0 (every layer but the dialog's), 1 (layer 35) or 2 (drawing
        // into render targets, one lock per reservation), made on first use. Rendering or
        // resetting the context ends the batches' frame.
        eSpriteMesh* SpriteBatch(int32_t slot);

        ePrimitive* NewPrimitive(const ePrimitive* from = nullptr) { return heap.New(from); }
        void ReleasePrimitive(ePrimitive* primitive) { heap.Release(primitive); }

        bool IsFullScene() const { return (flags & CONTEXT_FULL_SCENE) != 0; }
        bool HasOwnDeviceContext() const { return (flags & CONTEXT_OWN_DEVICE_CONTEXT) != 0; }
        // The deferred device context of a flag-2 context, made on first call; else the thread's.
        eHwDeviceContext* DeviceContext();
        // Lets go of the device context (the device goes away); a later draw makes a new one.
        void DropDeviceContext();

        std::array<eTargetEntry, 2> targets{};
        int32_t boundEntry = -1;
        bool multisampled = false;
        std::vector<std::unique_ptr<eLayer>> layers;
        eLayer* currentLayer = nullptr;
        uint32_t clearColour = 0xFF000000;
        uint32_t kind = 255;
        uint32_t index = 0;
        uint32_t flags = 0;
        bool instancing = true;
        ePaintState paintState;
        eCamera cameras[2];
        eHeap heap;

    private:
        void EndSpriteFrame();

        eHwDeviceContext* deviceContext = nullptr;  // counted
        std::array<eSpriteMesh*, 3> spriteBatches{};  // counted
    };

    // Clears the bound target of the current device context with explicit values; the colour is
    // four bytes blue, green, red, alpha.
    void ClearTarget(uint32_t flags, const uint8_t colour[4], float depth, uint8_t stencil);
    // A viewport of the rectangle (left, top, right, bottom) with depth 0..1.
    void SetViewportRect(const int32_t rect[4]);

    // The keyed context of exactly these flags, kind and index, made when missing.
    eContext* GetRenderContext(uint32_t flags, uint32_t kind, uint32_t index);
    // A borrowed anonymous context (flags 0, kind 255), kept as it was given back.
    eContext* AcquireContext();
    void ReleaseContext(eContext* context);
    // Deletes every pooled context (the application stops).
    void DestroyRenderContexts();

    eContext* CurrentRenderContext();
    eHwDeviceContext* DeviceContextOf(eContext& context);

    // Binds a context and its device context to the calling thread; the end restores the pair.
    class eContextScope
    {
    public:
        explicit eContextScope(eContext* context);
        ~eContextScope();
        eContextScope(const eContextScope&) = delete;
        eContextScope& operator=(const eContextScope&) = delete;

    private:
        eContext* savedContext;
        eHwDeviceContext* savedDevice;
    };

    // Makes a paint state current for the keyed contexts fetched inside the scope.
    class ePaintStateScope
    {
    public:
        explicit ePaintStateScope(const ePaintState& state);
        ~ePaintStateScope();
        ePaintStateScope(const ePaintStateScope&) = delete;
        ePaintStateScope& operator=(const ePaintStateScope&) = delete;

    private:
        ePaintState saved;
    };

    // The frame's back buffer and depth surface (held from AcquireRenderDevice to ReleaseRenderDevice).
    eHwSurface* BackBufferSurface();
    eHwSurface* DepthBufferSurface();
    void SetFrameSurfaces(eHwSurface* colour, eHwSurface* depth);

    // The scene view's screen rectangle (x, y, width, height) while one exists.
    using eSceneViewRect = bool (*)(int32_t rect[4]);
    void SetSceneViewRect(eSceneViewRect source);

    // The frame's drawing: kind 2 paints the GUI and the scene into the paint context, kind 8
    // merges paint and worker contexts into the frame context, draws it and presents.
    void RenderContextFrame(int32_t kind);
    // The painters of kind 2 (GUI, scene view), run inside the paint context's scope.
    using eFramePainter = void (*)(eContext& paint);
    void SetFramePainter(eFramePainter painter);
    // Who shows the drawn frame: the screen device, which owns the swap chain; without one the
    // render device presents directly.
    using eFramePresenter = void (*)(eContext& frame);
    void SetFramePresenter(eFramePresenter presenter);
    // Plugs RenderContextFrame into the frame executors' hooks.
    void InstallRenderFrame();
    // The quant executor's context (flags 2, kind 0) replayed on the immediate context.
    void ExecuteQuantCommands();
}
