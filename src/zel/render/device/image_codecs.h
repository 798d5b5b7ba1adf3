// Images on the CPU for the device's texture kit: DDS reading (header, DX10 extension, the engine's
// formats, cube/volume/array layouts, mip chains), encoding of BGRA pixels as BMP, JPEG or PNG in
// memory, and resizing with the point, linear, triangle and box filters. Every size read from a file
// is checked against the bytes there are before anything is allocated or copied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Render::Image
{
    // The largest width and height of an image (the device's largest texture), and of each side of a
    // volume: anything a file claims beyond them is refused before a pixel is allocated.
    constexpr uint32_t kMaxImageSize = 16384;
    constexpr uint32_t kMaxVolumeSize = 2048;

    struct eDdsSubresource
    {
        const uint8_t* pixels = nullptr;  // points into the file data
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t depth = 1;
        uint32_t rowPitch = 0;
        uint32_t slicePitch = 0;
    };

    struct eDdsFile
    {
        uint32_t format = 0;  // engine format code
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t depth = 1;
        uint32_t levels = 1;
        uint32_t arraySize = 1;  // slices; 6 per cube
        bool cube = false;
        bool volume = false;
        bool oneDimensional = false;  // a DX10 header's one-dimensional resource (read, never made)
        // Slice by slice, each slice with its levels from the largest down.
        std::vector<eDdsSubresource> subresources;

        // Reads the header only (headerOnly) or the whole image; empty when the data is not a DDS image
        // in one of the engine's formats, or is shorter than its header says.
        static std::optional<eDdsFile> Read(const void* data, size_t size, bool headerOnly = false);
    };

    // Writes a DDS file of one plain 2-D image (used to build test data and by tools).
    std::vector<uint8_t> WriteDds(uint32_t format, uint32_t width, uint32_t height, uint32_t levels,
                                  uint32_t arraySize, bool cube, const std::vector<std::vector<uint8_t>>& images);

    // BGRA8 pixels, rows top first.
    struct eBgraImage
    {
        uint32_t width = 0;
        uint32_t height = 0;
        std::vector<uint8_t> pixels;  // width * height * 4
    };

    enum eContainer : uint32_t
    {
        CONTAINER_BMP = 0,
        CONTAINER_JPEG = 1,
        CONTAINER_PNG = 3
    };

    // Encodes the image; dropAlpha writes 24-bit BGR pixels. Empty on failure (error set).
    std::vector<uint8_t> Encode(const eBgraImage& image, uint32_t container, bool dropAlpha, std::string& error);
    // Decodes PNG, JPEG or BMP back to BGRA (tests and tools).
    std::optional<eBgraImage> Decode(const void* data, size_t size);

    // Resizes pixels of `bytesPerPixel` 8-bit channels. Filter: 0, 1 point; 2 linear; 3 triangle; 4 box.
    std::vector<uint8_t> Resize(const uint8_t* pixels, uint32_t width, uint32_t height, uint32_t rowPitch,
                                uint32_t bytesPerPixel, uint32_t newWidth, uint32_t newHeight, uint32_t filter);
}
