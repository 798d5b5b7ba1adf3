// Poly views: model files become poly views whose "VolumeView" copies share the model, the bounds
// are the model's whatever the transform, the shadow flags reach the draws, a texture set shows
// the model's variant file while it exists, and a Ground view draws on the ground layer.
#include "ply_builder.h"
#include "texture_fixture.h"

#include "support/view_block.h"
#include "zel/render/poly_mesh.h"
#include "zel/render/poly_view.h"
#include "zel/render/render_context.h"
#include "zel/render/render_layers.h"

namespace KvPolyViewTest
{
    using KvRenderTest::Ply;

    // A triangle model whose x runs to `size`, with bounds.
    std::string Triangle(float size)
    {
        Ply ply;
        ply.Tag("VERT").U32(3).U16(12).U16(1);
        ply.F32(0).F32(0).F32(0).F32(size).F32(0).F32(0).F32(0).F32(size).F32(0);
        ply.Indices({0, 1, 2}).SubMesh({0x02}, 0, 1);
        ply.Tag("BNDS").F32(0).F32(0).F32(0).F32(size).F32(size).F32(0);
        return ply.bytes;
    }

    class PolyViews : public KvTextureTest::eTextureFixture
    {
    protected:
        void SetUp() override
        {
            eTextureFixture::SetUp();
            Game("models/box.ply", Triangle(2));
            Game("models/box#winter.ply", Triangle(4));
            Begin();
        }

        static ePolyView* Make(const std::string& block) { return dynamic_cast<ePolyView*>(KvTest::ViewFromBlock(block)); }
    };

    TEST_F(PolyViews, VolumeViewsShareTheModelAndReportItsBounds)
    {
        ePolyView* a = Make(R"({VolumeView "/models/Box.ply" {Ground}})");
        ePolyView* b = Make(R"({VolumeView "/models/box.ply"})");
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->Kind(), eView::KIND_MESH);
        ASSERT_NE(a->Model(), nullptr);
        EXPECT_EQ(a->Model(), b->Model()) << "one model for every view of the file";
        EXPECT_EQ(a->layer, 4);

        Matrix4x3 far;
        far.o = {1000, 1000, 1000};
        Box3 box;
        EXPECT_EQ(a->Bounds(box, far), 1);
        EXPECT_FLOAT_EQ(box.max.x, 2.0f) << "model space, whatever the transform";
        EXPECT_FLOAT_EQ(box.min.x, 0.0f);
        a->Release();
        b->Release();
    }

    TEST_F(PolyViews, ShadowFlagsReachTheDraws)
    {
        ePolyView* view = Make(R"({VolumeView "/models/box.ply"})");
        ASSERT_NE(view, nullptr);
        const uint32_t noCast = ePolyView::SHADOWS_NO_CAST, noReceive = ePolyView::SHADOWS_NO_RECEIVE;
        struct Case
        {
            uint32_t viewFlags;
            const uint32_t* settings;
            uint32_t primitiveFlags;
        };
        const Case kCases[] = {
            {eView::CASTS_SHADOWS | eView::GETS_SHADOWS, nullptr, 0},
            {0, nullptr, ePolyView::PRIMITIVE_NO_CAST | ePolyView::PRIMITIVE_NO_RECEIVE},
            {eView::CASTS_SHADOWS | eView::GETS_SHADOWS, &noCast, ePolyView::PRIMITIVE_NO_CAST},
            {eView::CASTS_SHADOWS | eView::GETS_SHADOWS, &noReceive, ePolyView::PRIMITIVE_NO_RECEIVE},
            {eView::CASTS_SHADOWS | eView::GETS_SHADOWS | eView::SYNC_COPIED, nullptr, ePolyView::PRIMITIVE_ONLY_SHADOWS},
        };
        for (const Case& c : kCases)
        {
            view->flags = (view->flags & ~(eView::CASTS_SHADOWS | eView::GETS_SHADOWS | eView::SYNC_COPIED)) | c.viewFlags;
            EXPECT_EQ(view->PrimitiveFlags(c.settings), c.primitiveFlags) << std::hex << c.viewFlags;
        }
        view->Release();
    }

    TEST_F(PolyViews, ATextureSetShowsTheModelVariantWhileItsFileExists)
    {
        ePolyView* view = Make(R"({VolumeView "/models/box.ply"})");
        ASSERT_NE(view, nullptr);
        ePolyMesh* base = view->Model();
        auto apply = [&](const char* name) {
            eViewTexMod set;
            set.name = eTag(name);
            eTexModVisit visit;
            visit.set = &set;
            view->VisitTexMods(visit);
        };
        apply("winter");
        EXPECT_EQ(view->VariantTag(), eTag("winter"));
        ASSERT_NE(view->Model(), base);
        EXPECT_FLOAT_EQ(view->Model()->Bounds().max.x, 4.0f);
        ePolyMesh* winter = view->Model();
        apply("winter");
        EXPECT_EQ(view->Model(), winter) << "the same set again changes nothing";
        apply("summer");
        EXPECT_TRUE(view->VariantTag().IsEmpty()) << "no summer file: back to the base model";
        EXPECT_FLOAT_EQ(view->Model()->Bounds().max.x, 2.0f);
        view->Release();
    }

    TEST_F(PolyViews, AGroundViewWithoutALayerDrawsOnTheGround)
    {
        ePolyView* ground = Make(R"({VolumeView "/models/box.ply" {Ground}})");
        ePolyView* plain = Make(R"({VolumeView "/models/box.ply"})");
        ASSERT_NE(ground, nullptr);
        ASSERT_NE(plain, nullptr);
        ground->layer = -1;
        Render::eContext* context = Render::AcquireContext();
        ePaintContext paint;
        paint.render = context;
        ground->Paint(paint, Matrix4x3{});
        plain->Paint(paint, Matrix4x3{});
        ASSERT_NE(context->FindLayer(4), nullptr);
        EXPECT_EQ(context->FindLayer(4)->operations.size(), 1u);
        EXPECT_EQ(context->FindLayer(2)->operations.size(), 1u) << "an opaque model without a material";
        context->Reset();
        Render::ReleaseContext(context);
        ground->Release();
        plain->Release();
    }
}
