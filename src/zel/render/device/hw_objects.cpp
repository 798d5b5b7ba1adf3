#include "zel/render/device/hw_objects.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "text/text_utils.h"
#include "zel/render/device/device_common.h"
#include "zel/render/device/null_device.h"

namespace Render
{
    eHwDevice* RenderDevice = nullptr;

    namespace HwObjectsDetail
    {
        thread_local eHwDeviceContext* threadContext = nullptr;
    }

    eHwDeviceContext* CurrentDeviceContext()
    {
        if (HwObjectsDetail::threadContext)
            return HwObjectsDetail::threadContext;
        return RenderDevice ? RenderDevice->GetImmediateContext() : nullptr;
    }

    void BindDeviceContextToThread(eHwDeviceContext* context)
    {
        HwObjectsDetail::threadContext = context;
    }

    // The error report asks the global device for its removal reason: it must never see a deleted one.
    eHwDevice::~eHwDevice()
    {
        if (RenderDevice == this)
            RenderDevice = nullptr;
    }

    uint64_t NewBindingSerial()
    {
        static std::atomic<uint64_t> next{1};
        return next.fetch_add(1, std::memory_order_relaxed);
    }

    eHwVertexFormat& eHwVertexFormat::operator=(const eHwVertexFormat& other)
    {
        if (this == &other)
            return *this;
        elements = other.elements;
        if (declaration)
            declaration->Release();
        declaration = nullptr;
        bindingSerial = NewBindingSerial();
        return *this;
    }

    eHwVertexFormat::~eHwVertexFormat()
    {
        if (declaration)
            declaration->Release();
    }

    const char* FormatName(uint32_t format)
    {
        static const char* const kNames[HWFMT_COUNT] = {
            "UNKNOWN", "A8R8G8B8", "X8R8G8B8", "A8B8G8R8", "R32F", "R32U",   "R32T",  "DXT1",   "DXT2",         "DXT3",
            "DXT4",    "DXT5",     "BC5",      "BC5S",     "D32F", "D24S8", "R24G8T", "R24X8", "A16B16G16R16F"};
        return format < HWFMT_COUNT ? kNames[format] : "UNKNOWN";
    }

    uint32_t VertexCountForPrimitives(uint32_t type, uint32_t n)
    {
        switch (type)
        {
        case HWPRIM_POINTLIST: return n;
        case HWPRIM_LINELIST: return 2 * n;
        case HWPRIM_LINESTRIP: return n + 1;
        case HWPRIM_TRIANGLELIST: return 3 * n;
        case HWPRIM_TRIANGLESTRIP: return n + 2;
        default: return 0;
        }
    }

    const char* ElementSemantic(uint32_t usage)
    {
        static const char* const kNames[] = {"POSITION",     "NORMAL",  "COLOR", "TEXCOORD", "BLENDWEIGHT",
                                             "BLENDINDICES", "TANGENT", "PSIZE", "TEXCOORD"};
        return usage < 9 ? kNames[usage] : "";
    }

    // ---- registry of devices -------------------------------------------------------------------

    namespace HwObjectsDetail
    {
        struct eDeviceRecord
        {
            const char* name;
            eHwDeviceFactory factory;
            eDeviceRecord* next;
        };
        eDeviceRecord*& DeviceList()
        {
            static eDeviceRecord* head = nullptr;
            return head;
        }
    }

    void RegisterRenderDevice(const char* name, eHwDeviceFactory factory)
    {
        auto*& head = HwObjectsDetail::DeviceList();
        head = new HwObjectsDetail::eDeviceRecord{name, factory, head};
    }

    void RegisterBuiltInDevices()
    {
        RegisterGlDevice();
        RegisterNullDevice();
    }

    std::unique_ptr<eHwDevice> CreateRenderDevice(const char* name, int32_t adapterIndex, int32_t driverKind)
    {
        RegisterBuiltInDevices();
        for (auto* r = HwObjectsDetail::DeviceList(); r; r = r->next)
            if (name && EqualsIgnoringAsciiCase(r->name, name))
                return r->factory(adapterIndex, driverKind);
        return nullptr;
    }

    // ---- cores ----------------------------------------------------------------------------------

    eBufferCore* BufferCoreOf(eHwResource* r)
    {
        if (!r)
            return nullptr;
        switch (r->GetType())
        {
        case HWRES_BUFFER_INDEX: return &static_cast<eIndexBufferObject*>(r)->core;
        case HWRES_BUFFER_VERTEX: return &static_cast<eVertexBufferObject*>(r)->core;
        case HWRES_CONSTANT_BUFFER: return &static_cast<eConstantBufferObject*>(r)->core;
        default: return nullptr;
        }
    }

    eTextureCoreRef TextureCoreRefOf(eHwResource* r)
    {
        if (!r)
            return nullptr;
        switch (r->GetType())
        {
        case HWRES_SURFACE: return static_cast<eSurfaceObject*>(r)->texture;
        case HWRES_TEXTURE_PLAIN: return static_cast<eTexturePlainObject*>(r)->core;
        case HWRES_TEXTURE_CUBE: return static_cast<eTextureCubeObject*>(r)->core;
        case HWRES_TEXTURE_VOLUME: return static_cast<eTextureVolumeObject*>(r)->core;
        default: return nullptr;
        }
    }

    eTextureCore* TextureCoreOf(eHwResource* r)
    {
        return TextureCoreRefOf(r).get();
    }

    std::shared_ptr<const eShaderCore> ShaderCoreRefOf(eHwResource* r)
    {
        if (!r)
            return nullptr;
        switch (r->GetType())
        {
        case HWRES_SHADER_VERTEX: return static_cast<eShaderObject<eHwShaderVertex>*>(r)->shared;
        case HWRES_SHADER_PIXEL: return static_cast<eShaderObject<eHwShaderPixel>*>(r)->shared;
        case HWRES_SHADER_HULL: return static_cast<eShaderObject<eHwShaderHull>*>(r)->shared;
        case HWRES_SHADER_DOMAIN: return static_cast<eShaderObject<eHwShaderDomain>*>(r)->shared;
        case HWRES_SHADER_GEOMETRY: return static_cast<eShaderObject<eHwShaderGeometry>*>(r)->shared;
        case HWRES_SHADER_COMPUTE: return static_cast<eShaderObject<eHwShaderCompute>*>(r)->shared;
        default: return nullptr;
        }
    }

    eShaderCore* ShaderCoreOf(eHwResource* r)
    {
        return const_cast<eShaderCore*>(ShaderCoreRefOf(r).get());
    }

    uint32_t eTextureCore::LevelWidth(uint32_t level) const
    {
        return level >= 32 ? 1 : std::max(1u, width >> level);
    }
    uint32_t eTextureCore::LevelHeight(uint32_t level) const
    {
        return level >= 32 ? 1 : std::max(1u, height >> level);
    }
    uint32_t eTextureCore::BitsPerPixel() const
    {
        return FormatBitsPerPixel(format);
    }
    uint32_t eTextureCore::MultisampleKind() const
    {
        return KindOfSampleCount(samples);
    }

    uint32_t eTextureCore::CpuUsage() const
    {
        bool cpu = (flags & HWFLAG_CPU_ACCESS) != 0;
        return staging || (cpu && (usage == HWUSAGE_DEFAULT_DYNAMIC || usage == HWUSAGE_STAGING)) ? 2u : 0u;
    }

    bool eTextureCore::Dynamic() const
    {
        return !staging && usage == HWUSAGE_DEFAULT_DYNAMIC && (flags & HWFLAG_CPU_ACCESS) != 0;
    }

    bool MapDynamicTexture(eTextureCore& t, eHwMappedSurface& out, uint32_t mode)
    {
        if (!t.Dynamic() || (mode != HWMAP_WRITE_DISCARD && mode != HWMAP_WRITE_NO_OVERWRITE))
            return false;
        out.rowPitch = FormatRowPitch(t.format, t.width);
        t.writeImage.resize(size_t(out.rowPitch) * FormatRowCount(t.format, t.height));
        t.mapped = true;
        out.data = t.writeImage.data();
        return true;
    }

    void eSurfaceObject::GetDesc(eHwSurfaceDesc& desc) const
    {
        const eTextureCore& t = *texture;
        desc = {};
        desc.format = t.format == HWFMT_X8R8G8B8 ? HWFMT_A8B8G8R8 : t.format;
        uint32_t lvl = shaderViewOnly ? level : 0;
        desc.width = t.LevelWidth(lvl);
        desc.height = t.LevelHeight(lvl);
        desc.resourceType = HWRES_SURFACE;
        desc.cpuUsage = t.CpuUsage();
        desc.targetFlags = 0;
        desc.multisampleKind = t.MultisampleKind();
        desc.multisampleQuality = 0;
        desc.size = t.BitsPerPixel() * t.width * t.height / 8;
    }

    template <class Base>
    void eTextureObject<Base>::GetLevelDesc(uint32_t level, eHwSurfaceDesc& desc) const
    {
        const eTextureCore& t = *core;
        desc = {};
        // The engine's X8R8G8B8 and A8B8G8R8 are the same native format, which reads back as the latter.
        desc.format = t.format == HWFMT_X8R8G8B8 ? HWFMT_A8B8G8R8 : t.format;
        desc.width = t.LevelWidth(level);
        desc.height = t.LevelHeight(level);
        desc.resourceType = this->GetType();
        uint64_t bytes = uint64_t(desc.width) * desc.height * t.BitsPerPixel() / 8;
        if (this->GetType() == HWRES_TEXTURE_PLAIN)
        {
            bytes *= t.arraySize;
            desc.multisampleKind = t.MultisampleKind();
            desc.cpuUsage = t.CpuUsage();
            desc.targetFlags = t.renderTarget ? uint32_t(HWFLAG_RENDER_TARGET) : t.depthStencil ? uint32_t(HWFLAG_DEPTH_STENCIL) : 0u;
        }
        else if (this->GetType() == HWRES_TEXTURE_CUBE)
        {
            bytes *= 6;
            desc.multisampleKind = t.MultisampleKind();
        }
        else
        {
            bytes *= std::max(1u, t.depth);
        }
        desc.size = uint32_t(bytes);
    }

    template <class Base>
    eHwSurface* eTextureObject<Base>::GetSurface(uint32_t level, uint32_t slice)
    {
        if (this->GetType() != HWRES_TEXTURE_PLAIN)
            return nullptr;
        auto* s = eReferenced::New<eSurfaceObject>();
        s->texture = core;
        s->slice = slice;
        if (core->renderTarget)
            s->renderTargetView = true;
        else if (!core->depthStencil)
        {
            s->shaderViewOnly = core->shaderView;
            s->level = core->shaderView ? level : 0;
        }
        else
            s->depthView = true;
        return s;
    }

    template class eTextureObject<eHwTexturePlain>;
    template class eTextureObject<eHwTextureCube>;
    template class eTextureObject<eHwTextureVolume>;
}
