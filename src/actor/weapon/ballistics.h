#pragma once
// The ballistics table: named curves giving a factor by relative distance (distance flown over the
// weapon's aim range), from "/set/ballistics.set" over a built-in default curve (the empty name:
// 1.2 at the muzzle, 0.7 at the aim range, 0 from twice the aim range on). Bullet parameter sets
// hold references to its curves, so it is loaded before the item definitions and cleared after
// them; between the two it does not change and is read without locks.

#include "actor/damage/linear_table.h"
#include "text/tag.h"

#include <memory>
#include <vector>

class eWeaponDamageCurve
{
public:
    float Value(float x) const { return Interaction::LinearTableValue(rows, x); }

    Interaction::eLinearTable rows;
    eTag name;
};

class eWeaponDamageCurves
{
public:
    // Clears, adds the default curve and reads "/set/ballistics.set". A file that does not read is
    // reported and leaves the default curve alone.
    static void Load();
    static void Clear();
    static const eWeaponDamageCurve* Find(const eTag& name);
    static const Interaction::eLinearTable& Damping();
    static size_t Count();

    // A file with more curves, or a curve with more rows, is not a ballistics table.
    static constexpr size_t kMaxCurves = 1024;
    static constexpr size_t kMaxRows = 4096;
};
