#include "scene/statistics.h"

#include "base/quant_control.h"
#include "data/dda/accessors.h"
#include "data/dda/scope.h"
#include "io/stream.h"
#include "scene/registered_entity.h"
#include "scene/scene_players.h"
#include "scene/scene_services.h"

#include <algorithm>

namespace Scene
{
namespace StatisticsDetail
{
    Stats::eCollector* sceneCollector = nullptr;
    Stats::eNeighbourQuery neighbourQuery = nullptr;
    Stats::eEnemyHitReporter enemyHitReporter = nullptr;

    constexpr const char* kCounterNames[Stats::kCounterCount] = {"enemy", "ally", "own", "lost", "shot",
                                                                 "blast", "burn", "melee", "crush"};

    int32_t WholeSeconds()
    {
        return int32_t(Core::QuantsToSeconds(Core::CurrentQuant()));
    }

    bool IsUnit(const eRegisteredEntity* e)
    {
        return e && (e->isHuman || e->isVehicle);
    }
}


// ---- events

StatsEvent::StatsEvent() : time(Core::CurrentQuant())
{
}

StatsEvent::StatsEvent(int32_t kind) : StatsEvent()
{
    this->kind = kind;
}

StatsEvent StatsEvent::Destroy(eRegisteredEntity* subject, const eAttackRef& attack, uint8_t flag)
{
    StatsEvent event(kStatsDestroy);
    event.subject = subject;
    event.damageKind = attack.damageKind;
    event.attacker.CopyBase(attack);
    event.weapon = attack.weapon;
    event.ammunition = attack.ammunition;
    event.player = flag;
    event.victim.Set(subject);
    event.killer.CopyBase(event.attacker);
    if (!event.attacker.HasPlayer())
        event.killer.FromLastAttacker(subject);
    event.seconds = StatisticsDetail::WholeSeconds();
    return event;
}

StatsEvent StatsEvent::HealthChange(eRegisteredEntity* subject, float value, const eAttackRef& attack)
{
    StatsEvent event(kStatsHealthChange);
    event.subject = subject;
    event.value = value;
    event.damageKind = attack.damageKind;
    event.attacker.CopyBase(attack);
    event.weapon = attack.weapon;
    event.ammunition = attack.ammunition;
    return event;
}

StatsEvent StatsEvent::Bought(uint8_t buyer, const eBoughtUnit* unit, const eTag& budgetKind)
{
    StatsEvent event(kStatsUnitBought);
    event.player = buyer;
    event.unit = unit;
    event.budgetKind = budgetKind.ToString().empty() ? eTag("default") : budgetKind;
    return event;
}

void StatsEvent::Post(StatsEvent& event, bool fromCommand)
{
    if (event.kind == kStatsDestroy)
    {
        const eSceneQueries& queries = Queries();
        if (Ask(queries.serverMaster) && queries.sendStatsDestroy)
            queries.sendStatsDestroy(event);
        // A client counts a destroy only when the master's command brings it, so that every
        // machine counts the same destroys once.
        if (!fromCommand && Ask(queries.serverClient))
            return;
    }
    if (Stats::eCollector* collector = SceneStatsCollector())
        collector->Dispatch(event);
}

namespace Stats
{
const char* CasualtyCounterName(int counter)
{
    return counter >= 0 && counter < kCounterCount ? StatisticsDetail::kCounterNames[counter] : "";
}

// ---- casualties

void eCasualtyProcessor::Properties()
{
    DDA::Property("player", player);
    const char* groups[2] = {"man", "vehicle"};
    int32_t* rows[2] = {men, vehicles};
    for (int g = 0; g < 2; ++g)
        if (DDA::BeginGroup(groups[g]))
        {
            for (int i = 0; i < kCounterCount; ++i)
                DDA::Property(StatisticsDetail::kCounterNames[i], rows[g][i], DDA::Attr().Written(rows[g][i] != 0));
            DDA::EndGroup();
        }
}

bool eCasualtyProcessor::Process(StatsEvent& event)
{
    if (event.kind != kStatsDestroy || !event.subject)
        return true;
    const eUnitRef killer = event.killer;
    int32_t* row = event.subject->isVehicle ? vehicles : (event.subject->isHuman ? men : nullptr);
    if (!row)
        return true;
    const int victimPlayer = event.victim.player;
    if (killer.player == player)
    {
        if (victimPlayer == player)
            ++row[kOwn];
        else
        {
            const int relation = PlayerRelation(player, victimPlayer);
            if (relation == 1)
            {
                ++row[kEnemy];
                switch (event.damageKind)
                {
                case kDamageBullet:
                    ++row[kShot];
                    break;
                case kDamageBlast:
                    ++row[kBlast];
                    break;
                case kDamageBlow:
                    ++row[kMelee];
                    break;
                case kDamageCrush:
                    ++row[kCrush];
                    break;
                case kDamageFire:
                    ++row[kBurn];
                    break;
                default:
                    break;
                }
            }
            else if (relation == 2)
                ++row[kAlly];
        }
    }
    if (victimPlayer == player)
        ++row[kLost];
    return true;
}

std::string eCasualtyProcessor::Describe() const
{
    std::string text = std::to_string(player) + "$ ";
    for (int i = 0; i < kCounterCount; ++i)
        if (men[i] != 0)
            text += std::string(" ") + StatisticsDetail::kCounterNames[i] + " " + std::to_string(men[i]);
    if (std::any_of(std::begin(vehicles), std::end(vehicles), [](int32_t v) { return v != 0; }))
    {
        text += " # ";
        for (int i = 0; i < kCounterCount; ++i)
            if (vehicles[i] != 0)
                text += std::string(" ") + StatisticsDetail::kCounterNames[i] + " " + std::to_string(vehicles[i]);
    }
    return text;
}

// ---- purchases

bool eSpawnProcessor::Process(StatsEvent& event)
{
    if (event.kind != kStatsUnitBought || !event.unit || event.player != player || event.player >= kMaxPlayers)
        return true;
    const int32_t time = StatisticsDetail::WholeSeconds();
    for (const SpawnEntry& entry : entries)
        if (entry.time == time)
            return true;
    SpawnEntry entry;
    entry.unitName = event.unit->name;
    entry.displayName = event.unit->displayName;
    entry.budgetKind = event.budgetKind.ToString();
    entry.cost = event.unit->cost;
    entry.time = time;
    for (const SpawnEntry& old : entries)
        (old.budgetKind == "special" ? entry.specialTotal : entry.regularTotal) += old.cost;
    (entry.budgetKind == "special" ? entry.specialTotal : entry.regularTotal) += entry.cost;
    auto at = std::find_if(entries.begin(), entries.end(), [&](const SpawnEntry& e) { return e.time < time; });
    entries.insert(at, std::move(entry));
    return true;
}

// ---- units

bool eUnitsProcessor::Process(StatsEvent& event)
{
    if (!StatisticsDetail::IsUnit(event.subject))
        return true;
    if (event.kind == kStatsDestroy)
    {
        const int victimPlayer = event.victim.player;
        eRegisteredEntity* killer = event.killer.Unit();
        if (event.killer.player == player && victimPlayer != player && PlayerRelation(player, victimPlayer) == 1 && killer)
            killer->OnKilled(event.subject);
    }
    else if (event.kind == kStatsDamage)
    {
        const eUnitRef& attacker = event.attacker;
        if (event.subject->player == player && attacker.HasPlayer() && attacker.player != player &&
            PlayerRelation(player, attacker.player) == 1)
            event.subject->ReportHostileDamage(attacker);
        else if (attacker.player == player && event.subject->player != player && PlayerRelation(player, event.subject->player) == 1 &&
                 StatisticsDetail::enemyHitReporter)
        {
            eUnitRef hit;
            hit.Set(event.subject);
            StatisticsDetail::enemyHitReporter(attacker.Unit(), hit, event);
        }
    }
    return true;
}

void SetEnemyHitReporter(eEnemyHitReporter reporter) { StatisticsDetail::enemyHitReporter = reporter; }

std::string UnitStatsName(const eRegisteredEntity* unit)
{
    if (!unit)
        return "stub";
    if (unit->isHuman)
    {
        std::string icon, nationality;
        if (!unit->BreedFacts(icon, nationality))
            return "stub";
        // The icon's file name without folder and extension.
        const size_t slash = icon.find_last_of("/\\");
        std::string title = slash == std::string::npos ? icon : icon.substr(slash + 1);
        const size_t dot = title.rfind('.');
        if (dot != std::string::npos)
            title.erase(dot);
        return title + "(" + nationality + ")";
    }
    if (unit->isVehicle || unit->HasDefinitionTag(eTag("tank")) || unit->HasDefinitionTag(eTag("cannon")))
        return unit->name.ToString();
    return "stub";
}

void UnitsEntry::WriteStream(IO::eStream& stream) const
{
    stream.WriteStdString(typeName);
    stream.WriteValue<int32_t>(playerId);
    stream.WriteStdString(statsName);
    stream.WriteValue<int16_t>(int16_t(number));
    stream.WriteValue<int32_t>(infantryKills);
    stream.WriteValue<int32_t>(tankKills);
    stream.WriteValue<float>(score);
    stream.WriteValue<float>(cost);
    stream.WriteValue<int32_t>(count);
}

void UnitsEntry::ReadStream(IO::eStream& stream)
{
    typeName = stream.ReadStdString();
    playerId = stream.ReadValue<int32_t>();
    statsName = stream.ReadStdString();
    number = uint16_t(stream.ReadValue<int16_t>());
    infantryKills = stream.ReadValue<int32_t>();
    tankKills = stream.ReadValue<int32_t>();
    score = stream.ReadValue<float>();
    cost = stream.ReadValue<float>();
    count = stream.ReadValue<int32_t>();
}

void eUnitsProcessor::RecordUnit(int32_t kind, eRegisteredEntity* unit, eRegisteredEntity* victim, float points)
{
    if (!unit)
        return;
    if (kind == kStatsDestroy && victim && !Ask(Queries().cooperativeGame))
        unit->AddScore(victim, points);
    auto old = std::find_if(entries.begin(), entries.end(), [&](const UnitsEntry& e) { return e.number == unit->actorId; });
    if (old != entries.end())
        entries.erase(old);
    UnitsEntry entry;
    entry.number = unit->actorId;
    entry.typeName = unit->displayName;
    entry.statsName = UnitStatsName(unit);
    entry.infantryKills = unit->infantryKills;
    entry.tankKills = unit->tankKills;
    entry.score = unit->score;
    auto at = std::find_if(entries.begin(), entries.end(), [&](const UnitsEntry& e) { return e.score < entry.score; });
    entries.insert(at, std::move(entry));
}

// ---- morale

void SetNeighbourQuery(eNeighbourQuery query)
{
    StatisticsDetail::neighbourQuery = query;
}

void SpreadMorale(eRegisteredEntity* unit, float radius, float amount)
{
    if (!unit || !StatisticsDetail::neighbourQuery)
        return;
    std::vector<std::pair<eRegisteredEntity*, float>> shares;
    float sum = 0;
    for (eRegisteredEntity* other : StatisticsDetail::neighbourQuery(unit))
    {
        const float d = Distance(other->position, unit->position);
        const float w = 1.0f - std::clamp(d / radius, 0.0f, 1.0f);
        shares.push_back({other, w});
        sum += w;
    }
    if (sum > 0)
        for (auto& [other, w] : shares)
            other->ChangeMorale(w * amount / sum);
}

bool eMoraleProcessor::Process(StatsEvent& event)
{
    // Morale belongs to the master; a client's units follow its state.
    if (!StatisticsDetail::IsUnit(event.subject) || Ask(Queries().serverClient))
        return true;
    eRegisteredEntity* attacker = event.attacker.Unit();
    if (event.kind == kStatsDestroy)
    {
        SpreadMorale(event.subject, kMoraleRadius, -60.0f);
        if (attacker && RelationOfActors(event.subject, attacker, false) == 1)
        {
            attacker->ChangeMorale(10.0f);
            SpreadMorale(attacker, kMoraleRadius, 10.0f);
        }
    }
    else if (event.kind == kStatsHealthChange)
    {
        const float v = event.value;
        event.subject->ChangeMorale(20.0f * v);
        if (v < 0)
        {
            event.subject->CapMoraleByHealth();
            if (attacker && RelationOfActors(event.subject, attacker, false) == 1)
                attacker->ChangeMorale(-20.0f * v);
        }
    }
    return true;
}

// ---- collector

eCollector::eCollector()
{
    Init();
}

eCollector::~eCollector()
{
    Clear();
}

void eCollector::Clear()
{
    attacks.clear();
    for (eProcessor* processor : processors)
        delete processor;
    processors.clear();
    std::fill(std::begin(table), std::end(table), nullptr);
}

void eCollector::Init()
{
    Clear();
    for (int i = 0; i < PlayerCount(); ++i)
    {
        table[i] = Push(new eCasualtyProcessor(i));
        table[18 + i] = Push(new eSpawnProcessor(i));
        table[36 + i] = Push(new eUnitsProcessor(i));
    }
    // The event-log writer joins only while the multiplayer core runs.
    Push(new eMoraleProcessor());
}

eProcessor* eCollector::Push(eProcessor* processor)
{
    processors.push_back(processor);
    return processor;
}

eCasualtyProcessor* eCollector::CasualtyOf(int player) const
{
    return player >= 0 && player < 18 ? static_cast<eCasualtyProcessor*>(table[player]) : nullptr;
}

eSpawnProcessor* eCollector::SpawnOf(int player) const
{
    return player >= 0 && player < 18 ? static_cast<eSpawnProcessor*>(table[18 + player]) : nullptr;
}

eUnitsProcessor* eCollector::UnitsOf(int player) const
{
    return player >= 0 && player < 18 ? static_cast<eUnitsProcessor*>(table[36 + player]) : nullptr;
}

void eCollector::SaveAttack(uint64_t key, const eAttackRef& attack)
{
    attacks[key] = attack;
}

bool eCollector::LoadAttack(uint64_t key, eAttackRef& destination) const
{
    auto found = attacks.find(key);
    if (found == attacks.end())
        return false;
    destination = found->second;
    return true;
}

void eCollector::Dispatch(StatsEvent& event)
{
    for (size_t i = 0; i < processors.size(); ++i)
        if (!processors[i]->Process(event))
            break;
}

void eCollector::Properties()
{
    for (size_t i = 0; i < processors.size(); ++i)
        if (DDA::BeginGroup("processor_" + std::to_string(i)))
        {
            processors[i]->Properties();
            DDA::EndGroup();
        }
}

void SetSceneCollector(eCollector* collector)
{
    StatisticsDetail::sceneCollector = collector;
}

void InitSceneCollector()
{
    if (StatisticsDetail::sceneCollector)
        StatisticsDetail::sceneCollector->Init();
}
}

Stats::eCollector* SceneStatsCollector()
{
    return StatisticsDetail::sceneCollector;
}
}
