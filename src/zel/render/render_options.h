#pragma once
// The renderer's copy of the user's video options and the render device's arrival and departure.
// Values are process-wide, filled from the current profile's "video/*" options by ReadRenderOptions
// at every device acquire, changed singly by the setters (the video options server, presets and
// manual control), and read by layers, materials and effects while they build a frame.
//
// AcquireRenderDevice runs after the screen device has made (or reset) the render device: it
// refreshes the options, creates the renderer's device resources in a fixed order and then sends
// cmRenderDeviceAcquire (44). ReleaseRenderDevice sends cmRenderDeviceRelease (45) first and then
// releases in the reverse order. A reset is a release followed by an acquire.
//
// Main thread only (main_loop or the window thread through the screen device); render threads
// read the values between those changes.

#include "base/event.h"
#include "core/console_variable.h"
#include "zel/render/device/hw_types.h"

#include <cstdint>
#include <functional>
#include <string>

namespace Events
{
    using cmRenderDeviceAcquire = eGenericEvent<44>;
}

namespace Render
{
    class eHwDevice;

    struct eRenderOptions
    {
        int32_t filterMode = 2;
        int32_t anisotropy = 0;
        bool bump = false;
        bool bump2 = false;
        bool specular = false;
        bool environment = false;
        bool grass = false;
        int32_t modelQuality = 0;
        float clipDistance = 1.0f;
        float fxFactor = 1.0f;
        bool filmGrain = false;
        int32_t lensEffects = 0;
        bool lensRefraction = false;
        bool dof = true;
        bool softIntersection = true;
        int32_t ssao = 0;
        bool fakeTranslucency = true;
        bool glow = true;
        bool rimLight = true;
        int32_t waterQuality = 0;
        bool alphaToCoverage = true;
        bool fxaa = false;
        bool hdr = false;
        float mipBias = 0;
        // Shadow quality ("video/shadow", 0..4), shadow-map slices and whether they are one texture
        // array, and the multisampling level (0 off): set by the shadow and screen-device code.
        int32_t shadow = 2;
        int32_t shadowSlices = 1;
        bool shadowTextureArray = false;
        int32_t multisample = 0;
        std::string detail;  // the texture quality preset last read
    };
    eRenderOptions& RenderOptions();

    // Refresh all, in the fixed order; without a profile the No-profile values.
    void ReadRenderOptions();
    // Refresh one: the reader of a "video/<name>" key alone; false for a name it does not hold.
    bool ReadRenderOption(const std::string& name);

    void SetFiltering(int32_t value);
    void SetBumpType(bool bump, bool bump2, bool specular, bool environment);
    void SetClipDistance(float value);
    void SetFxQuality(int32_t level);
    void SetSsao(int32_t value);
    void SetWaterQuality(int32_t level);
    void SetHdr(bool value);
    void SetGrass(bool value);

    // The renderer's device steps in their acquire order; a release runs them backwards. Each Part
    // that owns device resources installs its pair; an empty pair is skipped.
    enum eDeviceStep : int32_t
    {
        STEP_SHARED_STATES = 0,
        STEP_SHADER_CACHE,
        STEP_SHADOW_MAPS,
        STEP_POST_PROCESS,
        STEP_FOG_OF_WAR,
        STEP_MATERIALS,
        STEP_OCCLUSION_TEST,
        STEP_WATER_REFLECTION,
        STEP_RENDER_TARGETS,  // release only
        STEP_DUMMY_TEXTURE,   // made after the options are read, destroyed after the shared states
        STEP_COUNT
    };
    void SetDeviceStep(eDeviceStep step, std::function<void()> acquire, std::function<void()> release);

    void AcquireRenderDevice();
    void ReleaseRenderDevice();
    bool RenderDeviceAcquired();

    // The screen device's part (stand-in until the screen device exists): the debug-layer flag, the
    // reset request "r_reset" sets, the settings a reset applies again, and the frame check that
    // applies a pending reset.
    struct eScreenDevice
    {
        bool debugLayer = false;
        bool resetRequested = false;
        eHwDeviceSettings settings;
    };
    eScreenDevice& ScreenDevice();
    // On a frame that draws: with a reset request, release, reset the device, acquire; clears it.
    void ApplyScreenReset();

    // Layers the options hide (the interface toggle); ids of the dialog, information and silhouette
    // layers among them.
    constexpr int32_t e_LAYER_SILHOUETTE = 11;
    constexpr int32_t e_LAYER_INFO = 34;
    constexpr int32_t e_LAYER_DIALOG = 35;
    bool IsRenderLayerShown(int32_t layer);
    void SetRenderLayerShown(int32_t layer, bool shown);

    // Device capabilities the options read: the feature level name and the maximum anisotropy.
    int32_t MaxAnisotropy();
    void SetMaxAnisotropy(int32_t value);
}
