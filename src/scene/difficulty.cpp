#include "scene/difficulty.h"

#include "core/report.h"
#include "data/sdl_reader.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "scene/registered_entity.h"
#include "scene/scene_manager.h"
#include "scene/scene_players.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <strings.h>

namespace Scene
{
namespace DifficultyDetail
{
    // The lookup order of the keys (a name search walks it from the top).
    struct eKey
    {
        const char* name;
        int32_t index;
    };
    constexpr eKey kKeys[] = {
        {"health", 1}, {"vehicle_health", 2}, {"accuracy", 4}, {"translate_damage", 3}, {"burst", 6},
        {"firing_timeout", 12}, {"grenade_timeout", 13}, {"health_increase", 14}, {"vehicle_burst", 7},
        {"recoil", 8}, {"recoil_zoom", 9}, {"vehicle_recoil", 10}, {"armor", 11}, {"mounted_mgun", 17},
        {"cover_mgun_accuracy", 18}, {"cover_mgun_burst", 19}, {"cover_mgun_delay", 20}, {"ai_damage", 21},
        {"cover_damage", 22}, {"cover_hitchance", 23}, {"crawl_damage", 24}, {"crawl_hitchance", 25},
        {"blast_crawl", 26}, {"blast_crawl_prepared", 27}, {"blast_cover", 28}, {"blast_cover_prepared", 29},
        {"blast_squat", 30}, {"death_delay_min", 15}, {"death_delay_max", 16},
    };

    // Bounds on outside files: a table is a handful of points; a chain of bases a few files.
    constexpr size_t kMaxTablePoints = 1024;
    constexpr int32_t kMaxBaseDepth = 16;

    eDifficultyTables& Tables()
    {
        static eDifficultyTables tables;
        return tables;
    }

    const DifficultyRecord& DefaultRecord()
    {
        static const DifficultyRecord record;
        return record;
    }

    // Names being loaded right now (a base that leads back to one of them is a cycle).
    std::vector<std::string>& Loading()
    {
        static std::vector<std::string> loading;
        return loading;
    }

    std::atomic<bool> missingWarned{false};

    std::string FileTitle(const eResourceName& file)
    {
        std::string name = file.Path();
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos)
            name = name.substr(slash + 1);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos)
            name = name.substr(0, dot);
        return eTag(name).ToString();
    }

    // Factors and table points are a few units; a million leaves room for any tuning while keeping
    // a table's interpolation and a factor applied to a weight finite (3e38 - (-3e38) is infinity).
    constexpr float kMaxValue = 1e6f;

    float ReadFinite(eSDLReader& reader)
    {
        const float value = reader.ReadNumber();
        if (!std::isfinite(value))
            reader.ReportError("eSceneDifficulty", __LINE__, "a difficulty value must be a finite number");
        if (std::fabs(value) > kMaxValue)
            reader.ReportError("eSceneDifficulty", __LINE__, "a difficulty value must lie within -1000000 ... 1000000");
        return value;
    }

    void ReadDifficultyFactors(eSDLReader& reader, const std::vector<DifficultyRelation*>& targets)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string key = reader.ReadIdentifier(true);
            if (key == "cover_efficiency")
            {
                while (reader.Peek(TOKEN_NUMBER))
                {
                    const float x = ReadFinite(reader);
                    const float y = ReadFinite(reader);
                    for (DifficultyRelation* relation : targets)
                    {
                        if (relation->table.size() >= kMaxTablePoints)
                            reader.ReportError("eSceneDifficulty", __LINE__, "cover_efficiency has too many points");
                        if (!relation->table.empty() && x < relation->table.back().first)
                            reader.ReportError("eSceneDifficulty", __LINE__, "cover_efficiency x values must ascend");
                        relation->table.push_back({x, y});
                    }
                }
            }
            else
            {
                const int32_t index = DifficultyFactorIndex(key);
                if (index < 0)
                    reader.ReportError("eSceneDifficulty", __LINE__, "unexpected token");
                const float value = ReadFinite(reader);
                for (DifficultyRelation* relation : targets)
                    relation->factor[index] = value;
            }
            reader.ReadBlockEnd();
        }
    }

    void ReadDifficultyRelations(eSDLReader& reader, DifficultyRecord& record)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string name = reader.ReadIdentifier(true);
            std::vector<DifficultyRelation*> targets;
            if (name == "any")
                targets = {&record.player, &record.ally, &record.neutral, &record.enemy};
            else if (name == "player")
                targets = {&record.player};
            else if (name == "ally")
                targets = {&record.ally};
            else if (name == "neutral")
                targets = {&record.neutral};
            else if (name == "enemy")
                targets = {&record.enemy};
            else
                reader.ReportError("eSceneDifficulty", __LINE__, "unexpected token");
            ReadDifficultyFactors(reader, targets);
            reader.ReadBlockEnd();
        }
    }

    const DifficultyRelation& RelationFor(const DifficultyRecord& record, const eRegisteredEntity& unit, int32_t index)
    {
        const eDifficultyQueries& queries = DifficultyQueries();
        if (queries.userControlled && queries.userControlled(unit))
            return record.player;
        switch (PlayerRelation(CurrentPlayer(), unit.Player()))
        {
        case 1:
            return record.enemy;
        case 2:
            if (index == DF_HEALTH_INCREASE && !(queries.selectable && queries.selectable(unit)))
                return record.enemy;
            return record.ally;
        default:
            return record.neutral;
        }
    }

    std::string ManagerDifficulty()
    {
        return SceneManager() ? SceneManager()->difficulty.ToString() : std::string();
    }

    bool Ask(const std::function<bool()>& query)
    {
        return query && query();
    }
}

int32_t DifficultyFactorIndex(const std::string& key)
{
    for (const DifficultyDetail::eKey& entry : DifficultyDetail::kKeys)
        if (strcasecmp(entry.name, key.c_str()) == 0)
            return entry.index;
    return -1;
}

void DifficultyRelation::Reset()
{
    for (float& value : factor)
        value = 1.0f;
    table.clear();
}

float DifficultyRelation::TableValue(float t) const
{
    if (table.empty())
        return 1.0f;
    // A NaN distance (a broken position) counts as no distance instead of ending the program.
    if (std::isnan(t))
        t = 0.0f;
    if (table.size() == 1 || t <= table.front().first)
        return table.front().second;
    if (t >= table.back().first)
        return table.back().second;
    for (size_t i = 1; i < table.size(); ++i)
    {
        const auto& [x1, y1] = table[i];
        if (x1 < t)
            continue;
        const auto& [x0, y0] = table[i - 1];
        if (x0 >= t)
            return y0;
        if (t >= x1)
            return y1;
        return y0 + (y1 - y0) * (t - x0) / (x1 - x0);
    }
    return table.back().second;
}

const eDifficultyTables& DifficultyTables()
{
    return DifficultyDetail::Tables();
}

eDifficultyQueries& DifficultyQueries()
{
    static eDifficultyQueries queries;
    return queries;
}

void ClearDifficulties()
{
    DifficultyDetail::Tables().clear();
    DifficultyDetail::missingWarned = false;
}

void LoadDifficulties()
{
    ClearDifficulties();
    LoadDifficultyFolder(eResourceName("/set/difficulty"), 0);
    if (const eManager* manager = SceneManager(); manager && !manager->originPath.root.empty())
        LoadDifficultyFolder(manager->originPath.root, 1);
}

void LoadDifficultyFolder(const eResourceName& folder, uint8_t sceneDefined)
{
    std::vector<eResourceName> files;
    for (IO::Repository::eEnumerator found(folder, ".dl"); found.Found(); found.Next())
        files.push_back(found.Name());
    for (const eResourceName& file : files)
        if (LoadDifficultyFile(file, sceneDefined != 0))
            DifficultyDetail::Tables()[DifficultyDetail::FileTitle(file)].sceneDefined = sceneDefined;
}

const DifficultyRecord* LoadDifficultyFile(const eResourceName& file, bool outside)
{
    const std::string name = DifficultyDetail::FileTitle(file);
    auto& loading = DifficultyDetail::Loading();
    DifficultyRecord record;
    eSDLReader reader;
    if (outside)
        reader.SetErrorMode(eSDLReader::ERROR_EXCEPTION);
    loading.push_back(name);
    struct ePop
    {
        std::vector<std::string>& list;
        ~ePop() { list.pop_back(); }
    } pop{loading};
    try
    {
        reader.OpenSigned(file, "difficulty");
        if (reader.Peek(TOKEN_STRING))
        {
            const std::string base = eTag(reader.ReadString()).ToString();
            const bool cycle = std::find(loading.begin(), loading.end(), base) != loading.end();
            auto& tables = DifficultyDetail::Tables();
            // A base is a name in the difficulty folder: "..", a separator or a drive would reach any
            // file of the game or the profile and store it under a difficulty's name.
            const bool leaves = base == "." || base == ".." || base.find_first_of("/\\:") != std::string::npos;
            if (leaves)
                KV_WARNING("Difficulty " + file.Path() + ": the base '" + base + "' is not a name in the difficulty folder; the difficulty starts from factors 1");
            else if (cycle)
                KV_WARNING("Difficulty " + file.Path() + ": the base '" + base + "' leads back to itself; the difficulty starts from factors 1");
            else if (!tables.count(base) && loading.size() > size_t(DifficultyDetail::kMaxBaseDepth))
                KV_WARNING("Difficulty " + file.Path() + ": the chain of bases is too long at '" + base + "'");
            else
            {
                if (!tables.count(base))
                {
                    // The base as written, else its file with the extension.
                    const eResourceName baseFile = eResourceName::Normalized("/set/difficulty/" + base);
                    if (IO::Repository::Exists(baseFile))
                        LoadDifficultyFile(baseFile, outside);
                    else if (IO::Repository::Exists(baseFile + ".dl"))
                        LoadDifficultyFile(baseFile + ".dl", outside);
                }
                auto found = tables.find(base);
                if (found != tables.end())
                    record = found->second;
                else
                    KV_WARNING("Difficulty " + file.Path() + ": no base difficulty '" + base + "'; the difficulty starts from factors 1");
            }
        }
        DifficultyDetail::ReadDifficultyRelations(reader, record);
        reader.Close();
    }
    catch (const eSDLError& error)
    {
        KV_WARNING(std::string("Difficulty not loaded: ") + error.what());
        return nullptr;
    }
    DifficultyRecord& stored = DifficultyDetail::Tables()[name];
    stored = record;
    return &stored;
}

const DifficultyRelation& DifficultyFor(const eRegisteredEntity& unit, int32_t index)
{
    const eDifficultyQueries& queries = DifficultyQueries();
    const auto& tables = DifficultyDetail::Tables();
    if (DifficultyDetail::Ask(queries.multiplayerCore))
    {
        if (DifficultyDetail::Ask(queries.cooperativeGame) || IsCampaignScene())
        {
            auto found = tables.find(DifficultyDetail::ManagerDifficulty());
            if (found == tables.end())
            {
                if (!DifficultyDetail::missingWarned.exchange(true))
                    KV_WARNING("Difficulty '" + DifficultyDetail::ManagerDifficulty() + "' is not loaded: its factors are 1");
                return DifficultyDetail::DefaultRecord().player;
            }
            const DifficultyRecord& record = found->second;
            if (!DifficultyDetail::Ask(queries.multiplayerGame) || (queries.userControlled && queries.userControlled(unit)))
                return record.player;
            const std::string team = queries.team ? queries.team(unit).ToString() : std::string();
            return team == "a" ? record.ally : team == "b" ? record.enemy : record.neutral;
        }
        if (DifficultyDetail::Ask(queries.competitiveGame))
        {
            // A missing "multiplayer" is answered by the default record rather than inserted:
            // the step's workers read the tables at the same time.
            auto found = tables.find("multiplayer");
            return found == tables.end() ? DifficultyDetail::DefaultRecord().ally : found->second.ally;
        }
    }
    auto found = tables.find(DifficultyDetail::ManagerDifficulty());
    if (found == tables.end())
        return DifficultyDetail::DefaultRecord().ally;
    return DifficultyDetail::RelationFor(found->second, unit, index);
}

float ApplyDifficulty(int32_t index, const eRegisteredEntity& unit, float& value)
{
    if (index >= 0 && index < kDifficultyFactorCount)
        value *= DifficultyFor(unit, index).factor[index];
    return value;
}

float ApplyCoverDifficulty(int32_t index, const eRegisteredEntity& unit, float distance, float& value)
{
    if (index < 0 || index >= kDifficultyFactorCount)
        return value;
    const DifficultyRelation& relation = DifficultyFor(unit, index);
    const float f = relation.factor[index];
    if (index >= DF_COVER_DAMAGE && index <= DF_CRAWL_HITCHANCE && !relation.table.empty())
    {
        const float t = distance * 0.05f;
        const float w = relation.TableValue(t);
        value *= 1.0f + (f - 1.0f) * w;
    }
    else
        value *= f;
    return value;
}

bool DifficultyExists(const std::string& name)
{
    return DifficultyDetail::Tables().count(name) != 0;
}

bool IsSceneDifficulty(const std::string& name)
{
    auto found = DifficultyDetail::Tables().find(name);
    return found != DifficultyDetail::Tables().end() && found->second.sceneDefined != 0;
}

std::vector<std::string> ListDifficulties()
{
    std::vector<std::string> names{std::string()};
    for (const auto& [name, record] : DifficultyDetail::Tables())
        names.push_back(name);
    return names;
}
}
