#pragma once
// Interaction events: what a game entity reacts to (a hit, a blast, a contact, a component that
// breaks, a named effect). Data names an event by a keyword with its parameters or by a quoted name
// alone; every mention of the same event is interned into one object of the process-wide event
// table, so holders compare events by pointer afterwards. The table is filled while interaction
// definitions load and cleared only when they are unloaded or reloaded, never during a battle step.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "text/tag.h"

class eSDLReader;

namespace Interaction
{
    struct eEvent
    {
        virtual ~eEvent() = default;
        virtual void ReadParameters(eSDLReader& reader);
        virtual int32_t EventId() const = 0;
        // Only asked of an event with the same id.
        virtual bool Matches(const eEvent& other) const;
        virtual std::string Name() const;
        // Equal for events that match; lets interning find its candidates without walking the table.
        virtual uint64_t InternKey() const { return uint64_t(EventId()); }
    };

    struct eEventWithName : eEvent
    {
        eTag name;

        void ReadParameters(eSDLReader& reader) override;
        bool Matches(const eEvent& other) const override;
        uint64_t InternKey() const override { return eEvent::InternKey() * 31 + name.Hash(); }
    };

    struct eEventWithBool : eEvent
    {
        bool begin = false;

        virtual const char* BeginWord() const { return "on"; }
        virtual const char* EndWord() const { return "off"; }
        void ReadParameters(eSDLReader& reader) override;
        bool Matches(const eEvent& other) const override;
        uint64_t InternKey() const override { return eEvent::InternKey() * 2 + (begin ? 1 : 0); }

    protected:
        void ReadSide(eSDLReader& reader);
        const char* SideWord() const { return begin ? BeginWord() : EndWord(); }
    };

    struct eEventTerrain : eEventWithBool
    {
        eTag terrain;

        const char* BeginWord() const override { return "enter"; }
        const char* EndWord() const override { return "leave"; }
        void ReadParameters(eSDLReader& reader) override;
        bool Matches(const eEvent& other) const override;
        std::string Name() const override;
        uint64_t InternKey() const override { return eEventWithBool::InternKey() * 31 + terrain.Hash(); }
    };

    // Events without parameters: the name is the keyword.
#define KV_INTERACTION_PLAIN_EVENT(cls, id, keyword)                                                   \
    struct cls : eEvent                                                                                \
    {                                                                                                  \
        static constexpr int32_t kId = id;                                                             \
        static constexpr const char* kKeyword = keyword;                                               \
        int32_t EventId() const override { return kId; }                                               \
        std::string Name() const override { return kKeyword; }                                         \
    };

    // Two-sided events that differ only by id, keyword and side words.
#define KV_INTERACTION_BOOL_EVENT(cls, id, keyword, beginWord, endWord)                                \
    struct cls : eEventWithBool                                                                        \
    {                                                                                                  \
        static constexpr int32_t kId = id;                                                             \
        static constexpr const char* kKeyword = keyword;                                               \
        int32_t EventId() const override { return kId; }                                               \
        const char* BeginWord() const override { return beginWord; }                                   \
        const char* EndWord() const override { return endWord; }                                       \
        std::string Name() const override { return std::string(kKeyword) + " " + SideWord(); }         \
    };

    // Events with an optional quoted name: keyword, blank, the name in double quotes.
#define KV_INTERACTION_NAMED_EVENT(cls, id, keyword)                                                   \
    struct cls : eEventWithName                                                                        \
    {                                                                                                  \
        static constexpr int32_t kId = id;                                                             \
        static constexpr const char* kKeyword = keyword;                                               \
        int32_t EventId() const override { return kId; }                                               \
        std::string Name() const override { return std::string(kKeyword) + " \"" + name.ToString() + "\""; } \
    };

    // A quoted name alone: raised by name from code and data.
    struct eEventEffect : eEventWithName
    {
        static constexpr int32_t kId = 1;
        int32_t EventId() const override { return kId; }
        std::string Name() const override { return "effect \"" + name.ToString() + "\""; }
    };

    KV_INTERACTION_PLAIN_EVENT(eEventBulletHit, 2, "bullet_hit")
    KV_INTERACTION_PLAIN_EVENT(eEventBlastHit, 3, "blast_hit")
    KV_INTERACTION_PLAIN_EVENT(eEventBlast, 4, "blast")
    KV_INTERACTION_PLAIN_EVENT(eEventBlastWreaked, 5, "blast_wreaked")
    KV_INTERACTION_PLAIN_EVENT(eEventBreakArmor, 6, "break_armor")
    KV_INTERACTION_PLAIN_EVENT(eEventBreakArmorAgain, 7, "break_armor_again")

    // A melee blow; the opponent's side is a separate event.
    struct eEventBlow : eEvent
    {
        static constexpr int32_t kId = 8;
        static constexpr const char* kKeyword = "blow";
        bool opponent = false;

        void ReadParameters(eSDLReader& reader) override;
        int32_t EventId() const override { return kId; }
        bool Matches(const eEvent& other) const override;
        std::string Name() const override { return opponent ? "blow opponent" : "blow"; }
        uint64_t InternKey() const override { return eEvent::InternKey() * 2 + (opponent ? 1 : 0); }
    };

    KV_INTERACTION_PLAIN_EVENT(eEventContact, 9, "contact")
    KV_INTERACTION_BOOL_EVENT(eEventOverlap, 10, "overlap", "begin", "end")
    KV_INTERACTION_PLAIN_EVENT(eEventBreak, 11, "break")
    KV_INTERACTION_PLAIN_EVENT(eEventDestroy, 12, "destroy")
    KV_INTERACTION_PLAIN_EVENT(eEventRepair, 13, "repair")
    KV_INTERACTION_PLAIN_EVENT(eEventPierce, 14, "pierce")

    struct eEventTerrainPP : eEventTerrain
    {
        static constexpr int32_t kId = 15;
        static constexpr const char* kKeyword = "terrain_pp";
        int32_t EventId() const override { return kId; }
    };

    struct eEventTerrainFX : eEventTerrain
    {
        static constexpr int32_t kId = 16;
        static constexpr const char* kKeyword = "terrain_fx";
        int32_t EventId() const override { return kId; }
    };

    KV_INTERACTION_PLAIN_EVENT(eEventGroundHit, 17, "ground_hit")
    KV_INTERACTION_BOOL_EVENT(eEventGrounded, 18, "grounded", "on", "off")
    KV_INTERACTION_NAMED_EVENT(eEventAnimation, 19, "animation_event")
    KV_INTERACTION_NAMED_EVENT(eEventAnimationEnd, 20, "animation_end")
    KV_INTERACTION_BOOL_EVENT(eEventOperatable, 21, "operatable", "on", "off")
    KV_INTERACTION_PLAIN_EVENT(eEventSpawn, 22, "spawn")

    // A bone watch crossing its limit; without a bone name it is a different event.
    struct eEventIK : eEventWithBool
    {
        static constexpr int32_t kId = 23;
        static constexpr const char* kKeyword = "ik";
        eTag bone;

        const char* BeginWord() const override { return "begin"; }
        const char* EndWord() const override { return "end"; }
        void ReadParameters(eSDLReader& reader) override;
        int32_t EventId() const override { return kId; }
        bool Matches(const eEvent& other) const override;
        std::string Name() const override;
        uint64_t InternKey() const override { return eEventWithBool::InternKey() * 31 + bone.Hash(); }
    };

    KV_INTERACTION_BOOL_EVENT(eEventCrew, 24, "crew", "in", "out")
    KV_INTERACTION_BOOL_EVENT(eEventBoard, 25, "board", "in", "out")
    KV_INTERACTION_NAMED_EVENT(eEventFire, 26, "fire")
    KV_INTERACTION_BOOL_EVENT(eEventMove, 27, "move", "on", "off")
    KV_INTERACTION_BOOL_EVENT(eEventAccelerate, 28, "accelerate", "on", "off")
    KV_INTERACTION_BOOL_EVENT(eEventBrake, 29, "brake", "on", "off")
    KV_INTERACTION_BOOL_EVENT(eEventTurn, 30, "turn", "on", "off")
    KV_INTERACTION_BOOL_EVENT(eEventEngine, 31, "engine", "on", "off")
    KV_INTERACTION_BOOL_EVENT(eEventSwim, 32, "swim", "on", "off")
    KV_INTERACTION_PLAIN_EVENT(eEventMovementModeChanged, 33, "movement_mode_changed")
    KV_INTERACTION_BOOL_EVENT(eEventHatch, 34, "hatch", "open", "close")

#undef KV_INTERACTION_PLAIN_EVENT
#undef KV_INTERACTION_BOOL_EVENT
#undef KV_INTERACTION_NAMED_EVENT

    // The interned events in order of first reading; the table owns them.
    const std::vector<std::unique_ptr<eEvent>>& EventTable();
    // Deletes every interned event: every pointer handed out before is dangling afterwards.
    void ClearEventTable();

    // Reads one event (a keyword with its parameters, or a quoted name alone) and returns the
    // interned object. Unknown keywords and side words are data errors in the reader's mode.
    const eEvent* ReadEvent(eSDLReader& reader);
}
