#include "base/quant_control.h"

#include "core/debug_print.h"
#include "base/debug_stack.h"
#include "base/fatal_error.h"
#include "base/platform_info.h"
#include "text/randomizer.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Core
{
    namespace QuantControlDetail
    {
        eQuantHooks& Hooks()
        {
            static eQuantHooks hooks;
            return hooks;
        }

        // The values that restart with the clock, newest first; the list outlives every user.
        eQuantResetValue*& ResetValues()
        {
            static eQuantResetValue* first = nullptr;
            return first;
        }
        std::mutex& ResetValuesLock()
        {
            static std::mutex lock;
            return lock;
        }

        constexpr float kSlowdownEpsilon = 1e-5f;

        // The clock's own identity as slowdown owner (the game speed).
        const void* ClockOwner() { return &QuantControl(); }

        // The debugger output's quant prefix comes from the clock.
        struct eContextInstaller
        {
            eContextInstaller()
            {
                Debug::eContextSources sources;
                sources.currentQuant = [] { return static_cast<int>(CurrentQuant()); };
                sources.inQuant = [] { return IsInQuant(); };
                Debug::SetContextSources(sources);
            }
        };
    }

    void SetQuantHooks(const eQuantHooks& hooks) { QuantControlDetail::Hooks() = hooks; }

    eQuantControl& QuantControl()
    {
        static eQuantControl instance;
        static QuantControlDetail::eContextInstaller installer;
        return instance;
    }

    int32_t CurrentQuant() { return QuantControl().Counter(); }
    bool IsInQuant() { return QuantControl().InQuant(); }

    void eQuantControl::Quant()
    {
        const eQuantHooks& hooks = QuantControlDetail::Hooks();
        if (hooks.multiplayerUpdate)
        {
            eScope scope("mp.core.update_for_quant");
            hooks.multiplayerUpdate();
        }
        if (hooks.gameControlActive && hooks.routePlayerCommands && hooks.gameControlActive())
            hooks.routePlayerCommands();
        if (pauseOwners.empty())
            MoveSlowdown();
        AdvanceCounter();
        eScope scope("quantThread:quant");
        Events::Scene::cmQuant quant;
        SendEvent(quant);
    }

    void eQuantControl::NonPausedQuant()
    {
        PushInQuant(true);
        Quant();
        Events::Scene::cmNonPausedQuant event;
        SendEvent(event);
        PopInQuant();
    }

    void eQuantControl::QuantInScope()
    {
        PushInQuant(true);
        Quant();
        PopInQuant();
    }

    int32_t eQuantControl::AdvanceCounter()
    {
        counter += step;
        return step;
    }

    void eQuantControl::ResetClock()
    {
        counter = 0;
        ResetQuantValues();
    }

    void eQuantControl::SwitchContext(bool inside)
    {
        if (inside)
        {
            XRnd::SetCurrentRandomizer(XRnd::SyncedGlobalRandomizer());
            Platform::SetSimulationFpMode();
        }
        else
        {
            XRnd::SetCurrentRandomizer(XRnd::ThreadRandomizer());
        }
    }

    void eQuantControl::PushInQuant(bool inside)
    {
        bool before = InQuant();
        inQuantStack.push_back(inside);
        if (before != inside)
            SwitchContext(inside);
    }

    void eQuantControl::PopInQuant()
    {
        if (inQuantStack.empty())
            return;
        bool before = InQuant();
        inQuantStack.pop_back();
        bool after = InQuant();
        if (before != after)
            SwitchContext(after);
    }

    bool eQuantControl::InQuant() const { return !inQuantStack.empty() && inQuantStack.back(); }

    void eQuantControl::ApplyQuantContext() { SwitchContext(InQuant()); }

    void eQuantControl::Pause(const void* owner)
    {
        if (IsPausedBy(owner))
            return;
        bool wasEmpty = pauseOwners.empty();
        pauseOwners.push_back(owner);
        if (wasEmpty)
        {
            Events::Scene::cmPause event(true);
            SendEvent(event);
        }
    }

    void eQuantControl::Unpause(const void* owner)
    {
        auto found = std::find(pauseOwners.begin(), pauseOwners.end(), owner);
        if (found == pauseOwners.end())
            return;
        pauseOwners.erase(found);
        if (pauseOwners.empty())
        {
            Events::Scene::cmPause event(false);
            SendEvent(event);
        }
    }

    bool eQuantControl::IsPausedBy(const void* owner) const
    {
        return std::find(pauseOwners.begin(), pauseOwners.end(), owner) != pauseOwners.end();
    }

    void eQuantControl::SetSlowdown(const void* owner, float target, float duration)
    {
        const eQuantHooks& hooks = QuantControlDetail::Hooks();
        if (hooks.multiplayerStarted && hooks.multiplayerStarted())
            return;
        auto found = std::find_if(slowdowns.begin(), slowdowns.end(), [owner](const eSlowdownEntry& e) { return e.owner == owner; });
        if (found == slowdowns.end())
        {
            slowdowns.push_back({target, 0.0f, duration, owner});
            found = slowdowns.end() - 1;
        }
        found->target = target;
        found->duration = duration;
        if (found == slowdowns.end() - 1)
        {
            found->rate = (target - factor) / duration;
            Events::Scene::cmSlowdownUpdate event;
            SendEvent(event);
        }
    }

    void eQuantControl::RemoveSlowdown(const void* owner)
    {
        auto found = std::find_if(slowdowns.begin(), slowdowns.end(), [owner](const eSlowdownEntry& e) { return e.owner == owner; });
        if (found == slowdowns.end())
            return;
        bool newest = found == slowdowns.end() - 1;
        slowdowns.erase(found);
        if (newest)
            RecomputeSlowdownRate();
    }

    void eQuantControl::RecomputeSlowdownRate()
    {
        if (slowdowns.empty())
            return;
        eSlowdownEntry& newest = slowdowns.back();
        newest.rate = (newest.target - factor) / newest.duration;
        Events::Scene::cmSlowdownUpdate event;
        SendEvent(event);
    }

    void eQuantControl::MoveSlowdown()
    {
        using QuantControlDetail::kSlowdownEpsilon;
        if (slowdowns.empty() || !pauseOwners.empty())
            return;
        const eSlowdownEntry& newest = slowdowns.back();
        if (std::fabs(factor - newest.target) <= kSlowdownEpsilon)
            return;
        float moved = factor + newest.rate;
        factor = newest.rate > kSlowdownEpsilon ? std::min(newest.target, moved) : std::max(newest.target, moved);
        if (std::fabs(factor - newest.target) <= kSlowdownEpsilon)
        {
            Events::Scene::cmSlowdownUpdate event;
            SendEvent(event);
        }
    }

    void eQuantControl::ResetSpeed() { SetSlowdown(QuantControlDetail::ClockOwner(), 1.0f, 1.0f); }

    float eQuantControl::SlowdownTarget() const { return slowdowns.empty() ? 1.0f : slowdowns.back().target; }

    std::optional<float> eQuantControl::OwnSpeedTarget() const
    {
        for (const eSlowdownEntry& entry : slowdowns)
            if (entry.owner == QuantControlDetail::ClockOwner())
                return entry.target;
        return std::nullopt;
    }

    bool eQuantControl::IsUsableFactor(float value) { return std::isfinite(value) && value > 0.0f; }

    void eQuantControl::ApplySceneSpeed(float value)
    {
        if (!IsUsableFactor(value))
        {
            KV_WARNING("Game speed " + std::to_string(value) + " in the scene cannot be used; normal speed (1.0) is used");
            value = 1.0f;
        }
        SetSlowdown(QuantControlDetail::ClockOwner(), value, kGameSpeedSteps);
    }

    void eQuantControl::UnexpectedToken() { KV_FATAL("unexpected token"); }

    void eQuantControl::ResetAll()
    {
        inQuantStack.clear();
        slowdowns.clear();
        pauseOwners.clear();
        counter = 0;
        step = 1;
        factor = 1.0f;
        XRnd::SetCurrentRandomizer(XRnd::ThreadRandomizer());
    }

    eQuantResetValue::eQuantResetValue(const char* name, int32_t resetValue)
        : name(name ? name : ""), value(resetValue), resetValue(resetValue)
    {
        std::lock_guard<std::mutex> hold(QuantControlDetail::ResetValuesLock());
        next = QuantControlDetail::ResetValues();
        QuantControlDetail::ResetValues() = this;
    }

    eQuantResetValue::~eQuantResetValue()
    {
        std::lock_guard<std::mutex> hold(QuantControlDetail::ResetValuesLock());
        for (eQuantResetValue** link = &QuantControlDetail::ResetValues(); *link; link = &(*link)->next)
            if (*link == this)
            {
                *link = next;
                break;
            }
    }

    void ResetQuantValues()
    {
        std::lock_guard<std::mutex> hold(QuantControlDetail::ResetValuesLock());
        for (eQuantResetValue* v = QuantControlDetail::ResetValues(); v; v = v->next)
            v->value = v->resetValue;
    }

    const std::vector<eSpeedLevel>& SpeedLevels()
    {
        static const std::vector<eSpeedLevel> levels = {{0, 3.6f}, {1, 1.8f}, {2, 1.0f}, {3, 0.5f}, {4, 0.3f}};
        return levels;
    }

    const eSpeedLevel* FindSpeedLevel(int32_t id)
    {
        for (const eSpeedLevel& level : SpeedLevels())
            if (level.id == id)
                return &level;
        return nullptr;
    }

    const eSpeedLevel* FindSpeedLevelByFactor(float factor)
    {
        for (const eSpeedLevel& level : SpeedLevels())
            if (level.factor == factor)
                return &level;
        return nullptr;
    }

    std::pair<int32_t, int32_t> BracketSpeedLevels(float factor)
    {
        const std::vector<eSpeedLevel>& levels = SpeedLevels();
        if (factor > levels.front().factor || factor < levels.back().factor)
            return {-1, levels.front().id};
        for (size_t i = 0; i + 1 < levels.size(); ++i)
        {
            if (factor == levels[i].factor)
                return {-1, levels[i].id};
            if (factor == levels[i + 1].factor)
                return {-1, levels[i + 1].id};
            if (levels[i + 1].factor <= factor && factor <= levels[i].factor)
                return {levels[i].id, levels[i + 1].id};
        }
        return {-1, -1};
    }
}
