// Sprite views: the orientation and layer their blocks end with, the refusals of their readers,
// and the halo's fading and facing.
#include "texture_fixture.h"

#include "support/view_block.h"
#include "zel/render/decal_view.h"
#include "zel/render/sprite.h"
#include "zel/render/sprite_view.h"

namespace KvSpriteViewTest
{
    class SpriteViews : public KvTextureTest::eTextureFixture
    {
    protected:
        void SetUp() override
        {
            eTextureFixture::SetUp();
            Game("texture/fx/glow.tga", KvTextureTest::Tga(4, 4, 0xFFFFFFFF));
            Begin();
        }
    };

    using KvTest::ViewFromBlock;

    TEST_F(SpriteViews, BlocksEndWithTheirOrientationAndLayer)
    {
        struct Case
        {
            const char* body;
            uint32_t orientation;
            int32_t layer;
            const char* error;
        };
        const Case kCases[] = {
            {R"({Sprite "/texture/fx/glow"})", eSpriteView::BILLBOARD, 5, ""},
            {R"({Sprite "/texture/fx/glow"} {Ground})", eSpriteView::NORMAL, 7, ""},
            {R"({Ground} {Layer alpha} {Sprite "/texture/fx/glow"})", eSpriteView::NORMAL, 18, ""},
            {R"({Sprite "/texture/fx/glow"} {Halo} {Orientation Trace})", eSpriteView::TRACE, 24, ""},
            {R"({Sprite "/texture/fx/glow"} {Orientation Trace} {Halo})", eSpriteView::BILLBOARD, 24, ""},
            {R"({Sprite "/texture/fx/glow"} {NormalXZ})", eSpriteView::NORMAL_XZ, 5, ""},
            {R"({Sprite "/texture/fx/glow"} {Orientation Sideways})", 0, 0, "unexpected token"},
            {R"({Sprite "/texture/fx/glow"} {Sprite "/texture/fx/glow"})", 0, 0, "Sprite was already defined"},
            {R"({Halo {Scale {Min 2} {Wide 3}}})", 0, 0, "unexpected token"},
            {R"({Halo {Min 2}})", 0, 0, "unexpected token"},
            {R"({Offset 1 2 nan})", 0, 0, "Number expected!"},
            // Without a sprite nothing is settled: the view draws nothing.
            {R"({Ground})", 0, 4, ""},
        };
        for (const Case& c : kCases)
        {
            const std::string block = std::string("{SpriteView ") + c.body + "}";
            std::string error;
            eView* view = ViewFromBlock(block, &error);
            if (*c.error)
            {
                EXPECT_EQ(view, nullptr) << block;
                EXPECT_NE(error.find(c.error), std::string::npos) << block << ": " << error;
                continue;
            }
            ASSERT_NE(view, nullptr) << block << ": " << error;
            auto* sprite = static_cast<eSpriteView*>(view);
            EXPECT_EQ(sprite->spriteFlags & eSpriteView::ORIENTATION_MASK, c.orientation) << block;
            EXPECT_EQ(sprite->layer, c.layer) << block;
            view->Release();
        }
    }

    TEST_F(SpriteViews, HaloScalesAreReadAndCopied)
    {
        eView* view = ViewFromBlock(R"({SpriteView {Sprite "/texture/fx/glow"} {Halo {UseDirection} {ConstantSize} {Scale {Min 2} {Max 4}}}})");
        ASSERT_NE(view, nullptr);
        auto* source = static_cast<eSpriteView*>(view);
        ASSERT_TRUE(source->halo);
        auto* copy = static_cast<eSpriteView*>(source->CreateSameClass());
        copy->CopyFrom(*source, 0);
        ASSERT_TRUE(copy->halo);
        EXPECT_EQ(copy->halo->flags, eHalo::USE_DIRECTION | eHalo::CONSTANT_SIZE);
        EXPECT_FLOAT_EQ(copy->halo->minScale, 2.0f);
        EXPECT_FLOAT_EQ(copy->halo->maxScale, 4.0f);
        EXPECT_FLOAT_EQ(copy->halo->intensity, 0.0f) << "a copy starts dark";
        EXPECT_NE(copy->sprite, nullptr);
        copy->Release();
        view->Release();
    }

    TEST_F(SpriteViews, AHiddenHaloFadesOutInFourSteps)
    {
        const float kExpected[] = {0.7f, 0.4f, 0.1f, 0.0f, 0.0f};
        float intensity = 1.0f;
        for (float expected : kExpected)
        {
            intensity = eSpriteView::HaloStep(intensity, 0.0f, 0.3f);
            EXPECT_NEAR(intensity, expected, 1e-6f);
        }
        EXPECT_NEAR(eSpriteView::HaloStep(0.0f, 1.0f, 0.3f), 0.3f, 1e-6f);
    }

    TEST_F(SpriteViews, DirectionalHalosShineOnlyTowardsTheCamera)
    {
        struct Case
        {
            GenericVec3 axis;
            float brightness;
        };
        // The camera looks along +y at the halo.
        const GenericVec3 view{0, 1, 0};
        const Case kCases[] = {
            {{0, -1, 0}, 1.0f},           // straight at the camera
            {{1, 0, 0}, 0.0f},            // at right angles
            {{0, 1, 0}, 0.0f},            // away
            {{0.8660254f, -0.5f, 0}, 1.0f},
            {{0.9659258f, -0.258819f, 0}, 0.517638f},
        };
        for (const Case& c : kCases)
            EXPECT_NEAR(eSpriteView::HaloFacing(c.axis, view), c.brightness, 1e-5f);
    }

    TEST_F(SpriteViews, DecalsAreGroundSpritesThatMayBeDynamic)
    {
        eView* view = ViewFromBlock(R"({DecalView "print" {Sprite "/texture/fx/glow"} {Dynamic}})");
        ASSERT_NE(view, nullptr);
        auto* decal = static_cast<eDecalView*>(view);
        EXPECT_TRUE(decal->decalView);
        EXPECT_EQ(decal->Kind(), eView::KIND_SPRITE);
        EXPECT_EQ(decal->decalFlags, eDecalView::DYNAMIC);
        EXPECT_EQ(decal->layer, 7);
        EXPECT_EQ(decal->spriteFlags & eSpriteView::ORIENTATION_MASK, eSpriteView::NORMAL);
        view->Release();
    }
}
