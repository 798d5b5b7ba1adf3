#include "zel/render/surface.h"

#include "base/debug_stack.h"
#include "base/fatal_error.h"
#include "zel/render/device/device_common.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/device/hw_objects.h"
#include "zel/render/render_options.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace SurfaceDetail
{
    using namespace Render;

    [[noreturn]] void SurfaceFatal(const char* message)
    {
        FatalError(eReportPlace{"eSurface", 0}, message, APP_ERROR);
    }

    // Pools of the resource descriptions: 0 default, 1 managed, 2 CPU-readable.
    int32_t PoolOf(eHwResource* resource)
    {
        const eTextureCore* core = TextureCoreOf(resource);
        if (!core)
            return 1;
        if (core->staging || (!core->shaderView && !core->renderTarget && !core->depthStencil))
            return 2;
        if (core->Dynamic() || core->renderTarget || core->depthStencil)
            return 0;
        return 1;
    }

    int32_t UsageOf(eHwResource* resource)
    {
        const eTextureCore* core = TextureCoreOf(resource);
        if (!core)
            return 0;
        return (core->renderTarget ? 0x100 : 0) | (core->depthStencil ? 0x200 : 0) | (core->Dynamic() ? 1 : 0);
    }

    // Format bits a wrapped resource's device format gives.
    uint32_t FormatBitsOf(uint32_t deviceFormat)
    {
        switch (deviceFormat)
        {
        case HWFMT_A8R8G8B8:
        case HWFMT_A8B8G8R8:
            return 1;
        case HWFMT_X8R8G8B8:
        case HWFMT_R32F:
        case HWFMT_R32T:
        case HWFMT_A16B16G16R16F:
            return 4;
        case HWFMT_DXT1:
        case HWFMT_DXT2:
        case HWFMT_DXT3:
        case HWFMT_DXT4:
        case HWFMT_DXT5:
        case HWFMT_BC5:
        case HWFMT_BC5S:
            return eSurface::FLAG_BLOCK_COMPRESSED;
        case HWFMT_D32F:
        case HWFMT_D24S8:
        case HWFMT_R24G8T:
            return 2;
        default:
            return 0;
        }
    }

    struct eGrab
    {
        eHwDeviceContext* context = nullptr;
        explicit eGrab(bool immediate)
        {
            context = immediate ? (RenderDevice ? RenderDevice->GetImmediateContext() : nullptr)
                                : CurrentDeviceContext();
        }
    };
}

using namespace SurfaceDetail;

void eSurface::MaskShiftWidth(uint32_t mask, uint8_t& shift, uint8_t& width)
{
    shift = mask ? uint8_t(std::countr_zero(mask)) : 0;
    width = uint8_t(std::popcount(mask));
}

int32_t eSurface::RoundUpToPowerOfTwo(int32_t n)
{
    int32_t k = 0;
    for (int32_t v = n; v > 1; v >>= 1)
        ++k;
    if (n > 1 && (n & (n - 1)) != 0)
        ++k;
    k = std::max(k, 1);
    if (k > 12)
        SurfaceFatal("Texture or surface size is too big");
    return 1 << k;
}

eSurface::eSurface() = default;

void eSurface::SetMasks(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
    masks[0] = red;
    masks[1] = green;
    masks[2] = blue;
    masks[3] = alpha;
    for (int i = 0; i < 4; ++i)
        MaskShiftWidth(masks[i], shifts[i], widths[i]);
}

void eSurface::SetMasksOfFormat(uint32_t deviceFormat)
{
    switch (deviceFormat)
    {
    case Render::HWFMT_A8R8G8B8:
    case Render::HWFMT_X8R8G8B8:
        SetMasks(0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
        break;
    case Render::HWFMT_A8B8G8R8:
        SetMasks(0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000);
        break;
    case Render::HWFMT_R32F:
    case Render::HWFMT_R32U:
    case Render::HWFMT_R32T:
        SetMasks(0xFFFFFFFF, 0, 0, 0);
        break;
    default:
        SetMasks(0x000000FF, 0x0000FF00, 0x00FF0000, 0);
        break;
    }
}

int32_t eSurface::BytesPerPixel() const
{
    return (std::popcount(masks[0] | masks[1] | masks[2] | masks[3]) + 7) / 8;
}

uint32_t eSurface::SurfaceFormatToDevice() const
{
    if (flags & FLAG_DISPLAY_FORMAT)
    {
        uint32_t display = Render::ScreenDevice().settings.backBufferFormat;
        if (display == 0)
            SurfaceFatal("Unsupported surface format");
        return display;
    }
    switch (flags & FLAG_FORMAT)
    {
    case 1:
    case 2:
    case 4:
    case 8:
        return Render::HWFMT_A8R8G8B8;
    case 5:
    case 6:
        return Render::HWFMT_DXT3;
    default:
        SurfaceFatal("Unsupported surface format");
    }
}

eSurface::eSurface(int32_t w, int32_t h, uint32_t kind, uint32_t surfaceFlags)
    : type(int32_t(kind & 0xF)), flags(surfaceFlags), width(w), height(h)
{
    if (w <= 0 || h <= 0)
        SurfaceFatal("Invalid surface size");
    storageWidth = w;
    storageHeight = h;
    if ((type == TYPE_IMAGE || type == TYPE_SYSTEM || type == TYPE_TARGET) && !(flags & FLAG_KEEP_FORMAT))
        flags = (flags & ~0xBu) | 0x4u;
    if (kind & KIND_UNCOMPRESSED)
        flags = (flags & ~(uint32_t(FLAG_BLOCK_COMPRESSED) | 0x4u)) | FLAG_UNCOMPRESSED;
    if (flags & FLAG_DISPLAY_FORMAT)
        SetMasksOfFormat(Render::ScreenDevice().settings.backBufferFormat);
    else
    {
        uint32_t code = flags & FLAG_FORMAT;
        if (code == 1 || code == 2 || code == 4 || code == 8)
            SetMasksOfFormat(Render::HWFMT_A8R8G8B8);
        else
            SetMasks(0x000000FF, 0x0000FF00, 0x00FF0000, 0);
    }
    if (type > TYPE_DEPTH)
        SurfaceFatal("Invalid surface type");
    Render::eHwDevice* device = Render::RenderDevice;
    if (!device)
        SurfaceFatal("eSurface: no render device");
    switch (type)
    {
    case TYPE_IMAGE:
        if (flags & FLAG_POWER_OF_TWO)
        {
            storageWidth = RoundUpToPowerOfTwo(storageWidth);
            storageHeight = RoundUpToPowerOfTwo(storageHeight);
        }
        device->CreateImageSurface(uint32_t(storageWidth), uint32_t(storageHeight), SurfaceFormatToDevice(), &surfaceA);
        MakeCpuCopy();
        break;
    case TYPE_MANAGED:
        if (kind & KIND_CPU_COPY)
        {
            MakeSurfaceTexture(TYPE_SYSTEM, textureA, surfaceA);
            MakeCpuCopy();
        }
        MakeSurfaceTexture(kind, textureB, surfaceB);
        break;
    case TYPE_DYNAMIC:
    case TYPE_TARGET:
        MakeSurfaceTexture(kind, textureB, surfaceB);
        break;
    case TYPE_SYSTEM:
        MakeSurfaceTexture(kind, textureA, surfaceA);
        MakeCpuCopy();
        break;
    case TYPE_DEPTH:
    {
        uint32_t code = flags & FLAG_FORMAT;
        uint32_t format = 0;
        if (code == 1)
            format = Render::ScreenDevice().settings.depthBufferFormat;
        else if (code == 2)
            format = Render::HWFMT_D24S8;
        else
            SurfaceFatal("Unsupported surface format");
        uint32_t samples = (flags & (FLAG_DISPLAY_FORMAT | FLAG_MULTISAMPLED)) ? Render::ScreenDevice().settings.multisampleKind : 0;
        device->CreateDepthStencilSurface(uint32_t(storageWidth), uint32_t(storageHeight), format, samples, &surfaceB);
        break;
    }
    default:
        break;
    }
}

void eSurface::MakeSurfaceTexture(uint32_t kind, Render::eHwTexture*& texture, Render::eHwSurface*& surface)
{
    char scope[64];
    std::snprintf(scope, sizeof scope, "s:create_tex(%d, %d)", storageWidth, storageHeight);
    Core::eScope debugScope{std::string(scope)};
    uint32_t deviceFlags = 0;
    uint32_t usage = Render::HWUSAGE_DEFAULT;
    switch (kind & 0xF)
    {
    case TYPE_MANAGED:
        break;
    case TYPE_DYNAMIC:
        usage = Render::HWUSAGE_DEFAULT_DYNAMIC;
        deviceFlags = Render::HWFLAG_CPU_ACCESS;
        break;
    case TYPE_SYSTEM:
        usage = Render::HWUSAGE_STAGING;
        deviceFlags = Render::HWFLAG_CPU_ACCESS;
        break;
    case TYPE_TARGET:
        deviceFlags = Render::HWFLAG_RENDER_TARGET;
        break;
    default:
        SurfaceFatal("Unsupported surface format");
    }
    if (flags & FLAG_MULTISAMPLED)
        deviceFlags |= Render::HWFLAG_MULTISAMPLED;
    uint32_t levels = (flags & FLAG_MIPS) ? 0 : 1;
    Render::RenderDevice->CreateTexture(uint32_t(storageWidth), uint32_t(storageHeight), levels, deviceFlags,
                                        SurfaceFormatToDevice(), usage, &texture, false, false);
    surface = texture ? texture->GetSurface(0, 0) : nullptr;
}

void eSurface::DescribeResource(Render::eHwSurface* surface, Render::eHwTexture* texture, Render::eHwTextureDesc& out) const
{
    out = {};
    Render::eHwSurfaceDesc d;
    if (texture)
    {
        texture->GetLevelDesc(0, d);
        out.levelCount = int32_t(texture->GetLevelCount());
        int64_t bytes = d.size;
        for (uint32_t level = 1; level < texture->GetLevelCount(); ++level)
        {
            Render::eHwSurfaceDesc l;
            texture->GetLevelDesc(level, l);
            bytes += l.size;
        }
        out.byteSize = bytes;
    }
    else if (surface)
    {
        surface->GetDesc(d);
        out.levelCount = 1;
        out.byteSize = d.size;
    }
    else
        return;
    Render::eHwResource* resource = texture ? static_cast<Render::eHwResource*>(texture) : surface;
    out.format = int32_t(d.format);
    out.width = int32_t(d.width);
    out.height = int32_t(d.height);
    out.kind = int32_t(resource->GetType());
    out.pool = PoolOf(resource);
    out.usage = UsageOf(resource);
    out.sampleCode = int32_t(d.multisampleKind);
    out.sampleQuality = int32_t(d.multisampleQuality);
}

void eSurface::MakeCpuCopy()
{
    Render::eHwTextureDesc d;
    if (surfaceA || textureA)
        DescribeResource(surfaceA, textureA, d);
    else
        DescribeResource(surfaceB, textureB, d);
    cpuPitch = BytesPerPixel() * d.width;
    cpuSize = int64_t(cpuPitch) * d.height;
    std::free(cpuCopy);
    cpuCopy = static_cast<uint8_t*>(std::malloc(size_t(std::max<int64_t>(cpuSize, 1))));
    if (!cpuCopy)
        SurfaceFatal("Out of memory for a surface");
}

eSurface* eSurface::FromHwSurface(Render::eHwSurface* surface, uint32_t extraFlags)
{
    if (!surface)
        SurfaceFatal("eSurface::FromHwSurface: _surface can't be nullptr");
    eSurface* s = eReferenced::New<eSurface>();
    s->surfaceB = surface;
    Render::eHwSurfaceDesc d;
    surface->GetDesc(d);
    int32_t pool = PoolOf(surface);
    s->type = pool == 0 ? TYPE_DYNAMIC : pool == 1 ? TYPE_MANAGED : pool == 2 ? TYPE_IMAGE : TYPE_WRAPPED;
    int32_t usage = UsageOf(surface) & 0xF00;
    if (usage == 0x100)
        s->type = TYPE_TARGET;
    else if (usage == 0x200)
        s->type = TYPE_DEPTH;
    s->width = s->storageWidth = int32_t(d.width);
    s->height = s->storageHeight = int32_t(d.height);
    s->flags = extraFlags | FormatBitsOf(d.format);
    if (s->type != TYPE_DEPTH)
        s->SetMasksOfFormat(d.format);
    if (d.multisampleKind != 0)
        s->flags |= FLAG_MULTISAMPLED;
    return s;
}

eSurface* eSurface::FromHwTexture(Render::eHwTexture* texture, int32_t w, int32_t h)
{
    if (!texture)
        SurfaceFatal("eSurface::FromHwTexture: _texture can't be nullptr");
    eSurface* s = eReferenced::New<eSurface>();
    s->textureB = texture;
    s->surfaceB = texture->GetSurface(0, 0);
    Render::eHwSurfaceDesc d;
    texture->GetLevelDesc(0, d);
    int32_t pool = PoolOf(texture);
    s->type = pool == 0 ? TYPE_DYNAMIC : pool == 1 ? TYPE_MANAGED : pool == 2 ? TYPE_IMAGE : TYPE_WRAPPED;
    if ((UsageOf(texture) & 0xF00) == 0x100)
        s->type = TYPE_TARGET;
    s->flags = FormatBitsOf(d.format);
    s->width = s->storageWidth = w;
    s->height = s->storageHeight = h;
    s->SetMasksOfFormat(d.format);
    if (d.multisampleKind != 0)
        s->flags |= FLAG_MULTISAMPLED;
    return s;
}

void eSurface::ReleaseAll()
{
    for (Render::eHwResource** r : {reinterpret_cast<Render::eHwResource**>(&surfaceB),
                                    reinterpret_cast<Render::eHwResource**>(&textureB),
                                    reinterpret_cast<Render::eHwResource**>(&surfaceA),
                                    reinterpret_cast<Render::eHwResource**>(&textureA)})
    {
        if (*r)
            (*r)->Release();
        *r = nullptr;
    }
    std::free(cpuCopy);
    cpuCopy = nullptr;
    cpuSize = 0;
    cpuPitch = 0;
}

eSurface::~eSurface()
{
    ReleaseAll();
}

uint8_t* eSurface::Open(int32_t mode)
{
    if (lockPointer)
    {
        ++lockCount;
        return lockPointer;
    }
    lockPointer = cpuCopy;
    lockPitch = cpuPitch;
    if (mode > 0)
    {
        cpuDirty = true;
        if ((surfaceA || textureA) && (surfaceB || textureB))
            changed = true;
    }
    if (lockPointer)
        ++lockCount;
    return lockPointer;
}

uint8_t* eSurface::BeginAccess(int32_t mode)
{
    return Open(mode);
}

void eSurface::Unlock()
{
    if (lockCount > 0 && --lockCount > 0)
        return;
    lockCount = 0;
    lockPointer = nullptr;
    lockPitch = 0;
}

void eSurfaceLock::Open(eSurface& target, int32_t accessMode)
{
    surface = &target;
    mode = accessMode;
    base = current = target.BeginAccess(accessMode);
    bytesPerPixel = target.BytesPerPixel();
    pitch = target.LockPitch();
    end = base ? base + int64_t(pitch) * target.Height() : nullptr;
    byteCount = int64_t(pitch) * target.Height();
}

void eSurfaceLock::Close()
{
    if (surface && base)
        surface->Unlock();
    surface = nullptr;
    base = current = end = nullptr;
}

void eSurface::FlushCpuCopy()
{
    if (!cpuDirty)
        return;
    cpuDirty = false;
    Render::eHwDeviceContext* context = CurrentDeviceContext();
    Render::eHwSurface* target = surfaceA ? surfaceA : surfaceB;
    if (!context || !target || !cpuCopy)
        return;
    Render::eHwUpdateRegion region;
    region.rowPitch = uint32_t(cpuPitch);
    context->UpdateSurface(cpuCopy, target, region);
}

void eSurface::Upload()
{
    if (!changed)
        return;
    FlushCpuCopy();
    if (Render::eHwDeviceContext* context = CurrentDeviceContext())
    {
        Render::eHwResource* a = textureA ? static_cast<Render::eHwResource*>(textureA) : surfaceA;
        Render::eHwResource* b = textureB ? static_cast<Render::eHwResource*>(textureB) : surfaceB;
        const Render::eTextureCore* core = TextureCoreOf(a);
        if (cpuCopy && surfaceB && core && core->staging)
        {
            // The device keeps CPU-only textures in memory and copies nothing out of them: the
            // pixels go to the bound resource from the CPU copy, which holds the same.
            Render::eHwUpdateRegion region;
            region.rowPitch = uint32_t(cpuPitch);
            context->UpdateSurface(cpuCopy, surfaceB, region);
        }
        else if (a && b)
            context->CopyResource(a, b);
    }
    changed = false;
}

void eSurface::Blit(eSurface& destination, const Render::eHwRect& rect, const Render::eHwPoint& point)
{
    // Clip the rectangle to this surface, then the placed rectangle to the destination.
    int32_t left = std::max(rect.left, 0), top = std::max(rect.top, 0);
    int32_t right = std::min(rect.right, width), bottom = std::min(rect.bottom, height);
    int32_t x = point.x + (left - rect.left), y = point.y + (top - rect.top);
    if (x < 0)
    {
        left -= x;
        x = 0;
    }
    if (y < 0)
    {
        top -= y;
        y = 0;
    }
    right = std::min(right, left + (destination.width - x));
    bottom = std::min(bottom, top + (destination.height - y));
    if (right <= left || bottom <= top)
        return;
    if (destination.surfaceA || destination.textureA || destination.cpuCopy)
    {
        if (!cpuCopy || !destination.cpuCopy)
        {
            KV_WARNING("eSurface::Blit: a surface without a CPU copy can't be copied pixel by pixel");
            return;
        }
        int32_t bpp = BytesPerPixel();
        if (bpp != destination.BytesPerPixel())
        {
            KV_WARNING("eSurface::Blit: the surfaces' pixel sizes differ");
            return;
        }
        uint8_t* to = destination.Open(1);
        const uint8_t* from = Open(0);
        int32_t toPitch = destination.lockPitch, fromPitch = lockPitch;
        to += int64_t(toPitch) * y + int64_t(bpp) * x;
        from += int64_t(fromPitch) * top + int64_t(bpp) * left;
        size_t bytes = size_t(bpp) * size_t(right - left);
        for (int32_t row = top; row < bottom; ++row, to += toPitch, from += fromPitch)
            std::memmove(to, from, bytes);
        Unlock();
        destination.Unlock();
        return;
    }
    FlushCpuCopy();
    Render::eHwDeviceContext* context = CurrentDeviceContext();
    if (!context)
        return;
    Render::eHwResource* from = surfaceA ? surfaceA : surfaceB;
    Render::eHwResource* to = destination.surfaceA ? destination.surfaceA : destination.surfaceB;
    if (!from || !to)
        return;
    Render::eHwRect r{left, top, right, bottom};
    Render::eHwPoint p{x, y};
    bool whole = left == 0 && top == 0 && right == width && bottom == height && x == 0 && y == 0;
    context->CopySurfaceRegion(from, whole ? nullptr : &r, to, &p);
}

void eSurface::Fill(const Render::eHwRect& rect, uint32_t value)
{
    if (type != TYPE_IMAGE && type != TYPE_MANAGED && type != TYPE_SYSTEM)
        return;
    int32_t left = std::max(rect.left, 0), top = std::max(rect.top, 0);
    int32_t right = std::min(rect.right, width), bottom = std::min(rect.bottom, height);
    uint8_t* base = Open(1);
    if (!base)
        return;
    if (right > left && bottom > top)
    {
        int32_t bpp = BytesPerPixel();
        size_t rowBytes = size_t(bpp) * size_t(right - left);
        uint8_t* first = base + int64_t(lockPitch) * top + int64_t(bpp) * left;
        if (value == 0)
            for (int32_t row = top; row < bottom; ++row)
                std::memset(base + int64_t(lockPitch) * row + int64_t(bpp) * left, 0, rowBytes);
        else
        {
            for (int32_t i = 0; i < right - left; ++i)
                std::memcpy(first + size_t(i) * size_t(bpp), &value, size_t(std::min(bpp, 4)));
            for (int32_t row = top + 1; row < bottom; ++row)
                std::memcpy(base + int64_t(lockPitch) * row + int64_t(bpp) * left, first, rowBytes);
        }
    }
    Unlock();
}

eSurface* eSurface::Convert(int32_t newType)
{
    if (newType == type)
    {
        AddRef();
        return this;
    }
    eSurface* s = eReferenced::New<eSurface>(width, height, uint32_t(newType), flags);
    if (flags & FLAG_BLOCK_COMPRESSED)
    {
        if (Render::eHwDeviceContext* context = CurrentDeviceContext())
        {
            Render::eHwResource* from = surfaceA ? surfaceA : surfaceB;
            Render::eHwResource* to = s->surfaceA ? s->surfaceA : s->surfaceB;
            if (from && to)
                context->CopySurfaceRegion(from, nullptr, to, nullptr);
        }
    }
    else
        Blit(*s, Render::eHwRect{0, 0, width, height}, Render::eHwPoint{0, 0});
    return s;
}

eSurface* eSurface::ReadableCopy()
{
    if (!(flags & FLAG_BLOCK_COMPRESSED))
    {
        AddRef();
        return this;
    }
    eSurface* s = eReferenced::New<eSurface>(width, height, uint32_t(TYPE_IMAGE), 1u);
    if (Render::eHwDeviceContext* context = CurrentDeviceContext())
    {
        Render::eHwResource* from = surfaceA ? surfaceA : surfaceB;
        Render::eHwResource* to = s->surfaceA ? s->surfaceA : s->surfaceB;
        if (from && to)
            context->CopySurfaceRegion(from, nullptr, to, nullptr);
    }
    if ((s->surfaceA || s->textureA) && (s->surfaceB || s->textureB))
        s->changed = true;
    return s;
}

void eSurface::Readback()
{
    eGrab grab(true);
    Render::eHwResource* from = surfaceA ? surfaceA : surfaceB;
    if (!grab.context || !from)
        return;
    Render::eHwMappedSurface capture;
    if (!grab.context->ReadBack(from, capture))
        return;
    if (!cpuCopy)
        MakeCpuCopy();
    const uint8_t* src = static_cast<const uint8_t*>(capture.data);
    size_t rowBytes = std::min<size_t>(size_t(cpuPitch), size_t(capture.rowPitch));
    Render::eHwTextureDesc d;
    DescribeResource(surfaceA ? surfaceA : surfaceB, surfaceA ? textureA : textureB, d);
    int32_t rows = std::min(height, d.height);
    if (src)
        for (int32_t row = 0; row < rows; ++row)
            std::memcpy(cpuCopy + int64_t(cpuPitch) * row, src + capture.rowPitch * uint64_t(row), rowBytes);
    grab.context->FreeReadBack(capture);
}

void eSurface::BuildMips()
{
    // The device keeps no mip generator (an empty operation on the device); only the mark follows.
    if ((flags & FLAG_MIPS) && (surfaceA || textureA) && (surfaceB || textureB))
        changed = true;
}

void eSurface::Assign(const eSurface& other)
{
    if (&other == this)
        return;
    ReleaseAll();
    type = other.type;
    flags = other.flags;
    width = other.width;
    height = other.height;
    surfaceA = other.surfaceA;
    textureA = other.textureA;
    surfaceB = other.surfaceB;
    textureB = other.textureB;
    for (Render::eHwResource* r : {static_cast<Render::eHwResource*>(surfaceA), static_cast<Render::eHwResource*>(textureA),
                                   static_cast<Render::eHwResource*>(surfaceB), static_cast<Render::eHwResource*>(textureB)})
        if (r)
            r->AddRef();
    cpuDirty = other.cpuDirty;
    changed = other.changed;
    storageWidth = other.storageWidth;
    storageHeight = other.storageHeight;
    std::memcpy(masks, other.masks, sizeof masks);
    std::memcpy(shifts, other.shifts, sizeof shifts);
    std::memcpy(widths, other.widths, sizeof widths);
    if (other.cpuCopy)
    {
        MakeCpuCopy();
        std::memcpy(cpuCopy, other.cpuCopy, size_t(std::min(cpuSize, other.cpuSize)));
    }
}

void eSurface::Describe(Render::eHwTextureDesc& out) const
{
    out = {};
    DescribeResource(surfaceB, textureB, out);
    out.width = width;
    out.height = height;
}

uint64_t eSurface::MemorySize() const
{
    Render::eHwTextureDesc b, a;
    DescribeResource(surfaceB, textureB, b);
    DescribeResource(surfaceA, textureA, a);
    return uint64_t(b.byteSize) + uint64_t(a.byteSize) + (cpuCopy ? uint64_t(cpuSize) : 0);
}
