#pragma once
// What a game entity's painting asks of the subsystems above it: the game control (the unit the
// player steers directly, manual control, the tint switch), the outline manager and a few actor
// facts. Those subsystems fill the slots once they are there; an empty slot answers none, off or
// false. The slots are called on the paint worker threads and must only read.

#include <cstdint>

class eEntity;
class eGameEntity;

namespace Entity
{
    // An outline the outline manager keeps for an entity.
    struct eOutline
    {
        // The relation kind whose manager setting decides whether the outline counts.
        int32_t kind = 0;
        int32_t mode = 0;
        uint32_t colour = 0;
        // 0 .. 1: the record's outline alpha is this x 255.
        float strength = 1.0f;
    };

    struct ePaintQueries
    {
        // Game control: the entity steered directly (null: none), its paint value and the override
        // name (null or empty: none); manual control and the tint switch.
        const eEntity* (*directControlled)() = nullptr;
        int32_t (*directPaintValue)() = nullptr;
        const char* (*overrideName)() = nullptr;
        bool (*manualControl)() = nullptr;
        bool (*tintSwitch)() = nullptr;
        // The outline manager: the outline of an entity id, and whether a kind's setting is on.
        bool (*findOutline)(uint32_t entityId, eOutline& out) = nullptr;
        bool (*outlineKindOn)(int32_t kind) = nullptr;
        // Actors: the tint colour of a host, whether the relation tint applies (a human, or a
        // vehicle with the actor bit 0x100), whether the local player may select it, and whether
        // its fixed extender of slot 0 has bit 0x1 set.
        uint32_t (*actorTint)(const eGameEntity& actor) = nullptr;
        bool (*relationTinted)(const eGameEntity& actor) = nullptr;
        bool (*selectableByLocal)(const eGameEntity& actor) = nullptr;
        bool (*allyTintOff)(const eGameEntity& actor) = nullptr;
    };
    ePaintQueries& PaintQueries();

    // Paint-record colours and flags of the relation tints and the outline.
    constexpr uint32_t kTintOwn = 0xff0000ff;
    constexpr uint32_t kTintEnemy = 0xffff0000;
    constexpr uint32_t kTintAlly = 0xff00ff00;
    constexpr uint32_t kRecordTint = 0x2000;
    constexpr uint32_t kRecordOutline = 0x200000;
}
