// Sprite entries of a mod's definitions on hostile bytes: a quoted picture name, optionally
// followed by the blocks of the sprite's colour and transform animation. A damaged entry is the
// reader's data error and nothing read outlives it; an entry that reads is built into its four
// vertices at a few clock values and transformed as drawing does. A crash, a read outside the
// bytes, a fatal error, a hang, a non-finite vertex from finite input or memory that grows with a
// claimed count is a finding.
//
// Input: the first byte - bits 0-1 the sprite flags' repeat-on-scale and half-texel bits, bits 2-7
// a clock step. The rest is the entry. The picture it names exists as one small shipped image.

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/quant_control.h"
#include "core/referenced.h"
#include "data/registry.h"
#include "data/sdl_reader.h"
#include "fuzz_support.h"
#include "render_fuzz_support.h"
#include "zel/render/sprite.h"

namespace
{
    void SetUp()
    {
        KvFuzz::UseNullRenderDevice();
        eRegistryKey::FromText("common_textures").SetValue("/texture/common/");
    }

    // Sprites go at the end of the frame, and their materials after them: this input's frame
    // ends here.
    void EndFrame()
    {
        for (int32_t pass = 0; pass < 4 && DeferredObjectCount() > 0; ++pass)
            DeleteDeferredObjects();
    }

    void Run(const uint8_t* data, size_t size)
    {
        KvFuzz::eByteCursor cursor(data, size);
        const uint8_t mode = cursor.Byte();
        const std::string bytes = cursor.Rest();
        KvFuzz::PutFile("/texture/ui/icon.tga", KvFuzz::SmallTga(), KvFuzz::eOrigin::Game);
        KvFuzz::PutFile("/texture/common/dummy.tga", KvFuzz::SmallTga(), KvFuzz::eOrigin::Game);
        KvFuzz::PutFile("/texture/common/checker.tga", KvFuzz::SmallTga(), KvFuzz::eOrigin::Game);
        const uint32_t flags = ((mode & 1) ? uint32_t(eSprite::REPEAT_ON_SCALE) : 0u) |
                               ((mode & 2) ? uint32_t(eSprite::HALF_TEXEL_INSET) : 0u);
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        eSprite* sprite = nullptr;
        try
        {
            reader.OpenText(bytes, nullptr);
            sprite = ReadSprite(reader, flags, 1);
        }
        catch (const eSDLError&)
        {
            EndFrame();
            return;
        }
        KV_FUZZ_CHECK(sprite != nullptr);
        for (int32_t step = 0; step < 4; ++step)
        {
            Core::QuantControl().SetCounter(step * int32_t(mode >> 2) * 37);
            sprite->UpdateFrame();
            sprite->BuildVertices();
            sprite->ApplyChannelTransform(7 + (step % 3), 0.5f);
            sprite->ApplyChannelTransform(11, 30.0f);
        }
        Core::QuantControl().SetCounter(0);
        sprite->Release();
        EndFrame();
    }
}

const KvFuzz::eProgram KvFuzz::program = {
    .fatalEndsInput = false,
    .minimumSize = 1,
    .memoryLimitMB = 0,
    .setUp = &SetUp,
    .run = &Run,
};
