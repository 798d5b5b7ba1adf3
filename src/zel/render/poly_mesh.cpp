#include "zel/render/poly_mesh.h"

#include "core/console_variable.h"
#include "core/report.h"
#include "data/engine_start.h"
#include "entity/bone.h"
#include "io/resource_name.h"
#include "io/stream.h"
#include "scene/scene_paint.h"
#include "text/format.h"
#include "zel/render/camera.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/material.h"
#include "zel/render/material_classes.h"
#include "zel/render/material_files.h"
#include "zel/render/render_context.h"
#include "zel/render/render_options.h"
#include "zel/render/render_primitive.h"
#include "zel/render/vertex_access.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace Render
{
    namespace
    {
        Core::eConsoleBool r_useInstancing("r_useInstancing", true);
        Core::eConsoleInt r_meshGroupStableFrames("r_meshGroupStableFrames", 100);
        Core::eConsoleInt dbg_windScale("dbg_windScale", 1);
    }

    bool UseInstancing()
    {
        return r_useInstancing;
    }

    int32_t MeshGroupStableFrames()
    {
        return r_meshGroupStableFrames;
    }
}

namespace PolyMeshDetail
{
    using namespace Render;

    struct eRefusal
    {
        std::string message;
    };

    [[noreturn]] void Refuse(std::string message)
    {
        throw eRefusal{std::move(message)};
    }

    // The material a sub-mesh record names, when the material subsystem has no maker of its own.
    eMaterial* MakeSubMeshMaterial(const eSubMeshMaterialRef& ref, const eSMInfo& info)
    {
        eMaterial* material = nullptr;
        if (ref.form == eSubMeshMaterialRef::FILE)
            return LoadMaterial(eResourceName::Normalized(ref.name), 0, 0);
        if (ref.form != eSubMeshMaterialRef::TEXTURES || ref.textures.empty())
            return nullptr;
        auto name = [&](size_t i) { return i < ref.textures.size() ? eResourceName::Normalized(ref.textures[i]) : eResourceName(); };
        if (info.flags & (SM_TANGENTS | SM_PARAMETER))
            material = CreateBumpMaterial(name(0), (info.flags & SM_TANGENTS) ? name(1) : eResourceName(),
                                          (info.flags & SM_PARAMETER) ? name((info.flags & SM_TANGENTS) ? 2 : 1) : eResourceName(),
                                          info.materialParameter);
        else if (ref.textures.size() == 2)
        {
            material = CreateMaterialByType("layered");
            if (material)
            {
                SetTwoTextures(*material, name(0), name(1));
                material->SetMode(ref.textures[1].empty() ? uint32_t(MODE_BLEND) : 0u);
            }
        }
        else
            material = CreateTextureMaterial(name(0));
        if (material && !(info.flags & SM_LAYERED) && ref.textures.size() != 2)
        {
            if (info.flags & 0x2)
                material->SetMode(MODE_BLEND);
            else
                material->ModeFromBitmap(material->GetStageBitmap(0));
        }
        return material;
    }

    // A record read without the material subsystem's maker gets its material here; an old record
    // whose bump material asks for tangents gets them in its layout.
    void GiveMaterial(eSubMeshEntry& entry, const uint32_t* formatCode)
    {
        if (entry.material || SubMeshMaterials().make)
            return;
        eSMInfo& info = *entry.info;
        entry.material = MakeSubMeshMaterial(entry.materialRef, info);
        if (!entry.material)
            return;
        if (info.flags & SM_SKINNED)
            entry.material->flags |= 0x200;
        if (formatCode && (info.flags & SM_TANGENTS) && (entry.material->Flags() & 0x8))
        {
            bool noNormals = false;
            info.declaration = GetVertexDeclaration(DeclarationFromFormatCode(*formatCode, info.flags, true, noNormals));
        }
    }

    int64_t ElementOffset(const eVertexDeclaration& d, const eVertexElementInfo& kind)
    {
        const int32_t i = kind.Index();
        if (i < 0 || size_t(i) >= d.access[0].size() || d.access[0][size_t(i)].count == 0)
            return -1;
        return d.access[0][size_t(i)].offsets[0];
    }

    class eReader
    {
    public:
        eReader(const uint8_t* data, size_t size) : stream(data, size) {}

        uint32_t U32()
        {
            Need(4);
            return stream.ReadValue<uint32_t>();
        }
        uint16_t U16()
        {
            Need(2);
            return stream.ReadValue<uint16_t>();
        }
        float F32()
        {
            Need(4);
            return stream.ReadValue<float>();
        }
        void Read(void* to, size_t bytes)
        {
            Need(bytes);
            if (bytes)
                stream.Read(to, uint32_t(bytes));
        }
        void Skip(uint64_t bytes)
        {
            Need(bytes);
            if (bytes)
                stream.Skip(uint32_t(bytes));
        }
        void Need(uint64_t bytes)
        {
            if (stream.Failed() || uint64_t(stream.Remaining()) < bytes)
                Refuse("Truncated chunk in .PLY file");
        }
        uint64_t Remaining() const { return stream.Failed() ? 0 : uint64_t(stream.Remaining()); }

        IO::eBufferStream stream;
    };
}

ePolyMesh::ePolyMesh(int32_t meshMode) : eMesh(meshMode)
{
    ResetFrame();
}

ePolyMesh::~ePolyMesh()
{
    Clear();
}

void ePolyMesh::Clear()
{
    for (Render::eSubMeshEntry& entry : subMeshes)
        Render::ReleaseSubMesh(entry);
    subMeshes.clear();
    if (skinBones)
        skinBones->Release();
    skinBones = nullptr;
    boundBones.clear();
    skinMatrices.clear();
}

eResource* ePolyMesh::CreateSameClass() const
{
    return eReferenced::New<ePolyMesh>(0);
}

void ePolyMesh::CopyFrom(const eResource& source, uint32_t requestFlags)
{
    eMesh::CopyFrom(source, requestFlags);
    const auto* other = dynamic_cast<const ePolyMesh*>(&source);
    if (!other || other == this)
        return;
    Clear();
    bounds = other->bounds;
    constexpr uint32_t kCopied = MIRRORED | NORMALS_FILLED | WIND | COPIED_8 | NO_COLOUR | SHARED_LAYOUT | GROUPABLE | UNSKINNED;
    flags = (flags & ~kCopied) | (other->flags & kCopied);
    if (other->skinBones)
    {
        other->skinBones->AddRef();
        skinBones = other->skinBones;
    }
    subMeshes.resize(other->subMeshes.size());
    for (size_t i = subMeshes.size(); i-- > 0;)
        Render::CopySubMesh(subMeshes[i], other->subMeshes[i], true, false);
    std::copy(std::begin(other->windParameters), std::end(other->windParameters), windParameters);
    windByte = other->windByte;
}

bool ePolyMesh::ReadPly(IO::eStream& stream, const std::string& sourceName)
{
    // A model is read whole: the bytes a valid file can hold are capped by its own counts.
    constexpr int64_t kMaxFileSize = 64ll << 20;
    std::vector<uint8_t> bytes;
    std::string error;
    // The stream's length bounds the reads: a stream held in memory cannot be filled past its end.
    for (;;)
    {
        const int64_t chunk = std::min<int64_t>(stream.Length() - stream.Position(), 1 << 16);
        if (chunk <= 0 || stream.Failed())
            break;
        if (int64_t(bytes.size()) + chunk > kMaxFileSize)
        {
            error = "Model file too large";
            break;
        }
        const size_t at = bytes.size();
        bytes.resize(at + size_t(chunk));
        stream.Read(bytes.data() + at, uint32_t(chunk));
    }
    if (error.empty() && Parse(bytes.data(), bytes.size(), &error))
        return true;
    const std::string message = eFormat("%1%: %2%").Arg(sourceName).Arg(error).Text();
    if (sourceName.empty() || EngineStart::IsGameOrUserResource(sourceName))
        FatalErrorString(eReportPlace{"eMultiMesh", 0}, message, APP_ERROR);
    WarningString(eReportPlace{"eMultiMesh", 0}, message);
    return false;
}

bool ePolyMesh::Parse(const uint8_t* data, size_t size, std::string* error)
{
    using namespace PolyMeshDetail;
    using namespace Render;

    Clear();
    ReleaseVertices();
    ReleaseIndices();
    flags = NOT_GROUPED;
    bounds = {};
    std::vector<uint8_t> vertices;
    std::vector<uint16_t> indices;
    uint32_t vertexCount = 0, vertexSize = 0;
    bool expandColours = true, normalsToFill = false, roomForNormals = false;
    try
    {
        if (size < 4 || (std::memcmp(data, "EPLY", 4) != 0 && std::memcmp(data, "BPLY", 4) != 0))
            Refuse("Not a .PLY model");
        eReader in(data + 4, size - 4);
        while (in.Remaining() > 0)
        {
            char tag[4];
            in.Read(tag, 4);
            const std::string_view name(tag, 4);
            if (name == "VERT")
            {
                const uint32_t count = in.U32();
                const uint32_t fileSize = in.U16();
                const uint32_t vertexFlags = in.U16();
                if (count > kMaxVertices || fileSize == 0 || fileSize > kMaxVertexSize)
                    Refuse("Vertex count or size out of range");
                if (uint64_t(count) * fileSize > in.Remaining())
                    Refuse("Truncated chunk in .PLY file");
                if (vertexFlags & 1)
                    expandColours = false;
                vertexCount = count;
                roomForNormals = normalsToFill;
                vertexSize = fileSize + (normalsToFill ? 12u : 0u);
                vertices.assign(size_t(count) * vertexSize, 0);
                for (uint32_t v = 0; v < count; ++v)
                    in.Read(vertices.data() + size_t(v) * vertexSize, fileSize);
            }
            else if (name == "INDX")
            {
                const uint32_t count = in.U32();
                if (uint64_t(count) * 2 > in.Remaining())
                    Refuse("Truncated chunk in .PLY file");
                indices.resize(count);
                in.Read(indices.data(), size_t(count) * 2);
            }
            else if (name == "MESH" || name == "SUBM")
            {
                if (subMeshes.size() >= kMaxSubMeshes)
                    Refuse("Too many sub-meshes");
                subMeshes.emplace_back();
                eSubMeshEntry& entry = subMeshes.back();
                const bool legacy = name == "MESH";
                uint32_t formatCode = 0;
                if (legacy && in.Remaining() >= 4)
                    std::memcpy(&formatCode, data + 4 + size_t(in.stream.Position()), 4);
                const bool read = legacy ? ReadLegacySubMeshRecord(entry, in.stream) : ReadSubMeshRecord(entry, in.stream);
                if (!read || in.stream.Failed())
                {
                    subMeshes.pop_back();
                    Refuse(eFormat("Invalid %1% chunk").Arg(std::string(name)).Text());
                }
                GiveMaterial(entry, legacy ? &formatCode : nullptr);
                if (entry.info->noStoredNormals)
                    normalsToFill = true;
                if (entry.info->shortName.size() > kMaxPalette)
                    Refuse("Bone palette too long");
            }
            else if (name == "SKIN")
            {
                const uint32_t count = in.U32();
                if (count > kMaxSkinBones || count > in.Remaining())
                    Refuse("Skin bone count out of range");
                auto* bones = eReferenced::New<eSkinBones>();
                if (skinBones)
                    skinBones->Release();
                skinBones = bones;
                bones->bones.resize(count);
                for (eSkinBone& bone : bones->bones)
                {
                    const std::string text = in.stream.ReadStdString();
                    if (in.stream.Failed())
                        Refuse("Truncated chunk in .PLY file");
                    bone.name = eTag(text);
                }
                flags &= ~GROUPABLE;
            }
            else if (name == "BNDS")
            {
                float v[6];
                for (float& f : v)
                {
                    f = in.F32();
                    if (!std::isfinite(f))
                        Refuse("Bounds are not finite");
                }
                bounds.min = {v[0], v[1], v[2]};
                bounds.max = {v[3], v[4], v[5]};
            }
            else if (name == "MROR")
            {
                flags |= MIRRORED;
                for (eSubMeshEntry& entry : subMeshes)
                    entry.info->flags |= SM_MIRRORED;
            }
            else if (name == "ADJA")
                in.Skip(uint64_t(in.U32()) * 6);
            else if (name == "SHDW")
                in.Skip(in.U32());
            else
                Refuse("Invalid chunk in .PLY file!");
        }

        // The whole model agrees with itself before anything is written into it.
        for (uint16_t index : indices)
            if (index >= vertexCount)
                Refuse("Index beyond the vertices");
        const uint32_t skinCount = skinBones ? uint32_t(skinBones->bones.size()) : 0;
        for (const eSubMeshEntry& entry : subMeshes)
        {
            const eSMInfo& info = *entry.info;
            if (info.triangleCount == 0)
                continue;
            if ((uint64_t(info.firstTriangle) + info.triangleCount) * 3 > indices.size())
                Refuse("Sub-mesh range outside the indices");
            if (info.declaration->VertexSize() > vertexSize)
                Refuse("Vertex layout larger than the vertex");
            if (info.noStoredNormals && (!roomForNormals || ElementOffset(*info.declaration, VertexKinds::Normal()) < 0))
                Refuse("Missing normals without room for them");
            for (char bone : info.shortName)
                if (uint8_t(bone) > skinCount)
                    Refuse("Bone palette names a bone the skin lacks");
        }
    }
    catch (const eRefusal& refusal)
    {
        Clear();
        flags = NOT_GROUPED;
        bounds = {};
        if (error)
            *error = refusal.message;
        return false;
    }

    // Vertex ranges and colour marks (the reader's step after the chunks).
    flags |= NO_COLOUR;
    for (eSubMeshEntry& entry : subMeshes)
    {
        eSMInfo& info = *entry.info;
        if (ElementOffset(*info.declaration, VertexKinds::Color()) >= 0)
            flags &= ~NO_COLOUR;
        if (entry.material && (entry.material->Flags() & 0x8) && !(info.flags & (SM_TANGENTS | SM_LAYERED)))
        {
            Warning(eReportPlace{"eMultiMesh", 0}, "Using bump material on non-bump geometry. Bump disabled.");
            entry.material->SetStageTexture(2, eResourceName());
        }
        if (subMeshes.size() == 1)
        {
            info.firstVertex = 0;
            info.vertexCount = vertexCount;
        }
        else if (!indices.empty() && info.triangleCount != 0)
        {
            const auto first = indices.begin() + ptrdiff_t(info.firstTriangle) * 3;
            const auto last = first + ptrdiff_t(info.triangleCount) * 3;
            const auto [low, high] = std::minmax_element(first, last);
            info.firstVertex = *low;
            info.vertexCount = uint32_t(*high - *low) + 1;
        }
        if (entry.material)
            entry.material->intensity = 2.0f;
    }

    // Holes for the normals the files left out, each referenced vertex once.
    std::vector<bool> marked(vertexCount, false);
    for (eSubMeshEntry& entry : subMeshes)
    {
        eSMInfo& info = *entry.info;
        if (!info.noStoredNormals)
            continue;
        info.flags |= SM_LEGACY;
        const size_t at = size_t(PolyMeshDetail::ElementOffset(*info.declaration, VertexKinds::Normal()));
        const size_t declared = size_t(info.declaration->VertexSize());
        if (declared < at + 12)
            continue;
        for (uint32_t i = info.firstTriangle * 3; i < (info.firstTriangle + info.triangleCount) * 3; ++i)
        {
            const uint16_t v = indices[i];
            if (marked[v])
                continue;
            marked[v] = true;
            uint8_t* vertex = vertices.data() + size_t(v) * vertexSize;
            std::memmove(vertex + at + 12, vertex + at, declared - at - 12);
        }
    }

    if (expandColours)
        for (uint32_t v = 0; v < vertexCount; ++v)
        {
            const int32_t owner = FindSubMeshOfIndex(subMeshes, v);
            if (owner < 0)
                continue;
            const eVertexDeclaration& d = *subMeshes[size_t(owner)].info->declaration;
            const int64_t at = PolyMeshDetail::ElementOffset(d, VertexKinds::Color());
            if (at < 0 || uint64_t(at) + 4 > vertexSize)
            {
                // The layout has no colour to widen: the file said its colours were half range.
                const std::string message = "Invalid vertex element";
                Clear();
                if (error)
                    *error = message;
                return false;
            }
            uint8_t* colour = vertices.data() + size_t(v) * vertexSize + size_t(at);
            for (int32_t c = 0; c < 3; ++c)
                colour[c] = colour[c] >= 0x80 ? 0xFF : uint8_t(colour[c] * 2);
        }

    Create(vertexSize, vertexCount, uint32_t(indices.size()));
    if (vertexCount != 0)
        if (uint8_t* to = LockVertices(1, 0, vertexCount))
        {
            std::memcpy(to, vertices.data(), vertices.size());
            UnlockVertices();
        }
    if (!indices.empty())
        if (uint16_t* to = LockIndices(1, 0, uint32_t(indices.size())))
        {
            std::memcpy(to, indices.data(), indices.size() * 2);
            UnlockIndices();
        }
    if (normalsToFill)
    {
        FillMissingNormals();
        flags |= NORMALS_FILLED;
    }
    FlushIndices();
    FlushVertices();
    return true;
}

void ePolyMesh::FillMissingNormals()
{
    using namespace Render;
    if (!HasCpuVertices() || !HasCpuIndices())
        return;
    const uint32_t count = VertexCount();
    std::vector<bool> done(count, false);
    const auto* indices = reinterpret_cast<const uint16_t*>(CpuIndices()->data());
    uint8_t* vertices = nullptr;
    for (const eSubMeshEntry& entry : subMeshes)
    {
        const eSMInfo& info = *entry.info;
        if (!info.noStoredNormals)
            continue;
        const int64_t normal = PolyMeshDetail::ElementOffset(*info.declaration, VertexKinds::Normal());
        if (normal < 0 || uint64_t(normal) + 12 > VertexSize())
            continue;
        // The white after the normal is the colour of layouts that put it there, nothing else's.
        const int64_t colour = PolyMeshDetail::ElementOffset(*info.declaration, VertexKinds::Color());
        const bool white = colour == normal + 12 && uint64_t(colour) + 4 <= VertexSize();
        const uint64_t end = (uint64_t(info.firstTriangle) + info.triangleCount) * 3;
        if (end > IndexCount())
            continue;
        for (uint64_t i = uint64_t(info.firstTriangle) * 3; i < end; ++i)
        {
            const uint16_t v = indices[i];
            if (v >= count || done[v])
                continue;
            done[v] = true;
            if (!vertices)
                vertices = LockVertices(1, 0, count);
            if (!vertices)
                return;
            uint8_t* at = vertices + size_t(v) * VertexSize() + size_t(normal);
            const float up[3] = {0, 0, 1};
            std::memcpy(at, up, 12);
            if (white)
                std::memset(at + 12, 0xFF, 4);
        }
    }
    if (vertices)
        UnlockVertices();
}

void ePolyMesh::SetTextureOffset(bool on, float u, float v)
{
    flags = on ? (flags | TEXTURE_OFFSET) : (flags & ~TEXTURE_OFFSET);
    textureOffset[0] = u;
    textureOffset[1] = v;
}

void ePolyMesh::SetWind(bool on)
{
    flags = on ? (flags | WIND) : (flags & ~WIND);
    for (Render::eSubMeshEntry& entry : subMeshes)
        if (entry.material)
            entry.material->flags = on ? (entry.material->flags | 0x400) : (entry.material->flags & ~0x400u);
}

void ePolyMesh::TouchFrame()
{
    paintStamp = int32_t(Scene::PaintedFrames());
}

void ePolyMesh::ResetFrame()
{
    paintStamp = -1 - Render::MeshGroupStableFrames();
}

void ePolyMesh::BindSkinBones(eBone& bone)
{
    if (!skinBones)
        return;
    const size_t count = skinBones->bones.size();
    boundBones.assign(count, nullptr);
    skinMatrices.assign(count, Matrix4x3{});
    eBone* start = bone.Parent() ? bone.Parent() : &bone;
    const Matrix4x3 owner = start->WorldMatrix();
    for (size_t i = count; i-- > 0;)
    {
        eSkinBone& skin = skinBones->bones[i];
        eBone* found = start->FindBone(skin.name);
        if (!found)
            found = bone.FindBone(skin.name);
        boundBones[i] = found;
        if (!found)
            continue;
        Matrix4x3 inverse;
        if (InvertAffineMatrix(inverse, found->WorldMatrix()))
            skin.offset = MultiplyAffine(owner, inverse);
    }
}

int32_t ePolyMesh::SkinConstants(const Render::eSMInfo& info, const Matrix4x3& world,
                                 const std::vector<Matrix4x3>& skinMatrices, float (*rows)[4], int32_t maxRows)
{
    auto put = [&](int32_t entryIndex, const Matrix4x3& m) {
        if (entryIndex * 3 + 3 > maxRows)
            return;
        for (int32_t r = 0; r < 3; ++r)
        {
            float* row = rows[entryIndex * 3 + r];
            row[0] = m.x[r], row[1] = m.y[r], row[2] = m.z[r], row[3] = m.o[r];
        }
    };
    put(0, world);
    int32_t highest = 0;
    const std::string& palette = info.shortName;
    if (!palette.empty())
    {
        for (size_t k = 0; k < palette.size(); ++k)
        {
            const uint8_t bone = uint8_t(palette[k]);
            if (bone == 0 || size_t(bone) > skinMatrices.size())
                continue;
            put(int32_t(k) + 1, skinMatrices[bone - 1u]);
            highest = int32_t(k) + 1;
        }
    }
    else
        for (size_t k = 0; k < skinMatrices.size() && int32_t(k + 1) * 3 + 3 <= maxRows; ++k)
        {
            put(int32_t(k) + 1, skinMatrices[k]);
            highest = int32_t(k) + 1;
        }
    return std::min((highest + 1) * 3, maxRows);
}

void ePolyMesh::Paint(Render::eContext& context, const Matrix4x3& world, bool ground, int32_t layer, uint32_t primitiveFlags)
{
    using namespace Render;
    if (!(flags & NORMALS_FILLED))
    {
        flags |= NORMALS_FILLED;
        FillMissingNormals();
    }
    const GenericVec3 centre = TransformPoint(bounds.Center(), world);
    const float depth = std::clamp(context.cameras[1].Depth(centre), 0.0f, 1.0f);
    const uint16_t sortKey = depth == depth ? uint16_t(depth * 65535.0f) : uint16_t(0xFFFF);
    if (skinBones && !(flags & UNSKINNED))
    {
        skinMatrices.resize(skinBones->bones.size());
        boundBones.resize(skinBones->bones.size(), nullptr);
        for (size_t i = 0; i < skinMatrices.size(); ++i)
            skinMatrices[i] = boundBones[i] ? MultiplyAffine(skinBones->bones[i].offset, boundBones[i]->WorldMatrix()) : Matrix4x3{};
    }
    const bool shadowsOff = RenderOptions().shadow == 0;
    for (eSubMeshEntry& entry : subMeshes)
    {
        const eSMInfo& info = *entry.info;
        if (info.triangleCount == 0 || (info.flags & 0x20))
            continue;
        const uint32_t mode = entry.material ? entry.material->Mode() : 0;
        const bool blends = mode >= MODE_BLEND;
        int32_t target = layer;
        if (target == 25 && blends)
            target = 26;
        if (target == -1)
        {
            target = ground ? 4 : ((!blends || (info.flags & 0x80)) ? 5 : 18);
            if (target == 5 && mode == 0)
                target = 2;
            if (mode == 6 || mode == 9 || mode == 10)
                target = 18;
        }
        ePrimitive* primitive = context.NewPrimitive();
        primitive->layerId = target;
        primitive->transform = world;
        primitive->material = entry.material;
        primitive->sortValue = sortKey;
        primitive->primitiveCount = info.triangleCount;
        primitive->startIndex = int32_t(info.firstTriangle);
        primitive->firstVertex = info.firstVertex;
        primitive->vertexCount = int32_t(info.vertexCount);
        primitive->subMesh = &entry;
        primitive->mesh = this;
        primitive->SetVertexFormat(info.declaration);
        primitive->flags |= primitiveFlags;
        if (!(info.flags & 0x1))
            primitive->flags |= 0x4000;
        if (flags & UNSKINNED)
            primitive->flags |= 0x1000;
        if (mode != 6 && mode != 9 && mode != 10 && !(info.flags & SM_LEGACY))
            primitive->flags |= 0x200;
        if (shadowsOff)
            primitive->flags |= 0x100;
        const uint32_t variant = (flags & NO_COLOUR) ? 0u : 4u;
        if (entry.material)
        {
            // The model's flag 0x10 reaches the material as its 0x1000 while it prepares.
            if (flags & MATERIAL_1000)
                entry.material->flags |= 0x1000;
            entry.material->PreparePrimitive(*primitive, variant, 1);
        }
        primitive->Submit(context);
    }
}

void ePolyMesh::Draw(Render::eContext& context, Render::ePrimitive& primitive)
{
    using namespace Render;
    const auto* entry = static_cast<const eSubMeshEntry*>(primitive.subMesh);
    if (!entry || !primitive.material)
        return;
    eHwDeviceContext* device = CurrentDeviceContext();
    if (!device)
        return;
    if (flags & WIND)
    {
        const float dx = primitive.transform.o.x - 10000.0f, dy = primitive.transform.o.y - 10000.0f;
        const float wind[4] = {0.001f * std::sqrt(dx * dx + dy * dy), float(windParameters[1]), windByte ? 1.0f : 0.0f,
                               float(windParameters[0])};
        device->SetConstantsVertex(eHwConstantHandle{3, 1}, wind, 1);
    }
    if ((primitive.material->Flags() & 0x200) && !(primitive.flags & 0x1000) && (entry->info->flags & SM_SKINNED))
    {
        float rows[(kMaxPalette + 1) * 3][4] = {};
        const int32_t count = SkinConstants(*entry->info, primitive.transform, skinMatrices, rows, (kMaxPalette + 1) * 3);
        device->SetConstantsVertex(eHwConstantHandle{0, 3}, &rows[0][0], uint32_t(count));
    }
    if (flags & TEXTURE_OFFSET)
    {
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, textureOffset[0], textureOffset[1], 1, 0, 0, 0, 0, 1};
        primitive.material->SetTextureMatrix(matrix);
    }
    eMesh::Draw(context, primitive);
}
