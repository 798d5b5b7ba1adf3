#include "actor/weapon/weapon_stuff.h"

#include "actor/damage/component.h"
#include "actor/weapon/bullet_stuff.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"

#include <cmath>

namespace WeaponStuffDetail
{
    enum : int32_t
    {
        kWRechargeTime = 207, kWRecoveryTime, kWRange, kWAimRange, kWMaxRange, kWMinRange, kWCursor, kWToplayerVignette,
        kWCursorReloading, kWCrosshair, kWCrosshairReloading, kWGravity, kWParameters, kWAimingTolerance, kWSpreadTolerance,
        kWForesight, kWAutomatic, kWAutomaticAI, kWStates, kWPrepare, kWReload, kWUnload, kWFire, kWAim, kWCanAim, kWUnprepare,
        kWAutoReload, kWFireSound, kWFireSoundClose, kWReloadSound, kWClickSound, kWReloadAnimBonus, kWRelaxationTime,
        kWAmmoLocked, kWReactive, kWRecoil, kWShoot, kWMaxAngle, kWRestoreTime, kWRestoreDelay, kWSwayParams, kWBounds, kWSpeed,
        kWUnlimitedRangeTPC, kWFiringTimeout, kWAccuracyByMotionK, kWSyncedProjectiles,
    };
    const char* const kWords[] = {"RechargeTime", "RecoveryTime", "Range", "AimRange", "MaxRange", "MinRange", "Cursor",
                                  "ToplayerVignette", "CursorReloading", "Crosshair", "CrosshairReloading", "Gravity",
                                  "Parameters", "AimingTolerance", "SpreadTolerance", "Foresight", "Automatic", "Automatic_AI",
                                  "States", "Prepare", "Reload", "Unload", "Fire", "Aim", "Can_Aim", "Unprepare", "AutoReload",
                                  "FireSound", "FireSoundClose", "ReloadSound", "ClickSound", "ReloadAnimBonus",
                                  "RelaxationTime", "AmmoLocked", "Reactive", "Recoil", "Shoot", "MaxAngle", "RestoreTime",
                                  "RestoreDelay", "SwayParams", "Bounds", "Speed", "UnlimitedRangeTPC", "FiringTimeout",
                                  "AccuracyByMotionK", "SyncedProjectiles"};
    static_assert(std::size(kWords) == 47);

    eSDLKeyword* kWeaponKeywords = nullptr;
    struct eWeaponKeywords
    {
        eSDLKeyword records[47];
        eWeaponKeywords()
        {
            for (int32_t i = 0; i < 47; ++i)
                RegisterKeyword(&records[i], kWeaponKeywords, kWords[i], kWRechargeTime + i);
        }
    } weaponKeywords;

    enum : int32_t
    {
        kWDamage = 553, kWAccuracy, kWSway, kWThrowOff, kWThrowOffAlways,
    };
    eSDLKeyword* kSpecialWeaponKeywords = nullptr;
    eSDLKeyword kw553(kSpecialWeaponKeywords, "damage", kWDamage);
    eSDLKeyword kw554(kSpecialWeaponKeywords, "accuracy", kWAccuracy);
    eSDLKeyword kw555(kSpecialWeaponKeywords, "sway", kWSway);
    eSDLKeyword kw556(kSpecialWeaponKeywords, "throw_off", kWThrowOff);
    eSDLKeyword kw557(kSpecialWeaponKeywords, "throw_off_always", kWThrowOffAlways);

    constexpr const char* kWeaponSource = "eStuffWeapon";
    constexpr float kWeaponUnitsPerMetre = 20.0f;

    // The ammunition tags of the "Parameters" block being read; empty outside one.
    eTags& CurrentAmmo()
    {
        static eTags tags;
        return tags;
    }

    float WeaponFinite(eSDLReader& reader) { return ReadFiniteNumber(reader, kWeaponSource); }

    void ReadWeaponPair(eSDLReader& reader, eValueSpread& pair)
    {
        ReadFloatPair(pair, reader);
        if (!std::isfinite(pair.value) || !std::isfinite(pair.spread))
            reader.ReportError(kWeaponSource, 0, "bad number");
    }



    eStuff* MakeThrowing() { return eReferenced::New<eStuffWeapon>(); }
    eStuff* MakeBullet() { return eReferenced::New<eStuffWeaponBullet>(); }
    eStuff* MakeCartridge() { return eReferenced::New<eStuffBullet>(); }
}

using namespace WeaponStuffDetail;

void RegisterWeaponStuffTypes()
{
    static const bool registered = [] {
        RegisterStuffType("weapon_throwing", &MakeThrowing);
        RegisterStuffType("weapon_bullet", &MakeBullet);
        RegisterStuffType("weapon_bombing", &MakeBullet);
        RegisterStuffType("weapon_flame", &MakeBullet);
        RegisterStuffType("bullet", &MakeCartridge);
        return true;
    }();
    (void)registered;
}

// --- Stuff::eSpecial_Weapon ---

void Stuff::eSpecial_Weapon::ReadBlock(int32_t phase, eSDLReader& reader)
{
    switch (Actor::BodyKeyword(phase, reader, kSpecialWeaponKeywords))
    {
    case 0: eSpecial::ReadBlock(phase, reader); break;
    case kWDamage: ReadWeaponPair(reader, damage); break;
    case kWAccuracy:
        accuracy = WeaponFinite(reader);
        // Steady shots divide their spread by it.
        if (!(accuracy > 0.0f))
            reader.ReportError(kWeaponSource, 0, "bad number");
        break;
    case kWSway: sway = WeaponFinite(reader); break;
    case kWThrowOff: throwOff = reader.ReadBool(); break;
    case kWThrowOffAlways: throwOffAlways = reader.ReadBool(); break;
    }
}

eResource* Stuff::eSpecial_Weapon::CreateSameClass() const { return eReferenced::New<eSpecial_Weapon>(); }

void Stuff::eSpecial_Weapon::CopyFrom(const eResource& source, uint32_t requestFlags)
{
    eSpecial::CopyFrom(source, requestFlags);
    if (const auto* o = dynamic_cast<const eSpecial_Weapon*>(&source))
    {
        damage = o->damage;
        accuracy = o->accuracy;
        sway = o->sway;
        throwOff = o->throwOff;
        throwOffAlways = o->throwOffAlways;
    }
}

// --- parameter sets ---

eResource* eStuffWeapon::eStuffWeaponParams::CreateSameClass() const { return eReferenced::New<eStuffWeaponParams>(); }

void eStuffWeapon::eStuffWeaponParams::CopyFrom(const eResource& source, uint32_t requestFlags)
{
    const auto* o = dynamic_cast<const eStuffWeaponParams*>(&source);
    if (!o || o == this)
        return;
    rechargeTime = o->rechargeTime;
    recoveryTime = o->recoveryTime;
    aimRange = o->aimRange;
    maxRange = o->maxRange;
    minRange = o->minRange;
    cursor = o->cursor;
    cursorReloading = o->cursorReloading;
    crosshair = o->crosshair;
    crosshairReloading = o->crosshairReloading;
    vignette = o->vignette;
    gravity = o->gravity;
    unlimitedRangeTPC = o->unlimitedRangeTPC;
}

namespace WeaponStuffDetail
{
    // Floats differ as numbers, NaN from everything.
    bool WeaponDiffers(float a, float b) { return !(a == b); }
    template <class T>
    bool WeaponDiffers(const T& a, const T& b)
    {
        return !(a == b);
    }
}

void eStuffWeapon::eStuffWeaponParams::ApplyChanges(const eStuffWeaponParams& old, const eStuffWeaponParams& now)
{
#define KV_TAKE_CHANGED(field)                 \
    if (WeaponDiffers(old.field, now.field))         \
        field = now.field;
    KV_TAKE_CHANGED(rechargeTime)
    KV_TAKE_CHANGED(recoveryTime)
    KV_TAKE_CHANGED(aimRange)
    KV_TAKE_CHANGED(maxRange)
    KV_TAKE_CHANGED(minRange)
    KV_TAKE_CHANGED(cursor)
    KV_TAKE_CHANGED(cursorReloading)
    KV_TAKE_CHANGED(crosshair)
    KV_TAKE_CHANGED(crosshairReloading)
    KV_TAKE_CHANGED(vignette)
    KV_TAKE_CHANGED(gravity)
    KV_TAKE_CHANGED(unlimitedRangeTPC)
#undef KV_TAKE_CHANGED
}

eStuffWeapon::eParamsByAmmo::~eParamsByAmmo()
{
    for (eEntry& entry : entries)
        entry.params->Release();
    if (defaults)
        defaults->Release();
}

eStuffWeapon::eParamsByAmmo* eStuffWeapon::eParamsByAmmo::Clone() const
{
    auto* copy = eReferenced::New<eParamsByAmmo>();
    copy->defaults = defaults ? defaults->Clone() : nullptr;
    for (const eEntry& entry : entries)
        copy->entries.push_back({entry.tags, entry.params->Clone()});
    return copy;
}

void eStuffWeapon::eParamsByAmmo::NotifyDefaultChange(const eStuffWeaponParams& oldDefault)
{
    for (eEntry& entry : entries)
        entry.params->ApplyChanges(oldDefault, *defaults);
}

const eStuffWeapon::eStuffWeaponParams& eStuffWeapon::ParamsByAmmo(const eParamsByAmmo& container, const eTags& tags)
{
    if (!tags.empty())
        for (const eParamsByAmmo::eEntry& entry : container.entries)
            if (tags.ContainsAll(entry.tags))
                return *entry.params;
    return *container.defaults;
}

float eStuffWeapon::RangeFor(const eStuffWeapon& weapon, const eStuff* ammunition)
{
    if (ammunition && weapon.type == eTag("weapon_throwing") && ammunition->throwable)
        return ammunition->throwable->range;
    return ParamsByAmmo(*weapon.params, ammunition ? ammunition->allTags : eTags()).aimRange;
}

// --- eStuffWeapon ---

eStuffWeapon::~eStuffWeapon()
{
    if (params)
        params->Release();
}

eResource* eStuffWeapon::CreateSameClass() const
{
    auto* copy = eReferenced::New<eStuffWeapon>();
    copy->OnCreate();
    return copy;
}

void eStuffWeapon::OnCreate()
{
    if (params)
        params->Release();
    params = eReferenced::New<eParamsByAmmo>();
    params->defaults = CreateParams();
}

eStuffWeapon::eStuffWeaponParams* eStuffWeapon::CreateParams() const { return eReferenced::New<eStuffWeaponParams>(); }

Stuff::eSpecial* eStuffWeapon::CreateSpecial() { return eReferenced::New<Stuff::eSpecial_Weapon>(); }

void eStuffWeapon::ApplyToParams(const std::function<void(eStuffWeaponParams&)>& apply)
{
    if (CurrentAmmo().empty())
    {
        eStuffWeaponParams* snapshot = params->defaults->Clone();
        apply(*params->defaults);
        params->NotifyDefaultChange(*snapshot);
        snapshot->Release();
    }
    else
        apply(const_cast<eStuffWeaponParams&>(ParamsByAmmo(*params, CurrentAmmo())));
}

const eStuffWeapon::eStuffWeaponParams& eStuffWeapon::CurrentParams() const
{
    return CurrentAmmo().empty() ? *params->defaults : ParamsByAmmo(*params, CurrentAmmo());
}

void eStuffWeapon::ReadBlock(int32_t phase, eSDLReader& reader)
{
    const int32_t id = Actor::BodyKeyword(phase, reader, kWeaponKeywords);
    auto sprite = [&reader](std::string& target) { target = "/interface/cursor/" + reader.ReadResourceName().Path(); };
    auto sound = [&reader](std::string& target, const char* folder) { target = std::string(folder) + reader.ReadResourceName().Path(); };
    switch (id)
    {
    case 0: eStuff::ReadBlock(phase, reader); break;
    case kWRechargeTime:
    {
        const float v = WeaponFinite(reader);
        ApplyToParams([v](eStuffWeaponParams& p) { p.rechargeTime = v; });
        break;
    }
    case kWRecoveryTime:
    {
        const float v = WeaponFinite(reader);
        ApplyToParams([v](eStuffWeaponParams& p) { p.recoveryTime = v; });
        break;
    }
    case kWRange:
    {
        const float aim = WeaponFinite(reader) * kWeaponUnitsPerMetre;
        const float max = WeaponFinite(reader) * kWeaponUnitsPerMetre;
        ApplyToParams([aim, max](eStuffWeaponParams& p) {
            p.aimRange = aim;
            p.maxRange = max;
        });
        break;
    }
    case kWAimRange:
    {
        const float v = WeaponFinite(reader) * kWeaponUnitsPerMetre;
        ApplyToParams([v](eStuffWeaponParams& p) { p.aimRange = v; });
        break;
    }
    case kWMaxRange:
    {
        const float v = reader.Peek(TOKEN_NUMBER) ? WeaponFinite(reader) * kWeaponUnitsPerMetre : 1e38f;
        ApplyToParams([v](eStuffWeaponParams& p) { p.maxRange = v; });
        break;
    }
    case kWMinRange:
    {
        const float v = reader.Peek(TOKEN_NUMBER) ? WeaponFinite(reader) * kWeaponUnitsPerMetre : 0.0f;
        ApplyToParams([v](eStuffWeaponParams& p) { p.minRange = v; });
        break;
    }
    case kWCursor:
    case kWCursorReloading:
    case kWCrosshair:
    case kWCrosshairReloading:
    case kWToplayerVignette:
    {
        std::string name;
        if (id == kWToplayerVignette)
            name = reader.ReadResourceName().Path();
        else
            sprite(name);
        ApplyToParams([id, &name](eStuffWeaponParams& p) {
            std::string& target = id == kWCursor              ? p.cursor
                                  : id == kWCursorReloading    ? p.cursorReloading
                                  : id == kWCrosshair          ? p.crosshair
                                  : id == kWCrosshairReloading ? p.crosshairReloading
                                                              : p.vignette;
            target = name;
        });
        break;
    }
    case kWGravity:
    {
        const float v = std::max(0.0f, WeaponFinite(reader));
        ApplyToParams([v](eStuffWeaponParams& p) { p.gravity = v; });
        break;
    }
    case kWUnlimitedRangeTPC:
    {
        const bool v = reader.ReadBool();
        ApplyToParams([v](eStuffWeaponParams& p) { p.unlimitedRangeTPC = v; });
        break;
    }
    case kWParameters:
    {
        struct eAmmoScope
        {
            ~eAmmoScope() { CurrentAmmo().clear(); }
        } scope;
        CurrentAmmo().clear();
        CurrentAmmo().Parse(reader.ReadString().c_str(), ' ');
        bool found = false;
        for (const eParamsByAmmo::eEntry& entry : params->entries)
            if (entry.tags.size() == CurrentAmmo().size() && std::equal(entry.tags.begin(), entry.tags.end(), CurrentAmmo().begin()))
                found = true;
        if (!found)
        {
            if (params->entries.size() >= eParamsByAmmo::kMaxEntries)
                reader.ReportError(kWeaponSource, 0, "Too many parameter sets");
            params->entries.push_back({CurrentAmmo(), params->defaults->Clone()});
        }
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            ReadBlock(0, reader);
            reader.ReadBlockEnd();
        }
        break;
    }
    case kWAimingTolerance: aimingTolerance = WeaponFinite(reader) * 3.14159265f / 180.0f; break;
    case kWSpreadTolerance: spreadTolerance = std::max(0.0f, WeaponFinite(reader)); break;
    case kWForesight: foresight = eTag(reader.ReadString()); break;
    case kWAutomatic: flags |= eStuffWeapon::kAutomatic; break;
    case kWAutomaticAI: flags |= eStuffWeapon::kAutomaticAI; break;
    case kWAmmoLocked: flags |= eStuffWeapon::kAmmoLocked; break;
    case kWAutoReload: flags = reader.ReadBool() ? (flags | eStuffWeapon::kAutoReload) : (flags & ~uint32_t(eStuffWeapon::kAutoReload)); break;
    case kWReactive: flags = reader.ReadBool() ? (flags | eStuffWeapon::kReactive) : (flags & ~uint32_t(eStuffWeapon::kReactive)); break;
    case kWStates:
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const int32_t sub = Actor::ReadKeywordOf(reader, kWeaponKeywords);
            eTag* target = sub == kWPrepare     ? &prepareState
                           : sub == kWReload    ? &reloadState
                           : sub == kWUnload    ? &unloadState
                           : sub == kWFire      ? &fireState
                           : sub == kWAim       ? &aimState
                           : sub == kWCanAim    ? &canAimState
                           : sub == kWUnprepare ? &unprepareState
                                               : nullptr;
            if (!target)
                Actor::UnexpectedToken(reader, kWeaponSource);
            *target = eTag(reader.ReadString());
            reader.ReadBlockEnd();
        }
        break;
    case kWFireSound: sound(fireSound, "weapon/shot/"); break;
    case kWFireSoundClose: sound(fireSoundClose, "weapon/shot/"); break;
    case kWReloadSound: sound(reloadSound, "weapon/reload/"); break;
    case kWClickSound: sound(clickSound, "weapon/click/"); break;
    case kWReloadAnimBonus:
    {
        const float seconds = WeaponFinite(reader);
        // Quants count in 32 bits: a bonus beyond them is no time at all.
        if (std::fabs(seconds) > 2.0e6f)
            reader.ReportError(kWeaponSource, 0, "bad number");
        reloadAnimBonus = int32_t(seconds * 1000.0f);
        break;
    }
    case kWRelaxationTime: ReadWeaponPair(reader, relaxationTime); break;
    case kWFiringTimeout: ReadWeaponPair(reader, firingTimeout); break;
    case kWAccuracyByMotionK: accuracyByMotionK = WeaponFinite(reader); break;
    case kWSyncedProjectiles: syncedProjectiles = reader.ReadBool(); break;
    case kWRecoil:
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            switch (Actor::ReadKeywordOf(reader, kWeaponKeywords))
            {
            case kWShoot:
                for (eValueSpread* kick : {&recoilKick1, &recoilKick2})
                {
                    reader.ReadBlockStart();
                    ReadWeaponPair(reader, *kick);
                    reader.ReadBlockEnd();
                }
                break;
            case kWMaxAngle:
                recoilLimits[0] = WeaponFinite(reader);
                recoilLimits[1] = WeaponFinite(reader);
                break;
            case kWRestoreTime:
                recoilRestoreTime[0] = WeaponFinite(reader);
                recoilRestoreTime[1] = WeaponFinite(reader);
                break;
            case kWRestoreDelay: recoilRestoreDelay = WeaponFinite(reader); break;
            default: Actor::UnexpectedToken(reader, kWeaponSource);
            }
            reader.ReadBlockEnd();
        }
        break;
    case kWSwayParams:
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            switch (Actor::ReadKeywordOf(reader, kWeaponKeywords))
            {
            case kWBounds:
                for (float& b : swayBounds)
                    b = WeaponFinite(reader);
                break;
            case kWSpeed: swaySpeed = WeaponFinite(reader); break;
            default: Actor::UnexpectedToken(reader, kWeaponSource);
            }
            reader.ReadBlockEnd();
        }
        break;
    default:
        // The words of "States", "Recoil" and "SwayParams" do nothing at the top level.
        break;
    }
}

void eStuffWeapon::CopyFrom(const eResource& source, uint32_t requestFlags)
{
    eStuff::CopyFrom(source, requestFlags);
    const auto* o = dynamic_cast<const eStuffWeapon*>(&source);
    if (!o || o == this)
        return;
    if (params)
        params->Release();
    params = o->params->Clone();
    prepareState = o->prepareState;
    unprepareState = o->unprepareState;
    reloadState = o->reloadState;
    unloadState = o->unloadState;
    fireState = o->fireState;
    aimState = o->aimState;
    canAimState = o->canAimState;
    fireSound = o->fireSound;
    fireSoundClose = o->fireSoundClose;
    reloadSound = o->reloadSound;
    clickSound = o->clickSound;
    reloadAnimBonus = o->reloadAnimBonus;
    relaxationTime = o->relaxationTime;
    firingTimeout = o->firingTimeout;
    recoilKick1 = o->recoilKick1;
    recoilKick2 = o->recoilKick2;
    std::copy(std::begin(o->recoilLimits), std::end(o->recoilLimits), recoilLimits);
    std::copy(std::begin(o->recoilRestoreTime), std::end(o->recoilRestoreTime), recoilRestoreTime);
    recoilRestoreDelay = o->recoilRestoreDelay;
    std::copy(std::begin(o->swayBounds), std::end(o->swayBounds), swayBounds);
    swaySpeed = o->swaySpeed;
    foresight = o->foresight;
    aimingTolerance = o->aimingTolerance;
    spreadTolerance = o->spreadTolerance;
    accuracyByMotionK = o->accuracyByMotionK;
    syncedProjectiles = o->syncedProjectiles;
    flags = o->flags;
}

eStuffWeapon* GetStuffWeapon(eStuff* stuff) { return dynamic_cast<eStuffWeapon*>(stuff); }
const eStuffWeapon* GetStuffWeapon(const eStuff* stuff) { return dynamic_cast<const eStuffWeapon*>(stuff); }
