#pragma once
// Models: ".ply" files of tagged chunks loaded into a poly mesh, one vertex buffer and one 16-bit
// index buffer cut into sub-meshes, each with its own index range, vertex layout and material, with
// the skin bone names the model is skinned to and its bounds. Drawing (grouping, skinning, wind) is
// Paint, which queues one primitive per drawable sub-mesh, and Draw, which the render context calls
// for each of them.
//
// The format: "EPLY" ("BPLY" for big map meshes), then chunks until the end: a four-letter tag and a
// body parsed by its tag ("VERT", "INDX", "MESH", "SUBM", "SKIN", "BNDS", "MROR", "ADJA", "SHDW").
// Models come from mods and downloads too: every read is bounded by the bytes left, counts and sizes
// are capped, indices stay below the vertex count, sub-mesh ranges inside the index buffer, vertex
// layouts inside the vertex and bone palettes within the skin; a file that breaks any of these is
// refused as a whole with its reason (Parse) - a warning naming it for outside content, fatal for
// the game's own files (ReadPly).
//
// A mesh is loaded on one thread and then only read, except the skin matrices and the grouping
// stamp, which its own Paint writes.

#include "geometry/box.h"
#include "geometry/matrix.h"
#include "text/tag.h"
#include "zel/render/mesh.h"
#include "zel/render/sub_mesh.h"

#include <cstdint>
#include <string>
#include <vector>

class eBone;

namespace IO
{
    class eStream;
}
namespace Render
{
    class eContext;
    class ePrimitive;
}

class ePolyMesh : public eMesh
{
public:
    enum eFlags : uint32_t
    {
        MIRRORED = 0x1,
        NORMALS_FILLED = 0x2,
        WIND = 0x4,
        COPIED_8 = 0x8,
        MATERIAL_1000 = 0x10,
        TEXTURE_OFFSET = 0x20,
        NOT_GROUPED = 0x40,
        GROUP_REGISTERED = 0x80,
        NO_COLOUR = 0x100,
        SHARED_LAYOUT = 0x200,
        GROUPABLE = 0x400,
        UNSKINNED = 0x800,
    };
    // Caps of outside models: 16-bit indices address no more vertices; larger layouts, skins and
    // sub-mesh lists are no model of ours.
    static constexpr uint32_t kMaxVertices = 65536;
    static constexpr uint32_t kMaxVertexSize = 256;
    static constexpr uint32_t kMaxSkinBones = 256;
    static constexpr uint32_t kMaxSubMeshes = 4096;
    static constexpr uint32_t kMaxPalette = 25;

    struct eSkinBone
    {
        eTag name;
        Matrix4x3 offset;
    };
    // The skin bones, shared between copies of one model.
    class eSkinBones : public eReferenced
    {
    public:
        std::vector<eSkinBone> bones;
    };

    explicit ePolyMesh(int32_t mode = MODE_MANAGED);
    ~ePolyMesh() override;

    eResource* CreateSameClass() const override;
    void CopyFrom(const eResource& source, uint32_t requestFlags) override;

    // A whole file image, magic included. False with the reason, and the mesh left empty, for a
    // file that breaks the format or its bounds.
    bool Parse(const uint8_t* data, size_t size, std::string* error);
    // Reads the rest of the stream as a model named sourceName: a refused file is fatal for the
    // game's own data, else a warning naming it, and the mesh stays empty.
    bool ReadPly(IO::eStream& stream, const std::string& sourceName);
    // The normal (0, 0, 1) for the vertices of sub-meshes whose files had none, white after it
    // where the layout puts the colour there.
    void FillMissingNormals();

    // Queues one primitive per drawable sub-mesh; layer -1 picks it from the material and the
    // ground flag.
    void Paint(Render::eContext& context, const Matrix4x3& world, bool ground, int32_t layer, uint32_t primitiveFlags);
    void Draw(Render::eContext& context, Render::ePrimitive& primitive) override;
    // Finds the skin bones below the bone's owner (else the bone) and computes their offsets from
    // the owner's present pose.
    void BindSkinBones(eBone& bone);
    void SetTextureOffset(bool on, float u, float v);
    void SetWind(bool on);
    // The grouping stamp: the model moved or changed now / will be grouped at once.
    void TouchFrame();
    void ResetFrame();

    uint32_t Flags() const { return flags; }
    const Box3& Bounds() const { return bounds; }
    const std::vector<Render::eSubMeshEntry>& SubMeshes() const { return subMeshes; }
    const eSkinBones* SkinBones() const { return skinBones; }
    const std::vector<Matrix4x3>& SkinMatrices() const { return skinMatrices; }
    // The shader constant rows of a skinned sub-mesh (the world transform, then per palette entry
    // k from 1 the skin matrix its byte names, entries of byte 0 left out; without a palette the
    // skin matrices in order), each as three transposed rows; the number of rows to set.
    static int32_t SkinConstants(const Render::eSMInfo& subMesh, const Matrix4x3& world,
                                 const std::vector<Matrix4x3>& skin, float (*rows)[4], int32_t maxRows);
    const float* TextureOffset() const { return textureOffset; }
    int32_t PaintStamp() const { return paintStamp; }

private:
    void Clear();

    uint32_t flags = NOT_GROUPED;
    Box3 bounds{};
    std::vector<Render::eSubMeshEntry> subMeshes;
    float textureOffset[2] = {0, 0};
    eSkinBones* skinBones = nullptr;  // counted, shared by copies
    std::vector<eBone*> boundBones;
    std::vector<Matrix4x3> skinMatrices;
    int32_t paintStamp = 0;
    int32_t windParameters[2] = {0, 0};
    uint8_t windByte = 0;
};

// Console variables of model drawing.
namespace Render
{
    bool UseInstancing();
    int32_t MeshGroupStableFrames();
}
