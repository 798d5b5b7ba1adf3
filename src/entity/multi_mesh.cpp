#include "entity/multi_mesh.h"

#include "data/dda/accessors.h"
#include "entity/mesh_material.h"

eMultiMesh::eMultiMesh(int32_t vertexCount, int32_t stride, bool shortVertices)
    : vertexCount(vertexCount < 0 ? 0 : vertexCount), stride(stride < 0 ? 0 : stride), shortVertices(shortVertices ? 1 : 0)
{
    vertices.resize(size_t(this->vertexCount) * size_t(this->stride));
}

eMultiMesh::~eMultiMesh() = default;

void eMeshMaterial::Properties()
{
    if (kind == KIND_TWO_TEXTURE_MORPH && declaresMorphOpacity)
        DDA::Property("morph_opacity", morphOpacity);
}

uint8_t* eMultiMesh::Lock(int32_t first, int32_t count)
{
    if (first < 0 || count < 0 || int64_t(first) + count > vertexCount)
        return nullptr;
    locked = true;
    return vertices.data() + size_t(first) * size_t(stride);
}

uint32_t& PaintedFrameCount()
{
    static uint32_t count = 0;
    return count;
}
