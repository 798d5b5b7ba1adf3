// Models (".ply") from mods on hostile bytes: the whole file image, magic included. A refused file
// keeps nothing; a file that reads has every index below its vertex count, every sub-mesh range
// inside its indices and every layout inside its vertex, and survives a copy, the filling of its
// normals and the skin rows of each sub-mesh. A crash, a read or write outside the bytes, a fatal
// error, a hang or memory that grows with a claimed count is a finding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/referenced.h"
#include "data/registry.h"
#include "fuzz_support.h"
#include "render_fuzz_support.h"
#include "zel/render/poly_mesh.h"
#include "zel/render/vertex_declaration.h"

namespace
{
    void SetUp()
    {
        KvFuzz::UseNullRenderDevice();
        eRegistryKey::FromText("common_textures").SetValue("/texture/common/");
        KvFuzz::PutFile("/texture/common/dummy.tga", KvFuzz::SmallTga(), KvFuzz::eOrigin::Game);
        KvFuzz::PutFile("/texture/common/checker.tga", KvFuzz::SmallTga(), KvFuzz::eOrigin::Game);
    }

    // Meshes and materials go at the end of the frame: this input's frame ends here.
    void EndFrame()
    {
        for (int32_t pass = 0; pass < 4 && DeferredObjectCount() > 0; ++pass)
            DeleteDeferredObjects();
    }

    void Run(const uint8_t* data, size_t size)
    {
        auto* mesh = eReferenced::New<ePolyMesh>();
        std::string error;
        if (!mesh->Parse(data, size, &error))
        {
            KV_FUZZ_CHECK(mesh->SubMeshes().empty() && mesh->VertexCount() == 0 && !error.empty());
            mesh->Release();
            EndFrame();
            return;
        }
        const uint32_t vertices = mesh->VertexCount();
        if (mesh->HasCpuIndices())
        {
            const auto* indices = reinterpret_cast<const uint16_t*>(mesh->CpuIndices()->data());
            for (uint32_t i = 0; i < mesh->IndexCount(); ++i)
                KV_FUZZ_CHECK(indices[i] < vertices);
        }
        std::vector<Matrix4x3> skin(3);
        float rows[(ePolyMesh::kMaxPalette + 1) * 3][4];
        for (const Render::eSubMeshEntry& entry : mesh->SubMeshes())
        {
            const Render::eSMInfo& info = *entry.info;
            if (info.triangleCount != 0)
            {
                KV_FUZZ_CHECK((uint64_t(info.firstTriangle) + info.triangleCount) * 3 <= mesh->IndexCount());
                KV_FUZZ_CHECK(info.declaration->VertexSize() <= mesh->VertexSize());
                KV_FUZZ_CHECK(uint64_t(info.firstVertex) + info.vertexCount <= vertices);
            }
            const int32_t count = ePolyMesh::SkinConstants(info, Matrix4x3{}, skin, rows, int32_t(std::size(rows)));
            KV_FUZZ_CHECK(count >= 0 && count <= int32_t(std::size(rows)));
        }
        mesh->FillMissingNormals();
        auto* copy = static_cast<ePolyMesh*>(mesh->CreateSameClass());
        copy->CopyFrom(*mesh, 0);
        KV_FUZZ_CHECK(copy->SubMeshes().size() == mesh->SubMeshes().size());
        copy->Release();
        mesh->Release();
        EndFrame();
    }
}

const KvFuzz::eProgram KvFuzz::program = {
    .fatalEndsInput = false,
    .minimumSize = 0,
    .memoryLimitMB = 0,
    .setUp = &SetUp,
    .run = &Run,
};
