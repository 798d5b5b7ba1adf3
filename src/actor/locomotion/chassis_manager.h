#pragma once
// The chassis manager: the extender ("chassis_manager") of an actor that owns several chassis and
// switches between them - an aircraft rolling on its wheels or flying, a vehicle that swims. The
// actor keeps a direct pointer to its current chassis; the manager keeps the list and decides the
// switches: on request (the reflected property "current", command 127), by the aircraft's mode, by
// the terrain under the actor, and while it leaves the water.
//
// An actor gets a manager only when its definition names a second chassis; one named chassis is
// made current directly.

#include <cstdint>
#include <vector>

#include "entity/game_entity.h"
#include "text/tag.h"

class eActor;
class eSDLReader;
class eSDLWriter;

namespace Actor
{
    class eChassis;

    class eChassisManager : public Entity::eExtender
    {
    public:
        static constexpr const char* kName = "chassis_manager";

        eChassisManager();
        ~eChassisManager() override;
        eChassisManager(const eChassisManager&) = delete;
        eChassisManager& operator=(const eChassisManager&) = delete;

        // The extender part.
        void OnAttach() override;
        void OnEvent(const Entity::eExtenderEventRecord& record) override;
        // A ChassisManager block: "Current" only.
        void Read(eSDLReader& reader) override;

        // The chassis of that name: the current one, a new one (the first directly, a second
        // brings in the manager), or the one already in the list.
        static eChassis* GetOrCreateChassis(eActor& actor, const char* name);
        // A new chassis of the registered name for the owner; fatal for an unknown name.
        static eChassis* CreateChassis(eActor* owner, const char* name);

        eChassis* FindChassis(const eTag& chassisName) const;
        bool HasAirborne() const { return FindChassis(eTag("airborne")) != nullptr; }
        bool HasHelicopter() const { return FindChassis(eTag("helicopter")) != nullptr; }
        // Makes the chassis current; false when refused (null, already current, or an unforced
        // call on an ordinary client). On the master the switch is also sent (command 127).
        bool SwitchTo(eChassis* chassis, bool transfer, bool forced);
        void SwitchForMode();
        bool UpdateAutoSwitch(bool forced);
        // The water chassis's call when an obstacle stops it: the ground height where the exit
        // began (0 on an ordinary client, which leaves exits to the master).
        float BeginWaterExit();
        void WriteChassis(eSDLWriter& writer, const eChassisManager* prototype) const;
        eResource* CreateSameClass() const override;
        // The prototype's chassis, each copied.
        void CopyFrom(const eResource& source, uint32_t mode) override;
        // The reflected properties ("current" for aircraft, one group per chassis).
        void Properties() override;
        // The "current" property: the current chassis's name, or a request for the mode it names.
        const char* CurrentName() const;
        void SetCurrentName(const char* value);

        eActor* Actor() const;

        // One reference each, in the order they were added.
        std::vector<eChassis*> chassisList;
        eTag currentName;
        uint8_t airborneMode = 0;
        uint8_t exitingWater = 0;
        float waterExitHeight = 0.0f;
    };

    // The entity's chassis manager, or null.
    eChassisManager* GetChassisManager(const eGameEntity& entity);

    // Names of movement modes (0-7) and types (0-3); "none" for -1 and anything else.
    const char* MovementModeName(int32_t mode);
    const char* MovementTypeName(int32_t type);
}
