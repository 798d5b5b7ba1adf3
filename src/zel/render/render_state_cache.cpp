#include "zel/render/render_state_cache.h"

#include "core/console_variable.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/render_options.h"
#include "zel/render/shader_features.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace Render
{
    Core::eConsoleFloat r_scaleBiasHw("r_scaleBiasHw", 20.0f);

    namespace
    {
        // One cache: key -> object (one reference held), made by the factory on a miss. An entry
        // whose object is null (dropped, or made while there was no device) counts as missing.
        template <class Key, class Object>
        class eKeyedCache
        {
        public:
            using eFactory = Object* (*)(Key key);
            explicit eKeyedCache(eFactory make) : factory(make) {}

            Object* Get(Key key)
            {
                {
                    std::shared_lock guard(lock);
                    auto it = entries.find(key);
                    if (it != entries.end() && it->second)
                        return it->second;
                }
                std::unique_lock guard(lock);
                Object*& slot = entries[key];
                if (!slot)
                    slot = factory(key);
                return slot;
            }
            void ReleaseObjects()
            {
                std::unique_lock guard(lock);
                for (auto& [key, object] : entries)
                {
                    if (object)
                        object->Release();
                    object = nullptr;
                }
            }
            size_t KeyCount()
            {
                std::shared_lock guard(lock);
                return entries.size();
            }

        private:
            eFactory factory;
            std::shared_mutex lock;
            std::unordered_map<Key, Object*> entries;
        };

        struct eBlendRow
        {
            uint32_t operation, source, destination;
        };
        // Per mode: op (0 off, 1 add, 3 min, 4 max, 5 reverse subtract), source and destination factor.
        constexpr eBlendRow kBlendRows[13] = {
            {0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0},  // NONE, TEST_EQUAL, TEST_DITHER, TEST
            {1, 6, 7},                                  // BLEND
            {1, 1, 7},                                  // BLEND_PREMULTIPLIED
            {1, 1, 1}, {1, 1, 1},                       // ADD, ADD_NOSMOOTH
            {5, 1, 1},                                  // SUB
            {1, 4, 0},                                  // MOD2X
            {1, 4, 2},                                  // MOD
            {3, 6, 8}, {4, 6, 8},                       // MIN, MAX
        };

        eHwStateBlend* CreateBlendStateForKey(uint32_t key)
        {
            if (!RenderDevice)
                return nullptr;
            const uint32_t mode = key & 0xFFFF;
            eHwBlendDesc desc;
            if (mode < 13)
            {
                desc.operation = kBlendRows[mode].operation;
                desc.sourceFactor = kBlendRows[mode].source;
                desc.destinationFactor = kBlendRows[mode].destination;
            }
            desc.alphaToCoverage = (mode == 2 || mode == 3) && (key & 0x1000000u) != 0;
            return RenderDevice->CreateStateBlend(desc, (key >> 16) & 0xFF);
        }

        eHwStateSampler* CreateSamplerStateForKey(uint32_t key)
        {
            if (!RenderDevice)
                return nullptr;
            eHwSamplerDesc desc;
            desc.filter = key & 0xF;
            uint32_t address = (key >> 4) & 0xF;
            if (address > 2)
                address = 1;
            desc.addressU = desc.addressV = desc.addressW = address;
            desc.comparison = (key >> 8) & 0xF;
            const uint32_t logAnisotropy = (key >> 12) & 0xF;
            desc.maxAnisotropy = logAnisotropy ? 1u << logAnisotropy : 0;
            desc.lodBias = RenderOptions().mipBias;
            desc.stage = (key >> 16) & 0xF;
            return RenderDevice->CreateStateSampler(desc);
        }

        eHwStateRasterizer* CreateRasterizerStateForKey(uint32_t key)
        {
            if (!RenderDevice)
                return nullptr;
            eHwRasterizerDesc desc;
            desc.solid = (key & 3) != 0 ? 1 : 0;
            desc.cullMode = (key >> 2) & 3;
            desc.multisample = (key & 0x10) != 0;
            const uint32_t bias = (key >> 5) & 0xFF;
            const uint32_t slope = (key >> 13) & 0xFF;
            desc.depthBias = bias ? -float(bias) * float(r_scaleBiasHw) : 0.f;
            desc.slopeScaledDepthBias = bias && slope ? -float(slope) : 0.f;
            return RenderDevice->CreateStateRasterizer(desc);
        }

        eKeyedCache<uint32_t, eHwStateBlend>& BlendCache()
        {
            static eKeyedCache<uint32_t, eHwStateBlend> cache(&CreateBlendStateForKey);
            return cache;
        }
        eKeyedCache<uint32_t, eHwStateSampler>& SamplerCache()
        {
            static eKeyedCache<uint32_t, eHwStateSampler> cache(&CreateSamplerStateForKey);
            return cache;
        }
        eKeyedCache<uint32_t, eHwStateRasterizer>& RasterizerCache()
        {
            static eKeyedCache<uint32_t, eHwStateRasterizer> cache(&CreateRasterizerStateForKey);
            return cache;
        }
        eKeyedCache<uint64_t, eHwShaderVertex>& VertexVariantCache()
        {
            static eKeyedCache<uint64_t, eHwShaderVertex> cache(&CreateVertexShaderVariant);
            return cache;
        }
        eKeyedCache<uint64_t, eHwShaderPixel>& PixelVariantCache()
        {
            static eKeyedCache<uint64_t, eHwShaderPixel> cache(&CreatePixelShaderVariant);
            return cache;
        }

        bool MultisampleAlphaToCoverage()
        {
            const eRenderOptions& o = RenderOptions();
            return o.multisample > 0 && o.alphaToCoverage;
        }

        // The low byte of a bias truncated to an integer; NaN and values beyond int range give 0.
        uint32_t BiasByte(float bias)
        {
            if (!(std::fabs(bias) < 2147483648.f))
                return 0;
            return uint32_t(int32_t(bias)) & 0xFF;
        }
    }

    uint32_t BlendKey(uint32_t mode, uint32_t writeMask, bool alphaToCoverage)
    {
        if (mode == 6 && RenderOptions().hdr)
            mode = 7;
        const bool coverage = alphaToCoverage && MultisampleAlphaToCoverage();
        return (mode & 0xFFFF) | (writeMask & 0xFF) << 16 | (coverage ? 0x1000000u : 0u);
    }

    uint32_t SamplerKey(uint32_t filter, uint32_t address, uint32_t extra)
    {
        uint32_t key = (filter & 0xF) | (address & 0xF) << 4 | 1u << 8 | (extra & 0xF) << 16;
        if (filter == 4)
        {
            const int32_t anisotropy = std::max(RenderOptions().anisotropy, 1);
            const uint32_t log2 = uint32_t(int32_t(std::log(double(anisotropy)) / std::log(2.0))) & 0xF;
            key |= log2 << 12;
        }
        return key;
    }

    uint32_t RasterizerKey(uint32_t cull, uint32_t fill, bool scissor, float depthBias, float slopeBias)
    {
        return (fill & 3) | (cull & 3) << 2 | (scissor ? 0x10u : 0u) | BiasByte(depthBias) << 5 |
               BiasByte(slopeBias) << 13;
    }

    eHwStateBlend* GetBlendState(uint32_t mode, uint32_t writeMask, bool alphaToCoverage)
    {
        return BlendCache().Get(BlendKey(mode, writeMask, alphaToCoverage));
    }

    eHwStateSampler* GetSamplerState(uint32_t filter, uint32_t address, uint32_t extra)
    {
        return SamplerCache().Get(SamplerKey(filter, address, extra));
    }

    eHwStateSampler* GetSamplerStateFiltered(bool filtered, uint32_t address, uint32_t extra)
    {
        return GetSamplerState(filtered ? uint32_t(RenderOptions().filterMode) : 1u, address, extra);
    }

    eHwStateSampler* GetSamplerStateWithCompare(uint32_t filter, uint32_t address, uint32_t comparison, uint32_t extra)
    {
        const uint32_t key = (SamplerKey(filter, address, extra) & ~0xF00u) | (comparison & 0xF) << 8;
        return SamplerCache().Get(key);
    }

    eHwStateSampler* GetSamplerStateByKey(uint32_t key)
    {
        return SamplerCache().Get(key);
    }

    eHwStateRasterizer* GetRasterizerState(uint32_t cull, uint32_t fill, bool scissor, float depthBias, float slopeBias)
    {
        return RasterizerCache().Get(RasterizerKey(cull, fill, scissor, depthBias, slopeBias));
    }

    eHwShaderVertex* GetVertexShaderVariant(uint64_t key)
    {
        return VertexVariantCache().Get(key);
    }

    eHwShaderPixel* GetPixelShaderVariant(uint64_t key)
    {
        return PixelVariantCache().Get(key);
    }

    void ReleaseRenderStateObjects()
    {
        VertexVariantCache().ReleaseObjects();
        PixelVariantCache().ReleaseObjects();
        BlendCache().ReleaseObjects();
        SamplerCache().ReleaseObjects();
        RasterizerCache().ReleaseObjects();
    }

    size_t BlendStateKeyCount() { return BlendCache().KeyCount(); }
    size_t SamplerStateKeyCount() { return SamplerCache().KeyCount(); }
    size_t RasterizerStateKeyCount() { return RasterizerCache().KeyCount(); }

    namespace
    {
        struct eBufferDeclaration
        {
            int32_t stage;  // 0 vertex, 1 pixel, 2 pixel integer, 3 domain, 4 compute
            eHwConstantHandle handle;
        };
        // Buffer 0 of the vertex (58 vectors) and pixel (39) stages is the renderer's shared buffer,
        // declared larger by the shared states for the layers' own registers; declaring it here
        // again would replace it under the layers and remove it at release.
        constexpr eBufferDeclaration kMaterialBuffers[] = {
            {0, {1, 4}}, {0, {2, 2}}, {0, {3, 75}}, {1, {1, 25}},
            {1, {2, 32}}, {2, {3, 14}}, {3, {0, 16}}, {4, {0, 2}},
        };

        void Declare(eHwDevice& device, const eBufferDeclaration& d, bool add)
        {
            switch (d.stage)
            {
            case 0: add ? device.DeclareConstantsVertex(d.handle) : device.RemoveConstantsVertex(d.handle); break;
            case 1: add ? device.DeclareConstantsPixel(d.handle) : device.RemoveConstantsPixel(d.handle); break;
            case 2: add ? device.DeclareConstantsPixelBool(d.handle) : device.RemoveConstantsPixelBool(d.handle); break;
            case 3: add ? device.DeclareConstantsDomain(d.handle) : device.RemoveConstantsDomain(d.handle); break;
            default: add ? device.DeclareConstantsCompute(d.handle) : device.RemoveConstantsCompute(d.handle); break;
            }
        }
    }

    void MaterialDeviceHook(int32_t created)
    {
        if (!created)
            ReleaseRenderStateObjects();
        if (!RenderDevice)
            return;
        for (const eBufferDeclaration& d : kMaterialBuffers)
            Declare(*RenderDevice, d, created != 0);
    }
}
