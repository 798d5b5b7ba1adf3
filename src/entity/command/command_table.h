#pragma once
// The table of entity command ids: one id space 1..128, a class per id but for 10, 11, 35, 72, 94,
// 100, 106 and 109, each aimed at an entity, a game entity, an actor or nothing (a game command).
// The classes register themselves with the router; the table names them in messages and lets the
// tests check that every id has its class.

#include <cstdint>
#include <vector>

namespace Entity
{
    enum eCommandTargetKind : uint8_t
    {
        kEntityTarget,
        kGameEntityTarget,
        kActorTarget,
        kNoTarget,
    };

    struct eCommandClass
    {
        uint16_t id;
        const char* name;
        eCommandTargetKind target;
    };

    const std::vector<eCommandClass>& CommandClasses();
    const eCommandClass* FindCommandClass(uint32_t id);
}
