#include "scene/terrain_type.h"

#include "base/fatal_error.h"
#include "data/sdl_reader.h"
#include "io/resource_name.h"

#include <strings.h>

namespace Scene
{
namespace TerrainTypeTables
{
    std::vector<TerrainPPType>& PP()
    {
        static std::vector<TerrainPPType> table;
        return table;
    }
    std::vector<TerrainFXType>& FX()
    {
        static std::vector<TerrainFXType> table;
        return table;
    }
    std::vector<LandTexture>& Textures()
    {
        static std::vector<LandTexture> table;
        return table;
    }
    const eTag& EmptyTag()
    {
        static const eTag empty;
        return empty;
    }

    constexpr const char* kPPNames[kTerrainPPCount] = {"undef",         "ground", "no_pass", "shallow_water",
                                                       "water",         "deep_water", "swamp", "road",
                                                       "no_pass_human", "snow",   "forest",  "slope"};
    constexpr const char* kFXNames[kBuiltInTerrainFXCount] = {"undef", "ground",     "air",    "underwater", "shallow_water",
                                                              "water", "deep_water", "bridge", "bridge_wood"};

    void ReadTerrains(eSDLReader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const eTag name(reader.ReadString());
            TerrainFXType* type = nullptr;
            for (TerrainFXType& row : FX())
                if (row.name == name)
                    type = &row;
            if (!type)
            {
                // A cell holds FX indices below 128: another type would be read back as a different one.
                if (FX().size() >= 128)
                    reader.ReportError("eTerrainTypes", 0, "Too many terrain FX types (at most 128) - " + name.ToString());
                TerrainFXType row;
                row.index = int(FX().size());
                row.name = name;
                FX().push_back(row);
                type = &FX().back();
            }
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                const std::string keyword = reader.ReadIdentifier(true);
                if (keyword == "effect")
                    type->effect = eTag(reader.ReadString());
                else if (keyword == "physics")
                    type->physics = eTag(reader.ReadString());
                else if (keyword == "pp")
                    type->pp = eTags(reader.ReadString().c_str(), ' ');
                else
                    KV_FATAL("Unexpected block \"" + keyword + "\"");
                reader.ReadBlockEnd();
            }
            reader.ReadBlockEnd();
        }
        reader.Close();
    }

    void ReadTextures(eSDLReader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            LandTexture row;
            row.texture = reader.ReadString();
            const eTag pp(reader.ReadString());
            const eTag fx(reader.ReadString());
            const TerrainPPType* ppType = FindTerrainPP(pp);
            if (!ppType)
                KV_FATAL("Undefined terrain PP type - " + pp.ToString());
            const TerrainFXType* fxType = FindTerrainFX(fx);
            if (!fxType)
                KV_FATAL("Undefined terrain FX type - " + fx.ToString());
            row.pp = uint8_t(ppType->index);
            row.fx = uint8_t(fxType->index);
            Textures().push_back(row);
            reader.ReadBlockEnd();
        }
        reader.Close();
    }
}


void LoadBuiltInTerrainTypes()
{
    for (int i = 0; i < kTerrainPPCount; ++i)
        TerrainTypeTables::PP().push_back({i, eTag(TerrainTypeTables::kPPNames[i])});
    for (int i = 0; i < kBuiltInTerrainFXCount; ++i)
    {
        TerrainFXType row;
        row.index = i;
        row.name = eTag(TerrainTypeTables::kFXNames[i]);
        TerrainTypeTables::FX().push_back(row);
    }
}

void LoadTerrainTypes()
{
    LoadBuiltInTerrainTypes();
    {
        eSDLReader reader;
        reader.OpenSigned(eResourceName("/set/interaction_terrain/terrains.set"), "terrains");
        TerrainTypeTables::ReadTerrains(reader);
    }
    {
        // A reload replaces the texture rows instead of repeating them.
        TerrainTypeTables::Textures().clear();
        eSDLReader reader;
        reader.OpenSigned(eResourceName("/set/interaction_terrain/textures.set"), "textures");
        TerrainTypeTables::ReadTextures(reader);
    }
}

void ReadTerrainFile(std::string text)
{
    eSDLReader reader;
    reader.OpenText(std::move(text), "terrains");
    TerrainTypeTables::ReadTerrains(reader);
}

void ReadTextureFile(std::string text)
{
    eSDLReader reader;
    reader.OpenText(std::move(text), "textures");
    TerrainTypeTables::ReadTextures(reader);
}

void ClearTerrainTypes()
{
    TerrainTypeTables::FX().clear();
    TerrainTypeTables::PP().clear();
}

const TerrainPPType* FindTerrainPP(const eTag& name)
{
    for (const TerrainPPType& row : TerrainTypeTables::PP())
        if (row.name == name)
            return &row;
    return nullptr;
}

const TerrainFXType* FindTerrainFX(const eTag& name)
{
    for (const TerrainFXType& row : TerrainTypeTables::FX())
        if (row.name == name)
            return &row;
    return nullptr;
}

const TerrainPPType* TerrainPPByIndex(int index)
{
    for (const TerrainPPType& row : TerrainTypeTables::PP())
        if (row.index == index)
            return &row;
    return nullptr;
}

const TerrainFXType* TerrainFXByIndex(int index)
{
    for (const TerrainFXType& row : TerrainTypeTables::FX())
        if (row.index == index)
            return &row;
    return nullptr;
}

int TerrainPPIndex(const eTag& name)
{
    if (const TerrainPPType* row = FindTerrainPP(name))
        return row->index;
    KV_WARNING("unknown terrain_pp type - " + name.ToString());
    return 0;
}

int TerrainFXIndex(const eTag& name)
{
    if (const TerrainFXType* row = FindTerrainFX(name))
        return row->index;
    KV_WARNING("unknown terrain_fx type - " + name.ToString());
    return 0;
}

TerritoryCode TerrainCodeOf(const eTag& ppName, const eTag& fxName)
{
    const TerrainPPType* pp = FindTerrainPP(ppName);
    const TerrainFXType* fx = FindTerrainFX(fxName);
    const int ppIndex = pp ? pp->index : 1;
    const int fxIndex = fx ? fx->index : 1;
    return TerritoryCode((ppIndex & 0xFF) | ((fxIndex & 0xFF) << 8));
}

const eTag& TerrainPPName(TerritoryCode code)
{
    const TerrainPPType* row = TerrainPPByIndex(code & 0xFF);
    return row ? row->name : TerrainTypeTables::EmptyTag();
}

const eTag& TerrainFXName(TerritoryCode code)
{
    const TerrainFXType* row = TerrainFXByIndex(code >> 8);
    return row ? row->name : TerrainTypeTables::EmptyTag();
}

const eTag& TerrainFXEffect(TerritoryCode code)
{
    const TerrainFXType* row = TerrainFXByIndex(code >> 8);
    return row ? row->effect : TerrainTypeTables::EmptyTag();
}

const eTag& TerrainFXPhysics(TerritoryCode code)
{
    const TerrainFXType* row = TerrainFXByIndex(code >> 8);
    return row ? row->physics : TerrainTypeTables::EmptyTag();
}

TerritoryCode TerritoryOfTexture(std::string_view textureName)
{
    constexpr std::string_view prefix = "/texture/land/";
    if (textureName.size() < prefix.size() || strncasecmp(textureName.data(), prefix.data(), prefix.size()) != 0)
        return 0;
    const std::string_view rest = textureName.substr(prefix.size());
    for (const LandTexture& row : TerrainTypeTables::Textures())
        if (MatchWildcard(rest, row.texture))
            return TerritoryCode(row.pp | (row.fx << 8));
    return 0;
}

void PassablePPNames(std::vector<eTag>& names)
{
    for (int index = 1; index <= 127; ++index)
        if (const TerrainPPType* row = TerrainPPByIndex(index); row && !IsWaterPP(index))
            names.push_back(row->name);
    if (const TerrainPPType* water = TerrainPPByIndex(4))
        names.push_back(water->name);
}

void FXNamesForPP(std::vector<eTag>& names, const eTag& ppName)
{
    for (int index = 1; index <= 127; ++index)
        if (const TerrainFXType* row = TerrainFXByIndex(index); row && row->pp.Contains(ppName))
            names.push_back(row->name);
}

const std::vector<TerrainFXType>& TerrainFXTypes()
{
    return TerrainTypeTables::FX();
}

const std::vector<LandTexture>& LandTextures()
{
    return TerrainTypeTables::Textures();
}
}
