#pragma once
// Carry-over between the missions of a campaign: the mission logic stores a selection of units into
// a named slot ("store_units"); when the mission ends in success every slot is written to the
// mission's carry-over file in the current user's profile; a later mission loads a slot from the
// file of the mission before it ("load_units"), and the units enter the scene inactive and tagged
// "slot_" + the slot's name, for the mission logic to bring into play. Multiplayer games never use
// it. The tag "no_carryover" keeps a unit and what is linked to it out of every slot.
//
// The files are read back as outside input: a broken file is reported and its slot skipped, and
// location and user names that would leave the carry-over folder are refused. A file is written
// through a temporary file and a rename, so a failed write leaves the old file.
//
// The page locations (GUI toolkit), the user's name (profiles) and the entity model's activity
// switches answer through eCarryOverHooks. Everything runs on main_loop or in the step that runs the
// mission commands; the storage lives for the program.

#include "base/event.h"
#include "text/tag.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class eResourceName;

namespace IO
{
    class eMemoryStream;
}

namespace Events::Scene
{
    // The mission ended: completed or not, and a text.
    using cmGameOver = eGenericEvent<4035, bool, std::string>;
}

namespace Scene
{
    class eRegisteredEntity;

    // A page location: its name, its parent and its children in order.
    struct eMissionLocation
    {
        eTag name;
        const eMissionLocation* parent = nullptr;
        std::vector<const eMissionLocation*> children;
    };

    struct eCarryOverHooks
    {
        std::function<const eMissionLocation*()> currentLocation;
        std::function<std::string()> currentUser;
        // The entities linked to an entity (crew, passengers); by default the occupants of its places.
        std::function<std::vector<eRegisteredEntity*>(eRegisteredEntity& entity)> linkedEntities;
        // eEntity::SetInactive, and its synchronised form sent to the peers.
        std::function<void(eRegisteredEntity& entity, bool inactive)> setInactive;
        std::function<void(eRegisteredEntity& entity, bool inactive)> setInactiveSynced;
    };
    eCarryOverHooks& CarryOverHooks();

    class eCarryOverStorage : public eEventable
    {
    public:
        eCarryOverStorage();
        ~eCarryOverStorage() override;

        void OnEvent(eEvent& event) override;

        void StoreSlot(const eTag& slotName, const std::vector<eRegisteredEntity*>& entities);
        void LoadSlot(const eTag& slotName);
        // False when nothing was written (no slots, no location, a refused name, a failed write).
        bool WriteSlots();
        void ClearSlots();
        void CollectEntities(std::vector<eRegisteredEntity*>& list, const std::vector<eRegisteredEntity*>& entities);

        struct eSlot
        {
            eTag name;
            std::unique_ptr<IO::eMemoryStream> content;
        };
        const std::vector<eSlot>& Slots() const { return slots; }

    private:
        void Collect(std::vector<eRegisteredEntity*>& list, eRegisteredEntity* entity, int32_t depth);

        std::vector<eSlot> slots;
    };
    eCarryOverStorage& CarryOverStorage();

    // The entries of the mission commands "store_units" and "load_units"; nothing in multiplayer.
    void StoreUnits(const eTag& slotName, const std::vector<eRegisteredEntity*>& entities);
    void LoadUnits(const eTag& slotName);

    // "@/profiles/<user>/carryover/<location path>", or empty when a name would leave the folder.
    eResourceName CarryOverFileName(const eMissionLocation& location);
}
