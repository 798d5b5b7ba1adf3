#include "gui/page_script_handler.h"

#include "base/quant_control.h"
#include "gui/page_script.h"
#include "platform/perf_counter.h"

#include <algorithm>
#include <cmath>

namespace Script
{
    eTag VariableKey(const std::string& name)
    {
        return eTag("var:" + name);
    }

    eHandler::eHandler(eFunctionTable* table, uint8_t clockKind) : clockKind(clockKind), table(table)
    {
    }

    eHandler::~eHandler() = default;

    int64_t eHandler::Now() const
    {
        if (clock)
            return clock();
        if (clockKind == 0)
            return Platform::PerfCounter() / (Platform::PerfFrequency() / 1000);
        return int64_t(Core::CurrentQuant());
    }

    int64_t eHandler::DueTime(float seconds) const
    {
        // Read with finite seconds within a year; the spread may double that at most.
        const double ms = std::clamp(double(seconds) * 1000.0, -1e12, 1e12);
        return Now() + int64_t(ms);
    }

    void eHandler::AddDelay(eAction* action, std::unique_ptr<eContext> saved, float seconds, const eTag& name)
    {
        const auto same = std::find_if(delays.begin(), delays.end(), [action](const ePendingDelay& d) { return d.action == action; });
        if (same == delays.end())
        {
            delays.push_back({action, std::move(saved), name, DueTime(seconds), true});
            return;
        }
        same->saved = std::move(saved);
        same->due = DueTime(seconds);
        same->armed = true;
    }

    void eHandler::AddEffect(const eTag& name, float seconds)
    {
        const auto same = std::find_if(effects.begin(), effects.end(), [&name](const ePendingEffect& e) { return e.name == name; });
        if (same == effects.end())
            effects.push_back({name, DueTime(seconds), true});
        else
        {
            same->due = DueTime(seconds);
            same->armed = true;
        }
    }

    void eHandler::KillDelay(const eTag& name)
    {
        const auto effect = std::find_if(effects.begin(), effects.end(), [&name](const ePendingEffect& e) { return e.name == name; });
        if (effect != effects.end())
            effects.erase(effect);
        const auto delay = std::find_if(delays.begin(), delays.end(), [&name](const ePendingDelay& d) { return d.name == name; });
        if (delay != delays.end())
            delays.erase(delay);
    }

    DDA::eValue& eHandler::Variable(const eTag& key)
    {
        return variables[key];
    }

    namespace
    {
        // Fires the due entries of a list in order; the others, and what firing schedules, stay.
        // The list is taken out only when something is due, so an idle update allocates nothing.
        template <class Entry, class Due, class Fire>
        void FireDue(std::vector<Entry>& list, Due due, Fire fire)
        {
            if (!std::any_of(list.begin(), list.end(), due))
                return;
            std::vector<Entry> taken;
            taken.swap(list);
            for (Entry& entry : taken)
            {
                if (due(entry))
                    fire(entry);
                else
                    list.push_back(std::move(entry));
            }
        }
    }

    void eHandler::Update()
    {
        const auto due = [this](const auto& entry) { return entry.armed && Now() >= entry.due; };
        FireDue(effects, due, [this](ePendingEffect& entry) {
            eContext context;
            context.owner = this;
            context.FireEffect(entry.name);
        });
        FireDue(delays, due, [this](ePendingDelay& entry) {
            eContext plain;
            eContext* context = entry.saved ? entry.saved.get() : &plain;
            context->owner = this;
            PushContext(context);
            entry.action->Fire();
            PopContext();
            entry.saved.reset();
        });
    }
}
