#include "actor/human/human_vocabulary.h"

#include <utility>

#include "actor/actor.h"
#include "actor/human/abilities/ability_kinds.h"
#include "data/sdl_keyword.h"
#include "entity/interaction/tagged_flags.h"

namespace HumanVocabularyDetail
{
    struct eWord
    {
        const char* text;
        int32_t id;
    };

    constexpr eWord kBlowWords[] = {
        {"Distance", 59}, {"Near", 60}, {"Medium", 61}, {"Far", 62}, {"Self", 63}, {"Animation", 64},
        {"enable_items", 65}, {"disable_items", 66}, {"Fatigue", 67}, {"Opponent", 68}, {"Orientation", 69},
        {"Front", 70}, {"Back", 71}, {"Movement", 72}, {"Stand", 73}, {"Squat", 74}, {"Lie", 75},
        {"Damage", 76}, {"Health", 77}, {"knock_down_time", 78}, {"knock_down_chance", 79}, {"delay", 80},
        {"tags", 81},
    };
    constexpr eWord kSkinWords[] = {{"Skin", 24}};
    constexpr eWord kFxWords[] = {{"Sound", 62}, {"Fire", 63}, {"FromFxEditor", 64}, {"Local", 65}};
    constexpr eWord kVehicleBrainWords[] = {{"LookAround", 697}};
    constexpr eWord kWaypointWords[] = {
        {"radius", 233}, {"offsetz", 234}, {"transition", 235}, {"filter", 236}, {"tag", 237},
        {"mids", 238}, {"inverse", 239}, {"commands", 240}, {"weight", 241}, {"RandomPosition", 242},
    };
    constexpr eWord kWaypointIteratorWords[] = {
        {"First", 134}, {"From", 135}, {"To", 136}, {"Next", 137},
        {"Stopped", 138}, {"Suspended", 139}, {"Direction", 140}, {"Actor", 141},
    };

    // Records live here for the life of the process: the lists point into them.
    template <size_t N>
    struct eList
    {
        eSDLKeyword* head = nullptr;
        eSDLKeyword records[N];
        void Register(const eWord (&words)[N])
        {
            for (size_t i = 0; i < N; ++i)
                RegisterKeyword(&records[i], head, words[i].text, words[i].id);
        }
    };

    eList<std::size(kBlowWords)> blows;
    eList<std::size(kSkinWords)> skin;
    eList<std::size(kFxWords)> fx;
    eList<std::size(kVehicleBrainWords)> vehicleBrain;
    eList<std::size(kWaypointWords)> waypoints;
    eList<std::size(kWaypointIteratorWords)> waypointIterators;

    struct eVariables
    {
        Core::eConsoleInt v_aiSearchPoints{"v_aiSearchPoints", 0};
        Core::eConsoleFloat coverLeaveEnemyDistance{"coverLeaveEnemyDistance", 20.0f};
        Core::eConsoleBool g_testFight{"g_testFight", false};
        Core::eConsoleBool dbg_no_idle_animations{"dbg_no_idle_animations", false};
        Core::eConsoleInt v_dyingAnimation{"v_dyingAnimation", 0};
        Core::eConsoleBool dev_local_fx{"dev_local_fx", true};
    };
    eVariables* variables = nullptr;

    constexpr const char* kAbilityKindNames[Human::kAbilityKindCount] = {
        "Resources", "Resources_Regeneration", "Barricade", "Medic", "Fortification", "Personage",
        "Mechanic", "Veterancy", "Stamina", "Stamina_Regeneration", "Tank", "Vehicle", "Cannon",
        "Weapon_Reload", "weapon_sway_control", "Avoidance", "Melee", "Health", "Health_Regeneration",
        "Speed", "Stealth", "Vision", "SpecialVision", "SpecialAttack", "Weapon",
    };
    int32_t abilityIndex[Human::kAbilityKindCount];
    int32_t abilityCounter = 0;
    bool indicesReset = false;

    Human::eSoldierFlags soldierFlags{-1, -1, -1, -1, -1, -1};

    struct eTables
    {
        std::pair<eTag, eTag> hands[Human::kHandsKindCount];
        eTag smallItems[Human::kSmallItemCount];
        std::array<eTag, 9> hitRecovery;
        eTags emptyHands;
    };
    eTables* tables = nullptr;

    bool registered = false;

    void ResetIndices()
    {
        if (indicesReset)
            return;
        indicesReset = true;
        for (int32_t& index : abilityIndex)
            index = -1;
    }
}

using namespace HumanVocabularyDetail;

void Human::RegisterVocabulary()
{
    if (registered)
        return;
    registered = true;

    blows.Register(kBlowWords);
    skin.Register(kSkinWords);
    fx.Register(kFxWords);
    vehicleBrain.Register(kVehicleBrainWords);
    waypoints.Register(kWaypointWords);
    waypointIterators.Register(kWaypointIteratorWords);

    // The variables register themselves as they are built; they live until the process ends.
    static eVariables built;
    variables = &built;

    // The parameter kinds take the shared counter in start-up order; the ability prototypes are
    // appended in the same order, so a kind's index is its place in the registry.
    ResetIndices();
    for (int32_t kind = 0; kind < kAbilityKindCount; ++kind)
        abilityIndex[kind] = abilityCounter++;
    RegisterAbilityKinds();

    // The actor code's flags come first: asking for one of them registers them all.
    eActor::AbleSelect();
    soldierFlags.emitOnAttack = eActorAbles::BitIndex(eTag("emit_on_attack"));
    soldierFlags.emitPassengersOnEnemy = eActorAbles::BitIndex(eTag("emit_passangers_on_enemy"));
    soldierFlags.emitCrewOnInjure = eActorAbles::BitIndex(eTag("emit_crew_on_injure"));
    soldierFlags.emitOnManDie = eActorAbles::BitIndex(eTag("emit_on_mandie"));
    soldierFlags.burning = eActorAbles::BitIndex(eTag("burning"));
    soldierFlags.sinking = eActorAbles::BitIndex(eTag("sinking"));

    static eTables built_tables;
    const char* handPairs[kHandsKindCount][2] = {
        {"nothing", ""}, {"rocketlauncher", "weapon"}, {"mgun", "weapon"}, {"shortsmg", "weapon"},
        {"smg", "weapon"}, {"rifle", "weapon"}, {"pistol", "weapon"}, {"flame_thrower", "weapon"},
        {"smallitemin1hand", ""}, {"itemin1hand", ""}, {"itemin2hands", ""}, {"human", ""}, {"flag", ""},
    };
    for (int32_t i = 0; i < kHandsKindCount; ++i)
        built_tables.hands[i] = {eTag(handPairs[i][0]), eTag(handPairs[i][1])};
    const char* small[kSmallItemCount] = {"nothing", "grenade", "knife", "chicken", "axe", "binocular"};
    for (int32_t i = 0; i < kSmallItemCount; ++i)
        built_tables.smallItems[i] = eTag(small[i]);
    const char* recovery[9] = {"step_back_after_hit", "step_back_after_hit_1", "step_back_after_body-hit",
                               "step_back_after_body-hit", "step_back_after_body-hit", "stand_after_body-hit",
                               "stand_after_straight_hit", "stand_after_hit", "stand_after_hit_1"};
    for (size_t i = 0; i < 9; ++i)
        built_tables.hitRecovery[i] = eTag(recovery[i]);
    built_tables.emptyHands.Add(eTag("hands_empty"));
    tables = &built_tables;
}

namespace HumanVocabularyDetail
{
    // Before the entry point.
    const bool atStartUp = (Human::RegisterVocabulary(), true);
}

const eSDLKeyword* Human::BlowKeywords() { return blows.head; }
const eSDLKeyword* Human::SkinKeywords() { return skin.head; }
const eSDLKeyword* Human::FxEntityKeywords() { return fx.head; }
const eSDLKeyword* Human::VehicleBrainKeywords() { return vehicleBrain.head; }
const eSDLKeyword* Human::WaypointKeywords() { return waypoints.head; }
const eSDLKeyword* Human::WaypointIteratorKeywords() { return waypointIterators.head; }

Core::eConsoleInt& Human::v_aiSearchPoints() { return (RegisterVocabulary(), variables->v_aiSearchPoints); }
Core::eConsoleFloat& Human::coverLeaveEnemyDistance() { return (RegisterVocabulary(), variables->coverLeaveEnemyDistance); }
Core::eConsoleBool& Human::g_testFight() { return (RegisterVocabulary(), variables->g_testFight); }
Core::eConsoleBool& Human::dbg_no_idle_animations() { return (RegisterVocabulary(), variables->dbg_no_idle_animations); }
Core::eConsoleInt& Human::v_dyingAnimation() { return (RegisterVocabulary(), variables->v_dyingAnimation); }
Core::eConsoleBool& Human::dev_local_fx() { return (RegisterVocabulary(), variables->dev_local_fx); }

int32_t Human::AbilityParamIndex(eAbilityKind kind)
{
    ResetIndices();
    return kind >= 0 && kind < kAbilityKindCount ? abilityIndex[kind] : -1;
}

const char* Human::AbilityKindName(int32_t kind)
{
    return kind >= 0 && kind < kAbilityKindCount ? kAbilityKindNames[kind] : "";
}

const Human::eSoldierFlags& Human::SoldierFlags()
{
    RegisterVocabulary();
    return soldierFlags;
}

int32_t Human::HandsKind(const eTags& tags)
{
    RegisterVocabulary();
    for (int32_t i = 0; i < kHandsKindCount; ++i)
    {
        const auto& [item, second] = tables->hands[i];
        if (tags.Contains(item) && (second.IsEmpty() || tags.Contains(second)))
            return i;
    }
    return 0;
}

int32_t Human::SmallItem(const eTags& tags)
{
    RegisterVocabulary();
    for (int32_t i = 0; i < kSmallItemCount; ++i)
        if (tags.Contains(tables->smallItems[i]))
            return i;
    return 0;
}

const std::array<eTag, 9>& Human::HitRecoveryAnimations()
{
    RegisterVocabulary();
    return tables->hitRecovery;
}

const eTags& Human::EmptyHands()
{
    RegisterVocabulary();
    return tables->emptyHands;
}
