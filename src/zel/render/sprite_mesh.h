#pragma once
// Sprite batches: every sprite quad of a frame goes into one of its render context's batches, a
// dynamic mesh of quads under one fixed index pattern, and the context draws the committed ranges.
// A sprite reserves room for its quad, writes its four vertices straight into the locked buffer
// and commits them with a primitive. A batch that ran out of room grows by 1,000 quads at the first
// reservation of the next frame (so no frame sees its buffers change), up to 16,000; the last quad
// of the buffer is never handed out.
//
// A batch belongs to one render context and is filled and drawn on that context's thread.

#include "zel/render/mesh.h"

#include <cstdint>

struct eSpriteVertex;

namespace Render
{
    class eContext;
    class ePrimitive;
}

class eSpriteMesh : public eMesh
{
public:
    static constexpr int32_t kGrowth = 1000;
    static constexpr int32_t kMaxQuads = 16000;

    // lockPerReservation: each reservation locks only its own range and its commit unlocks it (the
    // target-drawing batch); otherwise the vertices stay locked from a frame's first reservation to
    // its end.
    explicit eSpriteMesh(bool lockPerReservation);
    ~eSpriteMesh() override;

    // Room for n quads (4 n vertices), or null when the batch is full for this frame.
    eSpriteVertex* Reserve(int32_t quads);
    // Hands the n quads just written to the primitive (and the context, with submit).
    void Commit(Render::eContext& context, Render::ePrimitive& primitive, int32_t quads, bool submit);
    // After the context has drawn: unlocks, empties and decides on growth.
    void EndFrame();
    // Binds the primitive's target as the context's auxiliary target around the draw.
    void Draw(Render::eContext& context, Render::ePrimitive& primitive) override;

    int32_t Capacity() const { return capacity; }
    int32_t UsedVertices() const { return used; }
    bool Overflowed() const { return overflowed; }
    bool Locked() const { return locked != nullptr; }

private:
    int32_t capacity = kGrowth;
    int32_t used = 0;
    bool lockPerReservation = false;
    bool grow = false;
    bool overflowed = false;
    uint8_t* locked = nullptr;
};
