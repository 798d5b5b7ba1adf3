#include "zel/render/sprite_mesh.h"

#include "zel/render/render_context.h"
#include "zel/render/render_primitive.h"
#include "zel/render/sprite.h"

eSpriteMesh::eSpriteMesh(bool lockEach) : eMesh(MODE_DEFAULT), lockPerReservation(lockEach)
{
}

eSpriteMesh::~eSpriteMesh()
{
    if (locked)
        UnlockVertices();
}

eSpriteVertex* eSpriteMesh::Reserve(int32_t quads)
{
    if (quads <= 0)
        return nullptr;
    // Without a device the CPU copy stands for the buffers, so the vertex count says they exist.
    if (VertexCount() == 0 || grow)
    {
        if (grow)
        {
            capacity += kGrowth;
            grow = false;
        }
        if (locked)
        {
            UnlockVertices();
            locked = nullptr;
        }
        ReleaseIndices();
        ReleaseVertices();
        Create(sizeof(eSpriteVertex), 4u * uint32_t(capacity), 6u * uint32_t(capacity));
        if (uint16_t* index = LockIndices(4, 0, 6u * uint32_t(capacity)))
        {
            for (int32_t q = 0; q < capacity; ++q, index += 6)
            {
                const uint16_t v = uint16_t(4 * q);
                index[0] = v, index[1] = uint16_t(v + 1), index[2] = uint16_t(v + 2);
                index[3] = uint16_t(v + 1), index[4] = uint16_t(v + 2), index[5] = uint16_t(v + 3);
            }
            UnlockIndices();
        }
        used = 0;
    }
    if (int64_t(used) + 4 * int64_t(quads) >= 4 * int64_t(capacity))
    {
        overflowed = true;
        return nullptr;
    }
    if (!locked)
    {
        const int32_t mode = (lockPerReservation && used > 0) ? 3 : 4;
        locked = LockVertices(mode, uint32_t(used), 4u * uint32_t(quads));
        if (!locked)
            return nullptr;
    }
    uint8_t* at = lockPerReservation ? locked : locked + size_t(used) * sizeof(eSpriteVertex);
    return reinterpret_cast<eSpriteVertex*>(at);
}

void eSpriteMesh::Commit(Render::eContext& context, Render::ePrimitive& primitive, int32_t quads, bool submit)
{
    primitive.startIndex = used / 2;
    primitive.primitiveCount = 2u * uint32_t(quads);
    primitive.firstVertex = uint32_t(used);
    primitive.vertexCount = 4 * quads;
    primitive.mesh = this;
    if (submit)
        primitive.Submit(context);
    used += 4 * quads;
    if (lockPerReservation && locked)
    {
        UnlockVertices();
        locked = nullptr;
    }
}

void eSpriteMesh::EndFrame()
{
    if (locked)
    {
        UnlockVertices();
        locked = nullptr;
    }
    used = 0;
    if (overflowed)
    {
        overflowed = false;
        grow = capacity < kMaxQuads;
    }
}

void eSpriteMesh::Draw(Render::eContext& context, Render::ePrimitive& primitive)
{
    if (!primitive.target)
    {
        eMesh::Draw(context, primitive);
        return;
    }
    context.SetAuxTarget(primitive.target->ColourSurface(), nullptr);
    eMesh::Draw(context, primitive);
    context.RestoreMainTarget(false);
}
