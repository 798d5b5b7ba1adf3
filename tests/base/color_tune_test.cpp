// The colour-tune pass's choices: variant per frame with its defines, and the constants it passes.
#include <gtest/gtest.h>

#include "base/color_tune.h"

#include <cstring>

namespace KvColorTuneTest
{
    float Lookup(const char* key, float fallback)
    {
        return std::strcmp(key, "lens_effects/grain/strength_fx") == 0 ? 0.5f : fallback;
    }
}

TEST(ColorTune, VariantsAndTheirDefines)
{
    using namespace Render::xColorTune;
    struct eCase
    {
        bool grain, shade, fxaa;
        uint32_t flags;
        std::vector<std::string> defines;
    };
    const eCase cases[] = {
        {false, false, false, 1, {}},
        {true, false, false, 5, {"GRAIN_EFFECT"}},
        {false, true, false, 3, {"COLOR_SHADE"}},
        {true, true, true, 15, {"COLOR_SHADE", "GRAIN_EFFECT", "FXAA"}},
        {false, false, true, 9, {"FXAA"}},
    };
    for (const eCase& entry : cases)
    {
        uint32_t flags = VariantFlags(entry.grain, entry.shade, entry.fxaa);
        EXPECT_EQ(flags, entry.flags);
        EXPECT_EQ(VariantDefines(flags), entry.defines) << flags;
    }
}

TEST(ColorTune, ConstantsFromStateGrainAndFactors)
{
    using namespace Render::xColorTune;
    eGrainSettings defaults = ReadGrainSettings(nullptr);
    EXPECT_FLOAT_EQ(defaults.strengthStd, 0.1f);
    EXPECT_FLOAT_EQ(defaults.particleSizeFx, 2.0f);
    eGrainSettings grain = ReadGrainSettings(&KvColorTuneTest::Lookup);
    EXPECT_FLOAT_EQ(grain.strengthFx, 0.5f);
    EXPECT_FLOAT_EQ(grain.strengthStd, 0.1f);

    eColorTune::Instance().Update([](eColorTuneState& state) {
        state.tint = 0x80FF3300;   // alpha 0x80, red 0xFF, green 0x33, blue 0x00
        state.tintIntensity = 0.5f;
        state.shadeAmount = 0.25f;
    });
    eColorTuneState state = eColorTune::Instance().Snapshot();
    EXPECT_FLOAT_EQ(state.shadeColor[0], 0.29411766f);

    dbg_grainStrengthFactor = 2.0f;
    eColorTuneConstants constants = Constants(state, grain, true, 12.34567);
    dbg_grainStrengthFactor = 1.0f;
    EXPECT_FLOAT_EQ(constants.tint[0], 0.5f);
    EXPECT_FLOAT_EQ(constants.tint[1], 0.2f * 0.5f);
    EXPECT_FLOAT_EQ(constants.tint[2], 0.0f);
    EXPECT_FLOAT_EQ(constants.tint[3], 128.0f / 255.0f * 0.5f);
    EXPECT_FLOAT_EQ(constants.shade[3], 0.25f);
    EXPECT_FLOAT_EQ(constants.grain[0], 12.345f);
    EXPECT_FLOAT_EQ(constants.grain[1], 1.0f);
    EXPECT_FLOAT_EQ(constants.grain[2], 2.0f);
    EXPECT_FLOAT_EQ(Constants(state, grain, false, 0.0).grain[1], 0.1f);
    eColorTune::Instance().Update([](eColorTuneState& s) { s = eColorTuneState(); });
}
