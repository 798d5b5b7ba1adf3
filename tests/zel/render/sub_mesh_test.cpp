// Sub-mesh records of model files: "SUBM" and "MESH" read byte by byte, written back equal, and
// refused when malformed.
#include <gtest/gtest.h>

#include "io/stream.h"
#include "zel/render/sub_mesh.h"
#include "zel/render/vertex_access.h"

#include <string>
#include <vector>

namespace KvSubMeshTest
{
    using namespace Render;

    struct eBytes
    {
        std::string data;
        eBytes& U8(uint8_t v) { data.push_back(char(v)); return *this; }
        eBytes& U32(uint32_t v)
        {
            for (int i = 0; i < 4; ++i)
                data.push_back(char(v >> (8 * i)));
            return *this;
        }
        eBytes& Text(const std::string& t) { U8(uint8_t(t.size())); data += t; return *this; }
    };

    bool Read(const std::string& bytes, eSubMeshEntry& entry, bool legacy = false)
    {
        IO::eBufferStream stream(bytes.data(), bytes.size());
        return legacy ? ReadLegacySubMeshRecord(entry, stream) : ReadSubMeshRecord(entry, stream);
    }

    std::string Write(const eSubMeshEntry& entry)
    {
        IO::eMemoryStream out;
        WriteSubMeshRecord(entry, out);
        return out.Content();
    }

    // Position, normal, one texture set; ranges; bump textures with the parameter; a short name.
    eBytes FullRecord()
    {
        eBytes b;
        b.U8(0x02).U8(0).U8(0).U8(0x12).U8(0).U8(0).U8(0x31).U8(0).U8(0).U8(0xFF);
        b.U8(0xFF);
        b.U32(3).U32(10).U32(0).U32(30).U32(0x0100 | 0x0200 | 0x0800);
        b.U32(42);
        b.Text("diffuse.dds").Text("bump.dds").Text("spec.dds");
        b.Text("hull");
        return b;
    }

    TEST(SubMeshRecord, AFullRecordReadsAndWritesBackEqual)
    {
        eSubMeshEntry entry;
        const std::string bytes = FullRecord().data;
        ASSERT_TRUE(Read(bytes, entry));
        const eSMInfo& info = *entry.info;
        EXPECT_EQ(info.firstTriangle, 3u);
        EXPECT_EQ(info.triangleCount, 10u);
        EXPECT_EQ(info.vertexCount, 30u);
        EXPECT_EQ(info.materialParameter, 42u);
        EXPECT_EQ(info.shortName, "hull");
        EXPECT_EQ(info.TexCoordCount(), 1u);
        EXPECT_EQ(info.declaration->VertexSize(), 32u);
        EXPECT_EQ(entry.materialRef.form, eSubMeshMaterialRef::TEXTURES);
        EXPECT_EQ(entry.materialRef.textures, (std::vector<std::string>{"diffuse.dds", "bump.dds", "spec.dds"}));
        EXPECT_EQ(Write(entry), "SUBM" + bytes);
        ReleaseSubMesh(entry);
    }

    TEST(SubMeshRecord, MaterialFormsRoundTrip)
    {
        struct Case
        {
            const char* what;
            std::string bytes;
            eSubMeshMaterialRef::eForm form;
        };
        auto head = [](uint32_t flags) {
            eBytes b;
            b.U8(0x02).U8(0).U8(0).U8(0x31).U8(0).U8(0).U8(0x31).U8(1).U8(0).U8(0xFF).U8(0xFF);
            b.U32(0).U32(1).U32(0).U32(3).U32(flags);
            return b;
        };
        const Case cases[] = {
            {"material file", head(0x0400).Text("/material/tank.mtl").data, eSubMeshMaterialRef::FILE},
            {"two texture sets: layered", head(0).Text("a.dds").Text("").data, eSubMeshMaterialRef::TEXTURES},
            {"parameter and short name", head(0x0400 | 0x0200 | 0x0800).U32(7).Text("m.mtl").Text("x").data, eSubMeshMaterialRef::FILE},
        };
        for (const Case& c : cases)
        {
            eSubMeshEntry entry;
            if (!Read(c.bytes, entry))
            {
                ADD_FAILURE() << c.what;
                continue;
            }
            EXPECT_EQ(entry.materialRef.form, c.form) << c.what;
            EXPECT_EQ(Write(entry), "SUBM" + c.bytes) << c.what;
            ReleaseSubMesh(entry);
        }
    }

    TEST(SubMeshRecord, TheLegacyRecordBuildsItsLayoutFromTheFormatCode)
    {
        eBytes b;
        b.U32(0x142).U32(0).U32(4).U32(0).Text("t.dds");
        eSubMeshEntry entry;
        ASSERT_TRUE(Read(b.data, entry, true));
        const eVertexDeclaration& d = *entry.info->declaration;
        ASSERT_EQ(d.elements.size(), 4u);
        const uint8_t usages[] = {0, 1, 2, 3};
        const uint8_t offsets[] = {0, 12, 24, 28};
        for (size_t i = 0; i < 4; ++i)
        {
            EXPECT_EQ(d.elements[i].usage, usages[i]);
            EXPECT_EQ(d.elements[i].offset, offsets[i]);
        }
        EXPECT_EQ(d.VertexSize(), 36u);
        EXPECT_TRUE(entry.info->noStoredNormals);
        EXPECT_TRUE(entry.info->flags & SM_LEGACY);
        ReleaseSubMesh(entry);
    }

    TEST(SubMeshRecord, MalformedRecordsAreDataErrors)
    {
        const std::string full = FullRecord().data;
        eBytes highStream;
        highStream.U8(0x02).U8(0).U8(4).U8(0xFF).U8(0xFF).U32(0).U32(1).U32(0).U32(3).U32(0);
        eBytes farOffset;
        for (int i = 0; i < 22; ++i)
            farOffset.U8(0x03).U8(0).U8(0);  // 22 float4: the last starts at 336
        farOffset.U8(0xFF).U8(0xFF).U32(0).U32(1).U32(0).U32(3).U32(0);
        eBytes longName;
        longName.U8(0x02).U8(0).U8(0).U8(0xFF).U8(0xFF).U32(0).U32(1).U32(0).U32(3).U32(0x0800).Text(std::string(26, 'n'));
        eBytes inlineMaterial;
        inlineMaterial.U8(0xFF).U8(0xFF).U32(0).U32(1).U32(0).U32(3).U32(0x0400).Text("");
        struct Case
        {
            const char* what;
            std::string bytes;
        };
        const Case cases[] = {
            {"empty", ""},
            {"no end of the element list", std::string("\x02\x00\x00\x12\x00\x00", 6)},
            {"no end of the second list", std::string("\x02\x00\x00\xFF\x01\x02", 6)},
            {"truncated ranges", full.substr(0, 15)},
            {"truncated texture name", full.substr(0, full.size() - 8)},
            {"stream 4", highStream.data},
            {"offset past 255", farOffset.data},
            {"short name over 25 bytes", longName.data},
            {"inline material nobody reads", inlineMaterial.data},
        };
        for (const Case& c : cases)
        {
            eSubMeshEntry entry;
            EXPECT_FALSE(Read(c.bytes, entry)) << c.what;
            EXPECT_EQ(entry.info, nullptr) << c.what << ": nothing kept";
        }
    }

    TEST(SubMesh, EmptySubMeshesAreNeitherWrittenNorFound)
    {
        std::vector<eSubMeshEntry> entries(2);
        entries[0].info = eReferenced::New<eSMInfo>();
        entries[0].info->firstVertex = 0;
        entries[0].info->vertexCount = 10;
        entries[1].info = eReferenced::New<eSMInfo>();
        entries[1].info->triangleCount = 2;
        entries[1].info->firstVertex = 5;
        entries[1].info->vertexCount = 10;
        EXPECT_EQ(Write(entries[0]), "");
        EXPECT_EQ(FindSubMeshOfIndex(entries, 6), 1);
        EXPECT_EQ(FindSubMeshOfIndex(entries, 2), -1);
        EXPECT_EQ(FindSubMeshOfIndex(entries, 15), -1);
        for (eSubMeshEntry& e : entries)
            ReleaseSubMesh(e);
    }
}
