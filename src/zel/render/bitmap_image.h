#pragma once
// Image files: the codec objects that stand for one image file or stream. A codec reads the header,
// reports the size, decodes the pixels into a surface (or makes a device texture of its own) and
// encodes a surface's pixels. Codecs are found by file extension in a process-wide list that the
// codecs fill at start-up; an image opened for reading that cannot be decoded is replaced by the
// checker image, so loading a texture never stops on a broken or missing file.
//
// ".dds" is read by the device layer's one DDS parser; ".png", ".jpg" and ".bmp" are decoded by the
// device layer's readers; ".tga" is the engine's own 32-bit form (the common-texture cache writes it).
// An image is created, used and deleted by one caller within one operation.

#include "io/resource_name.h"
#include "zel/render/device/hw_types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class eSurface;

namespace IO
{
    class eStream;
}

namespace Bitmap
{
    // A captured 32-bit raster: what StoreFromDC takes on this system in place of a device context.
    struct eRasterImage
    {
        int32_t width = 0;
        int32_t height = 0;
        int32_t bitsPerPixel = 32;
        bool bottomUp = false;
        std::vector<uint8_t> pixels;  // B, G, R, A; rows of width * 4 bytes
    };
}

// How a codec converts pixels when it writes.
struct ImagePixelFormat
{
    enum : uint8_t
    {
        FLAG_SET = 0x1,
        FLAG_OPAQUE = 0x2,
        FLAG_CONVERT = 0x4,
    };

    uint32_t masks[4] = {0xFF, 0xFF00, 0xFF0000, 0};
    uint8_t shifts[4] = {};
    uint8_t widths[4] = {};
    const eSurface* source = nullptr;
    uint8_t flags = 0;

    uint32_t ConvertPixel(uint32_t pixel) const;
    void SetOpaque();
    // Copies another record's masks and converts from the source surface's layout to them.
    void SetMasks(const ImagePixelFormat& other);
    void SetMasks(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha);
};

// The layout of a surface's pixels (or the default record without a surface).
ImagePixelFormat PixelFormatOf(const eSurface* surface);

namespace Bitmap
{
    class eImage
    {
    public:
        eImage() = default;
        virtual ~eImage();
        eImage(const eImage&) = delete;
        eImage& operator=(const eImage&) = delete;

        virtual void GetSize(int32_t (&size)[2]) = 0;
        // Decodes into the surface, at the rectangle when one is given, else over the whole surface.
        virtual void Load(eSurface& surface, const Render::eHwRect* rect, int32_t unused) = 0;
        virtual bool StoreFromDC(const eRasterImage& raster, const Render::eHwRect& rect, const ImagePixelFormat& format);
        // Encodes the rectangle of the surface into the stream.
        virtual void Store(eSurface& surface, const Render::eHwRect& rect, const ImagePixelFormat& format) = 0;
        virtual bool HasOwnSurface() const { return false; }
        virtual bool IsValid() const = 0;
        virtual eSurface* CreateSurface(bool warnNoMips, bool applyQuality) { return nullptr; }
        virtual void ReadHeader() = 0;

        static std::unique_ptr<eImage> CreateImageByType(const std::string& extension);
        // Never null: an unreadable image opened for reading gives the checker.
        static std::unique_ptr<eImage> CreateFromResource(const eResourceName& name, bool write);
        static std::unique_ptr<eImage> CreateFromFile(const eResourceName& fileName);
        static std::unique_ptr<eImage> CreateFromStream(const std::string& extension, std::unique_ptr<IO::eStream> stream,
                                                        bool readHeader);
        // Writes into a stream the caller keeps.
        static std::unique_ptr<eImage> CreateOnBorrowedStream(const std::string& extension, IO::eStream& stream);
        static bool IsReadable(const eResourceName& name);

        void Open(const eResourceName& name, bool write);
        const eResourceName& Name() const { return name; }
        bool AlphaMark() const { return alphaMark; }
        IO::eStream* Stream() const { return stream; }

        // The checker texture every failed image falls back to.
        static const char* const kChecker;

    protected:
        void SetStream(IO::eStream* value, bool owns);
        // The whole stream's bytes (images are read once, whole).
        std::vector<uint8_t> ReadAll();

        IO::eStream* stream = nullptr;
        eResourceName name;
        bool alphaMark = false;
        bool ownsStream = true;
    };

    // One registered codec: the extension with its dot and the factory.
    struct RegisteredImageType
    {
        const char* extension;
        std::unique_ptr<eImage> (*factory)();
        RegisteredImageType* next = nullptr;
        RegisteredImageType(const char* extension, std::unique_ptr<eImage> (*factory)());
    };
}
