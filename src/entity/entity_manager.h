#pragma once
// The entity manager keeps the litter of a long battle (wrecks, corpses, dropped equipment, props)
// within limits. Groups read from "/set/entitymanager.set" collect game entities as they register;
// every 0.2 s of game time, while the manager is enabled, a group that holds more synchronised
// members than its limit queues its oldest ones for removal after a random delay, and the queue
// removes them at once or fades them out. In a server-process game the master decides and tells
// the clients with entity commands 96 (a member returns to its group) and 97 (members queued).
//
// One manager exists for the process (Entity::Manager()). Its handlers run where their events are
// sent: the step on "quant", scene creation and end on the scene's thread; the member lists take a
// lock only because registrations may come from another thread.
//
// Delays of synchronised entities come from "synced_global", those of local entities from
// "entity_local". Commands come from peers: they are decoded within their bytes, taken only from
// the master, checked for group indices, entity references and finite times, and a bad one is
// logged and dropped whole.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/event.h"
#include "data/resource.h"
#include "io/resource_name.h"
#include "text/tag.h"

class eGameEntity;

namespace Entity
{
    struct eCommand;

    constexpr uint16_t kEMAddCommand = 96;
    constexpr uint16_t kEMRemoveCommand = 97;

    // What the manager asks of the actor, item and in-game control subsystems, answered by them
    // once they are there; an empty slot answers false (no flag, not dead, no stuff data, not
    // examined).
    struct eManagerQueries
    {
        // The actor flag "entity_manager_notouch".
        bool (*actorNoTouch)(const eGameEntity& actor) = nullptr;
        // The actor's damage state says dead.
        bool (*actorDead)(const eGameEntity& actor) = nullptr;
        // The stuff tags of the entity's stuff extender; null when it has no stuff data.
        const eTags* (*stuffTags)(const eGameEntity& entity) = nullptr;
        // The player is examining the entity.
        bool (*examined)(const eGameEntity& entity) = nullptr;
    };
    eManagerQueries& ManagerQueries();

    class eManager : public eResource, public eEventable
    {
    public:
        enum eKind : uint32_t
        {
            KIND_ACTOR = 0x1,
            KIND_STUFF = 0x2,
        };
        enum eRemovalKind : int32_t
        {
            REMOVE_NONE = 0,
            REMOVE_INSTANT = 1,
            REMOVE_BURY = 2,
            REMOVE_DISSOLVE = 3,
        };

        // A weak link: the entity counts only while the registry still gives it for its id and it
        // is not deleted.
        struct eLink
        {
            eGameEntity* entity = nullptr;
            uint32_t id = 0;
            eGameEntity* Get() const;
            void Clear() { entity = nullptr; }
            bool Cleared() const { return entity == nullptr; }
        };
        struct eMember
        {
            eLink link;
            bool counted = false;
        };
        struct eGroup
        {
            std::string name;
            uint32_t kind = 0;
            int32_t removal = REMOVE_NONE;
            int32_t limit = 0;
            bool deadVehicles = false;
            bool dead = false;
            std::vector<eResourceName> entityNames;
            std::vector<eTags> tagSets;
            std::vector<eMember> members;
        };
        struct eRemoval
        {
            int32_t group = 0;
            int32_t due = 0;
            float fade = 255.0f;
            eLink link;
        };

        eManager();
        ~eManager() override;

        void LoadSettings();
        // Reads a settings file of the same format (tests, tools); false, with no groups, when a
        // file that is not the game's own holds an error.
        bool LoadSettingsFrom(const eResourceName& file);
        void ClearGroups();
        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        void Write(eSDLWriter& writer, const eResource* prototype) override;

        int32_t FindGroup(const eGameEntity& entity) const;
        void AddToGroup(eGameEntity& entity, int32_t group);
        void Update();
        void OnAddCommand(eGameEntity& entity, int32_t group);
        void OnRemoveCommand(const std::vector<eRemoval>& records);
        // Decodes and runs command 96 or 97 from a peer; false (logged) when refused.
        bool ExecuteCommand(const eCommand& command, bool fromMaster);

        int32_t ScaledLimit(int32_t n) const;
        static int32_t ScaleCode(const std::string& text);
        static const char* ScaleName(int32_t code);
        std::string DescribeManager() const;

        void OnEvent(eEvent& event) override;
        // Scene end: queue, members and counters emptied, switched off.
        void ResetBattle();

        std::vector<eGroup> groups;
        std::vector<eRemoval> removalQueue;
        int32_t nextUpdate = 0;
        int32_t removedCount = 0;
        int32_t countScale = 0;
        bool enabled = false;

    private:
        void ReadGroup(eSDLReader& reader);
        bool TrimGroup(int32_t index, std::vector<eRemoval>& forClients);
        void Queue(int32_t index, eGameEntity& entity, std::vector<eRemoval>& forClients);
        void RunQueue();

        mutable std::recursive_mutex lock;
    };

    eManager& Manager();
}
