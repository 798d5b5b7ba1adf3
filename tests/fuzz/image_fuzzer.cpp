// PNG, JPEG and BMP images on hostile bytes: decoded to BGRA within the image size cap, then
// encoded again as the format the first byte picks and decoded once more. A file that is not one
// of the three, or is broken, is refused (no value); a crash, a read outside the file, undefined
// arithmetic, a hang, unbounded memory (a few bytes claiming a picture of gigabytes), or a decoded
// image whose pixels do not match its size, is a finding.
//
// Input: the first byte picks the container of the second encoding (and whether alpha is
// dropped); the rest is the file.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "zel/render/device/image_codecs.h"

namespace
{
    const uint32_t kContainers[] = {Render::Image::CONTAINER_BMP, Render::Image::CONTAINER_JPEG,
                                    Render::Image::CONTAINER_PNG};

    void FuzzInput(const uint8_t* data, size_t size)
    {
        const uint8_t setup = data[0];
        auto image = Render::Image::Decode(data + 1, size - 1);
        if (!image)
            return;
        KV_FUZZ_CHECK(image->width >= 1 && image->height >= 1);
        KV_FUZZ_CHECK(image->width <= Render::Image::kMaxImageSize && image->height <= Render::Image::kMaxImageSize);
        KV_FUZZ_CHECK(image->pixels.size() == size_t(image->width) * image->height * 4);
        std::string error;
        const uint32_t container = kContainers[setup % std::size(kContainers)];
        auto encoded = Render::Image::Encode(*image, container, (setup & 4) != 0, error);
        KV_FUZZ_CHECK(!encoded.empty());
        auto again = Render::Image::Decode(encoded.data(), encoded.size());
        KV_FUZZ_CHECK(again.has_value());
        KV_FUZZ_CHECK(again->width == image->width && again->height == image->height);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .run = &FuzzInput};
