#pragma once
// Render-state caches: blend, sampler and rasterizer states and the material shader variants are
// shared by every material, layer and effect, each made once per distinct description and handed
// out by a small integer key that packs the whole description. The getters return borrowed
// pointers, valid until the render device is released: then every object is dropped and its key
// kept, so the next request makes the object again on the new device.
//
// Any thread that records draw calls looks states up. A cache answers hits under a shared lock
// and serialises a miss with its own find-and-insert, so two threads that miss one key still
// leave one object for it.

#include <cstddef>
#include <cstdint>

namespace Render
{
    class eHwStateBlend;
    class eHwStateSampler;
    class eHwStateRasterizer;
    class eHwShaderVertex;
    class eHwShaderPixel;

    // Keys, as the getters build them from the render options.
    uint32_t BlendKey(uint32_t mode, uint32_t writeMask, bool alphaToCoverage);
    uint32_t SamplerKey(uint32_t filter, uint32_t address, uint32_t extra);
    uint32_t RasterizerKey(uint32_t cull, uint32_t fill, bool scissor, float depthBias, float slopeBias);

    eHwStateBlend* GetBlendState(uint32_t mode, uint32_t writeMask, bool alphaToCoverage);
    eHwStateSampler* GetSamplerState(uint32_t filter, uint32_t address, uint32_t extra);
    eHwStateSampler* GetSamplerStateFiltered(bool filtered, uint32_t address, uint32_t extra);
    eHwStateSampler* GetSamplerStateWithCompare(uint32_t filter, uint32_t address, uint32_t comparison, uint32_t extra);
    eHwStateSampler* GetSamplerStateByKey(uint32_t key);
    // Bit 4 of the key (the scissor of the description) carries multisampling on this device.
    eHwStateRasterizer* GetRasterizerState(uint32_t cull, uint32_t fill, bool scissor, float depthBias, float slopeBias);

    // The material shader variants of 64-bit keys (shared word << 32 | vertex or pixel word), compiled
    // on a miss by CreateVertexShaderVariant / CreatePixelShaderVariant.
    eHwShaderVertex* GetVertexShaderVariant(uint64_t key);
    eHwShaderPixel* GetPixelShaderVariant(uint64_t key);

    // Drops the objects of the state and shader-variant caches (device released), keeping keys.
    void ReleaseRenderStateObjects();
    size_t BlendStateKeyCount();
    size_t SamplerStateKeyCount();
    size_t RasterizerStateKeyCount();

    // The device hook of the "simple" material class: declares (1) or removes (0) the constant
    // buffers of the material shaders; on 0 it drops the cached objects first.
    void MaterialDeviceHook(int32_t created);
}
