// Models: ".ply" files read chunk by chunk into poly meshes, their repairs of old data (vertex
// ranges, colour doubling, filled normals, mirroring), the refusal of files that break their own
// bounds, and the skin palette's shader rows.
#include "ply_builder.h"
#include "texture_fixture.h"

#include "zel/render/device/hw_device.h"
#include "zel/render/material.h"
#include "zel/render/poly_mesh.h"
#include "zel/render/render_context.h"
#include "zel/render/render_layers.h"
#include "zel/render/render_primitive.h"
#include "zel/render/vertex_access.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace KvPolyMeshTest
{
    using namespace Render;

    using KvRenderTest::Ply;

    constexpr uint8_t kPosition = 0x02, kColour = 0x26;

    class Models : public KvTextureTest::eTextureFixture
    {
    protected:
        void SetUp() override
        {
            eTextureFixture::SetUp();
            Begin();
        }

        // Parses the image into a fresh mesh; null with the reason when it is refused.
        ePolyMesh* Load(const Ply& ply, std::string* reason = nullptr)
        {
            auto* mesh = eReferenced::New<ePolyMesh>();
            std::string error;
            if (mesh->Parse(ply.Data(), ply.bytes.size(), &error))
                return mesh;
            EXPECT_TRUE(mesh->SubMeshes().empty()) << "a refused file keeps nothing";
            EXPECT_EQ(mesh->VertexCount(), 0u);
            if (reason)
                *reason = error;
            mesh->Release();
            return nullptr;
        }

        static const uint8_t* Vertex(const ePolyMesh& mesh, uint32_t v)
        {
            return mesh.CpuVertices()->data() + size_t(v) * mesh.VertexSize();
        }
    };

    TEST_F(Models, SubMeshesGetTheVertexRangesTheirIndicesUse)
    {
        ePolyMesh* one = Load(Ply().PositionVertices(5).Indices({0, 1, 2, 2, 3, 4}).SubMesh({kPosition}, 0, 2));
        ASSERT_NE(one, nullptr);
        ASSERT_EQ(one->SubMeshes().size(), 1u);
        EXPECT_EQ(one->SubMeshes()[0].info->firstVertex, 0u) << "one sub-mesh covers every vertex";
        EXPECT_EQ(one->SubMeshes()[0].info->vertexCount, 5u);
        EXPECT_EQ(one->VertexSize(), 12u);
        EXPECT_EQ(one->Flags() & ePolyMesh::NO_COLOUR, ePolyMesh::NO_COLOUR);
        one->Release();

        ePolyMesh* two = Load(Ply()
                                  .PositionVertices(10)
                                  .Indices({4, 5, 6, 9, 7, 8})
                                  .SubMesh({kPosition}, 0, 1)
                                  .SubMesh({kPosition}, 1, 1));
        ASSERT_NE(two, nullptr);
        EXPECT_EQ(two->SubMeshes()[0].info->firstVertex, 4u);
        EXPECT_EQ(two->SubMeshes()[0].info->vertexCount, 3u);
        EXPECT_EQ(two->SubMeshes()[1].info->firstVertex, 7u);
        EXPECT_EQ(two->SubMeshes()[1].info->vertexCount, 3u);
        two->Release();
    }

    TEST_F(Models, OldMeshesWithoutNormalsGetAnUpNormalAndWhiteOnce)
    {
        // Format 0x142: position, colour and one texture set; the file's vertices have no normal.
        Ply ply;
        ply.Tag("MESH").U32(0x142).U32(0).U32(1).U32(1).Text("");
        ply.Tag("VERT").U32(3).U16(24).U16(0);
        for (uint32_t v = 0; v < 3; ++v)
            ply.F32(float(v)).F32(2).F32(3).U32(0x40102030u).F32(0.5f).F32(0.25f);
        ply.Indices({0, 1, 2});
        ePolyMesh* mesh = Load(ply);
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->VertexSize(), 36u) << "room for the normal";
        EXPECT_TRUE(mesh->Flags() & ePolyMesh::NORMALS_FILLED);
        const eSMInfo& info = *mesh->SubMeshes()[0].info;
        EXPECT_TRUE(info.flags & SM_LEGACY);
        for (uint32_t v = 0; v < 3; ++v)
        {
            const uint8_t* vertex = Vertex(*mesh, v);
            EXPECT_EQ(ReadPosition(*info.declaration, vertex).x, float(v));
            const GenericVec3 normal = ReadNormal(*info.declaration, vertex);
            EXPECT_EQ(normal.z, 1.0f);
            EXPECT_EQ(normal.x, 0.0f);
            EXPECT_EQ(ReadColor(*info.declaration, vertex), 0xFFFFFFFFu);
            EXPECT_EQ(ReadTexCoord(*info.declaration, vertex, 0).x, 0.5f) << "the texture set moved behind the hole";
        }
        mesh->Release();
    }

    TEST_F(Models, HalfRangeColoursDoubleUnlessTheVerticesSayFullRange)
    {
        struct Case
        {
            uint16_t vertexFlags;
            uint32_t stored, loaded;
        };
        const Case kCases[] = {{0, 0x11409020u, 0x1180FF40u}, {1, 0x11409020u, 0x11409020u}};
        for (const Case& c : kCases)
        {
            Ply ply;
            ply.Tag("VERT").U32(3).U16(16).U16(c.vertexFlags);
            for (int v = 0; v < 3; ++v)
                ply.F32(0).F32(0).F32(0).U32(c.stored);
            ply.Indices({0, 1, 2}).SubMesh({kPosition, kColour}, 0, 1);
            ePolyMesh* mesh = Load(ply);
            ASSERT_NE(mesh, nullptr);
            EXPECT_EQ(ReadColor(*mesh->SubMeshes()[0].info->declaration, Vertex(*mesh, 2)), c.loaded) << c.vertexFlags;
            EXPECT_EQ(mesh->Flags() & ePolyMesh::NO_COLOUR, 0u);
            mesh->Release();
        }
        std::string reason;
        EXPECT_EQ(Load(Ply().PositionVertices(3, 0).Indices({0, 1, 2}).SubMesh({kPosition}, 0, 1), &reason), nullptr);
        EXPECT_EQ(reason, "Invalid vertex element") << "half-range colours in a layout without colours";
    }

    TEST_F(Models, MirroringMarksTheSubMeshesReadBeforeIt)
    {
        ePolyMesh* mesh = Load(Ply()
                                   .PositionVertices(9)
                                   .Indices({0, 1, 2, 3, 4, 5, 6, 7, 8})
                                   .SubMesh({kPosition}, 0, 1)
                                   .SubMesh({kPosition}, 1, 1)
                                   .Tag("MROR")
                                   .SubMesh({kPosition}, 2, 1)
                                   .Tag("ADJA").U32(1).U32(0).U16(0)
                                   .Tag("SHDW").U32(2).U16(0)
                                   .Tag("BNDS").F32(0).F32(0).F32(0).F32(2).F32(2).F32(2));
        ASSERT_NE(mesh, nullptr);
        EXPECT_TRUE(mesh->Flags() & ePolyMesh::MIRRORED);
        EXPECT_TRUE(mesh->SubMeshes()[0].info->flags & SM_MIRRORED);
        EXPECT_TRUE(mesh->SubMeshes()[1].info->flags & SM_MIRRORED);
        EXPECT_FALSE(mesh->SubMeshes()[2].info->flags & SM_MIRRORED);
        EXPECT_EQ(mesh->Bounds().max.y, 2.0f);
        mesh->Release();
    }

    TEST_F(Models, FilesThatBreakTheirOwnBoundsAreRefusedWithTheirReason)
    {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        struct Case
        {
            const char* name;
            Ply ply;
            const char* reason;
        };
        const Case kCases[] = {
            {"unknown tag", Ply().PositionVertices(3).Tag("XXXX"), "Invalid chunk in .PLY file!"},
            {"no magic", Ply{"PLY!"}, "Not a .PLY model"},
            {"vertex count above 16-bit indices", Ply().Tag("VERT").U32(70000).U16(12).U16(1), "Vertex count or size out of range"},
            {"vertex size 0", Ply().Tag("VERT").U32(1).U16(0).U16(1), "Vertex count or size out of range"},
            {"claimed vertices beyond the file", Ply().Tag("VERT").U32(60000).U16(200).U16(1).U32(0), "Truncated chunk in .PLY file"},
            {"claimed indices beyond the file", Ply().Tag("INDX").U32(0xFFFFFFFFu).U16(0), "Truncated chunk in .PLY file"},
            {"index beyond the vertices", Ply().PositionVertices(3).Indices({0, 1, 3}), "Index beyond the vertices"},
            {"range beyond the indices", Ply().PositionVertices(3).Indices({0, 1, 2}).SubMesh({kPosition}, 0, 2),
             "Sub-mesh range outside the indices"},
            {"range wrapping 32 bits", Ply().PositionVertices(3).Indices({0, 1, 2}).SubMesh({kPosition}, 0xFFFFFFFFu, 2),
             "Sub-mesh range outside the indices"},
            {"layout larger than the vertex", Ply().PositionVertices(3).Indices({0, 1, 2}).SubMesh({kPosition, kColour}, 0, 1),
             "Vertex layout larger than the vertex"},
            {"normals missing after the vertices",
             Ply().Tag("VERT").U32(3).U16(24).U16(1).Raw(std::string(72, '\0').data(), 72).Indices({0, 1, 2})
                 .Tag("MESH").U32(0x2).U32(0).U32(1).U32(1),
             "Missing normals without room for them"},
            {"NaN bounds", Ply().Tag("BNDS").F32(0).F32(nan).F32(0).F32(1).F32(1).F32(1), "Bounds are not finite"},
            {"infinite bounds", Ply().Tag("BNDS").F32(0).F32(0).F32(0).F32(inf).F32(1).F32(1), "Bounds are not finite"},
            {"huge skin", Ply().Tag("SKIN").U32(100000), "Skin bone count out of range"},
            {"skin names cut short", Ply().Tag("SKIN").U32(2).Text("a"), "Truncated chunk in .PLY file"},
            {"palette naming a bone the skin lacks",
             Ply().PositionVertices(3).Indices({0, 1, 2}).Tag("SKIN").U32(1).Text("a").SubMesh({kPosition}, 0, 1, 0x801).U8(1).U8(2),
             "Bone palette names a bone the skin lacks"},
            {"palette longer than 25", Ply().SubMesh({kPosition}, 0, 1, 0x801).U8(26).Raw(std::string(26, '\0').data(), 26),
             "Invalid SUBM chunk"},
            {"truncated tag", Ply().PositionVertices(1).Raw("VE", 2), "Truncated chunk in .PLY file"},
            {"adjacency beyond the file", Ply().Tag("ADJA").U32(0x40000000u), "Truncated chunk in .PLY file"},
        };
        for (const Case& c : kCases)
        {
            std::string reason;
            EXPECT_EQ(Load(c.ply, &reason), nullptr) << c.name;
            EXPECT_EQ(reason, c.reason) << c.name;
        }
    }

    TEST_F(Models, EveryTruncationOfAGoodFileIsRefusedOrReadWhole)
    {
        Ply good = Ply()
                       .Tag("SKIN").U32(2).Text("hip").Text("knee")
                       .PositionVertices(4)
                       .Indices({0, 1, 2, 1, 2, 3})
                       .SubMesh({kPosition}, 0, 1, 0x811).U8(2).U8(1).U8(2)
                       .SubMesh({kPosition}, 1, 1)
                       .Tag("BNDS").F32(0).F32(0).F32(0).F32(3).F32(1).F32(1);
        ePolyMesh* whole = Load(good);
        ASSERT_NE(whole, nullptr);
        ASSERT_NE(whole->SkinBones(), nullptr);
        EXPECT_EQ(whole->SkinBones()->bones[1].name, eTag("knee"));
        EXPECT_EQ(whole->Flags() & ePolyMesh::GROUPABLE, 0u);
        whole->Release();
        for (size_t cut = 0; cut < good.bytes.size(); ++cut)
        {
            auto* mesh = eReferenced::New<ePolyMesh>();
            // A cut at a chunk boundary is a smaller valid file; anywhere else a refusal.
            mesh->Parse(good.Data(), cut, nullptr);
            EXPECT_LE(mesh->VertexCount(), 4u);
            mesh->Release();
        }
    }

    TEST_F(Models, ASkinPaletteSetsTheBonesItNamesAfterTheWorldRows)
    {
        eSMInfo info;
        info.flags = SM_SKINNED | SM_SHORT_NAME;
        info.shortName = std::string("\x02\x00\x05", 3);
        std::vector<Matrix4x3> skin(5);
        for (size_t i = 0; i < skin.size(); ++i)
            skin[i].o = {float(i), 0, 0};
        Matrix4x3 world;
        world.o = {7, 8, 9};
        float rows[78][4] = {};
        for (auto& row : rows)
            row[3] = -1;
        const int32_t count = ePolyMesh::SkinConstants(info, world, skin, rows, 78);
        EXPECT_EQ(count, (3 + 1) * 3);
        EXPECT_EQ(rows[0][3], 7.0f) << "the world transform's rows come first, transposed";
        EXPECT_EQ(rows[2][3], 9.0f);
        EXPECT_EQ(rows[3][3], 1.0f) << "entry 1: skin matrix 1";
        EXPECT_EQ(rows[6][3], -1.0f) << "entry 2 (byte 0) is left";
        EXPECT_EQ(rows[9][3], 4.0f) << "entry 3: skin matrix 4";

        info.shortName.clear();
        EXPECT_EQ(ePolyMesh::SkinConstants(info, world, skin, rows, 78), (5 + 1) * 3) << "no palette: the skin in order";
        EXPECT_EQ(ePolyMesh::SkinConstants(info, world, skin, rows, 9), 9) << "never past the rows given";
    }

    class ModelsGl : public KvRenderTest::eColourShaderFixture
    {
    protected:
        static ePolyMesh* Load(const Ply& ply);
    };

    TEST_F(ModelsGl, APaintedModelIsDrawnFromItsOwnBuffersByItsSubMeshRange)
    {
        // Two sub-meshes: a red triangle over the left of the screen, a green one (drawn) over all
        // of it; positions are clip coordinates, colours four floats.
        Ply ply;
        ply.Tag("VERT").U32(6).U16(24).U16(1);
        const float kVertices[6][6] = {{-1, -1, 1, 0, 0, 1}, {-1, 1, 1, 0, 0, 1}, {0, -1, 1, 0, 0, 1},
                                       {-1, -1, 0, 1, 0, 1}, {-1, 3, 0, 1, 0, 1}, {3, -1, 0, 1, 0, 1}};
        ply.Raw(kVertices, sizeof kVertices);
        ply.Indices({0, 1, 2, 3, 4, 5}).SubMesh({0x01, 0x23}, 0, 1, 0x21).SubMesh({0x01, 0x23}, 1, 1, 1);
        ePolyMesh* mesh = Load(ply);
        ASSERT_NE(mesh, nullptr);
        auto* material = eReferenced::New<KvRenderTest::eColourShaderMaterial>();
        ASSERT_TRUE(material->Load());
        for (const eSubMeshEntry& entry : mesh->SubMeshes())
            const_cast<eSubMeshEntry&>(entry).material = (material->AddRef(), material);
        EXPECT_EQ(mesh->SubMeshes()[1].info->firstVertex, 3u);

        eContext* paint = GetRenderContext(3, 2, 0);
        mesh->Paint(*paint, Matrix4x3{}, false, 1, 0);
        ASSERT_EQ(paint->FindLayer(1)->operations.size(), 1u) << "a sub-mesh marked never-drawn is left out";
        RenderContextFrame(8);
        EXPECT_EQ(KvRenderTest::BackBufferPixel(Device(), 5, 60), (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0xFF}));
        material->Drop();
        mesh->Release();
        material->Release();
    }

    // Shared with the model tests above.
    ePolyMesh* ModelsGl::Load(const Ply& ply)
    {
        auto* mesh = eReferenced::New<ePolyMesh>();
        if (mesh->Parse(ply.Data(), ply.bytes.size(), nullptr))
            return mesh;
        mesh->Release();
        return nullptr;
    }
}
