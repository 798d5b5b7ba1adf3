// DDS textures on hostile bytes, as mods bring them: the header read alone (as the texture kit
// sizes a texture) and the whole image, then every subresource read to its last byte and the
// largest level of an uncompressed image resized. An image that is not a DDS in one of the
// engine's formats, or shorter than its header says, is refused (no value); a crash, a read outside
// the file's bytes, undefined arithmetic, a hang, unbounded memory or a subresource that does not
// lie inside the file is a finding.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz_support.h"
#include "zel/render/device/image_codecs.h"

namespace
{
    void FuzzInput(const uint8_t* data, size_t size)
    {
        auto header = Render::Image::eDdsFile::Read(data, size, true);
        auto file = Render::Image::eDdsFile::Read(data, size);
        if (!file)
            return;
        KV_FUZZ_CHECK(header.has_value());
        KV_FUZZ_CHECK(file->width <= Render::Image::kMaxImageSize && file->height <= Render::Image::kMaxImageSize);
        uint32_t sum = 0;
        for (const auto& sub : file->subresources)
        {
            const size_t bytes = size_t(sub.slicePitch) * sub.depth;
            KV_FUZZ_CHECK(sub.pixels >= data && sub.pixels + bytes <= data + size);
            for (size_t i = 0; i < bytes; ++i)
                sum += sub.pixels[i];
        }
        (void)sum;
        // A plain level of four 8-bit channels: resized as the texture kit makes its smaller levels.
        const auto& top = file->subresources.front();
        if (top.rowPitch == top.width * 4 && top.slicePitch == top.rowPitch * top.height && top.width <= 256 &&
            top.height <= 256)
            (void)Render::Image::Resize(top.pixels, top.width, top.height, top.rowPitch, 4, top.width / 2 + 1,
                                        top.height / 3 + 1, file->levels % 5);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.run = &FuzzInput};
