#include "device/device_registry.h"

#include "base/unit_constants.h"
#include "core/report.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <string>

namespace Device
{
    namespace
    {
        void (*screenDestroy)() = nullptr;
        void (*windowRelease)() = nullptr;
        constexpr float kTwoPiValue = 6.2831855f;
        constexpr float kPiValue = 3.1415927f;
    }

    eScreenSize& GetScreenSize()
    {
        static eScreenSize size;
        return size;
    }

    namespace
    {
        std::atomic<bool> mainWindowActive{false};
    }

    bool IsMainWindowActive()
    {
        return mainWindowActive.load(std::memory_order_relaxed);
    }

    void SetMainWindowActive(bool active)
    {
        mainWindowActive.store(active, std::memory_order_relaxed);
    }

    bool InitUnitConstants()
    {
        // The base values go through volatile reads so that the division and products below run
        // on the machine, as they would in any other unit compiled without constant folding.
        volatile float unitsPerMetre = Units::kUnitsPerMetre;
        volatile float metresPerKilometre = Units::kMetresPerKilometre;
        volatile float quantsPerSecond = Units::kQuantsPerSecond;
        volatile float secondsPerHour = Units::kSecondsPerHour;
        volatile float gravity = Units::kGravity;
        volatile float degreesPerTurn = Units::kDegreesPerTurn;
        volatile float degreesPerRadian = Units::kDegreesPerRadian;
        const float radiansPerDegree = 1.0f / degreesPerRadian;
        const float unitsPerKilometre = unitsPerMetre * metresPerKilometre;
        const float quantsPerHour = quantsPerSecond * secondsPerHour;
        const float unitsPerQuantPerMps = unitsPerMetre / quantsPerSecond;
        const float unitsPerQuant2PerMps2 = unitsPerMetre / (quantsPerSecond * quantsPerSecond);
        const float radiansPerQuantPerDegreePerSecond = radiansPerDegree / quantsPerSecond;
        const float degreesPerSecondPerRadianPerQuant = 1.0f / radiansPerQuantPerDegreePerSecond;
        struct eCheck
        {
            const char* name;
            float compiled;
            float computed;
        };
        const eCheck checks[] = {
            {"RadiansPerDegree", Units::kRadiansPerDegree, radiansPerDegree},
            {"KilometresPerMetre", Units::kKilometresPerMetre, 1.0f / metresPerKilometre},
            {"HoursPerSecond", Units::kHoursPerSecond, 1.0f / secondsPerHour},
            {"KmhToMetresPerSecond", Units::kMpsPerKmh, metresPerKilometre / secondsPerHour},
            {"MetresPerSecondToKmh", Units::kKmhPerMps, secondsPerHour / metresPerKilometre},
            {"UnitsPerKilometre", Units::kUnitsPerKilometre, unitsPerKilometre},
            {"MillisecondsPerHour", Units::kQuantsPerHour, quantsPerHour},
            {"MetresPerUnit", Units::kMetresPerUnit, 1.0f / unitsPerMetre},
            {"KmhToUnitsPerMs", Units::kUnitsPerQuantPerKmh, unitsPerKilometre / quantsPerHour},
            {"UnitsPerMsToKmh", Units::kKmhPerUnitPerQuant, quantsPerHour / unitsPerKilometre},
            {"MetresPerSecondToUnitsPerMs", Units::kUnitsPerQuantPerMps, unitsPerQuantPerMps},
            {"UnitsPerMsToMetresPerSecond", Units::kMpsPerUnitPerQuant, 1.0f / unitsPerQuantPerMps},
            {"MetresPerSecond2ToUnitsPerMs2", Units::kUnitsPerQuant2PerMps2, unitsPerQuant2PerMps2},
            {"UnitsPerMs2ToMetresPerSecond2", Units::kMps2PerUnitPerQuant2, 1.0f / unitsPerQuant2PerMps2},
            {"GravityUnitsPerMs2", Units::kGravityUnitsPerQuant2, gravity * unitsPerQuant2PerMps2},
            {"DegreesPerSecondToRadiansPerMs", Units::kRadiansPerQuantPerDegreePerSecond,
             radiansPerQuantPerDegreePerSecond},
            {"RadiansPerMsToDegreesPerSecond", Units::kDegreesPerSecondPerRadianPerQuant,
             degreesPerSecondPerRadianPerQuant},
            {"TurnsPerDegree", Units::kTurnsPerDegree, 1.0f / degreesPerTurn},
            {"RadiansPerMsToTurnsPerSecond", Units::kTurnsPerSecondPerRadianPerQuant,
             degreesPerSecondPerRadianPerQuant / degreesPerTurn},
            {"TurnsPerSecondToRadiansPerMs", Units::kRadiansPerQuantPerTurnPerSecond,
             (1.0f / degreesPerSecondPerRadianPerQuant) * degreesPerTurn},
            {"SecondsPerMillisecond", Units::kSecondsPerMillisecond, 1.0f / quantsPerSecond},
            {"HoursPerMillisecond", Units::kHoursPerMillisecond, 1.0f / quantsPerHour},
            {"UnitsPerMs2ToMetresPerSecond2Direct", Units::kUnitsPerMs2PerMps2,
             (quantsPerSecond * quantsPerSecond) / unitsPerMetre},
        };
        bool same = true;
        for (const eCheck& check : checks)
            if (std::bit_cast<uint32_t>(check.compiled) != std::bit_cast<uint32_t>(check.computed))
            {
                WarningString(eReportPlace{"eDeviceRegistry", 0},
                              std::string("Unit constant ") + check.name + " differs from its compiled value");
                same = false;
            }
        return same;
    }

    void SetShutdownHandlers(void (*destroyScreen)(), void (*releaseWindow)())
    {
        screenDestroy = destroyScreen;
        windowRelease = releaseWindow;
    }

    void ShutdownDevices()
    {
        // Sound and media have no devices of their own yet; the order leaves room for them.
        if (screenDestroy)
            screenDestroy();
        if (windowRelease)
            windowRelease();
    }

    void NormalizeRadians(float& angle)
    {
        angle = std::fmod(angle, kTwoPiValue);
        if (angle < 0.0f)
            angle += kTwoPiValue;
        if (angle >= kTwoPiValue)
            angle = 0.0f;
    }

    void NormalizeDegrees(float& angle)
    {
        angle = std::fmod(angle, 360.0f);
        if (angle < 0.0f)
            angle += 360.0f;
        if (angle >= 360.0f)
            angle = 0.0f;
    }

    float HeadingToYaw(float angle)
    {
        return -(angle + kPiValue * 0.5f);
    }

    float SnapAngle(float angle, float stepDegrees)
    {
        const float step = Units::kRadiansPerDegree * stepDegrees;
        if (!(step > 0.0f) || !std::isfinite(angle))
            return angle;
        float r = std::fmod(angle + kTwoPiValue, step);
        // fmod keeps the sign of a negative dividend: below -2 pi that would snap the wrong way.
        if (r < 0.0f)
            r += step;
        return r > step * 0.5f ? angle - r + step : angle - r;
    }
}
