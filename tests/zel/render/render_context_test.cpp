// Render contexts: the pool's keys and anonymous contexts, the layer sets they are built with, the
// paint state scopes, targets and clear colour, and whole frames - merged and drawn on "null",
// drawn and read back on "gl45".
#include "renderer_fixture.h"

#include "base/frame_executor.h"
#include "zel/render/haze.h"
#include "zel/render/material.h"
#include "zel/render/render_context.h"
#include "zel/render/render_layers.h"
#include "zel/render/render_options.h"
#include "zel/render/scene_layers.h"
#include "zel/render/shader_loader.h"
#include "zel/render/vertex_declaration.h"

#include <cstring>
#include <string>
#include <vector>

namespace KvRenderContextTest
{
    using namespace Render;

    struct eLogDrawable : eDrawable
    {
        std::vector<std::string> log;
        void Draw(eContext& context, ePrimitive& primitive) override
        {
            log.push_back(std::to_string(primitive.layerId) + ":" + std::to_string(primitive.sortValue));
        }
    };

    std::vector<int32_t> LayerIds(const eContext& context)
    {
        std::vector<int32_t> ids;
        for (const auto& layer : context.layers)
            ids.push_back(layer->id);
        return ids;
    }

    class RenderContext : public KvRenderTest::eRendererFixture
    {
    };

    TEST_F(RenderContext, KeyedContextsAreMadeOncePerKeyWithTheirLayerSets)
    {
        eContext* paint = GetRenderContext(3, 2, 0);
        EXPECT_EQ(GetRenderContext(3, 2, 0), paint);
        EXPECT_NE(GetRenderContext(3, 4, 0), GetRenderContext(3, 4, 1));

        struct Case
        {
            uint32_t flags, kind;
            bool occlusion;
            size_t layers;
        };
        const Case cases[] = {
            {5, 8, false, 38}, {5, 9, true, 39}, {0, 7, false, 24}, {2, 0, false, 0},
        };
        for (const Case& c : cases)
        {
            SetOcclusionQueriesAvailable(c.occlusion);
            eContext* context = GetRenderContext(c.flags, c.kind, 0);
            EXPECT_EQ(context->layers.size(), c.layers) << c.flags << "/" << c.kind;
        }
        SetOcclusionQueriesAvailable(false);

        // The full set in the frame's order, from the shadow casters to the dialogs.
        std::vector<int32_t> expected;
        for (int32_t id : SceneLayerOrder(true))
            if (id != -4)
                expected.push_back(id);
        EXPECT_EQ(LayerIds(*GetRenderContext(5, 8, 0)), expected);

        eContext* anonymous = AcquireContext();
        EXPECT_EQ(anonymous->kind, 255u);
        EXPECT_EQ(LayerIds(*anonymous), SceneLayerOrder(false));
        ReleaseContext(anonymous);
        EXPECT_EQ(AcquireContext(), anonymous) << "a given-back context is lent again";
        ReleaseContext(anonymous);
    }

    TEST_F(RenderContext, FindLayerTakesTheOnlyLayerWhateverItsId)
    {
        eContext* bare = GetRenderContext(0, 0, 7);
        EXPECT_EQ(bare->FindLayer(4), nullptr);
        eLayer* dialog = AddLayerById(*bare, 35, -1);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(bare->FindLayer(99), dialog);
        eLayer* halo = AddLayerById(*bare, 24, 35);
        EXPECT_EQ(LayerIds(*bare), (std::vector<int32_t>{24, 35}));
        EXPECT_EQ(bare->FindLayer(99), nullptr);
        EXPECT_EQ(bare->FindLayer(24), halo);
        AddLayerById(*bare, 6, 13);
        EXPECT_EQ(LayerIds(*bare), (std::vector<int32_t>{24, 35, 6})) << "a missing before-id appends";
    }

    TEST_F(RenderContext, PaintStateScopesNestAndRestore)
    {
        ePaintState outer;
        outer.flags = 0x380;
        ePaintState inner;
        inner.flags = 0x4;
        {
            ePaintStateScope a(outer);
            EXPECT_EQ(GetRenderContext(3, 2, 0)->paintState.flags, 0x380u);
            {
                ePaintStateScope b(inner);
                EXPECT_EQ(GetRenderContext(3, 2, 0)->paintState.flags, 0x4u);
            }
            EXPECT_EQ(GetRenderContext(3, 2, 0)->paintState.flags, 0x380u);
        }
        const ePaintState& restored = GetRenderContext(3, 2, 0)->paintState;
        EXPECT_EQ(restored.flags, 0u);
        EXPECT_EQ(restored.mode, 5);
        EXPECT_EQ(restored.ids[0], -1);
        EXPECT_EQ(restored.factor, -1.0f);
    }

    TEST_F(RenderContext, TargetsViewportsAndClearColour)
    {
        eContext* context = GetRenderContext(0, 0, 1);
        context->SetMainTarget(BackBufferSurface(), DepthBufferSurface(), nullptr);
        EXPECT_EQ(std::vector<int32_t>(context->targets[0].rect, context->targets[0].rect + 4),
                  (std::vector<int32_t>{0, 0, 64, 64}));
        EXPECT_EQ(context->boundEntry, -1);
        SetSceneViewRect([](int32_t r[4]) {
            r[0] = 8, r[1] = 4, r[2] = 32, r[3] = 16;
            return true;
        });
        context->SetMainTarget(BackBufferSurface(), nullptr, nullptr);
        SetSceneViewRect(nullptr);
        EXPECT_EQ(std::vector<int32_t>(context->targets[0].rect, context->targets[0].rect + 4),
                  (std::vector<int32_t>{8, 4, 40, 20}));
        context->RestoreMainTarget(false);
        EXPECT_EQ(context->boundEntry, 0);

        EXPECT_EQ(context->ClearColour(), 0xFF000000u);
        Haze().enabled = true;
        EXPECT_EQ(context->ClearColour(), 0xFFB4BED2u);
        Haze().enabled = false;
    }

    // The frame: the paint context, then the workers by index, merged into the frame context and
    // drawn layer by layer; a hidden layer still merges and resets but does not draw.
    TEST_F(RenderContext, AFrameMergesPaintThenWorkersAndDrawsInLayerOrder)
    {
        Core::UpdatePaintWorkerCount(4);
        const int32_t workers = Core::PaintWorkerCount();
        ASSERT_GE(workers, 2);
        eLogDrawable drawable;
        auto submit = [&](eContext* context, int32_t layer, uint16_t value) {
            ePrimitive* p = context->NewPrimitive();
            p->layerId = layer;
            p->sortValue = value;
            p->mesh = &drawable;
            p->Submit(*context);
        };
        // Submitted in reverse: the background layer does not sort, so its order is the merge order.
        submit(GetRenderContext(3, 4, 1), 2, 30);
        submit(GetRenderContext(3, 4, 1), 1, 21);
        submit(GetRenderContext(3, 4, 0), 1, 20);
        submit(GetRenderContext(3, 2, 0), 1, 10);
        submit(GetRenderContext(3, 2, 0), 34, 12);
        ShowLayer(34, false);
        RenderContextFrame(8);
        ShowLayer(34, true);
        EXPECT_EQ(drawable.log, (std::vector<std::string>{"1:10", "1:20", "1:21", "2:30"}));
        for (eContext* c : {GetRenderContext(3, 2, 0), GetRenderContext(3, 4, 0), GetRenderContext(5, 8, 0)})
            for (const auto& layer : c->layers)
                EXPECT_TRUE(layer->operations.empty()) << "every context is reset after the frame";
        EXPECT_EQ(GetRenderContext(5, 8, 0)->heap.LiveCount(), 0u);
    }

    TEST_F(RenderContext, MergingAnEmptyRecorderStillMergesTheLayers)
    {
        eContext* source = GetRenderContext(3, 4, 3);
        eContext* target = GetRenderContext(5, 8, 0);
        ePrimitive* p = source->NewPrimitive();
        p->layerId = 18;
        p->Submit(*source);
        target->MergeFrom(*source, 3);
        EXPECT_EQ(target->FindLayer(18)->operations.size(), 1u);
        EXPECT_TRUE(source->FindLayer(18)->operations.empty());
        target->Reset();
    }

    class RenderContextGl : public KvRenderTest::eColourShaderFixture
    {
    };

    // A material binding shaders from the loaders (and nothing of the material shaders), and a
    // drawable with one vertex buffer.
    using eShaderMaterial = KvRenderTest::eColourShaderMaterial;
    struct eTriangle : eDrawable
    {
        eHwBufferVertex* buffer = nullptr;
        void Draw(eContext&, ePrimitive& primitive) override
        {
            CurrentDeviceContext()->SetVertexBuffer(buffer, 24, 0);
            CurrentDeviceContext()->Draw(HWPRIM_TRIANGLELIST, primitive.firstVertex, primitive.primitiveCount);
        }
    };

    TEST_F(RenderContextGl, AFrameClearsTheBackBufferToTheClearColourAndPresents)
    {
        eContext* frame = GetRenderContext(5, 8, 0);
        frame->clearColour = 0xFF204080;
        RenderContextFrame(8);
        EXPECT_EQ(KvRenderTest::BackBufferPixel(Device(), 10, 10), (std::vector<uint8_t>{0x80, 0x40, 0x20, 0xFF}));
        Haze().enabled = true;
        RenderContextFrame(8);
        Haze().enabled = false;
        EXPECT_EQ(KvRenderTest::BackBufferPixel(Device(), 10, 10), (std::vector<uint8_t>{0xD2, 0xBE, 0xB4, 0xFF}));

        // An explicit clear takes its colour as blue, green, red, alpha.
        {
            eContextScope scope(frame);
            frame->RestoreMainTarget(true);
            const uint8_t bgra[4] = {0x11, 0x22, 0x33, 0xFF};
            ClearTarget(3, bgra, 1.0f, 0);
        }
        EXPECT_EQ(KvRenderTest::BackBufferPixel(Device(), 10, 10), (std::vector<uint8_t>{0x11, 0x22, 0x33, 0xFF}));
    }

    TEST_F(RenderContextGl, APaintedPrimitiveIsDrawnWithLoadedShadersAndASharedDeclaration)
    {
        eShaderMaterial material;
        material.vs = LoadVertexShader("colour", "VS", {});
        material.ps = LoadPixelShader("colour", "PS", {});
        ASSERT_TRUE(material.vs && material.ps);
        eTriangle triangle;
        Device()->CreateVertexBuffer(24 * 3, 1, 0, &triangle.buffer);
        ASSERT_NE(triangle.buffer, nullptr);
        // One triangle over the whole target, green.
        const float vertices[18] = {-1, -1, 0, 1, 0, 1, -1, 3, 0, 1, 0, 1, 3, -1, 0, 1, 0, 1};
        eHwDeviceContext* immediate = Device()->GetImmediateContext();
        std::memcpy(immediate->Map(triangle.buffer, 0, 0, HWMAP_WRITE_DISCARD), vertices, sizeof vertices);
        immediate->Unmap(triangle.buffer);
        eVertexDeclarationDesc desc;
        AddVertexElement(desc, 1, 0, 0, 0, 0);
        AddVertexElement(desc, 3, 2, 0, 0, 0);

        eContext* paint = GetRenderContext(3, 2, 0);
        ePrimitive* p = paint->NewPrimitive();
        p->layerId = 1;
        p->primitiveCount = 1;
        p->material = &material;
        p->mesh = &triangle;
        p->SetVertexFormat(GetVertexDeclaration(desc));
        p->Submit(*paint);
        RenderContextFrame(8);
        EXPECT_EQ(KvRenderTest::BackBufferPixel(Device(), 5, 60), (std::vector<uint8_t>{0x00, 0xFF, 0x00, 0xFF}));
        eVertexDeclaration* declaration = GetVertexDeclaration(desc);
        EXPECT_NE(declaration->declaration, nullptr) << "its input layout was made at the draw";
        Reacquire();
        EXPECT_EQ(declaration->declaration, nullptr) << "and dropped with the device";
        immediate->SetVertexBuffer(nullptr, 0, 0);
        immediate->SetVertexFormat(nullptr);
        immediate->SetShaderVertex(nullptr);
        immediate->SetShaderPixel(nullptr);
        triangle.buffer->Release();
        material.vs->Release();
        material.ps->Release();
    }
}

namespace KvRenderContextTest
{
    // A dialog rendered into a target in the middle of a layer: the operation's own context draws
    // into the target, then the caller's target is bound again; its context goes back to the pool.
    TEST_F(RenderContext, ATargetOperationDrawsItsContextIntoTheTarget)
    {
        eLogDrawable drawable;
        auto* target = eReferenced::New<eTarget>();
        Device()->CreateRenderTarget(16, 16, HWFMT_A8R8G8B8, 0, false, &target->colour);
        eContext* inner = AcquireContext();
        ePrimitive* p = inner->NewPrimitive();
        p->layerId = 34;
        p->sortValue = 5;
        p->mesh = &drawable;
        p->Submit(*inner);

        const eHwSurface* colour = target->colour;
        eContext* frame = GetRenderContext(5, 8, 0);
        auto* operation = new eTargetRc(target, inner);
        operation->layerId = 33;
        operation->Submit(*frame);
        target->Release();  // the operation keeps its own reference
        frame->RestoreMainTarget(true);
        frame->Render(true);
        EXPECT_EQ(drawable.log, (std::vector<std::string>{"34:5"}));
        EXPECT_EQ(inner->targets[0].colour, colour);
        EXPECT_EQ(frame->boundEntry, 0);
        EXPECT_EQ(AcquireContext(), inner) << "the operation gave its context back";
        ReleaseContext(inner);
    }

    TEST_F(RenderContext, TheSetupHdrLayerRedirectsTheFrameOnlyWhileHdrRuns)
    {
        eContext* frame = GetRenderContext(5, 8, 0);
        eLayer* setup = frame->FindLayer(0);
        ASSERT_NE(setup, nullptr);
        EXPECT_FALSE(setup->IsActive());
        RenderOptions().hdr = true;
        EXPECT_FALSE(setup->IsActive()) << "no scene running";
        SetSceneRunningSource([] { return true; });
        EXPECT_TRUE(setup->IsActive()) << "active without any primitive";
        frame->SetMainTarget(BackBufferSurface(), DepthBufferSurface(), nullptr);
        frame->RestoreMainTarget(true);
        setup->Render();
        EXPECT_EQ(HdrResolveTarget(frame), BackBufferSurface());
        ASSERT_NE(frame->targets[0].colour, BackBufferSurface());
        eHwSurfaceDesc desc;
        frame->targets[0].colour->GetDesc(desc);
        EXPECT_EQ(desc.format, uint32_t(HWFMT_A16B16G16R16F));
        EXPECT_EQ(desc.width, 64u);
        // A new screen mode drops both surfaces.
        eEvent modeChange(1039);
        SendEvent(modeChange);
        EXPECT_EQ(HdrResolveTarget(frame), nullptr);
        SetSceneRunningSource(nullptr);
        RenderOptions().hdr = false;
        frame->SetMainTarget(BackBufferSurface(), DepthBufferSurface(), nullptr);
    }

    TEST_F(RenderContext, TheGuiFramePaintsIntoThePaintContext)
    {
        static eContext* painted = nullptr;
        static eContext* bound = nullptr;
        SetFramePainter([](eContext& paint) {
            painted = &paint;
            bound = CurrentRenderContext();
        });
        RenderContextFrame(2);
        SetFramePainter(nullptr);
        EXPECT_EQ(painted, GetRenderContext(3, 2, 0));
        EXPECT_EQ(bound, painted);
        EXPECT_EQ(CurrentRenderContext(), nullptr);
    }
}
