#include "zel/render/sub_mesh.h"

#include "io/resource_name.h"
#include "io/stream.h"
#include "zel/render/material.h"
#include "zel/render/vertex_access.h"

namespace Render
{
    namespace
    {
        // More elements than any input layout takes is no model of ours.
        constexpr size_t kMaxElements = 32;
        constexpr size_t kMaxShortName = 25;

        bool ReadByte(IO::eStream& stream, uint8_t& out)
        {
            if (stream.Remaining() < 1 && (stream.Fill(), stream.Remaining() < 1))
                return false;
            out = stream.ReadValue<uint8_t>();
            return !stream.Failed();
        }

        bool ReadU32(IO::eStream& stream, uint32_t& out)
        {
            out = stream.ReadValue<uint32_t>();
            return !stream.Failed();
        }

        bool ReadName(IO::eStream& stream, std::string& out)
        {
            out = stream.ReadStdString();
            return !stream.Failed();
        }

        void WriteName(IO::eStream& stream, const std::string& text)
        {
            stream.WriteStdString(text);
        }

        // The material part of both records; the declaration is made from the code when one is given.
        bool ReadMaterialPart(eSubMeshEntry& entry, IO::eStream& stream, const uint32_t* formatCode)
        {
            eSMInfo& info = *entry.info;
            eSubMeshMaterialRef& ref = entry.materialRef;
            eSubMeshMaterials& materials = SubMeshMaterials();
            if ((info.flags & SM_PARAMETER) && !ReadU32(stream, info.materialParameter))
                return false;
            if (info.flags & SM_MATERIAL_STORED)
            {
                std::string name;
                if (!ReadName(stream, name))
                    return false;
                if (!name.empty())
                {
                    ref.form = eSubMeshMaterialRef::FILE;
                    ref.name = eResourceName::Normalized(name).Path();
                }
                else
                {
                    ref.form = eSubMeshMaterialRef::INLINE;
                    if (!materials.readInline || !materials.readInline(stream, ref.inlineBytes) || stream.Failed())
                        return false;
                }
                if (materials.make)
                    entry.material = materials.make(ref, info);
            }
            if (formatCode)
            {
                bool noNormals = false;
                const bool tangents = entry.material && (entry.material->Flags() & 0x8) != 0;
                info.declaration = GetVertexDeclaration(DeclarationFromFormatCode(*formatCode, info.flags, tangents, noNormals));
                info.noStoredNormals = noNormals;
            }
            if (!(info.flags & SM_MATERIAL_STORED))
            {
                const uint32_t sets = info.TexCoordCount();
                size_t names = 0;
                if (info.flags & (SM_TANGENTS | SM_PARAMETER))
                    names = 1 + ((info.flags & SM_TANGENTS) ? 1 : 0) + ((info.flags & SM_PARAMETER) ? 1 : 0);
                else if (sets == 2 || (info.flags & SM_LAYERED))
                    names = 2;
                else if (sets == 1)
                    names = 1;
                if (names > 0)
                {
                    ref.form = eSubMeshMaterialRef::TEXTURES;
                    ref.textures.resize(names);
                    for (std::string& texture : ref.textures)
                        if (!ReadName(stream, texture))
                            return false;
                    if (!(info.flags & (SM_TANGENTS | SM_PARAMETER)) && names == 2)
                        info.flags |= SM_MATERIAL_STORED;
                    if (materials.make)
                        entry.material = materials.make(ref, info);
                }
            }
            if (entry.material && (info.flags & SM_SKINNED))
                entry.material->flags |= 0x200;
            if (info.flags & SM_SHORT_NAME)
            {
                uint8_t length = 0;
                if (!ReadByte(stream, length) || length > kMaxShortName)
                    return false;
                info.shortName.assign(length, '\0');
                if (length)
                    stream.Read(info.shortName.data(), length);
                if (stream.Failed())
                    return false;
            }
            return true;
        }

        void Discard(eSubMeshEntry& entry)
        {
            ReleaseSubMesh(entry);
            entry.materialRef = {};
        }
    }

    eSubMeshMaterials& SubMeshMaterials()
    {
        static eSubMeshMaterials materials;
        return materials;
    }

    uint32_t eSMInfo::TexCoordCount() const
    {
        return declaration ? uint32_t(VertexElementCount(*declaration, VertexKinds::TexCoord())) : 0;
    }

    eVertexDeclarationDesc DeclarationFromFormatCode(uint32_t code, uint32_t flags, bool tangentMaterial, bool& noNormals)
    {
        eVertexDeclarationDesc desc;
        if (code & 0x0E)
            AddVertexElement(desc, 2, 0, 0, 0, 0);
        if (flags & SM_SKINNED)
        {
            AddVertexElement(desc, 0, 4, 0, 0, 0);
            AddVertexElement(desc, 5, 5, 0, 0, 0);
        }
        AddVertexElement(desc, 2, 1, 0, 0, 0);
        noNormals = (code & 0x10) == 0;
        if (code & 0x40)
            AddVertexElement(desc, 6, 2, 0, 0, 0);
        const uint32_t sets = (code >> 8) & 0xF;
        for (uint32_t i = 0; i < sets; ++i)
            AddVertexElement(desc, 1, 3, uint8_t(i), 0, 0);
        if ((flags & SM_TANGENTS) && tangentMaterial)
            AddVertexElement(desc, 3, 6, 0, 0, 0);
        return desc;
    }

    bool ReadSubMeshRecord(eSubMeshEntry& entry, IO::eStream& stream)
    {
        Discard(entry);
        entry.info = eReferenced::New<eSMInfo>();
        eVertexDeclarationDesc desc;
        for (;;)
        {
            uint8_t code = 0;
            if (!ReadByte(stream, code))
                return Discard(entry), false;
            if (code == 0xFF)
                break;
            uint8_t usageIndex = 0, streamIndex = 0;
            if (!ReadByte(stream, usageIndex) || !ReadByte(stream, streamIndex) || streamIndex >= kVertexStreams ||
                desc.streamSizes[streamIndex] > 255 || desc.elements.size() >= kMaxElements)
                return Discard(entry), false;
            AddVertexElement(desc, code & 0xF, code >> 4, usageIndex, streamIndex, 0);
        }
        for (;;)
        {
            uint8_t skipped = 0;
            if (!ReadByte(stream, skipped))
                return Discard(entry), false;
            if (skipped == 0xFF)
                break;
        }
        eSMInfo& info = *entry.info;
        if (!ReadU32(stream, info.firstTriangle) || !ReadU32(stream, info.triangleCount) || !ReadU32(stream, info.firstVertex) ||
            !ReadU32(stream, info.vertexCount) || !ReadU32(stream, info.flags))
            return Discard(entry), false;
        info.declaration = GetVertexDeclaration(desc);
        if (!ReadMaterialPart(entry, stream, nullptr))
            return Discard(entry), false;
        return true;
    }

    bool ReadLegacySubMeshRecord(eSubMeshEntry& entry, IO::eStream& stream)
    {
        Discard(entry);
        entry.info = eReferenced::New<eSMInfo>();
        eSMInfo& info = *entry.info;
        uint32_t code = 0;
        if (!ReadU32(stream, code) || !ReadU32(stream, info.firstTriangle) || !ReadU32(stream, info.triangleCount) ||
            !ReadU32(stream, info.flags))
            return Discard(entry), false;
        info.flags |= SM_LEGACY;
        if (!ReadMaterialPart(entry, stream, &code))
            return Discard(entry), false;
        return true;
    }

    void WriteSubMeshRecord(const eSubMeshEntry& entry, IO::eStream& stream)
    {
        const eSMInfo* info = entry.info;
        if (!info || info->triangleCount == 0)
            return;
        stream.Write("SUBM", 4);
        if (info->declaration)
            for (const eVertexElement& e : info->declaration->elements)
            {
                stream.WriteValue<uint8_t>(uint8_t(e.usage << 4 | (e.type & 0xF)));
                stream.WriteValue<uint8_t>(e.usageIndex);
                stream.WriteValue<uint8_t>(e.stream);
            }
        stream.WriteValue<uint8_t>(0xFF);
        stream.WriteValue<uint8_t>(0xFF);
        const eSubMeshMaterialRef& ref = entry.materialRef;
        uint32_t flags = info->flags;
        // Texture names are written as such, so the record reads back as it was read.
        if (ref.form == eSubMeshMaterialRef::TEXTURES)
            flags &= ~uint32_t(SM_MATERIAL_STORED);
        else if (ref.form == eSubMeshMaterialRef::FILE || ref.form == eSubMeshMaterialRef::INLINE)
            flags |= SM_MATERIAL_STORED;
        if (info->shortName.empty() || info->shortName.size() > kMaxShortName)
            flags &= ~uint32_t(SM_SHORT_NAME);
        for (uint32_t value : {info->firstTriangle, info->triangleCount, info->firstVertex, info->vertexCount, flags})
            stream.WriteValue<uint32_t>(value);
        if (flags & SM_PARAMETER)
            stream.WriteValue<uint32_t>(info->materialParameter);
        if (ref.form == eSubMeshMaterialRef::FILE)
            WriteName(stream, ref.name);
        else if (ref.form == eSubMeshMaterialRef::INLINE)
        {
            WriteName(stream, std::string());
            if (!ref.inlineBytes.empty())
                stream.Write(ref.inlineBytes.data(), uint32_t(ref.inlineBytes.size()));
        }
        else if (ref.form == eSubMeshMaterialRef::TEXTURES)
            for (const std::string& texture : ref.textures)
                WriteName(stream, texture);
        if (flags & SM_SHORT_NAME)
        {
            stream.WriteValue<uint8_t>(uint8_t(info->shortName.size()));
            stream.Write(info->shortName.data(), uint32_t(info->shortName.size()));
        }
    }

    void CopySubMesh(eSubMeshEntry& target, const eSubMeshEntry& source, bool shareInfo, bool copyModeFlag)
    {
        Discard(target);
        if (source.info)
        {
            if (shareInfo)
            {
                source.info->AddRef();
                target.info = source.info;
            }
            else
            {
                eSMInfo* info = eReferenced::New<eSMInfo>();
                info->declaration = source.info->declaration;
                info->firstTriangle = source.info->firstTriangle;
                info->triangleCount = source.info->triangleCount;
                info->flags = source.info->flags;
                info->materialParameter = source.info->materialParameter;
                info->firstVertex = source.info->firstVertex;
                info->vertexCount = source.info->vertexCount;
                target.info = info;
            }
        }
        target.materialRef = source.materialRef;
        if (source.material)
        {
            target.material = source.material->CopyForMode(copyModeFlag ? 1 : 2);
            if (!target.material)
            {
                source.material->AddRef();
                target.material = source.material;
            }
        }
    }

    void ReleaseSubMesh(eSubMeshEntry& entry)
    {
        if (entry.material)
            entry.material->Release();
        entry.material = nullptr;
        if (entry.info)
            entry.info->Release();
        entry.info = nullptr;
    }

    int32_t FindSubMeshOfIndex(const std::vector<eSubMeshEntry>& entries, uint32_t vertex)
    {
        for (size_t i = 0; i < entries.size(); ++i)
        {
            const eSMInfo* info = entries[i].info;
            if (info && info->triangleCount != 0 && vertex >= info->firstVertex && vertex - info->firstVertex < info->vertexCount)
                return int32_t(i);
        }
        return -1;
    }
}
