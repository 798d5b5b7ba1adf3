#pragma once
// Interaction::eEntityHandler: the per-entity half of the interaction system. The entity's
// interaction table says what runs when an event is raised; the handler keeps what one entity has
// pending or remembers between events:
// - delayed entries: an action's Resume after a delay (restarted by a second call unless unique);
// - named timers: raise the named effect of their name when due;
// - bone watches: raise the "ik" columns when a revolute bone starts ("forward"/"reverse") and
//   stops turning;
// - sound links, the 128 interaction flags, the extenders listening to columns, and (as the
//   DataStorage server) the per-entity data of actions.
//
// A game entity makes its handler on first need (eGameEntity::CreateInteractionHandler) and owns
// it; the entity's step runs Quant only while the handler is active. A due quant is
// CurrentQuant + seconds x 1000 truncated; 0 means never. The saved state ("Flags", "Calls",
// "Effects", "Datas") is battle state: it is read from saves in the reader's mode, and an entry
// whose action or data kind is gone is skipped alone with a warning.
//
// Threads: the simulation thread (raising, the step), the loading thread (Read/Write) and
// main_loop between steps (reload). Each thread keeps its own scratch lists for the step; the
// synchronised draws of the step stay in the sequential entity pass.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/client_data.h"
#include "entity/interaction/tagged_flags.h"
#include "text/tag.h"

class eGameEntity;
class eSDLReader;
class eSDLWriter;
class eSyncer;
class eRevoluteBone;
namespace Entity
{
    struct eCommand;
}

namespace Interaction
{
    class eAction;
    class eInfo;

    class eEntityHandler : public DataStorage::eServer
    {
    public:
        static constexpr uint16_t kNoColumn = 0xFFFF;
        // Delays from saves and data are clamped to this many seconds (about 24 days of battle).
        static constexpr float kMaxDelaySeconds = 2.0e6f;

        struct eSoundLink
        {
            eTag name;
            int32_t handle = -1;
            std::string sound;
        };
        struct eBoneWatch
        {
            eRevoluteBone* bone = nullptr;
            uint16_t beginColumn = kNoColumn;
            uint16_t endColumn = kNoColumn;
            bool moving = false;
        };
        struct eTimer
        {
            uint32_t due = 0;
            eTag name;
        };
        struct eDelayedEntry
        {
            uint32_t due = 0;
            eAction* action = nullptr;
            std::unique_ptr<eInfo> info;
            eTag name;
            bool unique = false;
        };
        struct eListener
        {
            uint16_t column = kNoColumn;
            uint8_t extender = 0;
        };

        explicit eEntityHandler(eGameEntity& entity);
        ~eEntityHandler() override;

        // Takes the info over. Non-unique: restarts the first non-unique entry of the action.
        void AddDelayedEntry(eAction* action, std::unique_ptr<eInfo> info, float seconds, const eTag& name, bool unique);
        void ScheduleTimer(const eTag& name, float seconds);
        // Removes the first timer and the first entry of that name.
        void KillDelayed(const eTag& name);
        void AddListener(uint16_t column, uint8_t extender);
        void NotifyListeners(uint16_t column, eInfo& info);

        void Quant();
        bool IsActive() const { return active; }
        // True when the active flag changed.
        bool UpdateActiveState();
        void UpdateSoundPositions();
        void BindBoneWatches();
        // Destroy: drops links, watches, timers, entries, listeners and data; keeps the flags.
        void Clear();
        // Reload: watches bound again, entries, timers and the actions' data dropped without running.
        void Reset();

        void Read(eSDLReader& reader);
        void Write(eSDLWriter& writer) const;
        // The synchronised part (flags, timers, entries) for the out-of-sync checks; an entity
        // without a handler syncs as one with nothing (SyncEmpty), so making one changes nothing.
        void Sync(eSyncer& syncer) const;
        static void SyncEmpty(eSyncer& syncer);
        // The set flags as bool properties (inside the game entity's "interaction" group); setting
        // one false clears it.
        void DeclareFlagProperties();

        // The first timer of that name (the step's scratch list included), or null.
        const eTimer* FindTimer(const eTag& name) const;

        eGameEntity& Owner() const { return entity; }
        eInteractionFlags flags;
        std::vector<eSoundLink> soundLinks;
        const std::vector<eBoneWatch>& BoneWatches() const { return boneWatches; }
        const std::vector<eTimer>& Timers() const { return timers; }
        const std::vector<eDelayedEntry>& DelayedEntries() const { return delayed; }
        const std::vector<eListener>& Listeners() const { return listeners; }

    private:
        uint32_t DueQuant(float seconds) const;
        bool ComputeActive() const;
        void AfterChange();

        eGameEntity& entity;
        bool active = false;
        bool bonesMoving = false;
        std::vector<eBoneWatch> boneWatches;
        std::vector<eTimer> timers;
        std::vector<eDelayedEntry> delayed;
        std::vector<eListener> listeners;
        // The timers this handler's running step took out of the list (searched by FindTimer).
        const std::vector<eTimer>* runningTimers = nullptr;
        // Counts Clear and Reset: a step whose raise cleared the handler stops there.
        uint32_t clearCount = 0;
    };

    // What the handler needs of subsystems that are not built yet. Empty slots answer as for an
    // entity without them: linked sounds neither move nor stop.
    struct eHandlerServices
    {
        void (*moveSound)(int32_t handle, const eGameEntity& entity) = nullptr;
        void (*stopSound)(int32_t handle) = nullptr;
    };
    eHandlerServices& HandlerServices();

    // Game command 102: an effect raised on the master, raised again on the clients. Payload: the
    // 16-bit column, then the info's stream form.
    struct eInteractionProcessCommand
    {
        static constexpr uint16_t kId = 102;

        static Entity::eCommand Encode(uint16_t column, const eInfo& info);
        // The column of the effect name in the info's entity's table (0xFFFF when absent).
        static Entity::eCommand Encode(const eTag& effectName, const eInfo& info);
        static void Send(uint16_t column, const eInfo& info);
        // Decodes and raises a received command; false (logged) when it is refused.
        static bool Execute(const Entity::eCommand& command);
    };
}
