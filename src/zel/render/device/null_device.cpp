// The "null" device: the whole interface with nothing drawn, for the local server process and the
// simulation tests. Resources keep their descriptions and CPU copies, so maps, updates and readbacks
// behave (readbacks of GPU images give zeroes); contexts record and count exactly as on "gl45".
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "zel/render/device/device_common.h"
#include "zel/render/device/image_codecs.h"
#include "zel/render/device/null_device.h"

namespace Render
{
    namespace NullDeviceDetail
    {
        class eNullCommandList : public eHwCommandList
        {
        };

        class eNullSwapChain : public eHwSwapChain
        {
        };

        class eNullQuery : public eHwQuery
        {
        public:
            uint32_t kind = 0;
            bool issued = false;
            void Issue(eHwDeviceContext*, bool end) override { issued = issued || end; }
            uint32_t GetDataSize() const override
            {
                return kind == HWQUERY_EVENT ? 4 : kind >= HWQUERY_TIMESTAMP_DISJOINT ? 16 : 8;
            }
            uint32_t GetData(eHwDeviceContext*, void* data, uint32_t size, bool) override
            {
                if (!issued)
                    return 2;
                if (data && size)
                    std::memset(data, 0, size);
                if (data && kind == HWQUERY_EVENT && size >= 4)
                    *static_cast<uint32_t*>(data) = 1;
                if (data && kind >= HWQUERY_TIMESTAMP_DISJOINT && size >= 8)
                    *static_cast<uint64_t*>(data) = 1000000000ull;
                return 0;
            }
        };

        class eNullContext : public eRecordingContext
        {
        public:
            using eRecordingContext::eRecordingContext;

            void SetViewport(const eHwViewport&) override {}
            void Clear(uint32_t, const float*, float, uint8_t) override {}
            void ClearUnorderedAccess(eHwResource*, bool, const float*) override {}
            void ResolveSurface(eHwResource*, eHwResource*, uint32_t) override {}
            void CopySurfaceRegion(eHwResource*, const eHwRect*, eHwResource*, const eHwPoint*) override {}
            void CopyResource(eHwResource* source, eHwResource* destination) override
            {
                eBufferCore* a = BufferCoreOf(source);
                eBufferCore* b = BufferCoreOf(destination);
                if (a && b && !a->cpu.empty() && b->cpu.size() >= a->cpu.size())
                    std::memcpy(b->cpu.data(), a->cpu.data(), a->cpu.size());
            }
            void UpdateSurface(const void*, eHwResource*, const eHwUpdateRegion&) override {}
            void UpdateBuffer(const void* data, eHwResource* resource, uint32_t offset, uint32_t size) override
            {
                eBufferCore* b = BufferCoreOf(resource);
                if (!b || b->cpu.empty() || !data)
                    return;
                if (offset == 0 && size == 0)
                    size = b->size;
                if (uint64_t(offset) + size <= b->cpu.size())
                    std::memcpy(b->cpu.data() + offset, data, size);
            }
            void* Map(eHwResource* resource, uint64_t offset, uint32_t, uint32_t mode) override
            {
                eBufferCore* b = BufferCoreOf(resource);
                if (!b)
                {
                    eHwMappedSurface m;
                    return MapSurface(resource, m, nullptr, mode) ? static_cast<uint8_t*>(m.data) + offset : nullptr;
                }
                if (b->cpu.empty())
                    return nullptr;
                bool read = mode == HWMAP_READ || mode == HWMAP_READ_WRITE;
                if ((read && !b->staging) || (!read && !b->dynamic && !b->staging) ||
                    ((mode == HWMAP_WRITE_DISCARD || mode == HWMAP_WRITE_NO_OVERWRITE) && !b->dynamic))
                    return nullptr;
                return b->cpu.data() + offset;
            }
            bool MapSurface(eHwResource* resource, eHwMappedSurface& out, const eHwPoint* point, uint32_t mode) override
            {
                out = {};
                eTextureCore* t = TextureCoreOf(resource);
                if (!t || !MapDynamicTexture(*t, out, mode))
                    return false;
                if (point)
                    out.data = static_cast<uint8_t*>(out.data) + size_t(point->y) * out.rowPitch +
                               size_t(point->x) * FormatBitsPerPixel(t->format) / 8;
                return true;
            }
            void Unmap(eHwResource* resource) override
            {
                if (eTextureCore* t = TextureCoreOf(resource))
                    t->mapped = false;
            }
            bool ReadBack(eHwResource* resource, eHwMappedSurface& out) override
            {
                out = {};
                eTextureCore* t = TextureCoreOf(resource);
                if (!t)
                    return false;
                out.rowPitch = FormatRowPitch(t->format, t->width);
                size_t bytes = size_t(out.rowPitch) * FormatRowCount(t->format, t->height);
                out.data = std::calloc(bytes ? bytes : 1, 1);
                return true;
            }
            void FreeReadBack(eHwMappedSurface& mapped) override
            {
                std::free(mapped.data);
                mapped = {};
            }
            bool UpdateTextureFromDDS(const void* data, uint64_t size, eHwSurface* surface, const eHwRect& rect,
                                      uint32_t) override
            {
                auto dds = Image::eDdsFile::Read(data, size_t(size));
                eTextureCore* t = TextureCoreOf(surface);
                return dds && t && DdsFitsSurface(dds->format, *t, rect);
            }
            bool SaveSurfaceToImage(void** data, uint64_t* size, eHwSurface* surface, uint32_t, uint32_t container,
                                    uint32_t flags) override
            {
                eTextureCore* t = TextureCoreOf(surface);
                if (!t)
                    return false;
                Image::eBgraImage image{t->width, t->height, std::vector<uint8_t>(size_t(t->width) * t->height * 4)};
                std::string error;
                auto bytes = Image::Encode(image, container, flags & 1, error);
                if (bytes.empty())
                    return false;
                *data = std::malloc(bytes.size());
                std::memcpy(*data, bytes.data(), bytes.size());
                *size = bytes.size();
                return true;
            }
            bool CopySurface(eHwResource*, eHwResource* destination) override
            {
                return destination && destination->GetType() == HWRES_SURFACE;
            }

        protected:
            void NativeSetTextures(uint32_t, uint32_t, uint32_t, eHwResource* const*) override {}
            void NativeSetUnorderedAccess(uint32_t, uint32_t, eHwResource* const*) override {}
            void NativeSetSampler(uint32_t, uint32_t, eStateSamplerObject*) override {}
            void NativeUploadConstants(eHwConstantBuffer*, const void*, uint32_t) override {}
            void NativeSetTargets(eHwSurface*, eHwSurface*) override {}
            void NativeBindConstantBuffer(uint32_t, uint32_t, eHwConstantBuffer*) override {}
            void NativeSetInputLayout(eDeclarationObject*) override {}
            void NativeSetShader(uint32_t, eHwResource*) override {}
            void NativeSetRasterizer(eStateRasterizerObject*) override {}
            void NativeSetBlend(eStateBlendObject*) override {}
            void NativeSetDepthStencil(eStateDepthStencilObject*) override {}
            void NativeSetTopology(uint32_t) override {}
            void NativeSetIndexBuffer(eHwBufferIndex*) override {}
            void NativeSetVertexBuffer(uint32_t, eHwBufferVertex*, uint32_t) override {}
            void NativeDraw(uint32_t, uint32_t) override {}
            void NativeDrawIndexed(uint32_t, uint32_t, int32_t, uint32_t, uint32_t) override {}
            void NativeDispatch(uint32_t, uint32_t) override {}
            eHwCommandList* NativeFinish() override
            {
                return immediate ? nullptr : eReferenced::New<eNullCommandList>();
            }
            void NativeExecute(eHwCommandList*) override {}
        };

        class eNullDevice : public eDeviceCommon
        {
        public:
            eNullDevice() = default;
            ~eNullDevice() override { Done(); }

            void Init(const eHwDeviceSettings& s) override
            {
                resetting = true;
                settings = s;
                ChooseFeatureLevel("null");
                if (!immediateContext)
                    immediateContext = eReferenced::New<eNullContext>(this, true);
                initialised = true;
                resetting = false;
            }
            void Done() override
            {
                if (immediateContext)
                    immediateContext->Forget();
                ClearRegistry();
                if (immediateContext)
                    immediateContext->Release();
                immediateContext = nullptr;
                initialised = false;
            }
            void Reset(const eHwDeviceSettings& s) override
            {
                Platform::eLock guard(lock);
                bool rebuild = ResetRebuilds(s, initialised);
                settings = s;
                if (rebuild && immediateContext)
                    immediateContext->Forget();
            }
            void OnWindowSize(const void* newSize) override
            {
                Platform::eLock guard(lock);
                if (!newSize)
                    return;
                const uint32_t* wh = static_cast<const uint32_t*>(newSize);
                settings.width = std::max(wh[0], 100u);
                settings.height = std::max(wh[1], 100u);
                if (immediateContext && !resetting)
                    immediateContext->Forget();
            }
            void Present(int) override {}
            void* GetSurface(uint32_t kind) override
            {
                Platform::eLock guard(lock);
                if (!initialised || kind < 1 || kind > 3)
                    return nullptr;
                if (kind == 1)
                    return eReferenced::New<eNullSwapChain>();
                eHwSurface* s = nullptr;
                if (kind == 2)
                    CreateRenderTarget(settings.width, settings.height, settings.backBufferFormat, 0, false, &s);
                else
                    CreateDepthStencilSurface(settings.width, settings.height, settings.depthBufferFormat, 0, &s);
                return s;
            }
            void ReleaseSurface(uint32_t kind, void* object) override
            {
                Platform::eLock guard(lock);
                if (object && kind >= 1 && kind <= 3)
                    static_cast<eHwResource*>(object)->Release();
            }
            eHwDeviceContext* CreateDeferredContext() override { return eReferenced::New<eNullContext>(this, false); }
            eHwDeviceContext* GetImmediateContext() override { return immediateContext; }
            std::string GetAdapterName() override { return "null"; }
            std::string GetDescription() override { return "[TRV] ZEL Null Renderer"; }
            bool CheckMultisample(uint32_t, uint32_t kind, uint32_t* quality, bool) override
            {
                if (kind == 5)
                    return false;
                uint32_t levels = SampleCountOfKind(kind) <= maxSamples ? 1 : 0;
                if (quality)
                    *quality = levels;
                return levels != 0;
            }
            uint64_t GetVideoMemory() override { return 0; }
            eHwQuery* CreateQuery(uint32_t kind) override
            {
                auto* q = eReferenced::New<eNullQuery>();
                q->kind = kind > HWQUERY_TIMESTAMP_DISJOINT2 ? HWQUERY_EVENT : kind;
                return q;
            }
            std::string GetDeviceRemovedReason() override { return initialised ? "" : "[unknown]"; }

        private:
            eNullContext* immediateContext = nullptr;
            bool initialised = false;
        };

        std::unique_ptr<eHwDevice> MakeNullDevice(int32_t, int32_t)
        {
            return std::make_unique<eNullDevice>();
        }
    }

    void RegisterNullDevice()
    {
        static bool done = false;
        if (!done)
            RegisterRenderDevice("null", NullDeviceDetail::MakeNullDevice);
        done = true;
    }
}
