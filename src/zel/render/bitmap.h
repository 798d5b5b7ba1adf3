#pragma once
// Bitmaps: the texture resource. A named set of frames, each from an image file, sampled through
// one surface that holds them all (an atlas) or through one surface per frame (TextureAnimation).
// A bitmap is read from a ".ebm"/".tex" file, built in memory from image files (bitmap_loading.h),
// or refers to another bitmap and shares its frames and surfaces. Materials, sprites, views and the
// GUI get bitmaps by texture name through GetBitmap and read frames, axis, flags and surfaces here.
//
// Loading may run on worker threads: each bitmap holds a spin lock for the whole of Load. Frames are
// fixed after construction; Reload refreshes the pixels of the existing surfaces in place.

#include "data/resource.h"
#include "io/resource_name.h"
#include "zel/render/device/hw_types.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class eSurface;
class eSDLReader;
class eSDLWriter;
struct ImagePixelFormat;

namespace Bitmap
{
    class eImage;
}
namespace IO
{
    class eStream;
}

struct BitmapFrame
{
    int32_t weight = 0;
    int32_t axis[2] = {0, 0};
    Render::eHwRect rect{};
    eResourceName file;
};

class eBitmap : public eResource
{
public:
    enum eFlags : uint32_t
    {
        Filtering = 0x1,
        Mipmap = 0x2,
        AlphaChannel = 0x4,
        TextureAnimation = 0x8,
        BlendMask = 0x30,
        Cursor = 0x40,
        NoCompression = 0x80,
        Play = 0x100,
        Reverse = 0x200,
        Loop = 0x400,
        PingPong = 0x800,
        AsyncStart = 0x1000,
        LoadKindMask = 0x1FE000,
        Missing = 0x200000,
        InCommonTexture = 0x400000,
        NormalMapCheck = 0x800000,
    };
    static constexpr uint32_t kDefaultFlags = Filtering | AlphaChannel;
    static constexpr int32_t kLoadKindShift = 13;
    // Blend modes of the 0x30 bits.
    enum eBlend : uint32_t
    {
        BlendNone = 0,
        BlendLight = 1,
        BlendShadow = 2,
        BlendAlpha = 3,
    };
    // "reference" files that refer to further references stop here.
    static constexpr int32_t kMaxReferenceDepth = 16;
    // The largest atlas side.
    static constexpr int32_t kMaxAtlasSize = 4096;

    // Reads the ".ebm"/".tex" file of the name when `read` is set.
    eBitmap(const eResourceName& name, bool read);
    ~eBitmap() override;

    void ReadBlock(int32_t phase, eSDLReader& reader) override;
    void Write(eSDLWriter& writer, const eResource* prototype) override;
    void ReadKeyword(int32_t id, eSDLReader& reader);

    using eResource::Load;
    // Makes the surfaces from the frames' images when there are none yet. Kind: the surface kind
    // word (17 for most callers, 1 for the checker, the stored load kind for reloads).
    void Load(uint32_t kind, bool releaseImages);
    void Reload();
    void ReleaseSurfaces();
    void ReleaseImages();
    void LoadImages();
    void CopyFromReference();
    int32_t FrameAt(float fraction) const;

    uint32_t Flags() const { return flags; }
    void SetFlags(uint32_t value) { flags = value; }
    uint32_t LoadKind() const { return (flags & LoadKindMask) >> kLoadKindShift; }
    uint32_t BlendMode() const { return (flags & BlendMask) >> 4; }
    // Cursor ? 8 : ((Mipmap ? 16 : 0) | (AlphaChannel ? 1 : 0)) + 1
    uint32_t SurfaceFormatCode() const;
    const int32_t* Axis() const { return axis; }
    void SetAxis(int32_t x, int32_t y)
    {
        axis[0] = x;
        axis[1] = y;
    }
    int32_t FrameCount() const { return int32_t(frames.size()); }
    const std::vector<BitmapFrame>& Frames() const { return frames; }
    std::vector<BitmapFrame>& Frames() { return frames; }
    int32_t TotalWeight() const { return totalWeight; }
    eSurface* Atlas() const { return atlas; }
    // Takes a reference to the surface (null clears).
    void SetAtlas(eSurface* surface);
    // The surface of frame i: its own with TextureAnimation, else the atlas; null before loading.
    eSurface* FrameSurface(int32_t index) const;
    bool HasFrameSurfaces() const { return frameSurfaces != nullptr; }
    const eResourceName& Name() const { return name; }
    const eResourceName& BaseName() const { return baseName; }
    const eResourceName& ModificationBaseName() const { return modificationBaseName; }
    const eResourceName& Folder() const { return folder; }
    eBitmap* Referenced() const { return referenced; }
    const std::vector<std::unique_ptr<Bitmap::eImage>>& Images() const { return images; }
    void AddFrame(const BitmapFrame& frame);

    // Writes a surface's pixels into an image file or a caller's stream (the codec of the extension);
    // null format: the surface's own layout.
    static void SaveImage(eSurface& surface, const eResourceName& name, const ImagePixelFormat* format);
    static void SaveImageToStream(eSurface& surface, const std::string& extension, IO::eStream& stream,
                                  const ImagePixelFormat* format);

private:
    void ReadFile();
    void ReadReference(eSDLReader& reader, eResourceName target);
    void ReadFrame(eSDLReader& reader);
    void ReadAnimationKeywords(eSDLReader& reader);
    void LoadLocked(uint32_t kind, bool releaseImages);
    void BuildAtlas(uint32_t kind);
    void BuildFrameSurfaces(uint32_t kind);
    void CopyShared(const eBitmap& from);

    std::vector<std::unique_ptr<Bitmap::eImage>> images;
    uint32_t flags = kDefaultFlags;
    int32_t axis[2] = {0, 0};
    std::vector<BitmapFrame> frames;
    eSurface* atlas = nullptr;
    eSurface** frameSurfaces = nullptr;
    int32_t frameSurfaceCount = 0;
    eResourceName name;
    eResourceName fileName;  // the file read, with its extension (empty for bitmaps built in memory)
    eResourceName baseName;
    eResourceName modificationBaseName;
    eResourceName folder;
    int32_t totalWeight = 0;
    eBitmap* referenced = nullptr;
    std::atomic<int32_t> loadLock{0};
};

// The packer of atlases: places rectangles into the smallest power-of-two candidate that holds
// them all.
class AtlasPacker
{
public:
    struct Request
    {
        int32_t index = 0;
        Render::eHwRect rect{};  // in: (0, 0, width, height); out: the placed rectangle
    };

    AtlasPacker(int32_t maxWidth, int32_t maxHeight, int32_t spacing = 0)
        : maxWidth(maxWidth), maxHeight(maxHeight), spacing(spacing)
    {
    }
    // Sorts and places the requests; false when no candidate holds them. powerOfTwo: the size is the
    // candidate's, else the placed extent rounded up to multiples of 4.
    bool Pack(std::vector<Request>& requests, int32_t (&size)[2], bool powerOfTwo);

private:
    int32_t maxWidth;
    int32_t maxHeight;
    int32_t spacing;
};

// The keyword list of bitmap files (tests and tools).
const struct eSDLKeyword* BitmapKeywords();
// A texture name up to its first "#" (the variant mark).
eResourceName TextureBaseName(const eResourceName& name);
// The name without a trailing "_x" or "_xx" of its file title.
eResourceName StripTextureSuffix(const eResourceName& name);
