// Meshes: what each mode keeps on the CPU and the device, locks and their changed marks, growth
// that keeps the old contents (and refuses to lose them silently), and shared or own copies.
#include "renderer_fixture.h"

#include "zel/render/mesh.h"

#include <cstring>

namespace KvMeshTest
{
    class Meshes : public KvRenderTest::eRendererFixture
    {
    };

    eMesh* NewMesh(int32_t mode, uint32_t vertices, uint32_t indices)
    {
        eMesh* mesh = eReferenced::New<eMesh>(mode);
        mesh->Create(4, vertices, indices);
        return mesh;
    }

    void FillVertices(eMesh& mesh, uint32_t count)
    {
        auto* v = reinterpret_cast<uint32_t*>(mesh.LockVertices(1, 0, count));
        ASSERT_NE(v, nullptr);
        for (uint32_t i = 0; i < count; ++i)
            v[i] = 1000 + i;
        mesh.UnlockVertices();
    }

    TEST_F(Meshes, ModesKeepWhatTheyPromise)
    {
        struct Case
        {
            int32_t mode;
            bool vertexBuffer;
            bool cpuCopy;
        };
        const Case cases[] = {{0, false, false}, {1, true, true}, {2, true, true}, {3, true, true}, {4, false, true}};
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.mode);
            eMesh* mesh = NewMesh(c.mode, 10, 30);
            EXPECT_EQ(mesh->VertexBuffer(false) != nullptr, c.vertexBuffer);
            EXPECT_EQ(mesh->IndexBuffer(false) != nullptr, c.vertexBuffer);
            EXPECT_EQ(mesh->HasCpuVertices(), c.cpuCopy);
            EXPECT_EQ(mesh->IndicesPerPrimitive(), 3);
            mesh->Release();
        }
        DeleteDeferredObjects();
    }

    TEST_F(Meshes, CreateMakesOnlyTheDataItIsGiven)
    {
        eMesh* indicesOnly = NewMesh(2, 0, 30);
        EXPECT_FALSE(indicesOnly->HasCpuVertices());
        EXPECT_TRUE(indicesOnly->HasCpuIndices());
        eMesh* verticesOnly = NewMesh(2, 10, 0);
        EXPECT_TRUE(verticesOnly->HasCpuVertices());
        EXPECT_FALSE(verticesOnly->HasCpuIndices());
        indicesOnly->Release();
        verticesOnly->Release();
        DeleteDeferredObjects();
    }

    TEST_F(Meshes, WritesMarkChangesAndModeOneDropsItsCopyAtTheFirstUpload)
    {
        eMesh* mesh = NewMesh(1, 10, 30);
        mesh->LockVertices(0, 0, 10);
        mesh->UnlockVertices();
        EXPECT_FALSE(mesh->VerticesChanged());
        FillVertices(*mesh, 10);
        EXPECT_TRUE(mesh->VerticesChanged());
        mesh->FlushVertices();
        EXPECT_FALSE(mesh->VerticesChanged());
        EXPECT_FALSE(mesh->HasCpuVertices());
        // Later writes map the device buffer.
        EXPECT_NE(mesh->LockVertices(4, 0, 10), nullptr);
        mesh->UnlockVertices();
        mesh->Release();
        DeleteDeferredObjects();
    }

    TEST_F(Meshes, ResizeGrowsKeepingTheOldContentsAndNeverShrinks)
    {
        eMesh* mesh = NewMesh(2, 40, 0);
        FillVertices(*mesh, 40);
        mesh->Resize(100, 0, false);
        EXPECT_EQ(mesh->VertexCount(), 100u);
        auto* v = reinterpret_cast<uint32_t*>(mesh->LockVertices(0, 0, 100));
        EXPECT_EQ(v[0], 1000u);
        EXPECT_EQ(v[39], 1039u);
        mesh->UnlockVertices();
        mesh->Resize(30, 0, false);
        EXPECT_EQ(mesh->VertexCount(), 100u);
        mesh->GrowIndices(12, false);
        EXPECT_EQ(mesh->IndexCount(), 12u);
        mesh->Release();
        DeleteDeferredObjects();
    }

    TEST_F(Meshes, AModeOneMeshWithoutItsCopyGrowsOnlyWithDiscard)
    {
        eMesh* mesh = NewMesh(1, 10, 0);
        FillVertices(*mesh, 10);
        mesh->FlushVertices();
        ASSERT_FALSE(mesh->HasCpuVertices());
        KvRenderTest::eConsoleCapture console;
        mesh->Resize(20, 0, false);
        EXPECT_EQ(mesh->VertexCount(), 10u);
        EXPECT_TRUE(console.Has("grows only with discard"));
        mesh->Resize(20, 0, true);
        EXPECT_EQ(mesh->VertexCount(), 20u);
        mesh->Release();
        DeleteDeferredObjects();
    }

    TEST_F(Meshes, CopiesShareTheDataUnlessAskedForTheirOwn)
    {
        eMesh* original = NewMesh(2, 10, 6);
        FillVertices(*original, 10);
        eMesh* shared = eReferenced::New<eMesh>(0);
        shared->CopyMeshData(*original, 0);
        EXPECT_EQ(shared->VertexBuffer(false), original->VertexBuffer(false));
        EXPECT_EQ(shared->CpuVertices(), original->CpuVertices());
        eMesh* own = eReferenced::New<eMesh>(0);
        own->CopyMeshData(*original, eMesh::COPY_OWN_VERTICES | eMesh::COPY_OWN_INDICES);
        EXPECT_NE(own->VertexBuffer(false), original->VertexBuffer(false));
        EXPECT_NE(own->IndexBuffer(false), original->IndexBuffer(false));
        auto* v = reinterpret_cast<uint32_t*>(own->LockVertices(0, 0, 10));
        EXPECT_EQ(v[9], 1009u);
        own->UnlockVertices();
        reinterpret_cast<uint32_t*>(own->LockVertices(1, 0, 1))[0] = 7;
        own->UnlockVertices();
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(original->CpuVertices()->data())[0], 1000u);
        for (eMesh* m : {original, shared, own})
            m->Release();
        DeleteDeferredObjects();
    }
}
