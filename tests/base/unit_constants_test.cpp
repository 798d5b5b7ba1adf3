// The unit constants against the values the simulation data was made with.
#include <gtest/gtest.h>

#include "base/unit_constants.h"

TEST(UnitConstants, DerivedValues)
{
    struct eCase
    {
        const char* name;
        float value;
        float expected;
    };
    const eCase cases[] = {
        {"degrees per radian", Units::kDegreesPerRadian, 57.295776f},
        {"kilometres per metre", Units::kKilometresPerMetre, 0.001f},
        {"m/s per km/h", Units::kMpsPerKmh, 1000.0f / 3600.0f},
        {"km/h per m/s", Units::kKmhPerMps, 3.6f},
        {"units per kilometre", Units::kUnitsPerKilometre, 20000.0f},
        {"quants per hour", Units::kQuantsPerHour, 3600000.0f},
        {"metres per unit", Units::kMetresPerUnit, 0.05f},
        {"units per quant per km/h", Units::kUnitsPerQuantPerKmh, 0.0055556f},
        {"km/h per unit per quant", Units::kKmhPerUnitPerQuant, 180.0f},
        {"units per quant per m/s", Units::kUnitsPerQuantPerMps, 0.02f},
        {"m/s per unit per quant", Units::kMpsPerUnitPerQuant, 50.0f},
        {"units per quant2 per m/s2", Units::kUnitsPerQuant2PerMps2, 0.00002f},
        {"m/s2 per unit per quant2", Units::kMps2PerUnitPerQuant2, 50000.0f},
        {"gravity", Units::kGravityUnitsPerQuant2, 0.0001962f},
        {"degrees/s per radian/quant", Units::kDegreesPerSecondPerRadianPerQuant, 57295.773f},
        {"turns/s per radian/quant", Units::kTurnsPerSecondPerRadianPerQuant, 159.15492f},
        {"radians/quant per turn/s", Units::kRadiansPerQuantPerTurnPerSecond, 0.0062832f},
        {"turns per degree", Units::kTurnsPerDegree, 1.0f / 360.0f},
    };
    for (const eCase& entry : cases)
        EXPECT_NEAR(entry.value, entry.expected, entry.expected * 1e-5f) << entry.name;
    EXPECT_EQ(Units::kRadiansPerDegree, 1.0f / 57.295776f);
}
