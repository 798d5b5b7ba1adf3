#pragma once
// Surfaces: the engine's one image object. A surface owns up to two device resources and, for the
// kinds the CPU edits, a plain memory copy of its pixels. Pixels flow one way - CPU copy (dirty) ->
// resource A (changed) -> resource B - and Readback brings them back from the device. Bitmaps,
// render targets, sprites, fonts, screenshots and the texture loaders create, wrap, lock, fill,
// blit and upload surfaces; whoever hands a surface to the renderer calls Upload first.
//
// A surface is not locked: one thread edits it at a time. Device work goes through the calling
// thread's device context (CurrentDeviceContext), Readback through the immediate one.

#include "core/referenced.h"
#include "zel/render/device/hw_types.h"

#include <cstdint>

namespace Render
{
    class eHwSurface;
    class eHwTexture;

    // What Describe reports of a surface's device resource. Pool: 0 default, 1 managed, 2 CPU-readable.
    struct eHwTextureDesc
    {
        int32_t format = 0;
        int32_t usage = 0;  // 0x100 render target, 0x200 depth stencil
        int32_t width = 0;
        int32_t height = 0;
        int32_t kind = 0;
        int32_t pool = 0;
        int32_t sampleCode = 0;  // 0 single-sampled, 1-4 for 2, 4, 8, 16 samples
        int32_t sampleQuality = 0;
        int64_t byteSize = 0;
        int32_t levelCount = 0;
    };
}

class eSurface : public eReferenced
{
public:
    // The low four bits of the kind word.
    enum eType : int32_t
    {
        TYPE_IMAGE = 0,     // system-memory image, readback target (CPU copy)
        TYPE_MANAGED = 1,   // sampled texture; with kind bit 0x20 also CPU-editable
        TYPE_DYNAMIC = 2,   // CPU-writable texture
        TYPE_SYSTEM = 3,    // system-memory texture (CPU copy, no shader binding)
        TYPE_TARGET = 4,    // render-target texture
        TYPE_DEPTH = 5,     // depth buffer
        TYPE_WRAPPED = 18,  // a wrapped device resource of an unknown pool
    };
    enum eKindBits : uint32_t
    {
        KIND_UNCOMPRESSED = 0x10,
        KIND_CPU_COPY = 0x20,
    };
    enum eFlags : uint32_t
    {
        FLAG_FORMAT = 0x000F,
        FLAG_POWER_OF_TWO = 0x0008,
        FLAG_MIPS = 0x0010,
        FLAG_DISPLAY_FORMAT = 0x0020,
        FLAG_UNCOMPRESSED = 0x0100,
        FLAG_KEEP_FORMAT = 0x0200,
        FLAG_BLOCK_COMPRESSED = 0x0400,
        FLAG_ALPHA_CONTENT = 0x1000,
        FLAG_MULTISAMPLED = 0x2000,
        FLAG_PREMULTIPLIED = 0x80000,
    };
    // The largest side of a power-of-two image surface.
    static constexpr int32_t kMaxRoundedSize = 4096;

    // A new surface of the kind word's type with its device resources; fatal on a bad size, type or
    // format.
    eSurface(int32_t width, int32_t height, uint32_t kind, uint32_t flags);
    ~eSurface() override;
    eSurface(const eSurface&) = delete;
    eSurface& operator=(const eSurface&) = delete;

    // Wrap a device surface or texture; the new surface (count 1) takes over the caller's reference.
    static eSurface* FromHwSurface(Render::eHwSurface* surface, uint32_t extraFlags);
    static eSurface* FromHwTexture(Render::eHwTexture* texture, int32_t width, int32_t height);

    // CPU access: the first byte of the pixels, or null for a surface without a CPU copy. Mode above
    // 0 writes. Each non-null access is closed by one Unlock.
    uint8_t* BeginAccess(int32_t mode);
    void Unlock();

    void FlushCpuCopy();
    void Upload();
    // Copies the rectangle (right and bottom exclusive) of this surface to the point of another. The
    // rectangle is clipped to both surfaces; a CPU copy needs a source with a CPU copy too.
    void Blit(eSurface& destination, const Render::eHwRect& rect, const Render::eHwPoint& point);
    // Fills the rectangle (clipped to the surface) of the CPU copy with a pixel value.
    void Fill(const Render::eHwRect& rect, uint32_t value);
    // A surface of the type with the same pixels (this one with one more reference for its own type).
    eSurface* Convert(int32_t type);
    // A CPU-readable copy of a block-compressed surface, else this one with one more reference.
    eSurface* ReadableCopy();
    void Readback();
    void BuildMips();
    void Assign(const eSurface& other);
    void Describe(Render::eHwTextureDesc& out) const;
    uint64_t MemorySize() const;

    int32_t Type() const { return type; }
    uint32_t SurfaceFlags() const { return flags; }
    void SetFlag(uint32_t flag, bool on) { flags = on ? (flags | flag) : (flags & ~flag); }
    int32_t Width() const { return width; }
    int32_t Height() const { return height; }
    int32_t StorageWidth() const { return storageWidth; }
    int32_t StorageHeight() const { return storageHeight; }
    int32_t BytesPerPixel() const;
    const uint32_t* Masks() const { return masks; }
    const uint8_t* Shifts() const { return shifts; }
    const uint8_t* Widths() const { return widths; }
    bool Changed() const { return changed; }
    bool CpuDirty() const { return cpuDirty; }
    int32_t LockCount() const { return lockCount; }
    uint8_t* LockPointer() const { return lockPointer; }
    int32_t LockPitch() const { return lockPitch; }
    bool HasCpuCopy() const { return cpuCopy != nullptr; }
    int32_t CpuPitch() const { return cpuPitch; }
    // The resource the renderer binds (resource B's texture, else its surface), and resource A's.
    Render::eHwSurface* SurfaceB() const { return surfaceB; }
    Render::eHwTexture* TextureB() const { return textureB; }
    Render::eHwSurface* SurfaceA() const { return surfaceA; }
    Render::eHwTexture* TextureA() const { return textureA; }

    // Channel shift (zero bits below the lowest set bit) and width (set bits) of a mask.
    static void MaskShiftWidth(uint32_t mask, uint8_t& shift, uint8_t& width);
    // 2^k for the smallest k >= 1 with 2^k >= n; fatal "Texture or surface size is too big" beyond 4096.
    static int32_t RoundUpToPowerOfTwo(int32_t n);

private:
    eSurface();
    void SetMasks(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);
    void SetMasksOfFormat(uint32_t deviceFormat);
    void MakeCpuCopy();
    void MakeSurfaceTexture(uint32_t kind, Render::eHwTexture*& texture, Render::eHwSurface*& surface);
    uint32_t SurfaceFormatToDevice() const;
    void DescribeResource(Render::eHwSurface* surface, Render::eHwTexture* texture, Render::eHwTextureDesc& out) const;
    void ReleaseAll();
    // Opens an access for Fill and Blit; null without a CPU copy.
    uint8_t* Open(int32_t mode);

    int32_t type = TYPE_WRAPPED;
    uint32_t flags = 0;
    int32_t width = 0;
    int32_t height = 0;
    Render::eHwSurface* surfaceA = nullptr;
    Render::eHwTexture* textureA = nullptr;
    Render::eHwSurface* surfaceB = nullptr;
    Render::eHwTexture* textureB = nullptr;
    bool changed = false;
    int32_t storageWidth = 0;
    int32_t storageHeight = 0;
    uint32_t masks[4] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0};
    uint8_t shifts[4] = {0, 8, 16, 0};
    uint8_t widths[4] = {8, 8, 8, 0};
    uint8_t* lockPointer = nullptr;
    int32_t lockPitch = 0;
    uint8_t* cpuCopy = nullptr;
    int32_t cpuPitch = 0;
    int64_t cpuSize = 0;
    bool cpuDirty = false;
    int16_t lockCount = 0;

    friend class eReferenced;
};

// One CPU access to a surface.
struct eSurfaceLock
{
    eSurface* surface = nullptr;
    uint8_t* current = nullptr;
    uint8_t* base = nullptr;
    int32_t bytesPerPixel = 0;
    int32_t pitch = 0;
    uint8_t* end = nullptr;
    int64_t byteCount = 0;
    int32_t mode = 0;

    // Null base for a surface without a CPU copy (nothing to close then).
    void Open(eSurface& target, int32_t accessMode);
    void Close();
};
