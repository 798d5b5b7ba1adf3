#include "actor/pather/pather_profiles.h"

#include "core/console_variable.h"
#include "core/report.h"
#include "data/registry.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "geometry/vector.h"
#include "scene/terrain_type.h"
#include "text/format.h"
#include "text/tag.h"

#include <cmath>
#include <cstdlib>

namespace
{
    Core::eConsoleValue<float> g_linearPathThresholdHuman("g_linearPathThresholdHuman", 1.05f);
    Core::eConsoleValue<float> g_linearPathThresholdVehicle("g_linearPathThresholdVehicle", 1.3f);

    eSDLKeyword* kPatherKeywords = nullptr;
    eSDLKeyword kwProfile(kPatherKeywords, "Profile", Pather::kwProfile);
    eSDLKeyword kwNetwork(kPatherKeywords, "Network", Pather::kwNetwork);
    eSDLKeyword kwLinearPath(kPatherKeywords, "LinearPath", Pather::kwLinearPath);
    eSDLKeyword kwHuman(kPatherKeywords, "Human", Pather::kwHuman);
    eSDLKeyword kwBattleCrusher(kPatherKeywords, "BattleCrusher", Pather::kwBattleCrusher);
    eSDLKeyword kwSkipImpregnable(kPatherKeywords, "SkipImpregnable", Pather::kwSkipImpregnable);
    eSDLKeyword kwPriority(kPatherKeywords, "Priority", Pather::kwPriority);
    eSDLKeyword kwHeight(kPatherKeywords, "Height", Pather::kwHeight);
    eSDLKeyword kwTerrain(kPatherKeywords, "Terrain", Pather::kwTerrain);
    eSDLKeyword kwRadius(kPatherKeywords, "Radius", Pather::kwRadius);

    constexpr float kMaxRadius = 1000.0f * 20.0f;

    std::vector<ePatherProfile> profiles;
    std::vector<ePatherObstacleKind> kinds;

    float ReadFinite(eSDLReader& reader)
    {
        float v = reader.ReadNumber();
        if (!IsValid(v))
            reader.ReportError("ePP_Types", 0, "Profile: number out of range");
        return v;
    }

    void ReadTerrain(eSDLReader& reader, ePatherProfile& profile)
    {
        while (reader.Peek(TOKEN_STRING))
        {
            std::string terrain = reader.ReadString();
            int type = Scene::TerrainPPIndex(eTag(terrain));
            if (type < 0 || type > 15)
                reader.ReportError("ePP_Types", 225, "Profile: Invalid terrain ID");
            float s = Clamp(ReadFinite(reader), 0.0f, 1.0f);
            bool allowed = true;
            if (reader.Peek(TOKEN_INTEGER))
                allowed = reader.ReadInteger() != 0;
            if (s < 1e-5f)
            {
                profile.terrainCost[type] = -1.0f;
                profile.terrainSpeed[type] = -1.0f;
            }
            else
            {
                profile.terrainCost[type] = 1.0f / std::sqrt(s) - 1.0f;
                profile.terrainSpeed[type] = s;
            }
            profile.terrainAllowedAI[type] = allowed;
        }
    }

    void ReadProfile(eSDLReader& reader, ePatherProfile& profile)
    {
        profile.name = reader.ReadString();
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const eSDLToken& t = reader.NextToken();
            int32_t id = t.kind == TOKEN_KEYWORD ? int32_t(t.intValue) : 0;
            switch (id)
            {
            case Pather::kwNetwork: profile.flags |= ePatherProfile::Network; break;
            case Pather::kwLinearPath: profile.flags |= ePatherProfile::LinearPath; break;
            case Pather::kwHuman: profile.flags |= ePatherProfile::Human; break;
            case Pather::kwBattleCrusher: profile.flags |= ePatherProfile::BattleCrusher; break;
            case Pather::kwSkipImpregnable: profile.flags |= ePatherProfile::SkipImpregnable; break;
            case Pather::kwPriority: profile.priority = reader.ReadInteger(); break;
            case Pather::kwRadius:
                profile.radius = ReadFinite(reader) * 20.0f;
                // A negative body inverts every clearance test; one wider than any map overflows the
                // squared reach of two movers and the search boxes grown by it.
                if (!IsValid(profile.radius) || profile.radius < 0.0f || profile.radius > kMaxRadius)
                    reader.ReportError("ePP_Types", 0, "Profile: number out of range");
                break;
            case Pather::kwHeight:
                for (float& cost : profile.slopeCost)
                    cost = ReadFinite(reader);
                break;
            case Pather::kwTerrain: ReadTerrain(reader, profile); break;
            default: reader.ReportError("ePP_Types", 242, "unexpected token");
            }
            reader.ReadBlockEnd();
        }
    }

    // Reads the whole file into `out`; an error throws with the profiles read whole kept in `out`.
    void ReadProfiles(eSDLReader& reader, std::vector<ePatherProfile>& out)
    {
        reader.PushKeywords(kPatherKeywords);
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const eSDLToken& t = reader.NextToken();
            if (t.kind != TOKEN_KEYWORD || t.intValue != Pather::kwProfile)
                reader.ReportError("ePP_Types", 245, "unexpected token");
            if (out.size() >= Pather::kMaxTableSize)
                reader.ReportError("ePP_Types", 0, "Profile: more than 255 pather profiles");
            ePatherProfile profile;
            ReadProfile(reader, profile);
            reader.ReadBlockEnd();
            out.push_back(std::move(profile));
        }
        reader.PopKeywords();
        reader.Close();
    }

    void Load(eSDLReader& reader, const std::string& name)
    {
        std::vector<ePatherProfile> read;
        try
        {
            ReadProfiles(reader, read);
        }
        catch (const eSDLError& error)
        {
            KV_WARNING(eFormat("Pather profiles \"%1%\" refused: %2% (line %3%); %4% profiles kept")
                           .Arg(name)
                           .Arg(error.Message())
                           .Arg(error.Line())
                           .Arg(int32_t(read.size()))
                           .Text());
        }
        profiles = std::move(read);
    }
}

ePatherProfile::ePatherProfile()
{
    for (float& c : slopeCost)
        c = 0.0f;
    for (int i = 0; i < 16; ++i)
    {
        terrainCost[i] = i == 0 ? -1.0f : 0.0f;
        terrainSpeed[i] = i == 0 ? -1.0f : 1.0f;
        terrainAllowedAI[i] = true;
    }
}

float ePatherProfile::LinearPathThreshold() const
{
    return Has(Human) ? float(g_linearPathThresholdHuman) : float(g_linearPathThresholdVehicle);
}

namespace Pather
{
    void LoadPatherProfiles(const std::string& file)
    {
        profiles.clear();
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        try
        {
            reader.OpenSigned(eResourceName(file), "pathers");
        }
        catch (const eSDLError& error)
        {
            KV_WARNING(eFormat("Pather profiles \"%1%\" refused: %2%").Arg(file).Arg(error.Message()).Text());
            return;
        }
        Load(reader, file);
    }

    void ReadPatherProfiles(const std::string& text, const std::string& name)
    {
        profiles.clear();
        eSDLReader reader(eSDLReader::ERROR_EXCEPTION);
        try
        {
            reader.OpenText(text, "pathers");
        }
        catch (const eSDLError& error)
        {
            KV_WARNING(eFormat("Pather profiles \"%1%\" refused: %2%").Arg(name).Arg(error.Message()).Text());
            return;
        }
        Load(reader, name);
    }

    void LoadPatherObstacles(const std::string& key)
    {
        kinds.clear();
        eRegistryNode* root = eRegistry::Root().Find(key);
        if (!root)
            return;
        for (size_t i = 0; i < root->ChildCount(); ++i)
        {
            const eRegistryNode* node = root->ChildAt(i);
            if (kinds.size() >= kMaxTableSize)
            {
                KV_WARNING(eFormat("obstacle \"%1%\" refused: more than 255 obstacle kinds").Arg(node->Name()).Text());
                break;
            }
            ePatherObstacleKind kind;
            kind.name = node->Name();
            kind.costs.assign(profiles.size(), kBlockedCost);
            for (size_t j = 0; j < node->ChildCount(); ++j)
            {
                const eRegistryNode* setting = node->ChildAt(j);
                const std::string& name = setting->Name();
                if (name == "flag_damage")
                    kind.flags |= ePatherObstacleKind::flag_damage;
                else if (name == "flag_human")
                    kind.flags |= ePatherObstacleKind::flag_human;
                else if (name == "flag_crush_in_battle")
                    kind.flags |= ePatherObstacleKind::flag_crush_in_battle;
                else if (name == "flag_skip_impregnable")
                    kind.flags |= ePatherObstacleKind::flag_skip_impregnable;
                else if (uint8_t profile = FindPatherProfile(name); profile != kNoProfile)
                {
                    long long value = std::strtoll(setting->Value().c_str(), nullptr, 0);
                    if (value >= 0)
                        kind.costs[profile] = float(value);
                }
                else
                    KV_WARNING(eFormat("unknown pid \"%s\" in obstacle \"%s\" description").Arg(name).Arg(kind.name).Text());
            }
            kinds.push_back(std::move(kind));
        }
    }

    void ClearPatherTables()
    {
        profiles.clear();
        kinds.clear();
    }

    uint8_t FindPatherProfile(std::string_view name)
    {
        for (size_t i = 0; i < profiles.size(); ++i)
            if (profiles[i].name == name)
                return uint8_t(i);
        return kNoProfile;
    }

    const ePatherProfile& PatherProfileAt(size_t index)
    {
        static const ePatherProfile fallback;
        return index < profiles.size() ? profiles[index] : fallback;
    }

    size_t PatherProfileCount() { return profiles.size(); }

    uint8_t FindObstacleKind(std::string_view name)
    {
        for (size_t i = 0; i < kinds.size(); ++i)
            if (kinds[i].name == name)
                return uint8_t(i);
        return kNoObstacleKind;
    }

    const ePatherObstacleKind& ObstacleKindAt(size_t index)
    {
        static const ePatherObstacleKind fallback;
        return index < kinds.size() ? kinds[index] : fallback;
    }

    size_t ObstacleKindCount() { return kinds.size(); }

    std::vector<ePatherProfile>& MutablePatherProfiles() { return profiles; }
    std::vector<ePatherObstacleKind>& MutableObstacleKinds() { return kinds; }
}
