// Materials binding a frame: 2,000 primitives of 50 materials, each run of a material opened with
// Begin, every primitive set up with Apply (textures, constants, shader variants by key) and drawn,
// closed with End - beside the same device calls made straight on the device context with
// everything looked up beforehand. The ratio says what the material layer costs on "gl45".

#include "bench_ratio.h"
#include "support/first_frame_direct_gl.h"
#include "support/temp_tree.h"

#include "io/io_init.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/material.h"
#include "zel/render/render_options.h"
#include "zel/render/render_primitive.h"
#include "zel/render/render_state_cache.h"
#include "zel/render/surface.h"

#include <vector>

namespace
{
    using KvBench::Bench;
    using KvBench::EndFrame;
    using KvBench::Report;

    constexpr uint32_t kMaterials = 50;
    constexpr uint32_t kDraws = KvBench::kFrameDraws;

    // The materials, their textures and one prepared primitive per draw, made once.
    struct eMaterialScene
    {
        std::vector<Render::eMaterial*> materials;
        std::vector<eSurface*> surfaces;
        std::vector<Render::ePrimitive> primitives;
        bool ok = false;

        eMaterialScene()
        {
            auto& b = Bench();
            if (!b.scene->ok)
                return;
            IO::SetRoots(std::string(KOLVARN_SOURCE_DIR) + "/gamedata/", KvTest::ProcessTempDir().string() + "/user/");
            IO::Init();
            Render::RenderDevice = b.device.get();
            // The shaders' shared buffers and the materials' own (what acquiring the device declares).
            Render::RenderDevice->DeclareConstantsVertex({0, 64});
            Render::RenderDevice->DeclareConstantsPixel({0, 40});
            Render::MaterialDeviceHook(1);
            for (uint32_t m = 0; m < kMaterials; ++m)
            {
                eSurface* surface = eReferenced::New<eSurface>(8, 8, 0x21u, 1u);
                surfaces.push_back(surface);
                auto* material = eReferenced::New<Render::eMaterial>();
                material->SetDiffuseSurface(surface);
                material->SetMode(m % 2 ? Render::MODE_TEST : Render::MODE_NONE);
                material->flags |= Render::MF_NO_LIGHT;
                materials.push_back(material);
            }
            primitives.resize(kDraws);
            for (uint32_t i = 0; i < kDraws; ++i)
            {
                Render::ePrimitive& p = primitives[i];
                p.layerId = 2;
                p.vertexFormat = b.scene->Format();
                p.flags = Render::PRIM_NO_SHADOWS;
                p.material = materials[i * kMaterials / kDraws];
                p.material->PreparePrimitive(p, 0, 0);
                // The variants compile here, not inside the measured frames.
                const Render::ShaderKey key = p.material->ComputeShaderKey(0, p);
                Render::GetVertexShaderVariant(key.VertexKey());
                Render::GetPixelShaderVariant(key.PixelKey());
            }
            ok = true;
        }
    };

    eMaterialScene& Scene()
    {
        static eMaterialScene scene;
        return scene;
    }

    bool Ready(benchmark::State& state)
    {
        if (!Scene().ok)
            state.SkipWithError("no device scene");
        return Scene().ok;
    }

    void MaterialApply(benchmark::State& state)
    {
        auto& b = Bench();
        eMaterialScene& s = Scene();
        if (!Ready(state))
            return;
        Render::eHwDeviceContext* context = b.device->GetImmediateContext();
        Render::BindDeviceContextToThread(context);
        for (auto _ : state)
        {
            b.scene->Begin(context);
            for (uint32_t i = 0; i < kDraws;)
            {
                Render::eMaterial* material = s.primitives[i].material;
                const uint32_t feature = s.primitives[i].materialMode;
                material->Begin(feature);
                for (; i < kDraws && s.primitives[i].material == material; ++i)
                {
                    material->Apply(0, s.primitives[i]);
                    context->DrawIndexed(Render::HWPRIM_TRIANGLELIST, 0, 24, 0, 12);
                    material->EndPass(0, s.primitives[i]);
                }
                material->End(feature);
            }
            EndFrame(b.device.get());
        }
        Render::BindDeviceContextToThread(nullptr);
        Report(state);
    }

    // The same calls with the states, views, shaders and constants found beforehand.
    void DirectApply(benchmark::State& state)
    {
        auto& b = Bench();
        eMaterialScene& s = Scene();
        if (!Ready(state))
            return;
        Render::eHwDeviceContext* context = b.device->GetImmediateContext();
        struct eBound
        {
            Render::eHwStateBlend* blend;
            Render::eHwResource* view;
            Render::eHwShaderVertex* vs;
            Render::eHwShaderPixel* ps;
        };
        std::vector<eBound> bound;
        for (uint32_t m = 0; m < kMaterials; ++m)
        {
            Render::eMaterial* material = s.materials[m];
            Render::ePrimitive& p = s.primitives[m * kDraws / kMaterials];
            const Render::ShaderKey key = material->ComputeShaderKey(0, p);
            bound.push_back({Render::GetBlendState(material->Mode(), 15, false), Render::SurfaceView(s.surfaces[m]),
                             Render::GetVertexShaderVariant(key.VertexKey()), Render::GetPixelShaderVariant(key.PixelKey())});
        }
        Render::eHwStateSampler* sampler = Render::GetSamplerState(2, 0, 0);
        const float texture[8] = {1, 0, 0, 0, 0, 1, 0, 0};
        const float intensity[4] = {1, 1, 0, 0.5f};
        for (auto _ : state)
        {
            b.scene->Begin(context);
            for (uint32_t i = 0; i < kDraws;)
            {
                const uint32_t m = i * kMaterials / kDraws;
                context->SetSampler(0, sampler);
                context->SetStateBlend(bound[m].blend);
                for (; i < kDraws && i * kMaterials / kDraws == m; ++i)
                {
                    const Matrix4x3& t = s.primitives[i].transform;
                    const float world[12] = {t.x.x, t.y.x, t.z.x, t.o.x, t.x.y, t.y.y, t.z.y, t.o.y, t.x.z, t.y.z, t.z.z, t.o.z};
                    context->SetConstantsVertex({2, 0}, texture, 2);
                    context->SetConstantsVertex({1, 0}, world, 3);
                    context->SetTexture(0, bound[m].view, 0);
                    context->SetConstantsPixel({1, 10}, intensity, 1);
                    context->SetShaderVertex(bound[m].vs);
                    context->SetShaderPixel(bound[m].ps);
                    context->DrawIndexed(Render::HWPRIM_TRIANGLELIST, 0, 24, 0, 12);
                }
                context->SetTexture(0, nullptr, 0);
            }
            EndFrame(b.device.get());
        }
        Report(state);
    }
}

BENCHMARK(MaterialApply)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(DirectApply)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

KV_BENCHMARK_MAIN_WITH_RATIOS({{"MaterialApply", "DirectApply"}})
