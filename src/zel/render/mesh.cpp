#include "zel/render/mesh.h"

#include "base/fatal_error.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/render_primitive.h"

#include <algorithm>
#include <cstring>

namespace MeshDetail
{
    // Usage kind and CPU-access flags of a mode's device buffers; false when the mode has none.
    bool BufferKind(int32_t mode, uint32_t& flags, uint32_t& usage)
    {
        switch (mode)
        {
        case eMesh::MODE_DYNAMIC:
            flags = Render::HWFLAG_CPU_ACCESS;
            usage = Render::HWUSAGE_DEFAULT_DYNAMIC;
            return true;
        case eMesh::MODE_DEFAULT:
        case eMesh::MODE_MANAGED:
            flags = 0;
            usage = Render::HWUSAGE_DEFAULT;
            return true;
        default:
            return false;
        }
    }

    template <class T>
    void Drop(T*& buffer)
    {
        if (buffer)
            buffer->Release();
        buffer = nullptr;
    }
}

eMesh::eMesh(int32_t meshMode) : mode(meshMode)
{
    SetDeferred();
}

eMesh::~eMesh()
{
    ReleaseIndices();
    ReleaseVertices();
}

eResource* eMesh::CreateSameClass() const
{
    return eReferenced::New<eMesh>(0);
}

void eMesh::CopyFrom(const eResource& source, uint32_t requestFlags)
{
    eResource::CopyFrom(source, requestFlags);
    if (const auto* other = dynamic_cast<const eMesh*>(&source))
        CopyMeshData(*other, requestFlags);
}

void eMesh::Create(uint32_t size, uint32_t vertices, uint32_t indices)
{
    indicesPerPrimitive = 3;
    vertexSize = size;
    vertexCount = vertices;
    indexCount = indices;
    if (vertexCount != 0)
        MakeVertexBuffer();
    if (indexCount != 0)
        MakeIndexBuffer();
}

void eMesh::MakeVertexBuffer()
{
    uint32_t flags = 0, usage = 0;
    uint64_t bytes = uint64_t(vertexCount) * vertexSize;
    if (bytes > 0xFFFFFFFFu)
        FatalError(eReportPlace{"eMesh", 0}, "Mesh is too big", APP_ERROR);
    if (MeshDetail::BufferKind(mode, flags, usage) && Render::RenderDevice && bytes != 0)
        Render::RenderDevice->CreateVertexBuffer(uint32_t(bytes), flags, usage, &vertexBuffer);
    if (mode >= MODE_DYNAMIC && mode <= MODE_CPU)
        cpuVertices = std::make_shared<std::vector<uint8_t>>(size_t(bytes));
}

void eMesh::MakeIndexBuffer()
{
    uint32_t flags = 0, usage = 0;
    uint64_t bytes = uint64_t(indexCount) * 2;
    if (MeshDetail::BufferKind(mode, flags, usage) && Render::RenderDevice && bytes != 0)
        Render::RenderDevice->CreateIndexBuffer(uint32_t(bytes), flags, 0, usage, &indexBuffer);
    if (mode >= MODE_DYNAMIC && mode <= MODE_CPU)
        cpuIndices = std::make_shared<std::vector<uint8_t>>(size_t(bytes));
}

uint8_t* eMesh::Lock(bool indices, int32_t lockMode, uint32_t first, uint32_t count)
{
    eBlock& block = indices ? cpuIndices : cpuVertices;
    uint32_t stride = indices ? 2 : vertexSize;
    if (block)
    {
        if (lockMode > 0)
            (indices ? indicesChanged : verticesChanged) = true;
        if (uint64_t(first) * stride > block->size())
            return nullptr;
        return block->data() + size_t(first) * stride;
    }
    Render::eHwResource* buffer = indices ? static_cast<Render::eHwResource*>(indexBuffer)
                                          : static_cast<Render::eHwResource*>(vertexBuffer);
    Render::eHwDeviceContext* context = Render::CurrentDeviceContext();
    if (!buffer || !context)
        return nullptr;
    void* mapped = context->Map(buffer, uint64_t(first) * stride, count * stride, uint32_t(lockMode));
    if (mapped)
        (indices ? indicesMapped : verticesMapped) = true;
    return static_cast<uint8_t*>(mapped);
}

void eMesh::Unlock(bool indices)
{
    bool& mapped = indices ? indicesMapped : verticesMapped;
    if (!mapped)
        return;
    mapped = false;
    Render::eHwResource* buffer = indices ? static_cast<Render::eHwResource*>(indexBuffer)
                                          : static_cast<Render::eHwResource*>(vertexBuffer);
    if (Render::eHwDeviceContext* context = Render::CurrentDeviceContext(); context && buffer)
        context->Unmap(buffer);
}

uint8_t* eMesh::LockVertices(int32_t lockMode, uint32_t first, uint32_t count)
{
    return Lock(false, lockMode, first, count);
}

void eMesh::UnlockVertices()
{
    Unlock(false);
}

uint16_t* eMesh::LockIndices(int32_t lockMode, uint32_t first, uint32_t count)
{
    return reinterpret_cast<uint16_t*>(Lock(true, lockMode, first, count));
}

void eMesh::UnlockIndices()
{
    Unlock(true);
}

void eMesh::Flush(bool indices)
{
    bool& changed = indices ? indicesChanged : verticesChanged;
    if (!changed)
        return;
    changed = false;
    eBlock& block = indices ? cpuIndices : cpuVertices;
    Render::eHwResource* buffer = indices ? static_cast<Render::eHwResource*>(indexBuffer)
                                          : static_cast<Render::eHwResource*>(vertexBuffer);
    Render::eHwDeviceContext* context = Render::CurrentDeviceContext();
    if (block && buffer && context && !block->empty())
        context->UpdateBuffer(block->data(), buffer, 0, uint32_t(block->size()));
    if (mode == MODE_DYNAMIC && buffer)
        block.reset();
}

void eMesh::FlushVertices()
{
    Flush(false);
}

void eMesh::FlushIndices()
{
    Flush(true);
}

Render::eHwBufferVertex* eMesh::VertexBuffer(bool upload)
{
    if (upload)
        Flush(false);
    return vertexBuffer;
}

Render::eHwBufferIndex* eMesh::IndexBuffer(bool upload)
{
    if (upload)
        Flush(true);
    return indexBuffer;
}

void eMesh::Draw(Render::eContext&, Render::ePrimitive& primitive)
{
    Render::eHwDeviceContext* context = Render::CurrentDeviceContext();
    if (!context)
        return;
    Flush(true);
    context->SetIndexBuffer(indexBuffer, int32_t(primitive.baseVertex));
    Flush(false);
    context->SetVertexBuffer(vertexBuffer, vertexSize, 0);
    uint32_t vertices = primitive.vertexCount != 0 ? uint32_t(primitive.vertexCount) : vertexCount;
    context->DrawIndexed(Render::HWPRIM_TRIANGLELIST, primitive.firstVertex, vertices,
                         uint32_t(indicesPerPrimitive) * uint32_t(primitive.startIndex), primitive.primitiveCount);
}

void eMesh::Resize(uint32_t vertices, uint32_t indices, bool discard)
{
    for (bool isIndex : {true, false})
    {
        uint32_t& count = isIndex ? indexCount : vertexCount;
        uint32_t wanted = isIndex ? indices : vertices;
        if (count >= wanted)
            continue;
        eBlock& block = isIndex ? cpuIndices : cpuVertices;
        bool hasBuffer = isIndex ? indexBuffer != nullptr : vertexBuffer != nullptr;
        if (!discard && count != 0 && !block && hasBuffer)
        {
            // The old contents went with the first upload; growing would lose them without a word.
            KV_WARNING("eMesh::Resize: a mesh without a CPU copy grows only with discard");
            continue;
        }
        eBlock old = block;
        uint32_t oldCount = count;
        if (isIndex)
            ReleaseIndices();
        else
            ReleaseVertices();
        count = wanted;
        if (isIndex)
            MakeIndexBuffer();
        else
            MakeVertexBuffer();
        if (!discard && oldCount != 0 && old)
        {
            size_t bytes = std::min(old->size(), size_t(oldCount) * (isIndex ? 2 : vertexSize));
            if (uint8_t* to = Lock(isIndex, 1, 0, oldCount))
            {
                std::memcpy(to, old->data(), bytes);
                Unlock(isIndex);
            }
        }
    }
}

void eMesh::GrowVertices(uint32_t extra, bool discard)
{
    if (extra != 0)
        Resize(vertexCount + extra, 0, discard);
}

void eMesh::GrowIndices(uint32_t extra, bool discard)
{
    if (extra != 0)
        Resize(0, indexCount + extra, discard);
}

void eMesh::CopyMeshData(const eMesh& other, uint32_t copyFlags)
{
    if (&other == this)
        return;
    vertexCount = other.vertexCount;
    indexCount = other.indexCount;
    vertexSize = other.vertexSize;
    indicesPerPrimitive = other.indicesPerPrimitive;
    meshFlags = other.meshFlags;
    mode = other.mode;
    auto& source = const_cast<eMesh&>(other);
    if (other.vertexBuffer || other.cpuVertices)
    {
        ReleaseVertices();
        if (copyFlags & COPY_OWN_VERTICES)
        {
            MakeVertexBuffer();
            size_t bytes = size_t(vertexCount) * vertexSize;
            const uint8_t* from = source.Lock(false, 0, 0, vertexCount);
            uint8_t* to = Lock(false, 1, 0, vertexCount);
            if (from && to && bytes)
                std::memcpy(to, from, bytes);
            Unlock(false);
            source.Unlock(false);
        }
        else
        {
            vertexBuffer = other.vertexBuffer;
            if (vertexBuffer)
                vertexBuffer->AddRef();
            cpuVertices = other.cpuVertices;
            verticesChanged = other.verticesChanged;
        }
    }
    if (other.indexBuffer || other.cpuIndices)
    {
        ReleaseIndices();
        if (copyFlags & COPY_OWN_INDICES)
        {
            MakeIndexBuffer();
            size_t bytes = size_t(indexCount) * 2;
            const uint8_t* from = source.Lock(true, 0, 0, indexCount);
            uint8_t* to = Lock(true, 1, 0, indexCount);
            if (from && to && bytes)
                std::memcpy(to, from, bytes);
            Unlock(true);
            source.Unlock(true);
        }
        else
        {
            indexBuffer = other.indexBuffer;
            if (indexBuffer)
                indexBuffer->AddRef();
            cpuIndices = other.cpuIndices;
            indicesChanged = other.indicesChanged;
        }
    }
}

void eMesh::ReleaseVertices()
{
    cpuVertices.reset();
    MeshDetail::Drop(vertexBuffer);
    verticesChanged = false;
}

void eMesh::ReleaseIndices()
{
    cpuIndices.reset();
    MeshDetail::Drop(indexBuffer);
    indicesChanged = false;
}
