// Vertex declarations and element access: the shared cache, the element kinds' records, typed
// access and the fatal "Invalid vertex element".
#include <gtest/gtest.h>

#include "zel/render/material.h"
#include "zel/render/sub_mesh.h"
#include "zel/render/vertex_access.h"
#include "zel/render/vertex_declaration.h"

#include <array>
#include <cstring>
#include <vector>

namespace KvVertexAccessTest
{
    using namespace Render;

    eVertexDeclaration* Declare(std::initializer_list<std::array<uint8_t, 4>> elements)
    {
        eVertexDeclarationDesc desc;
        for (const auto& e : elements)  // type, usage, usage index, stream
            EXPECT_TRUE(AddVertexElement(desc, e[0], e[1], e[2], e[3], 0));
        return GetVertexDeclaration(desc);
    }

    TEST(VertexDeclaration, OneSharedDeclarationPerElementList)
    {
        eVertexDeclaration* a = Declare({{2, 0, 0, 0}, {1, 3, 0, 0}});
        EXPECT_EQ(Declare({{2, 0, 0, 0}, {1, 3, 0, 0}}), a);
        EXPECT_NE(Declare({{1, 3, 0, 0}, {2, 0, 0, 0}}), a) << "another order, another declaration";
        EXPECT_EQ(a->VertexSize(), 20u);
        EXPECT_EQ(a->elements[1].offset, 12);
        eVertexDeclaration* empty = GetVertexDeclaration({});
        EXPECT_TRUE(empty->elements.empty());
        EXPECT_EQ(empty->VertexSize(), 0u);

        eVertexDeclarationDesc desc;
        EXPECT_TRUE(AddVertexElement(desc, 0, 8, 3, 0, 0));
        EXPECT_EQ(desc.elements[0].usageIndex, 7) << "wind parameters sit at TEXCOORD7";
        EXPECT_FALSE(AddVertexElement(desc, 0, 0, 0, 4, 0)) << "streams are 0 to 3";
        EXPECT_STREQ(VertexUsageName(8), "TEXCOORD");
        EXPECT_STREQ(VertexUsageName(9), "");
    }

    TEST(VertexAccess, KindsRecordTheirElements)
    {
        ASSERT_EQ(VertexElementKindCount(), 7);
        EXPECT_EQ(VertexKinds::Position().Index(), 0);
        EXPECT_EQ(VertexKinds::SkinBone().Index(), 3);
        EXPECT_EQ(VertexKinds::WindParams().Index(), 6);

        struct Case
        {
            const char* what;
            std::vector<std::array<uint8_t, 4>> elements;
            const eVertexElementInfo& kind;
            int32_t count;
        };
        const Case cases[] = {
            {"float3 position", {{2, 0, 0, 0}}, VertexKinds::Position(), 1},
            {"float4 position", {{3, 0, 0, 0}}, VertexKinds::Position(), 0},
            {"two texture sets", {{1, 3, 0, 0}, {1, 3, 1, 0}}, VertexKinds::TexCoord(), 2},
            {"three blend weights", {{2, 4, 0, 0}}, VertexKinds::SkinBone(), 4},
            {"one blend weight", {{0, 4, 0, 0}}, VertexKinds::SkinBone(), 2},
            {"colour", {{6, 2, 0, 0}}, VertexKinds::Color(), 1},
            {"ubyte4 colour", {{5, 2, 0, 0}}, VertexKinds::Color(), 0},
            {"blend indices", {{5, 5, 0, 0}}, VertexKinds::SkinBone(), 0},
            {"tangent in stream 1", {{2, 0, 0, 0}, {3, 6, 0, 1}}, VertexKinds::Tangent(), 1},
        };
        for (const Case& c : cases)
        {
            eVertexDeclarationDesc desc;
            for (const auto& e : c.elements)
                AddVertexElement(desc, e[0], e[1], e[2], e[3], 0);
            EXPECT_EQ(VertexElementCount(*GetVertexDeclaration(desc), c.kind), c.count) << c.what;
        }
    }

    TEST(VertexAccess, TypedAccessReadsAndWritesInPlace)
    {
        eVertexDeclaration* d = Declare({{2, 0, 0, 0}, {2, 1, 0, 0}, {6, 2, 0, 0}, {1, 3, 0, 0}, {1, 3, 1, 0}, {3, 6, 0, 0}, {3, 8, 7, 0}});
        std::vector<uint8_t> vertex(d->VertexSize(), 0);
        WritePosition(*d, vertex.data(), {1, 2, 3});
        WriteNormal(*d, vertex.data(), {0, 0, 1});
        WriteColor(*d, vertex.data(), 0xFF102030);
        WriteTexCoord(*d, vertex.data(), 1, {0.25f, 0.75f});
        const float tangent[4] = {1, 0, 0, -1};
        WriteTangent(*d, vertex.data(), tangent);
        const float wind[4] = {0.5f, 0.25f, 0, 1};
        WriteWindParams(*d, vertex.data(), wind);
        EXPECT_EQ(ReadPosition(*d, vertex.data()), (GenericVec3{1, 2, 3}));
        EXPECT_EQ(ReadNormal(*d, vertex.data()), (GenericVec3{0, 0, 1}));
        EXPECT_EQ(ReadColor(*d, vertex.data()), 0xFF102030u);
        EXPECT_EQ(ReadTexCoord(*d, vertex.data(), 1), (GenericVec2{0.25f, 0.75f}));
        float back[4];
        ReadWindParams(*d, vertex.data(), back);
        EXPECT_EQ(std::memcmp(back, wind, sizeof back), 0);
        EXPECT_EQ(VertexElementOffset(*d, 0, VertexKinds::TexCoord(), 1, 8), 36u);
        EXPECT_EQ(VertexElementOffset(*d, 0, VertexKinds::WindParams(), 0, 16), 60u);

        // The geometry routines see the same places through their own layout.
        const VertexAccess::eLayout layout = GeometryLayoutOf(*d);
        EXPECT_EQ(layout.streams[0].vertexSize, 76);
        EXPECT_EQ(layout.Count(VertexAccess::ElementTexCoord), 2);
        EXPECT_EQ(layout.streams[0].offset[VertexAccess::ElementTexCoord][1], 36);
        EXPECT_EQ(layout.streams[0].offset[VertexAccess::ElementColor][0], 24);
        VertexAccess::eAccessor accessor(vertex.data(), int32_t(d->VertexSize()), layout);
        EXPECT_NE(accessor.VertexAt(0).data, nullptr);
    }

    TEST(VertexAccessDeathTest, InvalidElementsAreFatal)
    {
        eVertexDeclaration* d = Declare({{1, 3, 0, 0}, {1, 3, 1, 0}});
        eVertexDeclaration* floats = Declare({{3, 0, 0, 0}});
        struct Case
        {
            eVertexDeclaration* declaration;
            const eVertexElementInfo& kind;
            int32_t usageIndex;
            uint64_t size;
        };
        const Case cases[] = {
            {d, VertexKinds::TexCoord(), 2, 8},   // no third set
            {d, VertexKinds::TexCoord(), 8, 8},   // usage indices stop at 7
            {d, VertexKinds::TexCoord(), 1, 12},  // runs past the vertex
            {floats, VertexKinds::Position(), 0, 12},
        };
        for (const Case& c : cases)
            EXPECT_DEATH(VertexElementOffset(*c.declaration, 0, c.kind, c.usageIndex, c.size), "Invalid vertex element");
    }
}

namespace KvVertexAccessTest
{
    struct eFakeMesh : eLockableMesh
    {
        std::vector<uint8_t> bytes = std::vector<uint8_t>(256);
        const eVertexDeclaration* shared = nullptr;
        uint32_t count = 8, size = 0;
        std::vector<eSubMeshEntry> subMeshes;
        int locks = 0, unlocks = 0;
        uint8_t* LockVertices() override { ++locks; return bytes.data(); }
        void UnlockVertices() override { ++unlocks; }
        const eVertexDeclaration* VertexData() const override { return shared; }
        uint32_t VertexCount() const override { return count; }
        uint32_t VertexSize() const override { return size; }
        const std::vector<eSubMeshEntry>& SubMeshes() const override { return subMeshes; }
        ~eFakeMesh() override
        {
            for (eSubMeshEntry& e : subMeshes)
                ReleaseSubMesh(e);
        }
    };

    TEST(BufferLock, VerticesComeWithTheirSubMeshesDeclarations)
    {
        eVertexDeclaration* small = Declare({{2, 0, 0, 0}});               // 12 bytes
        eVertexDeclaration* large = Declare({{2, 0, 0, 0}, {1, 3, 0, 0}});  // 20 bytes
        eFakeMesh mesh;
        mesh.subMeshes.resize(2);
        for (size_t i = 0; i < 2; ++i)
        {
            mesh.subMeshes[i].info = eReferenced::New<eSMInfo>();
            mesh.subMeshes[i].info->triangleCount = 1;
            mesh.subMeshes[i].info->firstVertex = uint32_t(i * 3);
            mesh.subMeshes[i].info->vertexCount = 3;
            mesh.subMeshes[i].info->declaration = i == 0 ? small : large;
        }
        eBufferLock lock;
        lock.Lock(mesh);
        EXPECT_EQ(lock.Vertex(1).address, mesh.bytes.data() + 12);
        EXPECT_EQ(lock.Vertex(1).declaration, small);
        EXPECT_EQ(lock.Vertex(4).address, mesh.bytes.data() + 80);
        EXPECT_EQ(lock.Vertex(4).declaration, large);
        EXPECT_EQ(lock.Vertex(7).address, nullptr) << "outside every sub-mesh";
        EXPECT_EQ(lock.Vertex(99).address, nullptr) << "beyond the vertices";
        lock.Unlock();
        lock.Unlock();
        EXPECT_EQ(mesh.unlocks, 1) << "unlocking twice is harmless";

        mesh.shared = large;
        mesh.size = 20;
        lock.Lock(mesh);
        EXPECT_EQ(lock.Vertex(6).address, mesh.bytes.data() + 120);
        EXPECT_EQ(lock.Vertex(6).declaration, large);
    }

    struct eCopiedMaterial : eMaterial
    {
        bool ownCopies = false;
        int32_t askedMode = 0;
        eMaterial* CopyForMode(int32_t mode) override
        {
            askedMode = mode;
            return ownCopies ? eReferenced::New<eCopiedMaterial>() : nullptr;
        }
    };

    TEST(SubMeshCopy, InfoIsSharedOrCopiedAndMaterialsFollowTheirMode)
    {
        eSubMeshEntry source;
        source.info = eReferenced::New<eSMInfo>();
        source.info->triangleCount = 4;
        source.info->flags = 0x0810;
        source.info->shortName = "hull";
        source.info->noStoredNormals = true;
        auto* material = eReferenced::New<eCopiedMaterial>();
        source.material = material;

        eSubMeshEntry shared, copied;
        CopySubMesh(shared, source, true, true);
        EXPECT_EQ(shared.info, source.info);
        EXPECT_EQ(shared.material, source.material);
        EXPECT_EQ(material->askedMode, 1);
        material->ownCopies = true;
        CopySubMesh(copied, source, false, false);
        EXPECT_NE(copied.info, source.info);
        EXPECT_EQ(copied.info->triangleCount, 4u);
        EXPECT_EQ(copied.info->flags, 0x0810u);
        EXPECT_TRUE(copied.info->shortName.empty());
        EXPECT_FALSE(copied.info->noStoredNormals);
        EXPECT_NE(copied.material, source.material);
        EXPECT_EQ(material->askedMode, 2);
        for (eSubMeshEntry* e : {&shared, &copied, &source})
            ReleaseSubMesh(*e);
    }
}
