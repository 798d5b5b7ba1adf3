#pragma once
// The simulation's unit constants. The world is measured in units of 1/20 metre and time in quants
// of one millisecond; everything else follows from those and from gravity (9.81 m/s2). Each value
// is a single-precision float computed from the ones before it in the order below, so that every
// subsystem reads the very same bits (speeds and accelerations derived from them reach the
// synchronised simulation).

namespace Units
{
    constexpr float kUnitsPerMetre = 20.0f;
    constexpr float kMetresPerKilometre = 1000.0f;
    constexpr float kQuantsPerSecond = 1000.0f;
    constexpr float kSecondsPerHour = 3600.0f;
    constexpr float kGravity = 9.81f;   // m/s2

    constexpr float kDegreesPerRadian = 57.295776f;
    constexpr float kRadiansPerDegree = 1.0f / kDegreesPerRadian;
    constexpr float kKilometresPerMetre = 1.0f / kMetresPerKilometre;
    constexpr float kHoursPerSecond = 1.0f / kSecondsPerHour;
    constexpr float kMpsPerKmh = kMetresPerKilometre / kSecondsPerHour;
    constexpr float kKmhPerMps = kSecondsPerHour / kMetresPerKilometre;
    constexpr float kUnitsPerKilometre = kUnitsPerMetre * kMetresPerKilometre;
    constexpr float kQuantsPerHour = kQuantsPerSecond * kSecondsPerHour;
    constexpr float kMetresPerUnit = 1.0f / kUnitsPerMetre;
    // Speeds: units per quant.
    constexpr float kUnitsPerQuantPerKmh = kUnitsPerKilometre / kQuantsPerHour;
    constexpr float kKmhPerUnitPerQuant = kQuantsPerHour / kUnitsPerKilometre;
    constexpr float kUnitsPerQuantPerMps = kUnitsPerMetre / kQuantsPerSecond;
    constexpr float kMpsPerUnitPerQuant = 1.0f / kUnitsPerQuantPerMps;
    // Accelerations: units per quant squared.
    constexpr float kUnitsPerQuant2PerMps2 = kUnitsPerMetre / (kQuantsPerSecond * kQuantsPerSecond);
    constexpr float kMps2PerUnitPerQuant2 = 1.0f / kUnitsPerQuant2PerMps2;
    constexpr float kGravityUnitsPerQuant2 = kGravity * kUnitsPerQuant2PerMps2;
    // Turning rates.
    constexpr float kRadiansPerQuantPerDegreePerSecond = kRadiansPerDegree / kQuantsPerSecond;
    constexpr float kDegreesPerSecondPerRadianPerQuant = 1.0f / kRadiansPerQuantPerDegreePerSecond;
    constexpr float kDegreesPerTurn = 360.0f;
    constexpr float kTurnsPerDegree = 1.0f / kDegreesPerTurn;
    constexpr float kTurnsPerSecondPerRadianPerQuant = kDegreesPerSecondPerRadianPerQuant / kDegreesPerTurn;
    constexpr float kRadiansPerQuantPerTurnPerSecond = (1.0f / kDegreesPerSecondPerRadianPerQuant) * kDegreesPerTurn;
}

namespace Units
{
    // Time in milliseconds (a quant is one), named as the sound and media code reads them.
    constexpr float kSecondsPerMillisecond = 1.0f / kQuantsPerSecond;
    constexpr float kHoursPerMillisecond = 1.0f / kQuantsPerHour;
    constexpr float kUnitsPerMs2PerMps2 = (kQuantsPerSecond * kQuantsPerSecond) / kUnitsPerMetre;
}
