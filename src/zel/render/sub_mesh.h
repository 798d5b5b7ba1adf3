#pragma once
// Sub-meshes of model meshes and their records in model files. An eSMInfo (shared by reference
// count between a mesh and its copies) says which triangles and vertices a sub-mesh covers, its
// vertex layout and flags; the sub-mesh entry pairs it with a material. "SUBM" is the current
// record (an element list, the ranges, then the material part), "MESH" the older one (a vertex
// format code instead of the element list).
//
// Model files come from mods and downloads: a record with an element stream above 3, an element
// offset past 255, a list without its 0xFF end, a short name over 25 bytes or a read past the data
// is a data error of the reader (false, nothing kept). The writer writes every field the flags
// announce, so records read back equal.
//
// The material part names a ".mtl" file, an inline material or texture names; the material
// subsystem turns those into materials through eSubMeshMaterials (without it only the names are
// kept).

#include "core/referenced.h"
#include "zel/render/vertex_declaration.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace IO
{
    class eStream;
}

namespace Render
{
    class eMaterial;

    enum eSubMeshFlag : uint32_t
    {
        SM_MODE4 = 0x0002,
        SM_LEGACY = 0x0004,
        SM_SKINNED = 0x0010,
        SM_MIRRORED = 0x0040,
        SM_TANGENTS = 0x0100,
        SM_PARAMETER = 0x0200,
        SM_MATERIAL_STORED = 0x0400,
        SM_SHORT_NAME = 0x0800,
        SM_LAYERED = 0x1000,
    };

    class eSMInfo : public eReferenced
    {
    public:
        uint32_t TexCoordCount() const;

        eVertexDeclaration* declaration = nullptr;
        uint32_t firstTriangle = 0;
        uint32_t triangleCount = 0;
        uint32_t flags = 0;
        uint32_t materialParameter = 0;
        std::string shortName;  // at most 25 bytes
        uint32_t firstVertex = 0;
        uint32_t vertexCount = 0;
        bool noStoredNormals = false;
    };

    // The material part as the record gives it.
    struct eSubMeshMaterialRef
    {
        enum eForm : int32_t
        {
            NONE = 0,
            FILE = 1,      // a ".mtl" resource name
            INLINE = 2,    // a layered material's inline form follows
            TEXTURES = 3,  // texture names
        };
        eForm form = NONE;
        std::string name;
        std::vector<std::string> textures;
        std::vector<uint8_t> inlineBytes;  // the inline form as the material wrote it
    };

    // The material subsystem's side. readInline reads an inline material's form from the stream
    // (false: a data error); without it an inline material is a data error.
    struct eSubMeshMaterials
    {
        std::function<eMaterial*(const eSubMeshMaterialRef& ref, const eSMInfo& info)> make;
        std::function<bool(IO::eStream& stream, std::vector<uint8_t>& form)> readInline;
    };
    eSubMeshMaterials& SubMeshMaterials();

    struct eSubMeshEntry
    {
        eSMInfo* info = nullptr;  // counted
        eMaterial* material = nullptr;  // counted
        eSubMeshMaterialRef materialRef;
    };

    // Shares the source's info (one more reference) or copies its ranges and flags (no short name,
    // no no-normals mark); the material is copied for mode 1 (flag set) or 2 when it needs its
    // own copy, else shared.
    void CopySubMesh(eSubMeshEntry& target, const eSubMeshEntry& source, bool shareInfo, bool copyModeFlag);

    bool ReadSubMeshRecord(eSubMeshEntry& entry, IO::eStream& stream);
    bool ReadLegacySubMeshRecord(eSubMeshEntry& entry, IO::eStream& stream);
    // Writes "SUBM" and the record; nothing for a triangle count of 0. With fileStream the material
    // is written by name (".mtl"), else inline.
    void WriteSubMeshRecord(const eSubMeshEntry& entry, IO::eStream& stream);
    void ReleaseSubMesh(eSubMeshEntry& entry);
    // The element list a vertex format code describes (stream 0).
    eVertexDeclarationDesc DeclarationFromFormatCode(uint32_t code, uint32_t flags, bool tangentMaterial, bool& noNormals);
    // The first non-empty sub-mesh whose vertex range holds the vertex; -1 when none.
    int32_t FindSubMeshOfIndex(const std::vector<eSubMeshEntry>& entries, uint32_t vertex);
}
