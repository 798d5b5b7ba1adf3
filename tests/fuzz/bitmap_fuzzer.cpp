// Bitmap files (".ebm", ".tex") of a mod on hostile bytes, and the TGA images their frames name.
// A bitmap file is read as outside content: a file the reader refuses draws as the checker; one it
// takes is written back and must read back to the same flags and frames. With the load bit the
// bitmap also makes its surfaces (on the "null" device). A TGA image is decoded within its bytes
// and loaded into a surface of its size. A crash, a read outside the bytes, a fatal error, a hang,
// or memory that grows with a claimed count or size is a finding.
//
// Input: the first byte - bit 0: a TGA image instead of a bitmap file; bit 1: ".tex" instead of
// ".ebm"; bit 2: load the bitmap's surfaces. The rest is the file.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "data/sdl_parser.h"
#include "data/sdl_writer.h"
#include "fuzz_support.h"
#include "io/stream.h"
#include "zel/render/bitmap.h"
#include "zel/render/bitmap_image.h"
#include "render_fuzz_support.h"
#include "zel/render/surface.h"

namespace
{
    void SetUp()
    {
        KvFuzz::UseNullRenderDevice();
    }

    void FuzzTga(const std::string& bytes)
    {
        auto stream = std::make_unique<IO::eMemoryStream>();
        stream->Write(bytes.data(), uint32_t(bytes.size()));
        stream->Seek(0);
        auto image = Bitmap::eImage::CreateFromStream(".tga", std::move(stream), true);
        if (!image->IsValid())
            return;
        int32_t size[2] = {};
        image->GetSize(size);
        KV_FUZZ_CHECK(size[0] >= 1 && size[1] >= 1 && size[0] <= 16384 && size[1] <= 16384);
        // A valid image holds its pixels, or runs of them: a few KiB never describe much more.
        KV_FUZZ_CHECK(int64_t(size[0]) * size[1] <= int64_t(bytes.size()) * 128);
        eSurface* surface = eReferenced::New<eSurface>(size[0], size[1], 0u, 1u);
        image->Load(*surface, nullptr, 0);
        surface->Release();
    }

    void FuzzBitmap(const std::string& bytes, bool tex, bool load)
    {
        const std::string name = std::string("/fuzz/bitmap") + (tex ? ".tex" : ".ebm");
        KvFuzz::PutFile(name, bytes);
        eBitmap* bitmap = eReferenced::New<eBitmap>(eResourceName(name), true);
        KV_FUZZ_CHECK(bitmap->FrameCount() <= 1024);
        if (!(bitmap->Flags() & eBitmap::Missing) && !bitmap->Referenced())
        {
            IO::eMemoryStream out;
            {
                eSDLWriter writer(out);
                writer.WriteToken(TOKEN_BLOCK_START).WriteWord("bitmap");
                bitmap->Write(writer, nullptr);
                writer.WriteToken(TOKEN_BLOCK_END).NewLine();
                writer.Close();
            }
            KvFuzz::PutFile("/fuzz/again.ebm", out.Content());
            eBitmap* again = eReferenced::New<eBitmap>(eResourceName("/fuzz/again.ebm"), true);
            // The animation words are written for bitmaps of more than one frame only.
            const uint32_t animation = eBitmap::Play | eBitmap::Reverse | eBitmap::Loop | eBitmap::PingPong | eBitmap::AsyncStart;
            const uint32_t kept = ~uint32_t(eBitmap::LoadKindMask) & (bitmap->FrameCount() > 1 ? ~0u : ~animation);
            KV_FUZZ_CHECK((again->Flags() & kept) == (bitmap->Flags() & kept));
            KV_FUZZ_CHECK(again->FrameCount() == bitmap->FrameCount());
            for (int32_t i = 0; i < again->FrameCount() && i < bitmap->FrameCount(); ++i)
            {
                KV_FUZZ_CHECK(again->Frames()[size_t(i)].weight == bitmap->Frames()[size_t(i)].weight);
                KV_FUZZ_CHECK(again->Frames()[size_t(i)].axis[0] == bitmap->Frames()[size_t(i)].axis[0]);
            }
            again->Release();
        }
        if (load && bitmap->FrameCount() > 0)
            bitmap->Load(17, true);
        bitmap->Release();
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        const uint8_t setup = data[0];
        const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
        if (setup & 1)
            FuzzTga(bytes);
        else
            FuzzBitmap(bytes, (setup & 2) != 0, (setup & 4) != 0);
    }
}

const KvFuzz::eProgram KvFuzz::program = {.minimumSize = 1, .setUp = &SetUp, .run = &FuzzInput};
