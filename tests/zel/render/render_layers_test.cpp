#include <gtest/gtest.h>

#include "data/sdl_keyword.h"
#include "zel/render/render_layers.h"

namespace RenderLayersTests
{
    TEST(RenderLayers, TheWaterLayerAndItsMaterialWords)
    {
        EXPECT_STREQ(Render::LayerName(17), "water");
        auto layer = Render::CreateLayer(Render::LayerName(17));
        ASSERT_NE(layer, nullptr);
        EXPECT_NE(dynamic_cast<Render::eLayerWater*>(layer.get()), nullptr);
        EXPECT_EQ(Render::CreateLayer("nothing"), nullptr);
        EXPECT_EQ(FindKeywordId(Render::WaterMaterialKeywords(), "HEIGHTMAP"), 355);
        EXPECT_EQ(FindKeywordId(Render::WaterMaterialKeywords(), "bumpVolume"), 350);
        EXPECT_EQ(FindKeywordId(Render::WaterMaterialKeywords(), "FakeReflection"), 358);
        EXPECT_EQ(FindKeywordId(Render::WaterMaterialKeywords(), "Extension"), 0);
    }
}
