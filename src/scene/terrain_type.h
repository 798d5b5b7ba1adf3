#pragma once
// The process-wide terrain type tables: PP types (the ground classes of movement and path planning,
// a fixed table of 12), FX types (effects and physics material of the ground: 9 built in, more from
// "/set/interaction_terrain/terrains.set") and the land texture table of
// "/set/interaction_terrain/textures.set". A TerritoryCode holds the PP index in its low byte and the
// FX index in its high byte. Heightmaps store indices, so the tables are loaded before any heightmap
// is read and are not renumbered while heightmaps exist. Filled and cleared on the thread that loads
// the interaction data, read-only afterwards.

#include "text/tag.h"

#include <cstdint>
#include <string_view>
#include <vector>

namespace Scene
{
    using TerritoryCode = uint16_t;

    struct TerrainPPType
    {
        int index = 0;
        eTag name;
    };

    struct TerrainFXType
    {
        int index = 0;
        eTag name;
        eTag physics;
        eTag effect;
        eTags pp;
    };

    struct LandTexture
    {
        std::string texture; // the part after "/texture/land/", a name pattern
        uint8_t pp = 0;
        uint8_t fx = 0;
    };

    constexpr int kTerrainPPCount = 12;
    constexpr int kBuiltInTerrainFXCount = 9;

    // The built-in rows, then the terrains file and the textures file.
    void LoadTerrainTypes();
    // Empties the PP and FX tables (the land texture table stays).
    void ClearTerrainTypes();
    // Only the built-in rows (tests and tools that have no data files).
    void LoadBuiltInTerrainTypes();
    // The terrains and textures files' content, from text (the loader's own steps).
    void ReadTerrainFile(std::string text);
    void ReadTextureFile(std::string text);

    int TerrainPPIndex(const eTag& name);
    int TerrainFXIndex(const eTag& name);
    const TerrainPPType* FindTerrainPP(const eTag& name);
    const TerrainFXType* FindTerrainFX(const eTag& name);
    const TerrainPPType* TerrainPPByIndex(int index);
    const TerrainFXType* TerrainFXByIndex(int index);
    TerritoryCode TerrainCodeOf(const eTag& ppName, const eTag& fxName);
    const eTag& TerrainPPName(TerritoryCode code);
    const eTag& TerrainFXName(TerritoryCode code);
    const eTag& TerrainFXEffect(TerritoryCode code);
    const eTag& TerrainFXPhysics(TerritoryCode code);
    TerritoryCode TerritoryOfTexture(std::string_view textureName);
    void PassablePPNames(std::vector<eTag>& names);
    void FXNamesForPP(std::vector<eTag>& names, const eTag& ppName);

    const std::vector<TerrainFXType>& TerrainFXTypes();
    const std::vector<LandTexture>& LandTextures();

    inline bool IsWaterPP(int pp) { return pp == 3 || pp == 4 || pp == 5; }
}
