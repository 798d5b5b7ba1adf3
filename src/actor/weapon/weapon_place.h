#pragma once
// A weapon place: one weapon mount of an actor ("Place" block of its "Weaponry"): a rifleman's
// hands, a tank's gun. It names the bones its weapon hangs from and aims with, the crew places
// that work it, holds the weapon while an item is in it (put there by the weapon holder of the
// same name, the right hand for the main place, or its own "Weapon" block), and tracks how fast
// the weapon moves and turns: the accuracy factor drops while it moves and recovers when still.
//
// Simulation ("quant") thread, but for reading and writing during scene loading and saving.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "actor/locomotion/sliding_mean.h"
#include "actor/weapon/crew_placer.h"
#include "data/resource.h"
#include "geometry/vector.h"
#include "text/tag.h"

class eActor;
class eGameEntity;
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
        using eCrewPlaces = Entity::eCrewPlaces;

        struct eAccuracyByMotion
        {
            float maxLinearSpeed = 0.0f;    // units per quant
            float byLinearSpeed = 1.0f;
            float maxAngularSpeed = 0.0f;   // radians per quant
            float byAngularSpeed = 1.0f;
            float disorderTime = 1.0f;      // quants
            float orderTime = 1.0f;
            eSlidingMean linear{100};
            eSlidingMean angular{100};
            int32_t lastDirectionTime = 0;
            float value = 1.0f;
            GenericVec3 previousPosition{};
            GenericVec3 previousDirection{};
            bool sampled = false;

            // One step of a weapon whose muzzle is at position, pointing along direction, now
            // and stepLength quants after the last step.
            void Update(const GenericVec3& position, const GenericVec3& direction, int32_t now, int32_t stepLength);
            void Read(eSDLReader& reader, int32_t now);
            void Write(eSDLWriter& writer) const;
        };

        class ePlace : public eResource
        {
        public:
            enum eFlags : uint8_t
            {
                ENABLED = 0x01,
                BASIC = 0x02,
                ROTATE = 0x04,
                RESTORE_IK_AFTER_AIM = 0x08,
                SEQUENTIAL_AIM = 0x10,
                STATIONARY_FIRING = 0x20,
                AI_IN_MANUAL = 0x40,
            };
            enum eState : uint8_t
            {
                LINKED = 0x01,
                GUNNERS_ENGAGED = 0x02,
            };

            ePlace();
            ~ePlace() override;

            void ReadBlock(int32_t phase, eSDLReader& reader) override;
            void Write(eSDLWriter& writer, const eResource* prototype) override;
            eResource* CreateSameClass() const override;
            void CopyFrom(const eResource& source, uint32_t requestFlags) override;

            void Bind(eActor* owner);
            eActor* Owner() const { return actor; }
            void SetWeaponItem(Inventory::eItem* item);
            void OnWeaponSet(Inventory::eItem* item);
            void RemoveWeapon(Inventory::eItem* item);
            void SetLinked(Inventory::eItem* item, bool linked);
            bool LinkWeapon(Inventory::eItem* item, const eTag& bone, const eTag& itemBone);
            void UnlinkWeapon(Inventory::eItem* item);
            // Engages the gunners unless they are held back; whether they are there to work.
            bool TryEngageGunners();
            void EndGunnerStep();
            bool HasGunnerOccupant() const;
            // Lets the gunners go and stops the weapon; for the seconds given they are not engaged.
            void HoldGunners(float seconds);
            bool GunnerCrewAvailable() const;
            bool CanTurnActor() const;
            // The weapon is dropped when its link bone left the actor's skeleton in a running
            // scene (a turret blown off); true when it was.
            bool DropIfLinkBoneLost();
            bool IsEnabled() const { return (flags & ENABLED) != 0; }
            void SetEnabled(bool on) { flags = on ? (flags | ENABLED) : (flags & ~ENABLED); }
            bool Has(uint8_t flag) const { return (flags & flag) != 0; }
            void DeleteWeapon();
            void Sync(eSyncer& syncer) const;

            eTag name;
            eTag Type, Foresight, Shooter, AimBone, LinkBone, LinkAnimation;
            eWeapon* weapon = nullptr;   // owned
            int32_t Barrels = 1;
            eCrewPlaces gunners{{eTag("gunner")}};
            eCrewPlaces chargers{{eTag("charger")}};
            eCrewPlaces commanders{{eTag("commander")}};
            int32_t gunnerHold = 0;
            eAccuracyByMotion accuracy;
            uint8_t flags = ENABLED;
            uint8_t state = 0;
            // The "Bullets" value read before the weapon's item existed.
            int32_t pendingCharge = -1;

        private:
            void Notify(int32_t kind);
            Entity::ePlacer* Placer() const;
            void ReleaseCrews();
            eActor* actor = nullptr;
        };

        // "g_place_work": with "0" or "1" every place of the selected actors is switched off or
        // on, with a place name and "0" or "1" the first place of that name of each; other words
        // do nothing (false). The selection is the selected actors, or without any the actor under
        // direct control. Between steps, on the main loop.
        bool SetPlacesWork(const std::vector<std::string>& words);

        // The place of an entity's weaponry by index or by name; none without weaponry or place.
        ePlace* PlaceOf(const eGameEntity& entity, size_t index);
        ePlace* FindPlace(const eGameEntity& entity, const eTag& placeName);
    }
}
