// View blocks of a mod's definitions on hostile bytes: the factory word and the rest of the block,
// read as the skeleton and entity readers hand it over - sprite, light, decal, particle and model
// views, and view files naming each other. A damaged block is the reader's data error and nothing
// read outlives it; a block that reads is copied, enabled, updated and disabled as a scene would.
// A crash, a read outside the bytes, a fatal error, a hang, a light record that is not finite from
// finite input or memory that grows with a claimed count is a finding.
//
// Input: the block text "{Word ...}". The tree holds one small image, one small model and two view
// files that name each other.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/referenced.h"
#include "data/registry.h"
#include "data/sdl_reader.h"
#include "fuzz_support.h"
#include "render_fuzz_support.h"
#include "zel/render/light_view.h"

namespace
{
    // A triangle with bounds: a model that reads.
    std::string SmallModel()
    {
        std::string b = "EPLY";
        auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); };
        auto f32 = [&](float v) { b.append(reinterpret_cast<const char*>(&v), 4); };
        b += "VERT";
        u32(3);
        u16(12);
        u16(1);
        for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f})
            f32(v);
        b += "INDX";
        u32(3);
        for (uint16_t i : {0, 1, 2})
            u16(i);
        b += "SUBM";
        b += std::string("\x02\x00\x00\xFF\xFF", 5);
        for (uint32_t v : {0u, 1u, 0u, 3u, 1u})
            u32(v);
        return b;
    }

    void SetUp()
    {
        KvFuzz::UseNullRenderDevice();
        eRegistryKey::FromText("common_textures").SetValue("/texture/common/");
    }

    void EndFrame()
    {
        for (int32_t pass = 0; pass < 4 && DeferredObjectCount() > 0; ++pass)
            DeleteDeferredObjects();
    }

    void Run(const uint8_t* data, size_t size)
    {
        KvFuzz::PutFile("/texture/fx/glow.tga", KvFuzz::SmallTga(), KvFuzz::eOrigin::Game);
        KvFuzz::PutFile("/texture/common/dummy.tga", KvFuzz::SmallTga(), KvFuzz::eOrigin::Game);
        KvFuzz::PutFile("/texture/common/checker.tga", KvFuzz::SmallTga(), KvFuzz::eOrigin::Game);
        KvFuzz::PutFile("/models/box.ply", SmallModel(), KvFuzz::eOrigin::Game);
        KvFuzz::PutFile("/views/a.view", "{A {View \"/views/b.view\"}}", KvFuzz::eOrigin::Game);
        KvFuzz::PutFile("/views/b.view", "{B {View \"/views/a.view\"}}", KvFuzz::eOrigin::Game);
        const std::string text(reinterpret_cast<const char*>(data), size);
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        eView* view = nullptr;
        try
        {
            reader.OpenText(text, nullptr);
            reader.ReadBlockStart();
            reader.NextToken();
            view = CreateView(reader, false, false);
            reader.ReadBlockEnd();
            reader.Close();
        }
        catch (const eSDLError&)
        {
            // The block may end badly after its view was made: the view goes with it.
            if (view)
                view->Release();
            EndFrame();
            return;
        }
        KV_FUZZ_CHECK(view != nullptr);
        auto* copy = static_cast<eView*>(view->CreateSameClass());
        copy->CopyFrom(*view, 4);
        Box3 box;
        copy->Bounds(box, Matrix4x3{});
        copy->SetEnabled(1);
        if (auto* light = dynamic_cast<eLightView*>(copy))
        {
            Render::GlobalLightManager().Update();
            KV_FUZZ_CHECK(std::isfinite(light->radius) && std::isfinite(light->radiusFalloff) &&
                          std::isfinite(light->intensity));
        }
        copy->SetEnabled(2);
        copy->Release();
        view->Release();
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
