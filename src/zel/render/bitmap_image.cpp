#include "zel/render/bitmap_image.h"

#include "base/debug_stack.h"
#include "base/fatal_error.h"
#include "data/engine_start.h"
#include "io/file_stream.h"
#include "io/repository.h"
#include "io/stream.h"
#include "zel/render/bitmap_manager.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/device/image_codecs.h"
#include "zel/render/surface.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>

namespace BitmapImageDetail
{
    Bitmap::RegisteredImageType*& Head()
    {
        static Bitmap::RegisteredImageType* head = nullptr;
        return head;
    }

    [[noreturn]] void ImageFatal(const std::string& message)
    {
        FatalErrorString(eReportPlace{"eBitmapImage", 0}, message, APP_ERROR);
    }

    bool EqualNoCase(const char* a, const std::string& b)
    {
        size_t n = std::strlen(a);
        if (n != b.size())
            return false;
        for (size_t i = 0; i < n; ++i)
            if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
                return false;
        return true;
    }

    // The surface's pixels as 0xAARRGGBB words of its own layout, row by row over the rectangle
    // (clipped to the surface). Empty when the surface has no pixels on the CPU.
    std::vector<uint32_t> SurfacePixels(eSurface& surface, Render::eHwRect& rect)
    {
        rect.left = std::max(rect.left, 0);
        rect.top = std::max(rect.top, 0);
        rect.right = std::min(rect.right, surface.Width());
        rect.bottom = std::min(rect.bottom, surface.Height());
        std::vector<uint32_t> out;
        if (rect.right <= rect.left || rect.bottom <= rect.top)
            return out;
        if (!surface.HasCpuCopy())
            surface.Readback();
        const uint8_t* base = surface.BeginAccess(0);
        if (!base)
            return out;
        int32_t bpp = surface.BytesPerPixel();
        int32_t pitch = surface.LockPitch();
        out.reserve(size_t(rect.right - rect.left) * size_t(rect.bottom - rect.top));
        for (int32_t y = rect.top; y < rect.bottom; ++y)
            for (int32_t x = rect.left; x < rect.right; ++x)
            {
                uint32_t v = 0;
                std::memcpy(&v, base + int64_t(pitch) * y + int64_t(bpp) * x, size_t(std::min(bpp, 4)));
                out.push_back(v);
            }
        surface.Unlock();
        return out;
    }

    // Writes B, G, R, A pixels (rows of width * 4 bytes) into the surface's CPU copy at the
    // rectangle (or at the origin), clipped to the surface.
    void PutPixels(eSurface& surface, const Render::eHwRect* rect, int32_t width, int32_t height, const uint8_t* bgra)
    {
        int32_t x0 = rect ? rect->left : 0, y0 = rect ? rect->top : 0;
        uint8_t* base = surface.BeginAccess(1);
        if (!base)
            return;
        int32_t bpp = surface.BytesPerPixel();
        int32_t pitch = surface.LockPitch();
        const uint32_t* masks = surface.Masks();
        bool native = bpp == 4 && masks[0] == 0x00FF0000 && masks[1] == 0x0000FF00 && masks[2] == 0x000000FF;
        for (int32_t y = 0; y < height; ++y)
        {
            int32_t ty = y0 + y;
            if (ty < 0 || ty >= surface.Height())
                continue;
            for (int32_t x = 0; x < width; ++x)
            {
                int32_t tx = x0 + x;
                if (tx < 0 || tx >= surface.Width())
                    continue;
                const uint8_t* p = bgra + (size_t(y) * size_t(width) + size_t(x)) * 4;
                uint8_t* to = base + int64_t(pitch) * ty + int64_t(bpp) * tx;
                if (native)
                    std::memcpy(to, p, 4);
                else
                {
                    uint32_t v = 0;
                    uint32_t channel[4] = {p[2], p[1], p[0], p[3]};
                    const uint8_t* shifts = surface.Shifts();
                    const uint8_t* widths = surface.Widths();
                    for (int i = 0; i < 4; ++i)
                        if (widths[i])
                            v |= (widths[i] >= 8 ? channel[i] << (widths[i] - 8) : channel[i] >> (8 - widths[i]))
                                 << shifts[i] & masks[i];
                    std::memcpy(to, &v, size_t(std::min(bpp, 4)));
                }
            }
        }
        surface.Unlock();
    }

    // A device texture of 32-bit B, G, R, A pixels wrapped as a surface.
    eSurface* SurfaceOfPixels(int32_t width, int32_t height, const uint8_t* bgra)
    {
        if (!Render::RenderDevice || width <= 0 || height <= 0)
            return nullptr;
        Render::eHwSubresourceData data{uint32_t(width) * 4, bgra};
        Render::eHwTexture* texture = nullptr;
        if (!Render::RenderDevice->CreateTextureEx(uint32_t(width), uint32_t(height), 1, 1, &data, 0,
                                                   Render::HWFMT_A8R8G8B8, Render::HWUSAGE_DEFAULT, &texture, true,
                                                   Render::HWRES_TEXTURE_PLAIN, false) ||
            !texture)
            return nullptr;
        return eSurface::FromHwTexture(texture, width, height);
    }

    bool AnyAlpha(const uint8_t* bgra, size_t pixels, bool belowOpaque)
    {
        for (size_t i = 0; i < pixels; ++i)
            if (belowOpaque ? bgra[i * 4 + 3] != 0xFF : bgra[i * 4 + 3] != 0)
                return true;
        return false;
    }

    void WarnNoMips(const Bitmap::eImage& image, uint32_t levels, bool warn)
    {
        if (warn && levels <= 1)
        {
            char text[512];
            std::snprintf(text, sizeof text, "%s: No MIP levels!", image.Name().c_str());
            KV_WARNING(text);
        }
    }

    // ---- ".dds": the device layer's parser -------------------------------------------------------

    class eImageDDS : public Bitmap::eImage
    {
    public:
        void ReadHeader() override
        {
            bytes = ReadAll();
            header = Render::Image::eDdsFile::Read(bytes.data(), bytes.size(), false);
            valid = header.has_value() && !header->oneDimensional && !header->subresources.empty();
        }
        bool IsValid() const override { return valid; }
        bool HasOwnSurface() const override { return true; }
        void GetSize(int32_t (&size)[2]) override
        {
            size[0] = valid ? int32_t(header->width) : 0;
            size[1] = valid ? int32_t(header->height) : 0;
        }

        // The first level as B, G, R, A pixels.
        std::vector<uint8_t> Pixels()
        {
            std::vector<uint8_t> out;
            if (!valid)
                return out;
            const auto& level = header->subresources.front();
            uint32_t w = level.width, h = level.height;
            out.assign(size_t(w) * h * 4, 0x80);
            uint32_t format = header->format;
            if (format == Render::HWFMT_A8R8G8B8 || format == Render::HWFMT_X8R8G8B8 || format == Render::HWFMT_A8B8G8R8)
            {
                for (uint32_t y = 0; y < h; ++y)
                    for (uint32_t x = 0; x < w; ++x)
                    {
                        const uint8_t* p = level.pixels + size_t(level.rowPitch) * y + size_t(x) * 4;
                        uint8_t* q = out.data() + (size_t(y) * w + x) * 4;
                        bool swap = format == Render::HWFMT_A8B8G8R8;
                        q[0] = swap ? p[2] : p[0];
                        q[1] = p[1];
                        q[2] = swap ? p[0] : p[2];
                        q[3] = format == Render::HWFMT_X8R8G8B8 ? 0xFF : p[3];
                    }
                return out;
            }
            // Block-compressed and other formats: the device decodes them on a read-back.
            if (!Render::RenderDevice)
                return out;
            Render::eHwTexture* texture = Render::RenderDevice->CreateTextureFromMemory(bytes.data(), bytes.size());
            Render::eHwDeviceContext* context = Render::RenderDevice->GetImmediateContext();
            if (texture && context)
            {
                Render::eHwMappedSurface mapped;
                if (Render::eHwSurface* s = texture->GetSurface(0, 0); s && context->ReadBack(s, mapped))
                {
                    if (mapped.data && mapped.rowPitch >= uint64_t(w) * 4)
                        for (uint32_t y = 0; y < h; ++y)
                            std::memcpy(out.data() + size_t(y) * w * 4,
                                        static_cast<const uint8_t*>(mapped.data) + mapped.rowPitch * y, size_t(w) * 4);
                    context->FreeReadBack(mapped);
                }
            }
            if (texture)
                texture->Release();
            return out;
        }

        void Load(eSurface& surface, const Render::eHwRect* rect, int32_t) override
        {
            std::vector<uint8_t> pixels = Pixels();
            if (pixels.empty())
                return;
            alphaMark = AnyAlpha(pixels.data(), pixels.size() / 4, false);
            PutPixels(surface, rect, int32_t(header->width), int32_t(header->height), pixels.data());
        }

        eSurface* MakeSurface(uint32_t skip)
        {
            const auto& dds = *header;
            bool plain = !dds.cube && !dds.volume && dds.arraySize == 1;
            if (!plain || skip == 0)
            {
                Render::eHwTexture* t = Render::RenderDevice->CreateTextureFromMemory(bytes.data(), bytes.size());
                return t ? eSurface::FromHwTexture(t, int32_t(dds.width), int32_t(dds.height)) : nullptr;
            }
            std::vector<Render::eHwSubresourceData> subs;
            for (uint32_t level = skip; level < dds.levels && level < dds.subresources.size(); ++level)
                subs.push_back({dds.subresources[level].rowPitch, dds.subresources[level].pixels});
            const auto& top = dds.subresources[skip];
            Render::eHwTexture* t = nullptr;
            if (!Render::RenderDevice->CreateTextureEx(top.width, top.height, uint32_t(subs.size()), 1, subs.data(), 0,
                                                      dds.format, Render::HWUSAGE_DEFAULT, &t, true,
                                                      Render::HWRES_TEXTURE_PLAIN, false) ||
                !t)
                return nullptr;
            return eSurface::FromHwTexture(t, int32_t(top.width), int32_t(top.height));
        }

        eSurface* CreateSurface(bool warnNoMips, bool applyQuality) override
        {
            if (!valid || !Render::RenderDevice)
                return nullptr;
            WarnNoMips(*this, header->levels, warnNoMips);
            uint32_t skip = 0;
            if (applyQuality)
                skip = uint32_t(std::clamp(Bitmap::Manager().MipSkipFor(name), 0, int32_t(header->levels) - 1));
            eSurface* surface = MakeSurface(skip);
            if (!surface && skip != 0)
                surface = MakeSurface(0);
            if (surface)
                return surface;
            char text[512];
            std::snprintf(text, sizeof text, "%s: Falling back to dummy texture because of DDS load error.", name.c_str());
            KV_WARNING(text);
            std::vector<uint8_t> grey(8 * 8 * 4, 0x80);
            return SurfaceOfPixels(8, 8, grey.data());
        }

        void Store(eSurface& surface, const Render::eHwRect& area, const ImagePixelFormat& format) override
        {
            Render::eHwRect rect = area;
            std::vector<uint32_t> pixels = SurfacePixels(surface, rect);
            if (pixels.empty() || !stream)
                return;
            std::vector<std::vector<uint8_t>> images(1);
            images[0].resize(pixels.size() * 4);
            for (size_t i = 0; i < pixels.size(); ++i)
            {
                uint32_t v = format.ConvertPixel(pixels[i]);
                std::memcpy(images[0].data() + i * 4, &v, 4);
            }
            auto file = Render::Image::WriteDds(Render::HWFMT_A8R8G8B8, uint32_t(rect.right - rect.left),
                                                uint32_t(rect.bottom - rect.top), 1, 1, false, images);
            stream->Write(file.data(), uint32_t(file.size()));
        }

    private:
        std::vector<uint8_t> bytes;
        std::optional<Render::Image::eDdsFile> header;
        bool valid = false;
    };

    // ---- ".png", ".jpg", ".bmp": the device layer's readers and writers -----------------------------

    class eImageStd : public Bitmap::eImage
    {
    public:
        explicit eImageStd(uint32_t codec) : container(codec) {}
        void ReadHeader() override
        {
            std::vector<uint8_t> bytes = ReadAll();
            decoded = Render::Image::Decode(bytes.data(), bytes.size());
            if (decoded && (decoded->width == 0 || decoded->height == 0 ||
                            decoded->pixels.size() != size_t(decoded->width) * decoded->height * 4))
                decoded.reset();
        }
        bool IsValid() const override { return decoded.has_value(); }
        bool HasOwnSurface() const override { return true; }
        void GetSize(int32_t (&size)[2]) override
        {
            size[0] = decoded ? int32_t(decoded->width) : 0;
            size[1] = decoded ? int32_t(decoded->height) : 0;
        }
        void Load(eSurface& surface, const Render::eHwRect* rect, int32_t) override
        {
            if (!decoded)
                return;
            alphaMark = AnyAlpha(decoded->pixels.data(), decoded->pixels.size() / 4, true);
            PutPixels(surface, rect, int32_t(decoded->width), int32_t(decoded->height), decoded->pixels.data());
        }
        eSurface* CreateSurface(bool warnNoMips, bool) override
        {
            if (!decoded)
                return nullptr;
            WarnNoMips(*this, 1, warnNoMips);
            alphaMark = AnyAlpha(decoded->pixels.data(), decoded->pixels.size() / 4, true);
            return SurfaceOfPixels(int32_t(decoded->width), int32_t(decoded->height), decoded->pixels.data());
        }
        void Store(eSurface& surface, const Render::eHwRect& area, const ImagePixelFormat& format) override
        {
            Render::eHwRect rect = area;
            std::vector<uint32_t> pixels = SurfacePixels(surface, rect);
            if (pixels.empty() || !stream)
            {
                KV_WARNING("eImage::Store: Failed to save surface to memory file.");
                return;
            }
            Render::Image::eBgraImage image;
            image.width = uint32_t(rect.right - rect.left);
            image.height = uint32_t(rect.bottom - rect.top);
            image.pixels.resize(pixels.size() * 4);
            for (size_t i = 0; i < pixels.size(); ++i)
            {
                uint32_t v = format.ConvertPixel(pixels[i]);
                std::memcpy(image.pixels.data() + i * 4, &v, 4);
            }
            std::string error;
            auto bytes = Render::Image::Encode(image, container, false, error);
            if (bytes.empty())
            {
                KV_WARNING("eImage::Store: Failed to save surface to memory file.");
                return;
            }
            stream->Write(bytes.data(), uint32_t(bytes.size()));
        }

    private:
        uint32_t container;
        std::optional<Render::Image::eBgraImage> decoded;
    };

    // ---- ".tga": 24- and 32-bit true colour, plain or run-length encoded -------------------------

    class eImageTGA : public Bitmap::eImage
    {
    public:
        void ReadHeader() override
        {
            std::vector<uint8_t> bytes = ReadAll();
            valid = Decode(bytes);
        }
        bool IsValid() const override { return valid; }
        void GetSize(int32_t (&size)[2]) override
        {
            size[0] = valid ? width : 0;
            size[1] = valid ? height : 0;
        }
        void Load(eSurface& surface, const Render::eHwRect* rect, int32_t) override
        {
            if (!valid)
                return;
            alphaMark = AnyAlpha(pixels.data(), pixels.size() / 4, false);
            PutPixels(surface, rect, width, height, pixels.data());
        }
        void Store(eSurface& surface, const Render::eHwRect& area, const ImagePixelFormat& format) override
        {
            Render::eHwRect rect = area;
            std::vector<uint32_t> source = SurfacePixels(surface, rect);
            if (source.empty() || !stream)
                return;
            uint16_t w = uint16_t(rect.right - rect.left), h = uint16_t(rect.bottom - rect.top);
            uint8_t header[18] = {};
            header[2] = 2;
            std::memcpy(header + 12, &w, 2);
            std::memcpy(header + 14, &h, 2);
            header[16] = 32;
            header[17] = 0x28;  // eight alpha bits, rows from the top
            stream->Write(header, sizeof header);
            std::vector<uint8_t> out(source.size() * 4);
            for (size_t i = 0; i < source.size(); ++i)
            {
                uint32_t v = format.ConvertPixel(source[i]);
                std::memcpy(out.data() + i * 4, &v, 4);
            }
            stream->Write(out.data(), uint32_t(out.size()));
        }

        // Bounded by the bytes there are: every count is checked before it is used.
        bool Decode(const std::vector<uint8_t>& b)
        {
            if (b.size() < 18)
                return false;
            uint8_t idLength = b[0], colourMapType = b[1], kind = b[2];
            uint16_t w = uint16_t(b[12] | (b[13] << 8)), h = uint16_t(b[14] | (b[15] << 8));
            uint8_t bits = b[16], descriptor = b[17];
            if (colourMapType != 0 || (kind != 2 && kind != 10) || (bits != 24 && bits != 32) || w == 0 || h == 0 ||
                w > Render::Image::kMaxImageSize || h > Render::Image::kMaxImageSize)
                return false;
            size_t bpp = bits / 8;
            size_t count = size_t(w) * h;
            size_t at = 18 + idLength;
            if (at > b.size())
                return false;
            // A plain image must hold all its pixels; a packed one at least one byte per run of up to 128.
            if (kind == 2 && b.size() - at < count * bpp)
                return false;
            if (kind == 10 && (b.size() - at) * 128 < count)
                return false;
            std::vector<uint8_t> raw(count * 4);
            size_t done = 0;
            auto put = [&](const uint8_t* p) {
                uint8_t* q = raw.data() + done * 4;
                q[0] = p[0];
                q[1] = p[1];
                q[2] = p[2];
                q[3] = bpp == 4 ? p[3] : 0xFF;
                ++done;
            };
            if (kind == 2)
                for (size_t i = 0; i < count; ++i)
                    put(b.data() + at + i * bpp);
            else
                while (done < count)
                {
                    if (at >= b.size())
                        return false;
                    uint8_t head = b[at++];
                    size_t run = size_t(head & 0x7F) + 1;
                    if (run > count - done)
                        return false;
                    if (head & 0x80)
                    {
                        if (b.size() - at < bpp)
                            return false;
                        for (size_t i = 0; i < run; ++i)
                            put(b.data() + at);
                        at += bpp;
                    }
                    else
                    {
                        if ((b.size() - at) / bpp < run)
                            return false;
                        for (size_t i = 0; i < run; ++i)
                            put(b.data() + at + i * bpp);
                        at += run * bpp;
                    }
                }
            width = w;
            height = h;
            pixels.resize(raw.size());
            bool topFirst = (descriptor & 0x20) != 0;
            bool rightFirst = (descriptor & 0x10) != 0;
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                {
                    int32_t sy = topFirst ? y : height - 1 - y;
                    int32_t sx = rightFirst ? width - 1 - x : x;
                    std::memcpy(pixels.data() + (size_t(y) * width + x) * 4, raw.data() + (size_t(sy) * width + sx) * 4, 4);
                }
            return true;
        }

    private:
        bool valid = false;
        int32_t width = 0;
        int32_t height = 0;
        std::vector<uint8_t> pixels;
    };

    std::unique_ptr<Bitmap::eImage> MakeDds() { return std::make_unique<eImageDDS>(); }
    std::unique_ptr<Bitmap::eImage> MakeTga() { return std::make_unique<eImageTGA>(); }
    std::unique_ptr<Bitmap::eImage> MakeBmp() { return std::make_unique<eImageStd>(Render::Image::CONTAINER_BMP); }
    std::unique_ptr<Bitmap::eImage> MakeJpg() { return std::make_unique<eImageStd>(Render::Image::CONTAINER_JPEG); }
    std::unique_ptr<Bitmap::eImage> MakePng() { return std::make_unique<eImageStd>(Render::Image::CONTAINER_PNG); }

    // In this file, so that the list is complete whenever images can be opened at all.
    Bitmap::RegisteredImageType kDds(".dds", &MakeDds);
    Bitmap::RegisteredImageType kBmp(".bmp", &MakeBmp);
    Bitmap::RegisteredImageType kJpg(".jpg", &MakeJpg);
    Bitmap::RegisteredImageType kPng(".png", &MakePng);
    Bitmap::RegisteredImageType kTga(".tga", &MakeTga);

    constexpr uint16_t kReadMode = IO_READ | IO_QUIET;
    constexpr uint16_t kWriteMode = IO_WRITE | IO_CREATE | IO_TRUNCATE | IO_TEMP | IO_QUIET;
}

using namespace BitmapImageDetail;

// ---- pixel formats ----------------------------------------------------------------------------------

uint32_t ImagePixelFormat::ConvertPixel(uint32_t pixel) const
{
    uint32_t v = pixel;
    if (flags & FLAG_OPAQUE)
        v = (v & 0xFFFFFF) | 0xFF000000;
    if (!(flags & FLAG_CONVERT) || !source)
        return v;
    const uint32_t* sm = source->Masks();
    const uint8_t* ss = source->Shifts();
    const uint8_t* sw = source->Widths();
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i)
    {
        uint32_t c = (v & sm[i]) >> ss[i];
        // Channels wider than 8 bits come down to 8 by a right shift; narrower ones go up.
        if (i == 3 && sw[3] == 1)
            c = c ? 255 : 0;
        else if (sw[i] > 8)
            c >>= (sw[i] - 8);
        else
            c <<= (8 - sw[i]);
        c &= 0xFF;
        if (widths[i] == 0)
            continue;
        uint32_t d = widths[i] >= 8 ? c << (widths[i] - 8) : c >> (8 - widths[i]);
        out |= (d << shifts[i]) & masks[i];
    }
    return out;
}

void ImagePixelFormat::SetOpaque()
{
    flags |= FLAG_SET | FLAG_OPAQUE;
}

void ImagePixelFormat::SetMasks(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha)
{
    masks[0] = red;
    masks[1] = green;
    masks[2] = blue;
    masks[3] = alpha;
    for (int i = 0; i < 4; ++i)
        eSurface::MaskShiftWidth(masks[i], shifts[i], widths[i]);
    flags |= FLAG_SET | FLAG_CONVERT;
}

void ImagePixelFormat::SetMasks(const ImagePixelFormat& other)
{
    SetMasks(other.masks[0], other.masks[1], other.masks[2], other.masks[3]);
}

ImagePixelFormat PixelFormatOf(const eSurface* surface)
{
    ImagePixelFormat format;
    format.source = surface;
    if (surface)
        for (int i = 0; i < 4; ++i)
        {
            format.masks[i] = surface->Masks()[i];
            eSurface::MaskShiftWidth(format.masks[i], format.shifts[i], format.widths[i]);
        }
    return format;
}

// ---- images -----------------------------------------------------------------------------------------

namespace Bitmap
{
    const char* const eImage::kChecker = "/texture/common/checker.dds";

    RegisteredImageType::RegisteredImageType(const char* ext, std::unique_ptr<eImage> (*make)())
        : extension(ext), factory(make)
    {
        next = Head();
        Head() = this;
    }

    eImage::~eImage()
    {
        if (ownsStream)
            delete stream;
    }

    void eImage::SetStream(IO::eStream* value, bool owns)
    {
        if (ownsStream && stream != value)
            delete stream;
        stream = value;
        ownsStream = owns;
    }

    std::vector<uint8_t> eImage::ReadAll()
    {
        std::vector<uint8_t> bytes;
        if (!stream || stream->Failed())
            return bytes;
        int64_t length = stream->Length() - stream->Position();
        if (length <= 0 || length > int64_t(1) << 30)
            return bytes;
        bytes.resize(size_t(length));
        int64_t got = stream->ReadSome(bytes.data(), uint32_t(length));
        bytes.resize(size_t(std::max<int64_t>(got, 0)));
        return bytes;
    }

    bool eImage::StoreFromDC(const eRasterImage& raster, const Render::eHwRect& rect, const ImagePixelFormat& format)
    {
        Core::eScope scope("img:store_s");
        if (raster.bitsPerPixel != 32)
            ImageFatal("Only 32-bit BMP storage is supported!");
        if (raster.width <= 0 || raster.height <= 0 ||
            raster.pixels.size() < size_t(raster.width) * size_t(raster.height) * 4)
            return false;
        // The raster goes into a surface with a CPU copy, which every codec reads the same way.
        eSurface* surface = eReferenced::New<eSurface>(raster.width, raster.height, uint32_t(eSurface::TYPE_IMAGE), 1u);
        std::vector<uint8_t> rows(raster.pixels.begin(), raster.pixels.begin() + int64_t(raster.width) * raster.height * 4);
        if (raster.bottomUp)
            for (int32_t y = 0; y < raster.height / 2; ++y)
                std::swap_ranges(rows.begin() + int64_t(y) * raster.width * 4, rows.begin() + int64_t(y + 1) * raster.width * 4,
                                 rows.begin() + int64_t(raster.height - 1 - y) * raster.width * 4);
        PutPixels(*surface, nullptr, raster.width, raster.height, rows.data());
        Store(*surface, rect, format);
        surface->Release();
        return true;
    }

    std::unique_ptr<eImage> eImage::CreateImageByType(const std::string& extension)
    {
        for (RegisteredImageType* type = Head(); type; type = type->next)
            if (EqualNoCase(type->extension, extension))
                return type->factory();
        ImageFatal("Unknown image type - " + extension);
    }

    void eImage::Open(const eResourceName& resource, bool write)
    {
        name = resource;
        alphaMark = false;
        SetStream(OpenResourceStream(resource, write ? kWriteMode : kReadMode).release(), true);
        if (!write)
            ReadHeader();
    }

    std::unique_ptr<eImage> eImage::CreateFromResource(const eResourceName& resource, bool write)
    {
        Core::eScope scope("img:create_r(" + resource.Path() + ")");
        std::string extension = resource.Part(eResourceName::Extension).Path();
        std::unique_ptr<eImage> image;
        // An unknown type of an outside file is a data error like any broken image.
        bool known = false;
        for (RegisteredImageType* type = Head(); type; type = type->next)
            known = known || EqualNoCase(type->extension, extension);
        // The program's own files with a type no codec reads are a fault of the program.
        if (known || write || (IO::Repository::Exists(resource) && EngineStart::IsGameOrUserResource(resource.Path())))
        {
            image = CreateImageByType(extension);
            image->Open(resource, write);
            if (write || image->IsValid())
                return image;
        }
        KV_WARNING("Unable to create image from resource " + resource.Path() + ". Using checker");
        image = CreateImageByType(".dds");
        image->Open(eResourceName(kChecker), false);
        return image;
    }

    std::unique_ptr<eImage> eImage::CreateFromFile(const eResourceName& fileName)
    {
        Core::eScope scope("img:create_f(" + fileName.Path() + ")");
        std::unique_ptr<eImage> image = CreateImageByType(fileName.Part(eResourceName::Extension).Path());
        auto file = std::make_unique<IO::eFileStream>();
        file->Open(fileName, kWriteMode);
        image->SetStream(file.release(), true);
        return image;
    }

    std::unique_ptr<eImage> eImage::CreateFromStream(const std::string& extension, std::unique_ptr<IO::eStream> source,
                                                     bool readHeader)
    {
        Core::eScope scope("img:create_s(" + (source ? source->Describe() : std::string()) + ")");
        std::unique_ptr<eImage> image = CreateImageByType(extension);
        image->SetStream(source.release(), true);
        if (readHeader)
            image->ReadHeader();
        return image;
    }

    std::unique_ptr<eImage> eImage::CreateOnBorrowedStream(const std::string& extension, IO::eStream& target)
    {
        std::unique_ptr<eImage> image = CreateImageByType(extension);
        image->SetStream(&target, false);
        return image;
    }

    bool eImage::IsReadable(const eResourceName& resource)
    {
        if (!IO::Repository::Exists(resource))
            return false;
        std::unique_ptr<IO::eStream> source = OpenResourceStream(resource, kReadMode);
        if (!source || source->Failed())
            return false;
        std::string extension = resource.Part(eResourceName::Extension).Path();
        bool known = false;
        for (RegisteredImageType* type = Head(); type; type = type->next)
            known = known || EqualNoCase(type->extension, extension);
        if (!known)
            return false;
        return CreateFromStream(extension, std::move(source), true)->IsValid();
    }
}
