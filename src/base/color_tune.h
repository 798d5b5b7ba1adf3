#pragma once
// What the colour-tune pass of a drawn frame works from: the process-wide tune state that other
// subsystems write (tune vector, tint, colour shade), the grain settings read from the registry,
// the shader variant a frame needs and the constants it passes. The full-screen pass itself is
// the renderer's layer; it takes everything it draws with from here, so that the choices below
// are made the same way whatever draws them.
//
// Shader variants (pixel shader "PS" of "postprocess/color_tune"), one per flag combination:
//   1 the base pass (always), 2 "COLOR_SHADE", 4 "GRAIN_EFFECT", 8 "FXAA".
// Constant registers: 10 the tune vector, 11 the tint, 13 the grain, 22 the shade.

#include "core/console_variable.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Render::xColorTune
{
    extern Core::eConsoleFloat dbg_grainStrengthFactor;
    extern Core::eConsoleFloat dbg_grainParticleSizeFactor;

    constexpr uint32_t kVariantBase = 1;
    constexpr uint32_t kVariantColorShade = 2;
    constexpr uint32_t kVariantGrain = 4;
    constexpr uint32_t kVariantFxaa = 8;

    constexpr int kTuneRegister = 10;
    constexpr int kTintRegister = 11;
    constexpr int kGrainRegister = 13;
    constexpr int kShadeRegister = 22;

    // Written by the subsystems that tune the picture, read at every draw (copy it out under the
    // lock with Snapshot).
    struct eColorTuneState
    {
        float tune[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        uint32_t tint = 0;             // bytes blue, green, red, alpha
        float tintIntensity = 0.0f;
        bool shade = false;
        float shadeColor[3] = {0.29411766f, 0.29411766f, 0.29411766f};
        float shadeAmount = 0.0f;
    };
    class eColorTune
    {
    public:
        static eColorTune& Instance();
        eColorTuneState Snapshot();
        template <class F>
        void Update(F&& change)
        {
            std::lock_guard<std::mutex> hold(lock);
            change(state);
        }

    private:
        std::mutex lock;
        eColorTuneState state;
    };

    // The grain's registry values ("lens_effects/grain/..."), with their defaults when missing.
    struct eGrainSettings
    {
        float strengthStd = 0.1f;
        float strengthFx = 0.3f;
        float particleSizeStd = 1.0f;
        float particleSizeFx = 2.0f;
    };
    // lookup answers a registry key's float, or the given default when the key is missing.
    eGrainSettings ReadGrainSettings(float (*lookup)(const char* key, float fallback));

    // The variant of a frame: base, plus shade, grain and FXAA as they apply.
    uint32_t VariantFlags(bool grain, bool shade, bool fxaa);
    // The defines of a variant, in the order COLOR_SHADE, GRAIN_EFFECT, FXAA (all with empty values).
    std::vector<std::string> VariantDefines(uint32_t flags);

    struct eColorTuneConstants
    {
        float tune[4];
        float tint[4];    // red, green, blue, alpha, each byte / 255 x intensity
        float shade[4];   // shade colour and amount (variants with COLOR_SHADE)
        float grain[3];   // time (s, whole milliseconds), strength, particle size (variants with GRAIN_EFFECT)
    };
    // fxGrain selects the "fx" grain values instead of the "std" ones.
    eColorTuneConstants Constants(const eColorTuneState& state, const eGrainSettings& grain, bool fxGrain, double simulationSeconds);
}
