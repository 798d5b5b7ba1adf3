#include "entity/interaction/terrain_effects.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/console_writer.h"
#include "core/report.h"
#include "data/sdl_reader.h"
#include "entity/entity.h"
#include "entity/game_entity.h"
#include "entity/interaction/interaction_action.h"
#include "entity/interaction/interaction_info.h"
#include "io/repository.h"
#include "scene/terrain_type.h"
#include "scene/territory.h"
#include "text/format.h"

namespace TerrainEffectsDetail
{
    using namespace Interaction;

    const char* const kFile = "/set/interaction_terrain/effects.set";
    // A file of more effects than terrain fx types can name is not ours.
    constexpr size_t kMaxEffects = 1024;

    std::vector<std::unique_ptr<eTerrainEffect>>& Effects()
    {
        static std::vector<std::unique_ptr<eTerrainEffect>> effects;
        return effects;
    }

    void WarnUnknown(const eTag& name, const char* where)
    {
        WarningString(eReportPlace{"eInteractionTerrain", 98},
                      eFormat("Unknown terrain effect : %1%%2%").Arg(name.ToString()).Arg(where).Text());
    }
}

namespace Interaction
{
    using namespace TerrainEffectsDetail;

    eTerrainEffect::eTerrainEffect() : bullet(new eComplexAction), hit(new eComplexAction), detonate(new eComplexAction) {}

    eTerrainEffect::~eTerrainEffect()
    {
        delete bullet;
        delete hit;
        delete detonate;
    }

    void eTerrainEffect::Read(eSDLReader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            if (reader.ReadIdentifier(true) != "on")
                reader.ReportError("eInteractionTerrain", 61, "unexpected token");
            const std::string kind = reader.ReadIdentifier(true);
            eComplexAction* sequence = kind == "bullet" ? bullet : kind == "hit" ? hit : kind == "detonate" ? detonate : nullptr;
            if (!sequence)
                reader.ReportError("eInteractionTerrain", 59, "unexpected token");
            sequence->Read(reader);
            reader.ReadBlockEnd();
        }
    }

    eComplexAction* eTerrainEffect::Sequence(int32_t kind) const
    {
        switch (kind)
        {
        case TERRAIN_BULLET: return bullet;
        case TERRAIN_HIT: return hit;
        case TERRAIN_DETONATE: return detonate;
        default: return nullptr;
        }
    }

    bool LoadTerrainEffects()
    {
        ClearTerrainEffects();
        // A resource tree without terrain effects (tools, tests) simply strikes nothing.
        if (!IO::Repository::Exists(kFile))
            return true;
        try
        {
            eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
            reader.OpenSigned(kFile, "effects");
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                if (Effects().size() >= kMaxEffects)
                    reader.ReportError("eInteractionTerrain", 0, "too many terrain effects");
                reader.ReadBlockStart();
                auto effect = std::make_unique<eTerrainEffect>();
                effect->name = eTag(reader.ReadString().c_str());
                effect->Read(reader);
                Effects().push_back(std::move(effect));
                reader.ReadBlockEnd();
            }
            reader.Close();
        }
        catch (const eSDLError& error)
        {
            Console::eWriter(Console::e_error) << "Terrain effects not loaded: " << error.what();
            ClearTerrainEffects();
            return false;
        }
        // A terrain type naming an effect the file lacks would strike nothing: say so now, once.
        for (const Scene::TerrainFXType& type : Scene::TerrainFXTypes())
            if (!type.effect.IsEmpty() && !FindTerrainEffect(type.effect))
                WarnUnknown(type.effect, eFormat(" (terrain type %1%)").Arg(type.name.ToString()).Text().c_str());
        return true;
    }

    void ClearTerrainEffects()
    {
        Effects().clear();
    }

    const eTerrainEffect* FindTerrainEffect(const eTag& name)
    {
        for (const std::unique_ptr<eTerrainEffect>& effect : Effects())
            if (effect->name == name)
                return effect.get();
        return nullptr;
    }

    size_t TerrainEffectCount()
    {
        return Effects().size();
    }

    void ApplyTerrainEffect(int32_t kind, eInfo& info, float threshold)
    {
        if (!info.Has(INFO_POSITION))
        {
            if (!info.entity)
                return;
            info.SetPosition(info.entity->placement.o);
        }
        const Scene::TerritoryCode code = Scene::TerritoryAt3D(info.position, std::max(threshold, 1.0f));
        const eTag& name = Scene::TerrainFXEffect(code);
        if (name.IsEmpty())
            return;
        if (!name.IsText("air"))
        {
            GenericVec3 point = info.position;
            point.z = TerrainHeight(point.x, point.y);
            if (const Scene::eTerritory* territory = Scene::SceneTerrain())
                territory->WaterSurfaceAt(point);
            info.SetPosition(point);
        }
        const eTerrainEffect* effect = FindTerrainEffect(name);
        if (!effect)
        {
            // Data that names an effect the file lacks is a fault of the data, not of the battle.
            WarnUnknown(name, "");
            return;
        }
        if (eComplexAction* sequence = effect->Sequence(kind))
            sequence->Do(info);
    }
}
