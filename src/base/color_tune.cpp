#include "base/color_tune.h"

#include <cmath>

namespace Render::xColorTune
{
    Core::eConsoleFloat dbg_grainStrengthFactor("dbg_grainStrengthFactor", 1.0f);
    Core::eConsoleFloat dbg_grainParticleSizeFactor("dbg_grainParticleSizeFactor", 1.0f);

    eColorTune& eColorTune::Instance()
    {
        static eColorTune instance;
        return instance;
    }

    eColorTuneState eColorTune::Snapshot()
    {
        std::lock_guard<std::mutex> hold(lock);
        return state;
    }

    eGrainSettings ReadGrainSettings(float (*lookup)(const char* key, float fallback))
    {
        eGrainSettings settings;
        if (!lookup)
            return settings;
        settings.strengthStd = lookup("lens_effects/grain/strength_std", settings.strengthStd);
        settings.strengthFx = lookup("lens_effects/grain/strength_fx", settings.strengthFx);
        settings.particleSizeStd = lookup("lens_effects/grain/particlesize_std", settings.particleSizeStd);
        settings.particleSizeFx = lookup("lens_effects/grain/particlesize_fx", settings.particleSizeFx);
        return settings;
    }

    uint32_t VariantFlags(bool grain, bool shade, bool fxaa)
    {
        uint32_t flags = grain ? kVariantBase | kVariantGrain : kVariantBase;
        if (shade)
            flags |= kVariantColorShade;
        if (fxaa)
            flags |= kVariantFxaa;
        return flags;
    }

    std::vector<std::string> VariantDefines(uint32_t flags)
    {
        std::vector<std::string> defines;
        if (flags & kVariantColorShade)
            defines.emplace_back("COLOR_SHADE");
        if (flags & kVariantGrain)
            defines.emplace_back("GRAIN_EFFECT");
        if (flags & kVariantFxaa)
            defines.emplace_back("FXAA");
        return defines;
    }

    eColorTuneConstants Constants(const eColorTuneState& state, const eGrainSettings& grain, bool fxGrain, double simulationSeconds)
    {
        eColorTuneConstants constants{};
        for (int i = 0; i < 4; ++i)
            constants.tune[i] = state.tune[i];
        const float intensity = state.tintIntensity;
        auto byte = [&state](int shift) { return static_cast<float>((state.tint >> shift) & 0xFF) / 255.0f; };
        constants.tint[0] = byte(16) * intensity;
        constants.tint[1] = byte(8) * intensity;
        constants.tint[2] = byte(0) * intensity;
        constants.tint[3] = byte(24) * intensity;
        for (int i = 0; i < 3; ++i)
            constants.shade[i] = state.shadeColor[i];
        constants.shade[3] = state.shadeAmount;
        constants.grain[0] = static_cast<float>(std::floor(simulationSeconds * 1000.0) / 1000.0);
        constants.grain[1] = (fxGrain ? grain.strengthFx : grain.strengthStd) * dbg_grainStrengthFactor;
        constants.grain[2] = (fxGrain ? grain.particleSizeFx : grain.particleSizeStd) * dbg_grainParticleSizeFactor;
        return constants;
    }
}
