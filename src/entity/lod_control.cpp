#include "entity/lod_control.h"

#include <memory>

#include "core/console_variable.h"
#include "base/event.h"
#include "base/fatal_error.h"
#include "data/sdl_reader.h"
#include "data/engine_start.h"
#include "io/repository.h"
#include "text/format.h"

namespace LodDetail
{
    Core::eConsoleValue<bool> r_LODEnable("r_LODEnable", true);
    Core::eConsoleValue<int32_t> r_modelq_type("r_modelq_type", 3);
    Core::eConsoleValue<float> r_modelq_low_distance("r_modelq_low_distance", 1000.0f);
    Core::eConsoleValue<float> r_modelq_medium_distance("r_modelq_medium_distance", 500.0f);
    Core::eConsoleValue<float> r_modelq_low_pct("r_modelq_low_pct", 3.0f);
    Core::eConsoleValue<float> r_modelq_medium_pct("r_modelq_medium_pct", 2.0f);

    const char* const kFiles[4] = {
        "/set/level_of_detail.set",
        "/set/level_of_detail_manual.set",
        "/set/level_of_detail_zoom.set",
        "/set/level_of_detail_scenario.set",
    };

    // Classes keep their storage for the whole program: skeletons point at them.
    std::vector<std::unique_ptr<eLODClass>>& Classes()
    {
        static std::vector<std::unique_ptr<eLODClass>> classes;
        return classes;
    }

    eLODOptions options[4];
    int32_t currentVariant = 0;
    float currentZoom = 0.0f;
    int32_t modelQuality = 0;

    float* OptionField(eLODOptions& o, const std::string& word)
    {
        if (word == "zoomfactor") return &o.zoomFactor;
        if (word == "minzoom") return &o.minZoom;
        if (word == "grassdistance") return &o.grassDistance;
        if (word == "grassfadedepth") return &o.grassFadeDepth;
        if (word == "grasszoomfactor") return &o.grassZoomFactor;
        if (word == "grassthinnerdepth") return &o.grassThinnerDepth;
        if (word == "grassthinnerpower") return &o.grassThinnerPower;
        if (word == "shadowfallofffactor") return &o.shadowFalloffFactor;
        return nullptr;
    }

    uint32_t SwitchBit(const std::string& word)
    {
        if (word == "off") return eLODLevel::OFF;
        if (word == "nofog") return eLODLevel::NO_FOG;
        if (word == "nogetshadow") return eLODLevel::NO_GET_SHADOW;
        if (word == "nocastshadow") return eLODLevel::NO_CAST_SHADOW;
        if (word == "noparallax") return eLODLevel::NO_PARALLAX;
        if (word == "nobump") return eLODLevel::NO_BUMP;
        if (word == "nospecular") return eLODLevel::NO_SPECULAR;
        return 0;
    }

    eLODClass& ClassNamed(const std::string& name)
    {
        if (eLODClass* found = FindLODClass(name))
            return *found;
        Classes().push_back(std::make_unique<eLODClass>());
        Classes().back()->name = name;
        return *Classes().back();
    }

    void ReadLevels(eSDLReader& reader, std::vector<eLODLevel>& list)
    {
        float previous = 0.0f;
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            eLODLevel level = list.empty() ? eLODLevel{} : list.back();
            level.flags = (level.flags & ~eLODLevel::NUMBER_MASK) | uint32_t(list.size() + 1);
            if (!reader.Peek(TOKEN_IDENTIFIER) || reader.ReadIdentifier(true) != "distance")
                reader.ReportError("eLODControl", 303, "unexpected token");
            level.distance = reader.ReadNumber();
            if (!(level.distance > previous))
                reader.ReportError("eLODControl", 255, "Distance should be farther than previous one");
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                std::string word = reader.Peek(TOKEN_IDENTIFIER) ? reader.ReadIdentifier(true) : std::string();
                if (word == "parallaxstepsk")
                    level.parallaxStepScale = reader.ReadNumber();
                else if (uint32_t bit = SwitchBit(word))
                    level.flags |= bit;
                else
                    reader.ReportError("eLODControl", 295, "unexpected token");
                reader.ReadBlockEnd();
            }
            list.push_back(level);
            previous = level.distance;
            reader.ReadBlockEnd();
        }
    }

    class eLODReloader : public eEventable
    {
    public:
        eLODReloader() { Subscribe(4020); }
        ~eLODReloader() override { Subscribe(4020, false); }
        void OnEvent(eEvent& event) override
        {
            if (event.id != 4020)
                return;
            EmptyLODLevels();
            LoadLODSets();
        }
    };
}

namespace View::LODControl
{
    // Rebuilds the level lists at every scene initialisation, so edited sets take effect.
    LodDetail::eLODReloader reloader;
}

const eLODLevel& DefaultLODLevel()
{
    static const eLODLevel level{};
    return level;
}

void ReadLODSet(const std::string& file, const char* signature, int32_t variant)
{
    eResourceName name = eResourceName::Normalized(file);
    // Our own sets (and a missing one) stop the program on a data error. A mod's set is outside
    // input: its error is reported and what it had added so far is taken back.
    const bool ours = !IO::Repository::Exists(name) || EngineStart::IsGameOrUserResource(name.Path());
    eSDLReader reader(ours ? eSDLReader::ERROR_FATAL : eSDLReader::ERROR_EXCEPTION);
    std::vector<size_t> kept;
    for (const auto& lodClass : LodDetail::Classes())
        kept.push_back(lodClass->levels[variant].size());
    const eLODOptions keptOptions = LodDetail::options[variant];
    try
    {
        reader.OpenSigned(name, signature);
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            if (reader.Peek(TOKEN_STRING))
            {
                std::string className = reader.ReadString();
                eLODClass& lodClass = LodDetail::ClassNamed(className);
                std::vector<eLODLevel>& list = lodClass.levels[variant];
                LodDetail::ReadLevels(reader, list);
                if (list.empty())
                    reader.ReportError("eLODControl", 308,
                                       eFormat("Empty LOD class '%1%' in %2%").Arg(className).Arg(name.Path()).Text());
            }
            else
            {
                std::string word = reader.Peek(TOKEN_IDENTIFIER) || reader.Peek(TOKEN_KEYWORD) ? reader.ReadIdentifier(true) : "";
                float* field = LodDetail::OptionField(LodDetail::options[variant], word);
                if (!field)
                    reader.ReportError("eLODControl", 223, "unexpected token");
                *field = reader.ReadNumber();
            }
            reader.ReadBlockEnd();
        }
        reader.Close();
    }
    catch (const eSDLError& error)
    {
        auto& classes = LodDetail::Classes();
        for (size_t i = 0; i < classes.size(); ++i)
            classes[i]->levels[variant].resize(i < kept.size() ? kept[i] : 0);
        LodDetail::options[variant] = keptOptions;
        WarningString(eReportPlace{"eLODControl", 0},
                      eFormat("Level-of-detail set %1% left out: %2%").Arg(name.Path()).Arg(error.what()).Text());
    }
}

void LoadLODSets()
{
    for (int32_t variant = 0; variant < 4; ++variant)
        ReadLODSet(LodDetail::kFiles[variant], "levelofdetail", variant);
}

void EmptyLODLevels()
{
    for (auto& lodClass : LodDetail::Classes())
        for (auto& list : lodClass->levels)
            list.clear();
}

void ClearLODClasses()
{
    LodDetail::Classes().clear();
}

eLODClass* FindLODClass(const std::string& name)
{
    for (auto& lodClass : LodDetail::Classes())
        if (lodClass->name == name)
            return lodClass.get();
    return nullptr;
}

eLODOptions& LODOptions(int32_t variant)
{
    return LodDetail::options[variant < 0 || variant > 3 ? 0 : variant];
}

eLODViewState& LODViewState()
{
    static eLODViewState state;
    return state;
}

void UpdateLODVariant()
{
    const eLODViewState& view = LODViewState();
    int32_t variant = 0;
    float zoom = 0.0f;
    if (view.gameControl)
    {
        if (view.manualControl)
        {
            variant = 1;
            if (view.zoomed && view.zoomRatio > LodDetail::options[0].minZoom)
            {
                variant = 2;
                zoom = view.zoomRatio;
            }
        }
    }
    if ((view.gameControl && view.scenarioMode) || view.dialogLayerOff)
        variant = 3;
    SetCurrentLODVariant(variant, zoom);
}

int32_t CurrentLODVariant(float* zoom)
{
    if (zoom)
        *zoom = LodDetail::currentZoom;
    return LodDetail::currentVariant;
}

void SetCurrentLODVariant(int32_t variant, float zoom)
{
    LodDetail::currentVariant = variant;
    LodDetail::currentZoom = zoom;
}

int32_t ModelQuality()
{
    return LodDetail::modelQuality;
}

void SetModelQuality(int32_t quality)
{
    LodDetail::modelQuality = quality;
}

eLODAdjustment AdjustLODDistance(float distance)
{
    const int32_t quality = ModelQuality();
    switch (int32_t(LodDetail::r_modelq_type))
    {
    case 0:
    case 3:
        return {quality, distance};
    case 1:
        if (quality == 1)
            distance += LodDetail::r_modelq_medium_distance;
        else if (quality == 2)
            distance += LodDetail::r_modelq_low_distance;
        return {0, distance};
    case 2:
        if (quality == 1)
            distance *= LodDetail::r_modelq_medium_pct;
        else if (quality == 2)
            distance *= LodDetail::r_modelq_low_pct;
        return {0, distance};
    default:
        return {0, distance};
    }
}

const eLODLevel& SelectLODLevel(const eLODClass& lodClass, float distance, float zoom, int32_t variant)
{
    if (!LodDetail::r_LODEnable)
        return DefaultLODLevel();
    eLODAdjustment adjusted = AdjustLODDistance(distance);
    const std::vector<eLODLevel>& list = lodClass.levels[variant < 0 || variant > 3 ? 0 : variant];
    const float scale = zoom * LODOptions(variant).zoomFactor + 1.0f;
    int32_t n = 0;
    for (const eLODLevel& level : list)
    {
        if (scale * level.distance > adjusted.distance)
            break;
        ++n;
    }
    if (LodDetail::r_modelq_type == 3)
        n = n > adjusted.bias ? n : adjusted.bias;
    else
        n += adjusted.bias;
    if (n > 0 && !list.empty())
        return list[size_t(n < int32_t(list.size()) ? n : int32_t(list.size())) - 1];
    return DefaultLODLevel();
}

const std::vector<eLODLevel>& LODClassLevels(const eLODClass& lodClass)
{
    return lodClass.levels[0];
}

const std::string& LODClassName(const eLODClass& lodClass)
{
    return lodClass.name;
}
