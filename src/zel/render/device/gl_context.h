// The contexts of the "gl45" device: each records into its own command stream (the immediate one hands it
// to the device thread at present, at synchronous reads and past a threshold; a deferred one finishes it
// as a command list), and its queries.
#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "zel/render/device/gl_command_stream.h"
#include "zel/render/device/gl_executor.h"
#include "zel/render/device/recording_context.h"

namespace Render
{
    namespace GlDeviceDetail
    {
        using namespace Gl;
        constexpr const char* kSourceDevice = "zel/render/dx11/dx11_device";
        // Past this many commands the immediate context hands its stream over, so that the device thread
        // draws while the frame is still being recorded.
        constexpr size_t kFlushThreshold = 1024;

        class eGlDevice;

        class eGlQuery : public eHwQuery
        {
        public:
            uint32_t kind = 0;
            eNativeRef native;
            eGlDevice* device = nullptr;
            void Issue(eHwDeviceContext* context, bool end) override;
            uint32_t GetDataSize() const override
            {
                return kind == HWQUERY_EVENT ? 4 : kind >= HWQUERY_TIMESTAMP_DISJOINT ? 16 : 8;
            }
            uint32_t GetData(eHwDeviceContext* context, void* data, uint32_t size, bool doNotFlush) override;
        };

        class eGlContext : public eRecordingContext
        {
        public:
            eGlContext(eGlDevice* device, bool immediate);
            void Record(eCommand command);
            // Hands the recorded stream to the device thread; returns its fence.
            uint64_t Flush();
            void FlushAndWait();
            void SetViewport(const eHwViewport& v) override;
            void Clear(uint32_t flags, const float colour[4], float depth, uint8_t stencil) override;
            void ClearUnorderedAccess(eHwResource* texture, bool asFloat, const float value[4]) override;
            void ResolveSurface(eHwResource* source, eHwResource* destination, uint32_t) override;
            void CopySurfaceRegion(eHwResource* source, const eHwRect* rect, eHwResource* destination,
                                   const eHwPoint* point) override;
            void CopyResource(eHwResource* source, eHwResource* destination) override;
            void UpdateSurface(const void* pixels, eHwResource* resource, const eHwUpdateRegion& region) override;
            void UpdateBuffer(const void* data, eHwResource* resource, uint32_t offset, uint32_t size) override;
            void* Map(eHwResource* resource, uint64_t offset, uint32_t, uint32_t mode) override;
            bool MapSurface(eHwResource* resource, eHwMappedSurface& out, const eHwPoint* point,
                            uint32_t mode) override;
            void Unmap(eHwResource* resource) override;
            bool ReadBack(eHwResource* resource, eHwMappedSurface& out) override;
            void FreeReadBack(eHwMappedSurface& mapped) override;
            bool UpdateTextureFromDDS(const void* data, uint64_t size, eHwSurface* surface, const eHwRect& rect,
                                      uint32_t filter) override;
            bool SaveSurfaceToImage(void** data, uint64_t* size, eHwSurface* surface, uint32_t, uint32_t container,
                                    uint32_t flags) override;
            bool CopySurface(eHwResource* source, eHwResource* destination) override;

            // Reads level 0, slice 0 of a texture as the given GL format (BGRA8 for images).
            bool ReadImage(const eTextureCoreRef& core, bool asBgra, std::vector<uint8_t>& out, uint32_t& pitch);

        protected:
            void NativeSetTextures(uint32_t stage, uint32_t first, uint32_t count,
                                   eHwResource* const* objects) override;
            void NativeSetUnorderedAccess(uint32_t first, uint32_t count, eHwResource* const* objects) override;
            void NativeSetSampler(uint32_t stage, uint32_t slot, eStateSamplerObject* sampler) override;
            void NativeUploadConstants(eHwConstantBuffer* buffer, const void* data, uint32_t bytes) override;
            void NativeSetTargets(eHwSurface* colour, eHwSurface* depth) override;
            void NativeBindConstantBuffer(uint32_t stage, uint32_t slot, eHwConstantBuffer* buffer) override;
            void NativeSetInputLayout(eDeclarationObject* declaration) override;
            void NativeSetShader(uint32_t stage, eHwResource* shader) override;
            void NativeSetRasterizer(eStateRasterizerObject* s) override;
            void NativeSetBlend(eStateBlendObject* s) override;
            void NativeSetDepthStencil(eStateDepthStencilObject* s) override;
            void NativeSetTopology(uint32_t type) override;
            void NativeSetIndexBuffer(eHwBufferIndex* buffer) override;
            void NativeSetVertexBuffer(uint32_t stream, eHwBufferVertex* buffer, uint32_t stride) override;
            void NativeDraw(uint32_t count, uint32_t start) override;
            void NativeDrawIndexed(uint32_t count, uint32_t start, int32_t base, uint32_t instances,
                                   uint32_t startInstance) override;
            void NativeDispatch(uint32_t gx, uint32_t gy) override;
            eHwCommandList* NativeFinish() override;
            void NativeForget() override;
            void NativeExecute(eHwCommandList* list) override;

        public:
            eGlDevice* glDevice;
            std::shared_ptr<eStream> stream = std::make_shared<eStream>();

        private:
            // Deferred contexts: the image of each dynamic buffer this context mapped with discard since its
            // list began, by the buffer's binding serial. Contexts on other threads may map the same buffer
            // at the same time, each writing what its own list uploads; the buffer's shared shadow is the
            // immediate context's.
            struct eDeferredImage
            {
                std::vector<uint8_t> bytes;
                bool mapped = false;
                bool discard = false;
            };
            std::unordered_map<uint64_t, eDeferredImage> deferredImages;
        };
    }
}
