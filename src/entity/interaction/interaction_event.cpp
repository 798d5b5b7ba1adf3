#include "entity/interaction/interaction_event.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

#include "data/sdl_reader.h"

namespace Interaction
{
    namespace
    {
        struct eInternedEvents
        {
            std::vector<std::unique_ptr<eEvent>> events;
            // Matching events share their intern key; a mod naming thousands of effects would
            // otherwise make loading quadratic. Each bucket keeps reading order, so the first match
            // is the one a walk of the whole table would find.
            std::unordered_map<uint64_t, std::vector<eEvent*>> byKey;
        };

        eInternedEvents& Interned()
        {
            static eInternedEvents table;
            return table;
        }

        template <class T>
        std::unique_ptr<eEvent> Make()
        {
            return std::make_unique<T>();
        }

        struct eKeywordEntry
        {
            const char* keyword;
            std::unique_ptr<eEvent> (*make)();
        };

        template <class T>
        constexpr eKeywordEntry Entry()
        {
            return {T::kKeyword, &Make<T>};
        }

        constexpr eKeywordEntry kKeywords[] = {
            Entry<eEventBulletHit>(),     Entry<eEventBlastHit>(),   Entry<eEventBlast>(),
            Entry<eEventBlastWreaked>(),  Entry<eEventBreakArmor>(), Entry<eEventBreakArmorAgain>(),
            Entry<eEventBlow>(),          Entry<eEventContact>(),    Entry<eEventOverlap>(),
            Entry<eEventBreak>(),         Entry<eEventDestroy>(),    Entry<eEventRepair>(),
            Entry<eEventPierce>(),        Entry<eEventTerrainPP>(),  Entry<eEventTerrainFX>(),
            Entry<eEventGroundHit>(),     Entry<eEventGrounded>(),   Entry<eEventAnimation>(),
            Entry<eEventAnimationEnd>(),  Entry<eEventOperatable>(), Entry<eEventSpawn>(),
            Entry<eEventIK>(),            Entry<eEventCrew>(),       Entry<eEventBoard>(),
            Entry<eEventFire>(),          Entry<eEventMove>(),       Entry<eEventAccelerate>(),
            Entry<eEventBrake>(),         Entry<eEventTurn>(),       Entry<eEventEngine>(),
            Entry<eEventSwim>(),          Entry<eEventMovementModeChanged>(),
            Entry<eEventHatch>(),
        };
    }

    void eEvent::ReadParameters(eSDLReader&) {}

    bool eEvent::Matches(const eEvent&) const
    {
        return true;
    }

    std::string eEvent::Name() const
    {
        return "unknown";
    }

    void eEventWithName::ReadParameters(eSDLReader& reader)
    {
        if (reader.Peek(TOKEN_STRING))
            name = eTag(reader.ReadString());
    }

    bool eEventWithName::Matches(const eEvent& other) const
    {
        return name == static_cast<const eEventWithName&>(other).name;
    }

    void eEventWithBool::ReadSide(eSDLReader& reader)
    {
        std::string word = reader.ReadIdentifier(true);
        if (word == BeginWord())
            begin = true;
        else if (word == EndWord())
            begin = false;
        else
            reader.ReportError("eInteractionEvent", 58, "unexpected token");
    }

    void eEventWithBool::ReadParameters(eSDLReader& reader)
    {
        ReadSide(reader);
    }

    bool eEventWithBool::Matches(const eEvent& other) const
    {
        return begin == static_cast<const eEventWithBool&>(other).begin;
    }

    void eEventTerrain::ReadParameters(eSDLReader& reader)
    {
        terrain = eTag(reader.ReadString());
        ReadSide(reader);
    }

    bool eEventTerrain::Matches(const eEvent& other) const
    {
        const auto& o = static_cast<const eEventTerrain&>(other);
        return terrain == o.terrain && begin == o.begin;
    }

    std::string eEventTerrain::Name() const
    {
        const char* keyword = EventId() == eEventTerrainPP::kId ? eEventTerrainPP::kKeyword : eEventTerrainFX::kKeyword;
        return std::string(keyword) + " \"" + terrain.ToString() + "\" " + SideWord();
    }

    void eEventBlow::ReadParameters(eSDLReader& reader)
    {
        if (!reader.Peek(TOKEN_IDENTIFIER))
            return;
        if (reader.ReadIdentifier(true) == "opponent")
            opponent = true;
        else
            reader.Unget(); // an entry word of the caller
    }

    bool eEventBlow::Matches(const eEvent& other) const
    {
        return opponent == static_cast<const eEventBlow&>(other).opponent;
    }

    void eEventIK::ReadParameters(eSDLReader& reader)
    {
        ReadSide(reader);
        if (reader.Peek(TOKEN_STRING))
            bone = eTag(reader.ReadString());
    }

    bool eEventIK::Matches(const eEvent& other) const
    {
        const auto& o = static_cast<const eEventIK&>(other);
        return bone == o.bone && begin == o.begin;
    }

    std::string eEventIK::Name() const
    {
        return std::string(kKeyword) + " \"" + bone.ToString() + "\" " + SideWord();
    }

    const std::vector<std::unique_ptr<eEvent>>& EventTable()
    {
        return Interned().events;
    }

    void ClearEventTable()
    {
        eInternedEvents& table = Interned();
        table.byKey.clear();
        table.events.clear();
    }

    const eEvent* ReadEvent(eSDLReader& reader)
    {
        std::unique_ptr<eEvent> event;
        if (reader.Peek(TOKEN_STRING))
            event = std::make_unique<eEventEffect>();
        else
        {
            std::string word = reader.ReadIdentifier(true);
            for (const eKeywordEntry& entry : kKeywords)
                if (word == entry.keyword)
                {
                    event = entry.make();
                    break;
                }
            if (!event)
                reader.ReportError("eInteraction", 90, "unexpected token");
        }
        event->ReadParameters(reader);

        eInternedEvents& table = Interned();
        std::vector<eEvent*>& candidates = table.byKey[event->InternKey()];
        for (eEvent* known : candidates)
            if (known->EventId() == event->EventId() && known->Matches(*event))
                return known;
        candidates.push_back(event.get());
        table.events.push_back(std::move(event));
        return table.events.back().get();
    }
}
