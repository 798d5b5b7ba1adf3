#include "zel/render/device/image_codecs.h"

#include <png.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "zel/render/device/device_common.h"

namespace Render::Image
{
    namespace ImageCodecsDetail
    {
        constexpr uint32_t FourCC(char a, char b, char c, char d)
        {
            return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
                   uint32_t(uint8_t(d)) << 24;
        }

        uint32_t Le32(const uint8_t* p)
        {
            return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        }
        void Put32(std::vector<uint8_t>& out, uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(v >> (8 * i)));
        }
        void Put16(std::vector<uint8_t>& out, uint16_t v)
        {
            out.push_back(uint8_t(v));
            out.push_back(uint8_t(v >> 8));
        }

        // Engine format of a DX10-extension native format number.
        uint32_t FormatOfDxgi(uint32_t dxgi)
        {
            switch (dxgi)
            {
            case 87:
            case 88: return HWFMT_A8R8G8B8;
            case 28: return HWFMT_A8B8G8R8;
            case 41: return HWFMT_R32F;
            case 42: return HWFMT_R32U;
            case 39: return HWFMT_R32T;
            case 71: return HWFMT_DXT1;
            case 74: return HWFMT_DXT3;
            case 77: return HWFMT_DXT5;
            case 83: return HWFMT_BC5;
            case 84: return HWFMT_BC5S;
            case 40: return HWFMT_D32F;
            case 45: return HWFMT_D24S8;
            case 44: return HWFMT_R24G8T;
            case 46: return HWFMT_R24X8;
            case 10: return HWFMT_A16B16G16R16F;
            default: return HWFMT_UNKNOWN;
            }
        }
    }
    using namespace ImageCodecsDetail;

    std::optional<eDdsFile> eDdsFile::Read(const void* data, size_t size, bool headerOnly)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        if (!p || size < 128 || Le32(p) != FourCC('D', 'D', 'S', ' ') || Le32(p + 4) != 124)
            return std::nullopt;
        eDdsFile f;
        uint32_t flags = Le32(p + 8);
        f.height = Le32(p + 12);
        f.width = Le32(p + 16);
        f.depth = (flags & 0x800000) ? std::max(1u, Le32(p + 24)) : 1;
        f.levels = std::max(1u, Le32(p + 28));
        const uint8_t* pf = p + 76;
        uint32_t pfFlags = Le32(pf + 4);
        uint32_t fourCC = Le32(pf + 8);
        uint32_t bits = Le32(pf + 12);
        uint32_t rMask = Le32(pf + 16), gMask = Le32(pf + 20), bMask = Le32(pf + 24);
        uint32_t caps2 = Le32(p + 112);
        size_t offset = 128;
        f.cube = (caps2 & 0x200) != 0;
        f.volume = (caps2 & 0x200000) != 0 && f.depth > 1;
        if ((pfFlags & 0x4) && fourCC == FourCC('D', 'X', '1', '0'))
        {
            if (size < 148)
                return std::nullopt;
            f.format = FormatOfDxgi(Le32(p + 128));
            uint32_t dimension = Le32(p + 132);
            uint32_t misc = Le32(p + 136);
            // Counted wide: six faces of a forged cube count must not wrap to a few slices, which would
            // leave the texture reading faces past the image's subresources.
            uint64_t arraySize = std::max(1u, Le32(p + 140));
            f.volume = dimension == 4;
            f.oneDimensional = dimension == 2;
            if (misc & 0x4)
            {
                f.cube = true;
                arraySize *= 6;
            }
            if (arraySize > 2048)
                return std::nullopt;
            f.arraySize = uint32_t(arraySize);
            offset = 148;
        }
        else if (pfFlags & 0x4)
        {
            switch (fourCC)
            {
            case FourCC('D', 'X', 'T', '1'): f.format = HWFMT_DXT1; break;
            case FourCC('D', 'X', 'T', '3'): f.format = HWFMT_DXT3; break;
            case FourCC('D', 'X', 'T', '5'): f.format = HWFMT_DXT5; break;
            case FourCC('A', 'T', 'I', '2'):
            case FourCC('B', 'C', '5', 'U'): f.format = HWFMT_BC5; break;
            case FourCC('B', 'C', '5', 'S'): f.format = HWFMT_BC5S; break;
            case 113: f.format = HWFMT_A16B16G16R16F; break;
            case 114: f.format = HWFMT_R32F; break;
            default: return std::nullopt;
            }
            if (f.cube)
                f.arraySize = 6;
        }
        else if ((pfFlags & 0x40) && bits == 32)
        {
            if (rMask == 0xFF0000 && gMask == 0xFF00 && bMask == 0xFF)
                f.format = HWFMT_A8R8G8B8;
            else if (rMask == 0xFF && gMask == 0xFF00 && bMask == 0xFF0000)
                f.format = HWFMT_A8B8G8R8;
            else
                return std::nullopt;
            if (f.cube)
                f.arraySize = 6;
        }
        else
            return std::nullopt;
        if (f.format == HWFMT_UNKNOWN || f.width == 0 || f.height == 0 || f.width > kMaxImageSize ||
            f.height > kMaxImageSize || f.depth > kMaxVolumeSize || f.arraySize > 2048)
            return std::nullopt;
        // More levels than the chain has would make the texture take another slice's levels as its own.
        uint32_t fullChain = 1;
        for (uint32_t m = std::max({f.width, f.height, f.volume ? f.depth : 1u}); m > 1; m >>= 1)
            ++fullChain;
        if (f.levels > fullChain)
            return std::nullopt;
        if (headerOnly)
            return f;
        // Every subresource must lie inside the data.
        for (uint32_t slice = 0; slice < (f.volume ? 1 : f.arraySize); ++slice)
        {
            for (uint32_t level = 0; level < f.levels; ++level)
            {
                eDdsSubresource s;
                s.width = std::max(1u, f.width >> level);
                s.height = std::max(1u, f.height >> level);
                s.depth = f.volume ? std::max(1u, f.depth >> level) : 1;
                s.rowPitch = FormatRowPitch(f.format, s.width);
                s.slicePitch = s.rowPitch * FormatRowCount(f.format, s.height);
                uint64_t bytes = uint64_t(s.slicePitch) * s.depth;
                if (offset + bytes > size)
                    return std::nullopt;
                s.pixels = p + offset;
                offset += size_t(bytes);
                f.subresources.push_back(s);
            }
        }
        return f;
    }

    std::vector<uint8_t> WriteDds(uint32_t format, uint32_t width, uint32_t height, uint32_t levels,
                                  uint32_t arraySize, bool cube, const std::vector<std::vector<uint8_t>>& images)
    {
        std::vector<uint8_t> out;
        Put32(out, FourCC('D', 'D', 'S', ' '));
        Put32(out, 124);
        Put32(out, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);
        Put32(out, height);
        Put32(out, width);
        Put32(out, FormatRowPitch(format, width));
        Put32(out, 0);
        Put32(out, levels);
        for (int i = 0; i < 11; ++i)
            Put32(out, 0);
        // Pixel format: always the DX10 extension, which names every engine format exactly.
        Put32(out, 32);
        Put32(out, 0x4);
        Put32(out, FourCC('D', 'X', '1', '0'));
        for (int i = 0; i < 5; ++i)
            Put32(out, 0);
        Put32(out, 0x1000 | (levels > 1 ? 0x400008 : 0) | (cube ? 0x8 : 0));
        Put32(out, cube ? 0xFE00 : 0);
        Put32(out, 0);
        Put32(out, 0);
        Put32(out, 0);
        static const uint32_t kDxgi[HWFMT_COUNT] = {0, 87, 28, 28, 41, 42, 39, 71, 0, 74, 0, 77, 83, 84, 40, 45, 44, 46, 10};
        Put32(out, format < HWFMT_COUNT ? kDxgi[format] : 0);
        Put32(out, 3);
        Put32(out, cube ? 0x4 : 0);
        Put32(out, cube ? std::max(1u, arraySize / 6) : arraySize);
        Put32(out, 0);
        for (auto& image : images)
            out.insert(out.end(), image.begin(), image.end());
        return out;
    }

    // ---- encoders ---------------------------------------------------------------------------------

    namespace ImageCodecsDetail
    {
        std::vector<uint8_t> EncodeBmp(const eBgraImage& image, bool dropAlpha)
        {
            uint32_t bpp = dropAlpha ? 3 : 4;
            uint32_t rowBytes = (image.width * bpp + 3) / 4 * 4;
            uint32_t pixelBytes = rowBytes * image.height;
            std::vector<uint8_t> out;
            out.push_back('B');
            out.push_back('M');
            Put32(out, 54 + pixelBytes);
            Put32(out, 0);
            Put32(out, 54);
            Put32(out, 40);
            Put32(out, image.width);
            Put32(out, uint32_t(-int32_t(image.height)));  // top-down rows
            Put16(out, 1);
            Put16(out, uint16_t(bpp * 8));
            Put32(out, 0);
            Put32(out, pixelBytes);
            Put32(out, 2835);
            Put32(out, 2835);
            Put32(out, 0);
            Put32(out, 0);
            for (uint32_t y = 0; y < image.height; ++y)
            {
                const uint8_t* row = image.pixels.data() + size_t(y) * image.width * 4;
                size_t start = out.size();
                for (uint32_t x = 0; x < image.width; ++x)
                    out.insert(out.end(), row + x * 4, row + x * 4 + bpp);
                out.resize(start + rowBytes, 0);
            }
            return out;
        }

        std::vector<uint8_t> EncodePng(const eBgraImage& image, bool dropAlpha, std::string& error)
        {
            png_image png{};
            png.version = PNG_IMAGE_VERSION;
            png.width = image.width;
            png.height = image.height;
            png.format = dropAlpha ? PNG_FORMAT_BGR : PNG_FORMAT_BGRA;
            std::vector<uint8_t> source;
            const void* pixels = image.pixels.data();
            if (dropAlpha)
            {
                source.reserve(size_t(image.width) * image.height * 3);
                for (size_t i = 0; i < size_t(image.width) * image.height; ++i)
                    source.insert(source.end(), image.pixels.begin() + i * 4, image.pixels.begin() + i * 4 + 3);
                pixels = source.data();
            }
            png_alloc_size_t bytes = 0;
            if (!png_image_write_to_memory(&png, nullptr, &bytes, 0, pixels, 0, nullptr))
            {
                error = png.message;
                return {};
            }
            std::vector<uint8_t> out(bytes);
            if (!png_image_write_to_memory(&png, out.data(), &bytes, 0, pixels, 0, nullptr))
            {
                error = png.message;
                return {};
            }
            out.resize(bytes);
            return out;
        }

        std::vector<uint8_t> EncodeJpeg(const eBgraImage& image, std::string& error)
        {
            tjhandle handle = tjInitCompress();
            unsigned char* buffer = nullptr;
            unsigned long bytes = 0;
            // Quality 90, 4:2:0: a fixed choice so screenshots are reproducible.
            int result = tjCompress2(handle, image.pixels.data(), int(image.width), 0, int(image.height), TJPF_BGRA,
                                     &buffer, &bytes, TJSAMP_420, 90, 0);
            std::vector<uint8_t> out;
            if (result == 0)
                out.assign(buffer, buffer + bytes);
            else
                error = tjGetErrorStr2(handle);
            tjFree(buffer);
            tjDestroy(handle);
            return out;
        }
    }

    std::vector<uint8_t> Encode(const eBgraImage& image, uint32_t container, bool dropAlpha, std::string& error)
    {
        if (image.width == 0 || image.height == 0 || image.pixels.size() < size_t(image.width) * image.height * 4)
        {
            error = "empty image";
            return {};
        }
        if (container == CONTAINER_JPEG)
            return EncodeJpeg(image, error);
        if (container == CONTAINER_PNG)
            return EncodePng(image, dropAlpha, error);
        return EncodeBmp(image, dropAlpha);
    }

    std::optional<eBgraImage> Decode(const void* data, size_t size)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        if (!p || size < 8)
            return std::nullopt;
        eBgraImage image;
        if (p[0] == 'B' && p[1] == 'M' && size >= 54)
        {
            int32_t w = int32_t(Le32(p + 18)), h = int32_t(Le32(p + 22));
            uint32_t bpp = (uint32_t(p[28]) | uint32_t(p[29]) << 8) / 8;
            uint32_t offset = Le32(p + 10);
            if (w <= 0 || h == 0 || (bpp != 3 && bpp != 4) || uint32_t(w) > kMaxImageSize ||
                uint32_t(std::abs(h)) > kMaxImageSize)
                return std::nullopt;
            uint32_t height = uint32_t(std::abs(h));
            uint32_t rowBytes = (uint32_t(w) * bpp + 3) / 4 * 4;
            if (offset + uint64_t(rowBytes) * height > size)
                return std::nullopt;
            image.width = uint32_t(w);
            image.height = height;
            image.pixels.resize(size_t(w) * height * 4);
            for (uint32_t y = 0; y < height; ++y)
            {
                uint32_t srcRow = h < 0 ? y : height - 1 - y;
                const uint8_t* row = p + offset + size_t(srcRow) * rowBytes;
                for (int32_t x = 0; x < w; ++x)
                {
                    uint8_t* d = &image.pixels[(size_t(y) * w + x) * 4];
                    std::memcpy(d, row + x * bpp, 3);
                    d[3] = bpp == 4 ? row[x * bpp + 3] : 255;
                }
            }
            return image;
        }
        if (p[0] == 0x89 && p[1] == 'P')
        {
            png_image png{};
            png.version = PNG_IMAGE_VERSION;
            if (!png_image_begin_read_from_memory(&png, data, size))
                return std::nullopt;
            // The header alone claims the size: a few bytes can ask for gigabytes of pixels.
            if (png.width == 0 || png.height == 0 || png.width > kMaxImageSize || png.height > kMaxImageSize)
            {
                png_image_free(&png);
                return std::nullopt;
            }
            png.format = PNG_FORMAT_BGRA;
            image.width = png.width;
            image.height = png.height;
            image.pixels.resize(PNG_IMAGE_SIZE(png));
            if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr))
                return std::nullopt;
            return image;
        }
        if (p[0] == 0xFF && p[1] == 0xD8)
        {
            tjhandle handle = tjInitDecompress();
            int w = 0, h = 0, sub = 0, colour = 0;
            bool ok = tjDecompressHeader3(handle, p, (unsigned long)size, &w, &h, &sub, &colour) == 0 && w > 0 &&
                      h > 0 && uint32_t(w) <= kMaxImageSize && uint32_t(h) <= kMaxImageSize;
            if (ok)
            {
                image.width = uint32_t(w);
                image.height = uint32_t(h);
                image.pixels.resize(size_t(w) * h * 4);
                ok = tjDecompress2(handle, p, (unsigned long)size, image.pixels.data(), w, 0, h, TJPF_BGRA, 0) == 0;
            }
            tjDestroy(handle);
            if (ok)
                return image;
        }
        return std::nullopt;
    }

    // ---- resize ----------------------------------------------------------------------------------------

    std::vector<uint8_t> Resize(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch,
                                uint32_t bpp, uint32_t newWidth, uint32_t newHeight, uint32_t filter)
    {
        std::vector<uint8_t> out(size_t(newWidth) * newHeight * bpp);
        auto at = [&](int64_t x, int64_t y, uint32_t c) -> float {
            x = std::clamp<int64_t>(x, 0, width - 1);
            y = std::clamp<int64_t>(y, 0, height - 1);
            return pixels[size_t(y) * rowPitch + size_t(x) * bpp + c];
        };
        double sx = double(width) / newWidth, sy = double(height) / newHeight;
        for (uint32_t y = 0; y < newHeight; ++y)
        {
            for (uint32_t x = 0; x < newWidth; ++x)
            {
                for (uint32_t c = 0; c < bpp; ++c)
                {
                    float v = 0;
                    if (filter == 2 || (filter == 3 && sx <= 1 && sy <= 1))
                    {
                        double fx = (x + 0.5) * sx - 0.5, fy = (y + 0.5) * sy - 0.5;
                        int64_t x0 = int64_t(std::floor(fx)), y0 = int64_t(std::floor(fy));
                        float ax = float(fx - x0), ay = float(fy - y0);
                        v = (at(x0, y0, c) * (1 - ax) + at(x0 + 1, y0, c) * ax) * (1 - ay) +
                            (at(x0, y0 + 1, c) * (1 - ax) + at(x0 + 1, y0 + 1, c) * ax) * ay;
                    }
                    else if (filter == 3 || filter == 4)
                    {
                        // Box (and triangle when shrinking): average of the covered source texels.
                        int64_t x0 = int64_t(x * sx), x1 = std::max<int64_t>(x0 + 1, int64_t((x + 1) * sx));
                        int64_t y0 = int64_t(y * sy), y1 = std::max<int64_t>(y0 + 1, int64_t((y + 1) * sy));
                        float sum = 0;
                        for (int64_t yy = y0; yy < y1; ++yy)
                            for (int64_t xx = x0; xx < x1; ++xx)
                                sum += at(xx, yy, c);
                        v = sum / float((x1 - x0) * (y1 - y0));
                    }
                    else
                        v = at(int64_t(x * sx), int64_t(y * sy), c);
                    out[(size_t(y) * newWidth + x) * bpp + c] = uint8_t(std::clamp(std::lround(v), 0L, 255L));
                }
            }
        }
        return out;
    }
}
