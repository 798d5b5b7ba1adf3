#pragma once
// Definitions of weapons that fire projectiles and of the projectiles: the bullet weapon
// (eStuffWeaponBullet, types "weapon_bullet", "weapon_bombing", "weapon_flame") adds bursts, the
// aim type, the calibre, zeroing and the AI firing timeout by distance; its parameter set
// (eStuffWeaponBulletParams, one per ammunition as for every weapon) adds what a projectile of that
// ammunition does (ballistic curve, penetration and health damage by distance, speed, spread,
// tracers, ricochet and overmatch tables, view, fall-off); the cartridge (eStuffBullet, type
// "bullet") holds its view in flight, its tracer trails, the armour amount at which it stops and
// the length of its shaped-charge jet.
//
// Read while the game data loads, after the ballistics table (parameter sets keep references to
// its curves); read-only afterwards. DamageAt runs for every hit and allocates nothing.

#include "actor/weapon/modifier.h"
#include "actor/weapon/weapon_stuff.h"
#include "scene/damage_amount.h"

#include <array>
#include <map>
#include <string>
#include <vector>

class eWeaponDamageCurve;

// The view of a projectile in flight: its entity definition, the view laid behind it and the bone
// that carries that tail.
struct eBulletView
{
    std::string view;
    std::string tail;
    eTag tailBone;
    bool operator==(const eBulletView& other) const { return view == other.view; }
};

class eStuffWeaponBullet : public eStuffWeapon
{
public:
    using eRows = std::vector<std::pair<float, float>>;
    using eRows3 = std::vector<std::array<float, 3>>;

    class eStuffWeaponBulletParams : public eStuffWeaponParams
    {
    public:
        eStuffWeaponBulletParams();
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t requestFlags) override;
        void ApplyChanges(const eStuffWeaponParams& old, const eStuffWeaponParams& now) override;
        // The armour penetration (projective units) after `distance` world units of flight.
        float DamageAt(float distance) const;

        const eWeaponDamageCurve* curve = nullptr;
        eRows penetrationTable;
        Actor::Weapon::eModifier spreading;
        int32_t traceFreq = 1;
        float ricochetDamageClip = 0.0f;
        eRows ricochetEnergyDamping;
        eRows overmatchDamping;
        eRows3 overmatchCalibre;
        eRows overmatchFixed;
        eRows overmatchSlope;
        float projectileDamage = 0.0f;
        float projectileDamageClip = 1e38f;
        float projectileDamageThreshold = 0.0f;
        float healthDamage = 0.0f;
        float healthDamageClip = 1e38f;
        eBulletView bulletView;
        float speed = 0.0f;   // units per quant
        float minimumDamageModifier = 0.0f;
        float falloffMeter = 1e38f;
        float falloffStrength = 0.0f;
    };

    enum eAimType : int32_t
    {
        kDirect = 0,
        kCurved = 1,
        kAdaptive = 2,
        kNoCurve = 3,
    };

    void ReadBlock(int32_t phase, eSDLReader& reader) override;
    eResource* CreateSameClass() const override;
    void CopyFrom(const eResource& source, uint32_t requestFlags) override;
    eValueSpread BurstLength(int32_t kind) const override { return kind == 1 ? longBurst : shortBurst; }
    float RangeKoef() const override { return rangeKoef; }
    bool NoAiming() const override { return noAiming; }
    eStuffWeaponParams* CreateParams() const override;
    float FiringTimeoutFactor(float x) const;

    int32_t aimType = kDirect;
    int32_t burstMin = 0;
    eValueSpread shortBurst{1.0f, 0.0f};
    eValueSpread longBurst{1.0f, 0.0f};
    float rangeKoef = 0.33f;
    bool noAiming = false;
    float calibre = 0.0f;
    std::vector<float> zeroingAccuracy;
    bool disableRicochet = false;
    float lockFireDistanceTime = 0.0f;
    eRows firingTimeoutDistanceFactor;

    // A row list holds at most this many rows.
    static constexpr size_t kMaxRows = 1024;
};

class eStuffBullet : public eStuff
{
public:
    struct eTrace
    {
        std::string sprite;   // the trail picture by resource name; empty: none
        float length = 0.0f;  // world units
    };

    void ReadBlock(int32_t phase, eSDLReader& reader) override;
    eResource* CreateSameClass() const override;
    void CopyFrom(const eResource& source, uint32_t requestFlags) override;

    eBulletView view;
    Scene::DamageAmount detonationThickness{Scene::DAMAGE_PROJECTILE, 1e38f};
    bool applyProjectile = false;
    float cumulative = 0.0f;
    // By tag text (the empty text for the trail of every nationality).
    std::map<std::string, eTrace> traces;

    static constexpr size_t kMaxTraces = 64;
};

eStuffWeaponBullet* GetStuffWeaponBullet(eStuff* stuff);
eStuffBullet* GetStuffBullet(eStuff* stuff);
