#include "scene/damage_amount.h"

#include "core/console_variable.h"

#include <atomic>

namespace Scene
{
namespace DamageAmountDetail
{
    // A float console variable looked up once and read at every use; the fallback while it is
    // not registered.
    class eFloatRef
    {
    public:
        constexpr eFloatRef(const char* name, float fallback) : name(name), fallback(fallback) {}
        float Get() const
        {
            if (!looked.load(std::memory_order_acquire))
            {
                record.store(Core::ConsoleVariable::Find(name), std::memory_order_release);
                looked.store(true, std::memory_order_release);
            }
            const Core::ConsoleVariable* found = record.load(std::memory_order_acquire);
            if (!found || found->Type().kind != Core::eConsoleKind::Float)
                return fallback;
            return *static_cast<const float*>(found->Value());
        }

    private:
        const char* name;
        float fallback;
        mutable std::atomic<const Core::ConsoleVariable*> record{nullptr};
        mutable std::atomic<bool> looked{false};
    };

    const eFloatRef projectile("g_energyperprojective", 1.0f);
    const eFloatRef health("g_energyperhealth", 0.1f);
    const eFloatRef blastWave("g_energyperblastwave", 5.0f);
}

float EnergyPerUnit(int32_t unit)
{
    switch (unit)
    {
    case DAMAGE_PROJECTILE:
        return DamageAmountDetail::projectile.Get();
    case DAMAGE_HEALTH:
        return DamageAmountDetail::health.Get();
    case DAMAGE_BLAST_WAVE:
        return DamageAmountDetail::blastWave.Get();
    case DAMAGE_ENERGY:
        return 1.0f;
    default:
        return 0.0f;
    }
}

float ConvertDamage(const DamageAmount& amount, int32_t targetUnit)
{
    const float energy = amount.unit == DAMAGE_ENERGY ? amount.value : amount.value * EnergyPerUnit(amount.unit);
    if (targetUnit == DAMAGE_ENERGY)
        return energy;
    const float per = EnergyPerUnit(targetUnit);
    // A unit without a factor (or a factor set to 0 through the console) converts to nothing
    // rather than to infinity.
    return per == 0.0f ? 0.0f : energy / per;
}

void DamageAmount::Set(int32_t newUnit, float newValue)
{
    if (unit == DAMAGE_NONE)
    {
        unit = newUnit;
        value = newValue;
        return;
    }
    value = ConvertDamage({newUnit, newValue}, unit);
}
}
