#pragma once
// The ammunition state of one weapon: what it is loaded with (its item's filling stuff), how many
// rounds are in it (the item's charge), the reserve the item keeps (its filling amount, for
// definitions whose load size A is below their capacity B), the recovery wait after a shot, and
// the two timed operations that change the load: unloading and loading. Each waits for its
// state-machine animation ("Unload", "Reload"), then for its deadline, and needs the place's
// charger crew. Rounds come out of the actor's box and, for soldiers, their squad mates' boxes;
// actors not under a player's control reload without consuming anything.
//
// The master of a networked game sends every start and completion as entity command 15; ordinary
// clients start nothing of their own and take the master's commands, forced.
//
// Simulation ("quant") thread, but for reading and writing during loading and saving.

#include <cstdint>
#include <vector>

#include "text/tag.h"

class eActor;
class eGameEntity;
class eStuff;
class eStuffWeapon;
class eSDLReader;
class eSDLWriter;
class eSyncer;
namespace Inventory
{
    class eItem;
}

namespace Actor
{
    class eWeapon;

    namespace Weapon
    {
        class eAmmo
        {
        public:
            enum eFlags : uint16_t
            {
                REFRESH_VIEW = 0x0001,
                RELOAD_NEXT_STEP = 0x0002,
                UNLOADING = 0x0004,
                UNLOAD_STATE_REACHED = 0x0008,
                LOADING = 0x0010,
                RELOAD_STATE_REACHED = 0x0020,
                CREW_ENGAGED = 0x0040,
                ITEM_LOCKED = 0x0080,
                BY_PLAYER = 0x0100,
                KEEP_BY_PLAYER = 0x0200,
            };
            // Modes of command 15.
            enum eCommandMode : uint8_t
            {
                CMD_RELOAD = 0,
                CMD_UNLOAD = 1,
                CMD_LOAD_STUFF = 2,
                CMD_FINISH_LOAD = 3,
                CMD_FINISH_UNLOAD = 4,
            };

            struct eSupply
            {
                bool container = false;   // rounds in a weapon's reserve, not a stack of its own
                Inventory::eItem* item = nullptr;
            };
            struct eSupplies
            {
                std::vector<eSupply> supplies;
                int32_t total = 0;
            };

            explicit eAmmo(eWeapon* weapon) : weapon(weapon) {}
            virtual ~eAmmo();
            eAmmo(const eAmmo&) = delete;
            eAmmo& operator=(const eAmmo&) = delete;

            // The weapon's ammunition for the kind: the shared no-ammunition state for a weapon
            // that takes no filling (never to be deleted: see IsShared).
            static eAmmo* Create(eWeapon* weapon, const eTag& kind);
            static eAmmo* NoAmmo();
            bool IsShared() const { return weapon == nullptr; }

            virtual Inventory::eItem* Item() const;
            virtual bool IsReloadable() const;

            bool HasNoAmmoSystem() const;
            eStuff* LoadedStuff() const;
            eStuff* LoadedStuffUnlessUnloading() const;
            int32_t FillingAmount() const;
            int32_t Charge() const;
            bool NeedsReload() const;
            int32_t LoadSize() const;
            int32_t Capacity() const;
            bool CanReload() const;
            bool IsBusy() const { return (flags & (UNLOADING | LOADING)) != 0; }
            bool IsUnloading() const { return (flags & UNLOADING) != 0; }
            bool IsLoading() const { return (flags & LOADING) != 0; }
            int32_t FullDuration() const;

            void Reload(bool force);
            void LoadStuff(eStuff* stuff, bool force);
            bool Unload(bool force);
            eStuff* NextAmmoStuff() const;
            void SwitchAmmo();
            void Quant();
            void OnShot();
            void RefreshView();
            void FinishNow(bool forced);
            void FinishUnload(int32_t amount, bool toItem, bool forced);
            void FinishLoad(int32_t amount, int32_t newCharge, bool forced);
            void SetItemLock(bool on);
            // The entries of the place's "Ammo" block; errors are the reader's, in its mode.
            void ReadState(eSDLReader& reader);
            void WriteState(eSDLWriter& writer) const;
            void Sync(eSyncer& syncer) const;

            static int32_t AvailableAmmo(eGameEntity* entity, const Inventory::eItem* weaponItem);
            static eSupplies CollectAmmo(eGameEntity* entity, const eTags& tags, bool all, bool squad);
            static eSupplies CollectAmmoForWeapon(eGameEntity* entity, const eWeapon& weapon, bool byLoaded, bool all,
                                                  bool squad);

            eWeapon* const weapon;
            int32_t deadline = 0;
            uint16_t flags = REFRESH_VIEW;

        protected:
            const eStuffWeapon* Definition() const;
            eActor* Actor() const;
            bool EngageCrew();
            void ReleaseCrew();
            void StartTimer();
            // Asks the state machine for the operation's state until it is reached (the flag).
            bool StateReached(const eTag& state, uint16_t reachedFlag);
            void SendCommand(uint8_t mode, int32_t amount, int32_t charge, bool toItem, const eStuff* stuff) const;
        };

        class eBulletAmmo : public eAmmo
        {
        public:
            using eAmmo::eAmmo;
            ~eBulletAmmo() override;
        };

        class eFlamethrowerAmmo : public eAmmo
        {
        public:
            using eAmmo::eAmmo;
            bool IsReloadable() const override { return false; }
        };

        // Entity command 15 on a receiver: the weapon of the named place, the mode's call, forced.
        // False (logged) for an unknown mode or a stuff that names no definition.
        bool ExecuteAmmoCommand(eActor& actor, uint8_t mode, const eTag& placeName, int32_t amount, int32_t charge,
                                bool toItem, const eTags* stuffTags);
    }
}
