// Material files (".mtl") and folder libraries (".materials") of a mod on hostile bytes. Either is
// outside content: whatever the bytes, LoadMaterial gives a material (the dummy one for a file it
// refuses) and never ends the program. A material it takes is then prepared for a primitive and its
// shader keys turned into macro lists, as drawing does, and copied as a mesh copy would. A crash, a
// read outside the bytes, a fatal error, a hang, or memory that grows with a claimed count is a
// finding.
//
// Input: the first byte - bit 0: a library instead of a ".mtl" file; bits 1-3: the pass drawn.
// The rest is the file. The textures the file names exist as one small shipped image.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/referenced.h"
#include "data/registry.h"
#include "fuzz_support.h"
#include "render_fuzz_support.h"
#include "zel/render/material.h"
#include "zel/render/material_files.h"
#include "zel/render/render_primitive.h"
#include "zel/render/shader_features.h"

namespace
{
    void SetUp()
    {
        KvFuzz::UseNullRenderDevice();
        eRegistryKey::FromText("common_textures").SetValue("/texture/common/");
    }

    void Run(const uint8_t* data, size_t size)
    {
        KvFuzz::eByteCursor cursor(data, size);
        const uint8_t mode = cursor.Byte();
        const std::string bytes = cursor.Rest();
        KvFuzz::PutFile("/texture/stone.tga", KvFuzz::SmallTga(), KvFuzz::eOrigin::Game);
        KvFuzz::PutFile("/texture/common/dummy.tga", KvFuzz::SmallTga(), KvFuzz::eOrigin::Game);
        KvFuzz::PutFile("/texture/common/checker.tga", KvFuzz::SmallTga(), KvFuzz::eOrigin::Game);
        const bool library = mode & 1;
        KvFuzz::PutFile(library ? "/fuzz/.materials" : "/fuzz/a.mtl", bytes);
        Render::eMaterial* material = Render::LoadMaterial(eResourceName("/fuzz/a.mtl"), 1, 3);
        KV_FUZZ_CHECK(material != nullptr);
        KV_FUZZ_CHECK(material->textures.size() <= 64 && material->stages.size() <= 64);

        Render::ePrimitive primitive;
        primitive.layerId = 2;
        const uint16_t lights[1] = {uint16_t(mode >> 4)};
        primitive.lights = lights;
        material->PreparePrimitive(primitive, mode, 0);
        KV_FUZZ_CHECK(primitive.passCount >= 1 && primitive.passCount <= 2);
        const int32_t pass = (mode >> 1) & 7;
        const Render::ShaderKey key = material->ComputeShaderKey(pass, primitive);
        KV_FUZZ_CHECK(Render::VertexShaderMacros(key.VertexKey()).size() <= 32);
        KV_FUZZ_CHECK(Render::PixelShaderMacros(key.PixelKey()).size() <= 48);
        Render::MaterialSortKey sortKey;
        material->SortKey(sortKey);
        if (Render::eMaterial* copy = material->CopyForMode(2))
        {
            KV_FUZZ_CHECK(copy->stages.size() == material->stages.size());
            copy->Release();
        }
        material->Release();
        // Materials go at the end of the frame: this input's frame ends here.
        DeleteDeferredObjects();
    }
}

const KvFuzz::eProgram KvFuzz::program = {
    .fatalEndsInput = false,
    .minimumSize = 1,
    .memoryLimitMB = 0,
    .setUp = &SetUp,
    .run = &Run,
};
