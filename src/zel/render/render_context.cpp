#include "zel/render/render_context.h"

#include "base/app_events.h"
#include "base/event.h"
#include "base/frame_executor.h"
#include "core/report.h"
#include "zel/render/device/device_events.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/haze.h"
#include "zel/render/render_layers.h"
#include "zel/render/scene_layers.h"
#include "zel/render/sprite_mesh.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace Render
{
    namespace
    {
        thread_local eContext* currentContext = nullptr;

        struct eFrameState
        {
            eHwSurface* backBuffer = nullptr;
            eHwSurface* depthBuffer = nullptr;
            eSceneViewRect sceneView = nullptr;
            eFramePainter painter = nullptr;
            std::atomic<eFramePresenter> presenter{nullptr};
        };
        eFrameState& Frame()
        {
            static eFrameState state;
            return state;
        }

        class eContextPool : public eEventable
        {
        public:
            eContextPool()
            {
                Subscribe(Events::cmAppStarted::kId);
                Subscribe(Events::cmRenderDeviceRelease::kId);
            }
            ~eContextPool() override { DestroyAll(); }

            void OnEvent(eEvent& event) override
            {
                if (event.id == Events::cmAppStarted::kId)
                {
                    if (!static_cast<Events::cmAppStarted&>(event).Get<0>())
                        DestroyAll();
                }
                else if (event.id == Events::cmRenderDeviceRelease::kId)
                {
                    // Device contexts belong to the device that goes away; contexts make new ones.
                    std::lock_guard guard(lock);
                    for (auto& context : keyed)
                        context->DropDeviceContext();
                    for (auto& context : anonymous)
                        context->DropDeviceContext();
                }
            }

            void DestroyAll()
            {
                std::vector<std::unique_ptr<eContext>> doomed;
                {
                    std::lock_guard guard(lock);
                    doomed.swap(keyed);
                    for (auto& c : anonymous)
                        doomed.push_back(std::move(c));
                    anonymous.clear();
                    freeList.clear();
                    holders.clear();
                }
            }

            std::recursive_mutex lock;
            std::vector<std::unique_ptr<eContext>> keyed;
            std::vector<std::unique_ptr<eContext>> anonymous;
            std::vector<eContext*> freeList;
            ePaintState paintState;
            std::vector<eContext*> holders;
        };

        eContextPool& Pool()
        {
            static eContextPool pool;
            return pool;
        }

        void SetViewport(const int32_t rect[4])
        {
            if (eHwDeviceContext* device = CurrentDeviceContext())
            {
                eHwViewport viewport;
                viewport.left = rect[0];
                viewport.top = rect[1];
                viewport.right = rect[2];
                viewport.bottom = rect[3];
                device->SetViewport(viewport);
            }
        }

        bool Multisampled(eHwSurface* surface)
        {
            if (!surface)
                return false;
            eHwSurfaceDesc desc;
            surface->GetDesc(desc);
            return desc.multisampleKind > 1;
        }
    }

    // ---- the context

    eContext::eContext(uint32_t newFlags, uint32_t newKind, uint32_t newIndex) : kind(newKind), index(newIndex), flags(newFlags)
    {
        if ((flags & CONTEXT_IMMEDIATE) && RenderDevice)
        {
            deviceContext = RenderDevice->GetImmediateContext();
            if (deviceContext)
                deviceContext->AddRef();
        }
        if (kind != 0)
            BuildSceneLayers(*this, (flags & CONTEXT_FULL_SCENE) != 0);
    }

    eContext::~eContext()
    {
        for (auto& layer : layers)
            layer->Clear();
        layers.clear();
        for (eSpriteMesh*& batch : spriteBatches)
            if (batch)
            {
                batch->Release();
                batch = nullptr;
            }
        DropDeviceContext();
    }

    eSpriteMesh* eContext::SpriteBatch(int32_t slot)
    {
        if (slot < 0 || slot >= int32_t(spriteBatches.size()))
            return nullptr;
        eSpriteMesh*& batch = spriteBatches[size_t(slot)];
        if (!batch)
            batch = eReferenced::New<eSpriteMesh>(slot == 2);
        return batch;
    }

    void eContext::EndSpriteFrame()
    {
        for (eSpriteMesh* batch : spriteBatches)
            if (batch)
                batch->EndFrame();
    }

    void eContext::DropDeviceContext()
    {
        if (deviceContext)
            deviceContext->Release();
        deviceContext = nullptr;
    }

    eHwDeviceContext* eContext::DeviceContext()
    {
        if (HasOwnDeviceContext())
        {
            if (!deviceContext && RenderDevice)
            {
                deviceContext = RenderDevice->CreateDeferredContext();
                if (!deviceContext)
                    FatalError(eReportPlace{"eHwDevice", 0}, "Failed to create deferred context", APP_ERROR);
            }
            return deviceContext;
        }
        if ((flags & CONTEXT_IMMEDIATE) && !deviceContext && RenderDevice)
        {
            deviceContext = RenderDevice->GetImmediateContext();
            if (deviceContext)
                deviceContext->AddRef();
        }
        if (deviceContext)
            return deviceContext;
        return CurrentDeviceContext();
    }

    void eContext::SetMainTarget(eHwSurface* colour, eHwSurface* depth, const int32_t* rect)
    {
        eTargetEntry& main = targets[0];
        main.colour = colour;
        main.depth = depth;
        int32_t sceneRect[4];
        eFrameState& frame = Frame();
        if (colour && colour == frame.backBuffer && frame.sceneView && frame.sceneView(sceneRect))
        {
            main.rect[0] = sceneRect[0];
            main.rect[1] = sceneRect[1];
            main.rect[2] = sceneRect[0] + sceneRect[2];
            main.rect[3] = sceneRect[1] + sceneRect[3];
        }
        else if (rect)
            std::copy(rect, rect + 4, main.rect);
        else if (colour)
        {
            eHwSurfaceDesc desc;
            colour->GetDesc(desc);
            main.rect[0] = main.rect[1] = 0;
            main.rect[2] = int32_t(desc.width);
            main.rect[3] = int32_t(desc.height);
        }
        else
            std::fill(main.rect, main.rect + 4, 0);
        multisampled = Multisampled(colour);
        boundEntry = -1;
    }

    void eContext::SetAuxTarget(eHwSurface* colour, eHwSurface* depth)
    {
        eTargetEntry& aux = targets[1];
        aux.colour = colour;
        aux.depth = depth;
        std::fill(aux.rect, aux.rect + 4, 0);
        if (colour)
        {
            eHwSurfaceDesc desc;
            colour->GetDesc(desc);
            aux.rect[2] = int32_t(desc.width);
            aux.rect[3] = int32_t(desc.height);
        }
        boundEntry = 1;
        BindTarget();
        SetViewport(aux.rect);
    }

    void eContext::RestoreMainTarget(bool force)
    {
        if (boundEntry == 0 && !force)
            return;
        boundEntry = 0;
        BindTarget();
        SetViewport(targets[0].rect);
    }

    void eContext::BindTarget()
    {
        if (boundEntry < 0)
            return;
        const eTargetEntry& entry = targets[size_t(boundEntry)];
        multisampled = Multisampled(entry.colour);
        eHwDeviceContext* device = CurrentDeviceContext();
        if (!device)
            return;
        device->SetRenderTarget(0, entry.colour);
        device->SetDepthStencil(entry.depth);
    }

    uint32_t eContext::ClearColour() const
    {
        const eHaze& haze = Haze();
        return haze.enabled ? haze.colour : clearColour;
    }

    void eContext::Clear()
    {
        eHwDeviceContext* device = CurrentDeviceContext();
        if (!device || boundEntry < 0)
            return;
        const uint32_t c = ClearColour();
        const float colour[4] = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                                 float(c & 0xFF) / 255.0f, float((c >> 24) & 0xFF) / 255.0f};
        device->Clear(3, colour, 1.0f, 0);
    }

    void eContext::Render(bool resetAfter)
    {
        boundEntry = 0;
        BindTarget();
        SetViewport(targets[0].rect);
        for (auto& layer : layers)
        {
            if (!IsLayerShown(layer->id))
                continue;
            if (layer->IsActive())
            {
                currentLayer = layer.get();
                layer->Render();
            }
        }
        currentLayer = nullptr;
        EndSpriteFrame();
        if (resetAfter)
            Reset();
    }

    void eContext::Reset()
    {
        eContextScope scope(this);
        for (auto& layer : layers)
            layer->Clear();
        // A context merged into another is reset instead of rendered; its batches' ranges stay
        // readable for the draw, but the next frame fills them from the start.
        EndSpriteFrame();
    }

    void eContext::MergeFrom(eContext& source, uint32_t mode)
    {
        for (auto& layer : layers)
        {
            eLayer* from = source.layers.size() == 1 ? source.layers.front().get() : nullptr;
            if (!from)
                for (auto& candidate : source.layers)
                    if (candidate->id == layer->id)
                    {
                        from = candidate.get();
                        break;
                    }
            if (from && from != layer.get())
                layer->MergeFrom(*from, (mode & 1) != 0);
        }
        if (mode & 1)
            source.Reset();
        if ((mode & 2) && source.HasOwnDeviceContext() && source.deviceContext)
        {
            eHwDeviceContext* target = DeviceContext();
            if (eHwCommandList* list = source.deviceContext->FinishCommandList())
            {
                if (target)
                    target->ExecuteCommandList(list);
                list->Release();
            }
        }
    }

    void eContext::BeginPaint()
    {
        for (auto& layer : layers)
            if (IsLayerShown(layer->id) && layer->IsActive())
                layer->BeginPaint();
    }

    void eContext::ExecuteCommandsOn(eHwDeviceContext* target)
    {
        if (!HasOwnDeviceContext() || !deviceContext)
            return;
        if (eHwCommandList* list = deviceContext->FinishCommandList())
        {
            if (target)
                target->ExecuteCommandList(list);
            list->Release();
        }
    }

    eLayer* eContext::FindLayer(int32_t id) const
    {
        if (layers.size() == 1)
            return layers.front().get();
        for (const auto& layer : layers)
            if (layer->id == id)
                return layer.get();
        return nullptr;
    }

    void ClearTarget(uint32_t flags, const uint8_t colour[4], float depth, uint8_t stencil)
    {
        if (eHwDeviceContext* device = CurrentDeviceContext())
        {
            const float rgba[4] = {float(colour[2]) / 255.0f, float(colour[1]) / 255.0f, float(colour[0]) / 255.0f,
                                   float(colour[3]) / 255.0f};
            device->Clear(flags, rgba, depth, stencil);
        }
    }

    void SetViewportRect(const int32_t rect[4])
    {
        SetViewport(rect);
    }

    // ---- the pool

    eContext* GetRenderContext(uint32_t flags, uint32_t kind, uint32_t index)
    {
        eContextPool& pool = Pool();
        std::lock_guard guard(pool.lock);
        eContext* found = nullptr;
        for (auto& context : pool.keyed)
            if (context->flags == flags && context->kind == kind && context->index == index)
            {
                found = context.get();
                break;
            }
        if (!found)
        {
            pool.keyed.push_back(std::make_unique<eContext>(flags, kind, index));
            found = pool.keyed.back().get();
        }
        if (std::find(pool.holders.begin(), pool.holders.end(), found) == pool.holders.end())
        {
            found->paintState = pool.paintState;
            pool.holders.push_back(found);
        }
        return found;
    }

    eContext* AcquireContext()
    {
        eContextPool& pool = Pool();
        std::lock_guard guard(pool.lock);
        if (!pool.freeList.empty())
        {
            eContext* context = pool.freeList.back();
            pool.freeList.pop_back();
            return context;
        }
        pool.anonymous.push_back(std::make_unique<eContext>(0, 255, 0));
        return pool.anonymous.back().get();
    }

    void ReleaseContext(eContext* context)
    {
        if (!context)
            return;
        eContextPool& pool = Pool();
        std::lock_guard guard(pool.lock);
        if (std::find(pool.freeList.begin(), pool.freeList.end(), context) == pool.freeList.end())
            pool.freeList.push_back(context);
    }

    void DestroyRenderContexts()
    {
        Pool().DestroyAll();
    }

    ePaintStateScope::ePaintStateScope(const ePaintState& state)
    {
        eContextPool& pool = Pool();
        std::lock_guard guard(pool.lock);
        saved = pool.paintState;
        pool.paintState = state;
        pool.holders.clear();
    }

    ePaintStateScope::~ePaintStateScope()
    {
        eContextPool& pool = Pool();
        std::lock_guard guard(pool.lock);
        pool.paintState = saved;
        pool.holders.clear();
    }

    eContext* CurrentRenderContext()
    {
        return currentContext;
    }

    eHwDeviceContext* DeviceContextOf(eContext& context)
    {
        return context.DeviceContext();
    }

    eContextScope::eContextScope(eContext* context) : savedContext(currentContext), savedDevice(nullptr)
    {
        eHwDeviceContext* bound = CurrentDeviceContext();
        savedDevice = RenderDevice && bound == RenderDevice->GetImmediateContext() ? nullptr : bound;
        currentContext = context;
        BindDeviceContextToThread(context ? context->DeviceContext() : nullptr);
    }

    eContextScope::~eContextScope()
    {
        currentContext = savedContext;
        BindDeviceContextToThread(savedDevice);
    }

    // ---- the frame

    eHwSurface* BackBufferSurface()
    {
        return Frame().backBuffer;
    }

    eHwSurface* DepthBufferSurface()
    {
        return Frame().depthBuffer;
    }

    void SetFrameSurfaces(eHwSurface* colour, eHwSurface* depth)
    {
        Frame().backBuffer = colour;
        Frame().depthBuffer = depth;
    }

    void SetSceneViewRect(eSceneViewRect source)
    {
        Frame().sceneView = source;
    }

    void SetFramePainter(eFramePainter painter)
    {
        Frame().painter = painter;
    }

    void SetFramePresenter(eFramePresenter presenter)
    {
        Frame().presenter = presenter;
    }

    void RenderContextFrame(int32_t kind)
    {
        if (!RenderDevice)
            return;
        const int32_t workers = std::clamp(Core::PaintWorkerCount(), 0, 8);
        if (kind == 2)
        {
            eContext* paint = GetRenderContext(3, 2, 0);
            eContextScope scope(paint);
            paint->BeginPaint();
            if (eFramePainter painter = Frame().painter)
                painter(*paint);
            return;
        }
        if (kind != 8)
            return;
        eContext* frame = GetRenderContext(5, 8, 0);
        eContextScope scope(frame);
        eContext* paint = GetRenderContext(3, 2, 0);
        frame->MergeFrom(*paint, 3);
        for (int32_t worker = 0; worker < workers; ++worker)
            frame->MergeFrom(*GetRenderContext(3, 4, uint32_t(worker)), 3);
        frame->cameras[0] = paint->cameras[0];
        frame->cameras[1] = paint->cameras[1];
        frame->SetMainTarget(BackBufferSurface(), DepthBufferSurface(), nullptr);
        frame->RestoreMainTarget(true);
        frame->Clear();
        frame->Render(true);
        if (eFramePresenter present = Frame().presenter)
            present(*frame);
        else
            RenderDevice->Present(0);
    }

    namespace
    {
        thread_local eContextScope* quantScope = nullptr;

        void BindQuant()
        {
            if (!quantScope)
                quantScope = new eContextScope(GetRenderContext(2, 0, 0));
        }
        void UnbindQuant()
        {
            delete quantScope;
            quantScope = nullptr;
        }
    }

    void ExecuteQuantCommands()
    {
        if (!RenderDevice)
            return;
        GetRenderContext(2, 0, 0)->ExecuteCommandsOn(RenderDevice->GetImmediateContext());
    }

    void InstallRenderFrame()
    {
        Core::eFrameWorkHooks hooks = Core::FrameWorkHooks();
        hooks.renderFrame = &RenderContextFrame;
        hooks.bindQuantContext = &BindQuant;
        hooks.unbindQuantContext = &UnbindQuant;
        hooks.flushQuantDrawing = &ExecuteQuantCommands;
        Core::SetFrameWorkHooks(hooks);
    }
}
