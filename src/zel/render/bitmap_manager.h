#pragma once
// The texture manager: one per process, used from the main thread. It keeps
//  - texture quality presets ("/texture/texturequality"): how many of the largest mip levels a
//    texture drops, by name prefix; the render options choose the current preset and the ".dds"
//    reader asks MipSkipFor;
//  - the texture map ("/texture/texturemap"): the texture set of each map key, with a default;
//  - the common textures of the current set (its ".etf" file): many small bitmaps packed into one
//    shared surface each. The layout is cached below "@/" as a ".ctm" map beside a ".tga" image and a
//    checksum of the ".etf" list and the packed images; a mismatch rebuilds it.
// Loading the common textures is announced with cmLoadCommonTextures (false before, true after).

#include "base/event.h"
#include "io/resource_name.h"
#include "text/tag.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

class eBitmap;
class eSurface;

namespace Events::Scene
{
    using cmLoadCommonTextures = eGenericEvent<4071, bool>;
}

namespace Bitmap
{
    struct CommonTexture
    {
        eTag name;
        eSurface* surface = nullptr;  // not owned: each bitmap of the common texture holds a reference
    };

    struct TextureQualityPreset
    {
        struct Rule
        {
            eResourceName prefix;
            int32_t mipSkip = 0;
        };
        std::string name;
        int32_t defaultMipSkip = 0;
        std::vector<Rule> rules;
    };

    class eManager
    {
    public:
        eManager() = default;
        virtual ~eManager();
        eManager(const eManager&) = delete;
        eManager& operator=(const eManager&) = delete;

        void LoadTextureMap();
        void SelectTextureMap(const std::string& key);
        void LoadCommonTextures(const eResourceName& etfFile);
        void BuildCommonTexture(const eTag& name, uint32_t surfaceFlags, std::vector<eBitmap*>& bitmaps);
        void ReleaseCommonTextures();

        void LoadQualityPresets();
        void ClearQualityPresets();
        void SelectQualityPreset(const std::string& name);
        int32_t MipSkipFor(const eResourceName& textureName) const;
        int32_t PresetCount() const { return int32_t(presets.size()); }
        const TextureQualityPreset& Preset(int32_t index) const { return presets[size_t(index)]; }
        const TextureQualityPreset* CurrentPreset() const { return current < 0 ? nullptr : &presets[size_t(current)]; }

        const std::vector<CommonTexture>& CommonTextures() const { return commonTextures; }
        const eResourceName& DefaultTextureSet() const { return defaultSet; }
        // The texture set of a key (the default set when the key is not mapped).
        eResourceName TextureSetFor(const std::string& key) const;
        // Where the cached layout of a common texture lives (below the user folder).
        static eResourceName CacheBase(const eTag& name);

    private:
        std::vector<CommonTexture> commonTextures;
        std::vector<TextureQualityPreset> presets;
        int32_t current = -1;
        std::map<std::string, eResourceName> textureMap;
        eResourceName defaultSet;
        std::vector<eBitmap*> commonBitmaps;
        // The ".etf" file being built, for the cache's checksum.
        uint32_t etfChecksum = 0;
    };

    // The process's texture manager.
    eManager& Manager();
}
