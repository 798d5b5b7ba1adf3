#pragma once
// Weapon definitions: the item definition of a kind of weapon with the keys that say how it is
// used (state-machine requests, sounds, reload timing, recoil and sway, aiming tolerances, firing
// flags) and its parameter sets: a default set and further sets chosen by the tags of the loaded
// ammunition. "weapon_throwing" makes an eStuffWeapon; "weapon_bullet", "weapon_bombing" and
// "weapon_flame" make the bullet weapon of bullet_stuff.h.
//
// Parameter sets while reading: a key at the top level changes the default set and, through a
// change notice, every ammunition set (also those of "Parameters" blocks written before it); a
// key inside a "Parameters" block changes the matching ammunition set only. The current ammunition
// tag set is process-wide while a file reads, so definitions are read one at a time.

#include "actor/item/stuff.h"
#include "text/value_spread.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Stuff
{
    class eSpecial_Weapon : public eSpecial
    {
    public:
        void ReadBlock(int32_t phase, eSDLReader& reader) override;
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t requestFlags) override;

        eValueSpread damage{1.0f, 0.0f};
        float accuracy = 1.0f;
        float sway = 1.0f;
        bool throwOff = false;
        bool throwOffAlways = false;
    };
}

class eStuffWeapon : public eStuff
{
public:
    class eStuffWeaponParams : public eResource
    {
    public:
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t requestFlags) override;
        // Always a new object: a set is changed by its owner only.
        bool NeedsOwnCopy(uint32_t requestFlags) const override { return true; }
        // The fields in which `now` differs from `old` take the value of `now`.
        virtual void ApplyChanges(const eStuffWeaponParams& old, const eStuffWeaponParams& now);
        eStuffWeaponParams* Clone() const { return static_cast<eStuffWeaponParams*>(const_cast<eStuffWeaponParams*>(this)->Instantiate(2)); }

        float rechargeTime = 0.0f;
        float recoveryTime = 0.0f;
        float aimRange = 1.0f;
        float maxRange = 1e38f;
        float minRange = 0.0f;
        // The interface's pictures by resource name; the interface loads them.
        std::string cursor;
        std::string cursorReloading;
        std::string crosshair;
        std::string crosshairReloading;
        std::string vignette;
        float gravity = 1.0f;
        bool unlimitedRangeTPC = true;
    };

    class eParamsByAmmo : public eReferenced
    {
    public:
        struct eEntry
        {
            eTags tags;
            eStuffWeaponParams* params = nullptr;
        };
        ~eParamsByAmmo() override;
        eParamsByAmmo* Clone() const;
        void NotifyDefaultChange(const eStuffWeaponParams& oldDefault);

        std::vector<eEntry> entries;
        eStuffWeaponParams* defaults = nullptr;

        // More ammunition sets than any weapon loads is a mod gone wrong.
        static constexpr size_t kMaxEntries = 64;
    };

    enum eFlags : uint32_t
    {
        kAmmoLocked = 0x01,
        kAutomatic = 0x02,
        kAutomaticAI = 0x04,
        kReactive = 0x10,
        kAutoReload = 0x20,
    };

    ~eStuffWeapon() override;
    void ReadBlock(int32_t phase, eSDLReader& reader) override;
    eResource* CreateSameClass() const override;
    void CopyFrom(const eResource& source, uint32_t requestFlags) override;
    void OnCreate() override;
    Stuff::eSpecial* CreateSpecial() override;

    virtual eValueSpread BurstLength(int32_t kind) const { return {1.0f, 0.0f}; }
    virtual float RangeKoef() const { return 0.5f; }
    virtual bool NoAiming() const { return false; }
    virtual eStuffWeaponParams* CreateParams() const;

    // The set for ammunition of these tags: the first entry whose tags are all among them, else
    // the default set. Never fails, allocates nothing.
    static const eStuffWeaponParams& ParamsByAmmo(const eParamsByAmmo& container, const eTags& tags);
    static float RangeFor(const eStuffWeapon& weapon, const eStuff* ammunition);

    eTag prepareState, unprepareState, reloadState, unloadState, fireState, aimState, canAimState;
    std::string fireSound, fireSoundClose, reloadSound, clickSound;
    int32_t reloadAnimBonus = 0;   // quants
    eValueSpread relaxationTime;
    eValueSpread firingTimeout;
    eValueSpread recoilKick1, recoilKick2;
    float recoilLimits[2] = {0.0f, 0.0f};
    float recoilRestoreTime[2] = {0.0f, 0.0f};
    float recoilRestoreDelay = 0.0f;
    float swayBounds[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float swaySpeed = 0.0f;
    eTag foresight;
    float aimingTolerance = 0.17453292f;
    float spreadTolerance = 0.0f;
    float accuracyByMotionK = 1.0f;
    bool syncedProjectiles = false;
    uint32_t flags = kAutoReload;
    eParamsByAmmo* params = nullptr;

protected:
    // Runs a parameter-set key on its target: the default set (and, by the change notice, every
    // ammunition set) outside "Parameters", the matching ammunition set inside.
    void ApplyToParams(const std::function<void(eStuffWeaponParams&)>& apply);
    // The set a parameter-set key would change first.
    const eStuffWeaponParams& CurrentParams() const;
};

// The definition as a weapon definition (also a bullet weapon's), or null.
eStuffWeapon* GetStuffWeapon(eStuff* stuff);
const eStuffWeapon* GetStuffWeapon(const eStuff* stuff);

// Registers the weapon and bullet definition types (once; the item loader calls it).
void RegisterWeaponStuffTypes();
