// Sprite batches: the quad index pattern, the reservations of one frame, growth after a frame that
// ran out of room, and sprites queued through a render context's batches.
#include "texture_fixture.h"

#include "zel/render/material.h"
#include "zel/render/render_context.h"
#include "zel/render/render_layers.h"
#include "zel/render/render_primitive.h"
#include "zel/render/sprite.h"
#include "zel/render/sprite_mesh.h"

#include <cstring>

namespace KvSpriteMeshTest
{
    using namespace Render;

    class SpriteMeshes : public KvTextureTest::eTextureFixture
    {
    };

    // Fills one frame quad by quad until the batch refuses, then ends the frame; the count of quads
    // handed out.
    int32_t FillFrame(eSpriteMesh& batch)
    {
        eContext* context = GetRenderContext(0, 0, 3);
        ePrimitive primitive;
        int32_t quads = 0;
        while (batch.Reserve(1))
        {
            batch.Commit(*context, primitive, 1, false);
            ++quads;
        }
        batch.EndFrame();
        return quads;
    }

    TEST_F(SpriteMeshes, AFullFrameGrowsTheNextByAThousandQuadsUpToSixteenThousand)
    {
        Begin();
        auto* batch = eReferenced::New<eSpriteMesh>(false);
        EXPECT_EQ(batch->VertexCount(), 0u) << "the buffers wait for the first reservation";
        EXPECT_EQ(FillFrame(*batch), 999) << "the last quad of the buffer is never handed out";
        EXPECT_EQ(batch->Capacity(), 1000) << "growth waits for the next frame";
        ASSERT_NE(batch->Reserve(1), nullptr);
        EXPECT_EQ(batch->Capacity(), 2000);
        EXPECT_EQ(batch->VertexCount(), 8000u);
        EXPECT_EQ(batch->IndexCount(), 12000u);
        batch->EndFrame();

        // A reservation beyond the room left is refused and grows the next frame; a frame that fits does not.
        ASSERT_NE(batch->Reserve(500), nullptr);
        EXPECT_EQ(batch->Reserve(2000), nullptr);
        EXPECT_TRUE(batch->Overflowed());
        batch->EndFrame();
        ASSERT_NE(batch->Reserve(1), nullptr);
        EXPECT_EQ(batch->Capacity(), 3000) << "a refused reservation grows the next frame too";
        batch->EndFrame();
        ASSERT_NE(batch->Reserve(1), nullptr);
        EXPECT_EQ(batch->Capacity(), 3000);
        batch->EndFrame();

        for (int32_t frame = 0; frame < 20; ++frame)
            FillFrame(*batch);
        EXPECT_EQ(batch->Capacity(), eSpriteMesh::kMaxQuads);
        EXPECT_EQ(FillFrame(*batch), eSpriteMesh::kMaxQuads - 1);
        ASSERT_NE(batch->Reserve(1), nullptr);
        EXPECT_EQ(batch->Capacity(), eSpriteMesh::kMaxQuads) << "an overflow at the cap stays at the cap";
        batch->Release();
    }

    TEST_F(SpriteMeshes, QuadsShareOneIndexPatternAndCommitTheirRanges)
    {
        Begin();
        auto* batch = eReferenced::New<eSpriteMesh>(false);
        eSpriteVertex* first = batch->Reserve(2);
        ASSERT_NE(first, nullptr);
        const auto* indices = reinterpret_cast<const uint16_t*>(batch->CpuIndices()->data());
        const uint16_t kQuad1[] = {4, 5, 6, 5, 6, 7};
        EXPECT_EQ(std::memcmp(indices + 6, kQuad1, sizeof(kQuad1)), 0);
        eContext* context = GetRenderContext(0, 0, 3);
        ePrimitive primitive;
        batch->Commit(*context, primitive, 2, false);
        eSpriteVertex* third = batch->Reserve(3);
        EXPECT_EQ(third, first + 8) << "a frame's lock starts at vertex 0";
        batch->Commit(*context, primitive, 3, false);
        EXPECT_EQ(primitive.startIndex, 4);
        EXPECT_EQ(primitive.primitiveCount, 6u);
        EXPECT_EQ(primitive.firstVertex, 8u);
        EXPECT_EQ(primitive.vertexCount, 12);
        EXPECT_EQ(primitive.mesh, batch);
        EXPECT_TRUE(batch->Locked()) << "the frame's lock lasts until its end";
        batch->EndFrame();
        EXPECT_FALSE(batch->Locked());
        EXPECT_EQ(batch->UsedVertices(), 0);
        batch->Release();

        // The target batch locks and unlocks each reservation.
        auto* target = eReferenced::New<eSpriteMesh>(true);
        ASSERT_NE(target->Reserve(1), nullptr);
        target->Commit(*context, primitive, 1, false);
        EXPECT_FALSE(target->Locked());
        ASSERT_NE(target->Reserve(1), nullptr);
        EXPECT_TRUE(target->Locked());
        target->Commit(*context, primitive, 1, false);
        EXPECT_EQ(primitive.firstVertex, 4u);
        target->Release();
        EXPECT_EQ(batch->Reserve(0), nullptr);
    }

    TEST_F(SpriteMeshes, SpritesQueueOnTheirLayersBatchSortedByDepth)
    {
        Begin();
        eContext* context = GetRenderContext(CONTEXT_FULL_SCENE, 2, 5);
        context->cameras[1].Update();
        eSprite* blank = CreateBlankSprite();
        blank->SetHotSpot(0, 0);
        Matrix4x3 placement;
        placement.o = context->cameras[1].target;
        Matrix4x3 scale;
        scale.x = {8, 0, 0};
        scale.y = {0, 4, 0};
        scale.o = {100, 50, 0};
        blank->Render(*context, 18, placement, &scale);
        blank->Render(*context, 35, placement);
        eLayer* alpha = context->FindLayer(18);
        eLayer* dialog = context->FindLayer(35);
        ASSERT_NE(alpha, nullptr);
        ASSERT_NE(dialog, nullptr);
        ASSERT_EQ(alpha->operations.size(), 1u);
        ASSERT_EQ(dialog->operations.size(), 1u);
        auto* queued = static_cast<ePrimitive*>(alpha->operations[0]);
        EXPECT_EQ(queued->mesh, context->SpriteBatch(0));
        EXPECT_EQ(static_cast<ePrimitive*>(dialog->operations[0])->mesh, context->SpriteBatch(1));
        EXPECT_EQ(queued->flags & 0x380u, 0x380u) << "sprites without flag 0x200 take every light flag";
        const float depth = context->cameras[1].Depth(placement.o);
        EXPECT_EQ(queued->sortValue, uint16_t(std::clamp(depth, 0.0f, 1.0f) * 65535.0f));
        const auto* v = reinterpret_cast<const eSpriteVertex*>(context->SpriteBatch(0)->CpuVertices()->data());
        EXPECT_FLOAT_EQ(v[3].x, 108.0f) << "the transform moves the positions on the CPU";
        EXPECT_FLOAT_EQ(v[3].y, 54.0f);
        context->Reset();
        EXPECT_EQ(context->SpriteBatch(0)->UsedVertices(), 0) << "a reset context starts its batches again";
        blank->Release();
    }

    TEST_F(SpriteMeshes, FillQuadShiftsPixelCentresOnlyWithoutATransform)
    {
        Begin();
        eSprite* blank = CreateBlankSprite();
        blank->ResetMaterial(eSprite::NO_SURFACE | eSprite::PIXEL_CENTRE);
        blank->CreateSurface(4, 2, 0, eSprite::NO_SURFACE | eSprite::PIXEL_CENTRE);
        eSpriteVertex quad[4];
        blank->FillQuad(quad, nullptr);
        EXPECT_FLOAT_EQ(quad[0].x, -0.5f);
        EXPECT_FLOAT_EQ(quad[3].x, 3.5f);
        EXPECT_FLOAT_EQ(quad[3].y, 1.5f);
        Matrix4x3 shift;
        shift.o = {10, 20, 30};
        blank->FillQuad(quad, &shift);
        EXPECT_FLOAT_EQ(quad[0].x, 10.0f);
        EXPECT_FLOAT_EQ(quad[3].y, 22.0f);
        EXPECT_FLOAT_EQ(quad[3].z, 30.0f);
        blank->Release();
    }
}
