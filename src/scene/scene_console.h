#pragma once
// Console variables the scene registers once (scene_registrations.cpp) and other scene files read:
// looked up by name on first use, then read at every use, so a change through the console takes
// effect at once. A variable that is not registered, or holds text, reads as the fallback. Any thread may read; the
// lookup is repeated harmlessly when two threads race to the first use.

#include "core/console_variable.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>

namespace Scene
{
    class eConsoleRef
    {
    public:
        constexpr eConsoleRef(const char* name, int32_t fallback) : name(name), fallback(fallback) {}

        int32_t Get() const
        {
            const Core::ConsoleVariable* found = nullptr;
            if (looked.load(std::memory_order_acquire))
                found = record.load(std::memory_order_acquire);
            else
            {
                found = Core::ConsoleVariable::Find(name);
                record.store(found, std::memory_order_release);
                looked.store(true, std::memory_order_release);
            }
            if (!found)
                return fallback;
            switch (found->Type().kind)
            {
            case Core::eConsoleKind::Bool:
                return *static_cast<const bool*>(found->Value()) ? 1 : 0;
            case Core::eConsoleKind::Int32:
                return *static_cast<const int32_t*>(found->Value());
            case Core::eConsoleKind::Float:
                return FromFloat(*static_cast<const float*>(found->Value()));
            case Core::eConsoleKind::String:
                // A text has no number to give; a script that made the name a text gets the fallback.
                break;
            }
            return fallback;
        }
        operator int32_t() const { return Get(); }

    private:
        // Truncated toward zero; a console script can set any float, so out-of-range values saturate
        // and NaN reads as the fallback instead of being undefined.
        int32_t FromFloat(float value) const
        {
            if (std::isnan(value))
                return fallback;
            if (value >= 2147483647.f)
                return INT32_MAX;
            if (value <= -2147483648.f)
                return INT32_MIN;
            return int32_t(value);
        }

        const char* name;
        int32_t fallback;
        mutable std::atomic<const Core::ConsoleVariable*> record{nullptr};
        mutable std::atomic<bool> looked{false};
    };
}
