#pragma once
// Console variables the scene registers once (scene_registrations.cpp) and other scene files read:
// looked up by name on first use, then read at every use, so a change through the console takes
// effect at once. A variable that is not registered reads as the fallback. Any thread may read; the
// lookup is repeated harmlessly when two threads race to the first use.

#include "core/console_variable.h"

#include <atomic>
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
            const Core::ConsoleVariable* record = found;
            switch (record->Type().kind)
            {
            case Core::eConsoleKind::Bool:
                return *static_cast<const bool*>(record->Value()) ? 1 : 0;
            case Core::eConsoleKind::Int32:
                return *static_cast<const int32_t*>(record->Value());
            default:
                return int32_t(*static_cast<const float*>(record->Value()));
            }
        }
        operator int32_t() const { return Get(); }

    private:
        const char* name;
        int32_t fallback;
        mutable std::atomic<const Core::ConsoleVariable*> record{nullptr};
        mutable std::atomic<bool> looked{false};
    };
}
