#pragma once
// Meshes: the indexed triangle mesh every drawable geometry is built on (model, decal, transit,
// particle, line, poly-line and sprite meshes). A mesh owns one vertex buffer and one 16-bit index
// buffer on the device and, by mode, CPU copies of both that it uploads lazily when changed.
//
// Modes: 0 no buffers (data arrives through CopyFrom); 1 dynamic buffers whose CPU copies live until
// the first upload (later locks map the device buffers); 2 and 3 static buffers with kept copies;
// 4 CPU-only. Lock modes are the device's map modes: 0 read, 1 write, 2 read and write, 3 write
// without overwriting, 4 write with discard.
//
// A mesh is edited by one thread at a time; device work uses the calling thread's device context.
// Meshes that share CPU blocks through CopyMeshData must not be written concurrently.

#include "data/resource.h"
#include "zel/render/render_material.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Render
{
    class eHwBufferVertex;
    class eHwBufferIndex;
    class eContext;
    class ePrimitive;
}

class eMesh : public eResource, public Render::eDrawable
{
public:
    enum eMode : int32_t
    {
        MODE_NONE = 0,
        MODE_DYNAMIC = 1,
        MODE_DEFAULT = 2,
        MODE_MANAGED = 3,
        MODE_CPU = 4,
    };
    enum eCopyFlags : uint32_t
    {
        COPY_OWN_VERTICES = 0x8,
        COPY_OWN_INDICES = 0x10,
    };
    using eBlock = std::shared_ptr<std::vector<uint8_t>>;

    explicit eMesh(int32_t mode);
    ~eMesh() override;

    eResource* CreateSameClass() const override;
    void CopyFrom(const eResource& source, uint32_t requestFlags) override;

    virtual uint8_t* LockVertices(int32_t lockMode, uint32_t first, uint32_t count);
    virtual void UnlockVertices();
    virtual uint16_t* LockIndices(int32_t lockMode, uint32_t first, uint32_t count);
    virtual void UnlockIndices();
    void Draw(Render::eContext& context, Render::ePrimitive& primitive) override;
    virtual void MakeVertexBuffer();
    virtual void MakeIndexBuffer();

    void Create(uint32_t vertexSize, uint32_t vertexCount, uint32_t indexCount);
    Render::eHwBufferVertex* VertexBuffer(bool upload);
    Render::eHwBufferIndex* IndexBuffer(bool upload);
    void FlushVertices();
    void FlushIndices();
    // Grows the buffers to at least the counts, keeping the old contents unless discard; never shrinks.
    // A mode-1 mesh whose copies went with its first upload has nothing to keep: it grows only with discard.
    void Resize(uint32_t vertexCount, uint32_t indexCount, bool discard);
    void GrowVertices(uint32_t extra, bool discard);
    void GrowIndices(uint32_t extra, bool discard);
    void CopyMeshData(const eMesh& other, uint32_t copyFlags);
    void ReleaseVertices();
    void ReleaseIndices();

    int32_t Mode() const { return mode; }
    uint32_t VertexCount() const { return vertexCount; }
    uint32_t IndexCount() const { return indexCount; }
    uint32_t VertexSize() const { return vertexSize; }
    uint8_t IndicesPerPrimitive() const { return indicesPerPrimitive; }
    uint8_t MeshFlags() const { return meshFlags; }
    void SetMeshFlags(uint8_t value) { meshFlags = value; }
    bool VerticesChanged() const { return verticesChanged; }
    bool IndicesChanged() const { return indicesChanged; }
    bool HasCpuVertices() const { return cpuVertices != nullptr; }
    bool HasCpuIndices() const { return cpuIndices != nullptr; }
    const eBlock& CpuVertices() const { return cpuVertices; }
    const eBlock& CpuIndices() const { return cpuIndices; }

private:
    uint8_t* Lock(bool indices, int32_t lockMode, uint32_t first, uint32_t count);
    void Unlock(bool indices);
    void Flush(bool indices);

    int32_t mode = 0;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    uint32_t vertexSize = 0;
    eBlock cpuVertices;
    eBlock cpuIndices;
    Render::eHwBufferVertex* vertexBuffer = nullptr;
    Render::eHwBufferIndex* indexBuffer = nullptr;
    uint8_t indicesPerPrimitive = 0;
    uint8_t meshFlags = 0;
    bool verticesChanged = false;
    bool indicesChanged = false;
    bool verticesMapped = false;
    bool indicesMapped = false;
};
