#pragma once
// The reactions every entity can have, whatever its kind: "log", "set" (a flag), "rtfunc",
// "delay", "delay_ex", "delay_effect", "kill_delay", "call", "call_synced", "inherited", "con",
// "spawn", "delete", "link_sound", "start_sound", "play_sound", "stop_sound" and "with_effector".
//
// Delays, named timers, flags and linked sounds live in the entity's interaction handler, which
// these actions make when the entity has none. A delay's spread draws once from the current
// generator. "spawn" is master-only unless it makes a local entity: the master sends the spawn to
// the clients as entity command 66 (eIASpawnCommand), and a client makes the same entity under the
// same id and runs the spawn's nested actions on it.

#include <cstdint>
#include <string>

#include "geometry/vector.h"
#include "io/resource_name.h"

class eGameEntity;
namespace Entity
{
    struct eCommand;
}

namespace Interaction
{
    class eInfo;

    // The sound system as these actions use it; empty slots play nothing (handles stay -1).
    struct eSoundServices
    {
        void (*preload)(const eResourceName& sound) = nullptr;
        int32_t (*play3D)(const eResourceName& sound, const GenericVec3& position, eGameEntity* bound,
                          const eInfo* info) = nullptr;
        int32_t (*playLooped3D)(const eResourceName& sound, const GenericVec3& position, eGameEntity* bound) = nullptr;
        void (*play2D)(const eResourceName& sound) = nullptr;
        void (*stop)(int32_t handle) = nullptr;
    };
    eSoundServices& SoundServices();

    // The spawn blocking of craters asks the broad phase for what stands around a point: true when
    // an area there forbids a crater (area flag 0x10, a "cannon", a land patch). Empty: nothing
    // blocks.
    using eCraterBlockQuery = bool (*)(const GenericVec3& centre, float radius);
    eCraterBlockQuery& CraterBlockQuery();

    // Entity command 66: a spawn of a reaction on the master, made again on the clients. Payload:
    // the definition name, the new id, the actor's spawn number, the texture modification, the
    // position and the first orientation row, the scale value, the info's stream form, the fog
    // mode and the action's position.
    struct eIASpawnCommand
    {
        static constexpr uint16_t kId = 66;
        // Decodes and makes a received spawn; false (logged) when refused: a short or trailing
        // payload, a name outside "/entity/" or without a loaded definition, an id in use, a
        // position that is not finite or an action that is no spawn.
        static bool Execute(const Entity::eCommand& command);
    };
    void InstallGenericCommandHandlers();

    // A definition name without a folder whose definition lies under "/entity/": what a peer may
    // ask this machine to make.
    bool IsDefinitionOfEntityTree(const std::string& name);
}
