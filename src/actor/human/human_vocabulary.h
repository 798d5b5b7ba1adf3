#pragma once
// The soldier code's start-up vocabulary: the keyword lists of melee blows, skins, the effects
// entity, the vehicle brain and the mission waypoints, the soldier console variables, the numbering
// of the ability parameter kinds, the soldier actor flags and the tag tables the animation handler
// matches hands against.
//
// Everything is entered by RegisterVocabulary, which a start-up object of this unit calls before
// the entry point; other code may call it again (tests, tools), later calls do nothing. The order
// inside it is fixed because the parameter kind indices and the flag bits are taken from counters.
// After start-up everything here is read-only (the flags registry excepted, which only grows).

#include <array>
#include <cstdint>

#include "core/console_variable.h"
#include "text/tag.h"

struct eSDLKeyword;

namespace Human
{
    void RegisterVocabulary();

    // The keyword lists (heads; null until registered).
    const eSDLKeyword* BlowKeywords();
    const eSDLKeyword* SkinKeywords();
    const eSDLKeyword* FxEntityKeywords();
    const eSDLKeyword* VehicleBrainKeywords();
    const eSDLKeyword* WaypointKeywords();
    const eSDLKeyword* WaypointIteratorKeywords();

    // Console variables of the soldier code.
    Core::eConsoleInt& v_aiSearchPoints();
    Core::eConsoleFloat& coverLeaveEnemyDistance();
    Core::eConsoleBool& g_testFight();
    Core::eConsoleBool& dbg_no_idle_animations();
    Core::eConsoleInt& v_dyingAnimation();
    Core::eConsoleBool& dev_local_fx();

    // The ability parameter kinds by type index, in start-up order.
    constexpr int32_t kAbilityKindCount = 25;
    enum eAbilityKind : int32_t
    {
        ABILITY_RESOURCES,
        ABILITY_RESOURCES_REGENERATION,
        ABILITY_BARRICADE,
        ABILITY_MEDIC,
        ABILITY_FORTIFICATION,
        ABILITY_PERSONAGE,
        ABILITY_MECHANIC,
        ABILITY_VETERANCY,
        ABILITY_STAMINA,
        ABILITY_STAMINA_REGENERATION,
        ABILITY_TANK,
        ABILITY_VEHICLE,
        ABILITY_CANNON,
        ABILITY_WEAPON_RELOAD,
        ABILITY_WEAPON_SWAY_CONTROL,
        ABILITY_AVOIDANCE,
        ABILITY_MELEE,
        ABILITY_HEALTH,
        ABILITY_HEALTH_REGENERATION,
        ABILITY_SPEED,
        ABILITY_STEALTH,
        ABILITY_VISION,
        ABILITY_SPECIAL_VISION,
        ABILITY_SPECIAL_ATTACK,
        ABILITY_WEAPON,
    };
    // The type index the counter gave the kind at start-up (-1 before), and the kind's name as data
    // write it ("Health_Regeneration"; data name it in lower case).
    int32_t AbilityParamIndex(eAbilityKind kind);
    const char* AbilityKindName(int32_t kind);

    // The bits of the soldier actor flags, in the actor's ables registry.
    struct eSoldierFlags
    {
        int32_t emitOnAttack, emitPassengersOnEnemy, emitCrewOnInjure, emitOnManDie, burning, sinking;
    };
    const eSoldierFlags& SoldierFlags();

    // Hands kinds 0..12: the first pair whose item tag the list holds together with its second tag;
    // 0 ("nothing") when none matches.
    constexpr int32_t kHandsKindCount = 13;
    int32_t HandsKind(const eTags& tags);
    // Small items 0..5: the first tag of the table the list holds; 0 when none.
    constexpr int32_t kSmallItemCount = 6;
    int32_t SmallItem(const eTags& tags);
    // The recovery animations after a hit, and the set {"hands_empty"}.
    const std::array<eTag, 9>& HitRecoveryAnimations();
    const eTags& EmptyHands();
}
