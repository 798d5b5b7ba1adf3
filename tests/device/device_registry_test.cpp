#include "base/unit_constants.h"
#include "device/device_registry.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
    TEST(DeviceRegistry, UnitConstantsAreOneSet)
    {
        EXPECT_TRUE(Device::InitUnitConstants());
        EXPECT_NEAR(Units::kUnitsPerQuantPerKmh * 36.0f, 0.2f, 1e-6f);
        EXPECT_NEAR(Units::kKmhPerUnitPerQuant * 0.2f, 36.0f, 1e-4f);
    }

    TEST(DeviceRegistry, AnglesNormaliseAndSnap)
    {
        struct eDegrees
        {
            float in, out;
        };
        for (eDegrees d : {eDegrees{-30, 330}, eDegrees{720, 0}, eDegrees{359.5f, 359.5f}, eDegrees{-720, 0}})
        {
            float a = d.in;
            Device::NormalizeDegrees(a);
            EXPECT_FLOAT_EQ(a, d.out) << d.in;
        }
        float r = -0.5f;
        Device::NormalizeRadians(r);
        EXPECT_NEAR(r, 6.2831855f - 0.5f, 1e-5f);

        const float step15 = 15.0f * Units::kRadiansPerDegree;
        struct eSnap
        {
            float angle, step, result;
        };
        for (eSnap s : {eSnap{0.26f, 15, step15}, eSnap{step15 * 0.5f, 15, 0.0f}, eSnap{step15 * 0.51f, 15, step15},
                        eSnap{-0.26f, 15, -step15},
                        // Below -2 pi: a floor modulo, so it snaps to the nearest step, not away from it.
                        eSnap{-7.0f * step15 * 4.0f - 0.01f, 15, -7.0f * step15 * 4.0f},
                        eSnap{-20.0f, 90, -13.0f * 6.0f * step15}})
            EXPECT_NEAR(Device::SnapAngle(s.angle, s.step), s.result, 1e-4f) << s.angle << " by " << s.step;
        EXPECT_NEAR(Device::HeadingToYaw(0.0f), -1.5707964f, 1e-6f);
    }
}
