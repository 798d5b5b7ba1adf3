// The "gl45" render device: OpenGL 4.5 core through EGL. One device thread ("gl_device") owns the only GL
// context; every context (the immediate one included) records commands into a stream, which the
// immediate context hands to the device thread. Deferred contexts' streams become command lists that the
// immediate stream splices in, each starting and ending from the default state. Resources are created from
// any thread: their GL names are made by a task queued at creation, before any stream that can use them.
//
// Conventions (proved by the tests, not by reasoning): glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE) gives
// the top-left origin and the 0..1 depth range, so row 0 of every readback is the top row and a
// counter-clockwise triangle is front with glFrontFace(GL_CCW) unchanged.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/platform_info.h"
#include "zel/render/device/device_common.h"
#include "zel/render/device/gl_context.h"

namespace Render
{
    namespace GlDeviceDetail
    {
        class eGlDevice : public eDeviceCommon
        {
        public:
            eGlDevice(int32_t adapterIndex, int32_t);
            ~eGlDevice() override;
            eDeviceThread& Thread() { return *thread; }
            std::shared_ptr<eDeviceThread> ThreadRef() { return thread; }
            eExecutor& Executor() { return executor; }

            void Init(const eHwDeviceSettings& s) override;
            void Done() override;
            void Reset(const eHwDeviceSettings& s) override;
            void OnWindowSize(const void* newSize) override;
            void Present(int) override;
            void* GetSurface(uint32_t kind) override;
            void ReleaseSurface(uint32_t kind, void* object) override;
            eHwDeviceContext* CreateDeferredContext() override { return eReferenced::New<eGlContext>(this, false); }
            eHwDeviceContext* GetImmediateContext() override { return immediateContext; }
            std::string GetAdapterName() override { return thread->renderer.substr(0, 511); }
            std::string GetDescription() override { return "[TRV] ZEL DirectX 11 Renderer"; }

            bool CheckMultisample(uint32_t, uint32_t kind, uint32_t* quality, bool floatTarget) override;

            // GL has no portable query of dedicated memory; a software renderer draws from main memory,
            // so a quarter of it stands for the adapter's own.
            uint64_t GetVideoMemory() override { return Platform::TotalPhysicalMemory() / 4; }

            eHwQuery* CreateQuery(uint32_t kind) override;
            std::string GetDeviceRemovedReason() override { return initialised ? removedReason : "[unknown]"; }

            eNativeRef NewObject(eKind kind);
            eGlContext* Immediate() { return immediateContext; }

            // Streams are reused: a frame's worth of commands would otherwise be allocated and returned to
            // the system every frame.
            std::shared_ptr<eStream> TakeStream();
            void ReturnStream(const std::shared_ptr<eStream>& s);

        protected:
            class eGlSwapChain : public eHwSwapChain
            {
            };

            bool OnCreateBuffer(eBufferCore& core) override;
            bool OnCreateTexture(eTextureCore& core, const eHwSubresourceData* data) override;
            bool OnCreateShader(eShaderCore& core, std::string& error) override;
            void OnCreateSampler(eStateSamplerObject& s) override;
            void OnCreateDeclaration(eDeclarationObject& decl) override;
            bool FormatSupported(uint32_t format) const override;

        private:
            void CreateTargets();
            void ReleaseTargets();
            std::shared_ptr<eDeviceThread> thread;
            std::mutex streamLock;
            std::vector<std::shared_ptr<eStream>> streamPool;
            eExecutor executor;
            eGlContext* immediateContext = nullptr;
            eSurfaceObject* backBuffer = nullptr;
            eSurfaceObject* depthBuffer = nullptr;
            bool initialised = false;
            uint64_t lastPresentFence = 0;
            std::atomic<GLenum> resetStatus{GL_NO_ERROR};
            std::string removedReason;
        };

        std::unique_ptr<eHwDevice> MakeGlDevice(int32_t adapter, int32_t driver);
    }
}
