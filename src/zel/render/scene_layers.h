#pragma once
// Which layers a render context gets and in which order they draw, and the standard scene layers
// that differ from the plain 2-D and 3-D layers only by flags, depth bias, camera or a small step:
// setup HDR (0), background, opaque, ground (with its own MIP bias), the on-ground layers (with the
// environment's decal bias), water scissor, alpha, halo, near space (a camera of its own from
// "camera/nearspace"), debug, info and the GUI's dialog layer with its mask quads.
//
// A full scene has 39 layers (38 when occlusion queries were not available when it was made), a
// preview 24. Layers of later subsystems draw nothing until those register their own classes.

#include <cstdint>
#include <vector>

namespace Render
{
    class eContext;
    class eHwSurface;
    class ePrimitive;
    class eHwVertexFormat;
    class eDrawable;

    // Sets the context's main target (the back buffer) and fills its layer list.
    void BuildSceneLayers(eContext& context, bool fullScene);

    // The frame's id order of a full scene or a preview (occlusion test included).
    const std::vector<int32_t>& SceneLayerOrder(bool fullScene);

    // Whether occlusion queries were set up when the device was acquired.
    bool OcclusionQueriesAvailable();
    void SetOcclusionQueriesAvailable(bool available);

    // The render tweak "decal_bias" of the environment (1.0 until a preset sets it).
    float DecalBias();
    void SetDecalBias(float value);
    // The environment's rim light: ARGB colour and intensity, and whether it is active.
    void SetRimLight(bool active, uint32_t colour, float intensity);
    // The rim-light test of materials: the environment's rim light is active and the option is on.
    bool RimLightActive();

    // The environment's wind: register 24 (direction times strength x, y and two time phases) and
    // the two further values of register 25; zero until the environment sets them.
    void SetWindConstants(const float direction[4], const float further[2]);

    // The playable rectangle of the local player (min x, min y, max x, max y) or none.
    using ePlayAreaSource = bool (*)(float rect[4]);
    void SetPlayAreaSource(ePlayAreaSource source);

    // One quad in the dialog layer's mask list (rect: left, top, right, bottom; offset x, y).
    // The sprite vertices go to the drawable the GUI installs; nothing without a dialog layer.
    struct eMaskQuadSink
    {
        eDrawable* drawable = nullptr;
        eHwVertexFormat* format = nullptr;
        // Writes the four vertices (x, y, z, colour) and sets the primitive's range.
        void (*write)(const float corners[4][3], uint32_t colour, ePrimitive& primitive) = nullptr;
    };
    void SetMaskQuadSink(const eMaskQuadSink& sink);
    void AddDialogMaskQuad(eContext& context, const int32_t rect[4], const float offset[2]);
    const std::vector<ePrimitive*>* DialogMaskPrimitives(eContext& context);
    // The colour surface the setup-HDR layer remembered, or null.
    eHwSurface* HdrResolveTarget(eContext* context);
    // Whether a scene is running (scene state 1); the setup-HDR layer draws only then.
    using eSceneRunning = bool (*)();
    void SetSceneRunningSource(eSceneRunning source);
}
