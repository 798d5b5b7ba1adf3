#pragma once
// Damage exchanged between the physics, the actors and the damage effects is an amount with a unit:
// 0 projectile damage, 1 health, 2 blast wave, 6 energy (-1: no unit yet). Units convert through
// the common energy scale of the damage settings ("g_energyperprojective", "g_energyperhealth",
// "g_energyperblastwave", read at each use); any other unit converts to and from nothing.

#include <cstdint>

namespace Scene
{
    enum eDamageUnit : int32_t
    {
        DAMAGE_NONE = -1,
        DAMAGE_PROJECTILE = 0,
        DAMAGE_HEALTH = 1,
        DAMAGE_BLAST_WAVE = 2,
        DAMAGE_ENERGY = 6,
    };

    struct DamageAmount
    {
        int32_t unit = DAMAGE_NONE;
        float value = 0.0f;

        // Without a unit the amount takes the given one; otherwise it keeps its own and stores the
        // value converted from the given unit.
        void Set(int32_t newUnit, float newValue);
    };

    float ConvertDamage(const DamageAmount& amount, int32_t targetUnit);
    // The energy of one unit of the kind (0 for a unit without a factor).
    float EnergyPerUnit(int32_t unit);
}
