#include "actor/weapon/bullet_stuff.h"

#include "actor/damage/component.h"
#include "actor/damage/linear_table.h"
#include "actor/weapon/ballistics.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "text/conversions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace BulletStuffDetail
{
    enum : int32_t
    {
        kBCurve = 168, kBSpreading, kBTraceFreq, kBRicochetDamageClip, kBRicochetEnergyDamping, kBProjectileDamageTable,
        kBProjectileDamage, kBProjectileDamageClip, kBProjectileDamageThreshold, kBHealthDamage, kBHealthDamageClip,
        kBBulletView, kBSpeed, kBBurst, kBMin, kBNoaiming, kBShort, kBLong, kBAimType, kBCalibre, kBDisableRicochet,
        kBZeroingAccuracy, kBRangeKoef, kBOvermatchDamping, kBOvermatchCalibre, kBOvermatchFixed, kBOvermatchSlope,
        kBFiringTimeoutDistanceFactor, kBLockFireDistanceTime, kBMinimumDamageModifier, kBFalloffMeter, kBFalloffStrength,
    };
    const char* const kBulletWords[] = {"Curve", "Spreading", "TraceFreq", "RicochetDamageClip", "RicochetEnergyDamping",
                                        "ProjectileDamageTable", "ProjectileDamage", "ProjectileDamageClip",
                                        "ProjectileDamageThreshold", "HealthDamage", "HealthDamageClip", "bullet_view", "Speed",
                                        "Burst", "Min", "Noaiming", "Short", "Long", "AimType", "Calibre", "DisableRicochet",
                                        "ZeroingAccuracy", "RangeKoef", "OvermatchDamping", "OvermatchCalibre", "OvermatchFixed",
                                        "OvermatchSlope", "FiringTimeoutDistanceFactor", "LockFireDistanceTime",
                                        "MinimumDamageModifier", "FalloffMeter", "FalloffStrength"};
    static_assert(std::size(kBulletWords) == 32);
    eSDLKeyword* kBulletWeaponKeywords = nullptr;
    struct eBulletWeaponKeywords
    {
        eSDLKeyword records[32];
        eBulletWeaponKeywords()
        {
            for (int32_t i = 0; i < 32; ++i)
                RegisterKeyword(&records[i], kBulletWeaponKeywords, kBulletWords[i], kBCurve + i);
        }
    } bulletWeaponKeywords;

    enum : int32_t
    {
        kBDetonationThickness = 46, kBTrace, kBLength, kBView, kBApplyProjectile, kBCumulative,
    };
    eSDLKeyword* kBulletKeywords = nullptr;
    eSDLKeyword kw46(kBulletKeywords, "DetonationThickness", kBDetonationThickness);
    eSDLKeyword kw47(kBulletKeywords, "Trace", kBTrace);
    eSDLKeyword kw48(kBulletKeywords, "Length", kBLength);
    eSDLKeyword kw49(kBulletKeywords, "View", kBView);
    eSDLKeyword kw50(kBulletKeywords, "ApplyProjectile", kBApplyProjectile);
    eSDLKeyword kw51(kBulletKeywords, "Cumulative", kBCumulative);

    constexpr const char* kBulletWeaponSource = "eStuffWeaponBullet";
    constexpr const char* kBulletSource = "eStuffBullet";
    constexpr float kDegree = 0.017453292f;

    using eBulletParams = eStuffWeaponBullet::eStuffWeaponBulletParams;

    float BulletFinite(eSDLReader& reader) { return ReadFiniteNumber(reader, kBulletWeaponSource); }



    void CheckBulletRows(eSDLReader& reader, size_t size)
    {
        if (size >= eStuffWeaponBullet::kMaxRows)
            reader.ReportError(kBulletWeaponSource, 0, "Too many rows");
    }

    // Rows "{a b}"; the first value in degrees when `angle`, else as written.
    eStuffWeaponBullet::eRows ReadBulletRows(eSDLReader& reader, bool angle, bool integerAngle, eStuffWeaponBullet::eRows rows = {})
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            CheckBulletRows(reader, rows.size());
            reader.ReadBlockStart();
            float x = integerAngle ? float(reader.ReadInteger()) : BulletFinite(reader);
            if (angle)
                x *= kDegree;
            rows.emplace_back(x, BulletFinite(reader));
            reader.ReadBlockEnd();
        }
        return rows;
    }

    void SortBulletRows(eStuffWeaponBullet::eRows& rows)
    {
        std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    void ReadBulletView(eSDLReader& reader, eBulletView& view)
    {
        view.view = reader.ReadResourceName().Path();
        if (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            if (reader.ReadIdentifier(true) != "tail")
                reader.ReportError(kBulletSource, 0, "unexpected token");
            view.tail = reader.ReadResourceName().Path();
            view.tailBone = reader.Peek(TOKEN_STRING) ? eTag(reader.ReadString()) : eTag("root");
            reader.ReadBlockEnd();
        }
    }

    // Applies a bullet parameter-set key to its target set (all sets of a bullet weapon are bullet
    // sets; a base of another class is left alone).
    template <class F>
    std::function<void(eStuffWeapon::eStuffWeaponParams&)> OnBulletSet(F apply)
    {
        return [apply](eStuffWeapon::eStuffWeaponParams& set) {
            if (auto* bullet = dynamic_cast<eBulletParams*>(&set))
                apply(*bullet);
        };
    }
}

using namespace BulletStuffDetail;

// --- the bullet parameter set ---

eStuffWeaponBullet::eStuffWeaponBulletParams::eStuffWeaponBulletParams() : curve(eWeaponDamageCurves::Find(eTag())) {}

eResource* eStuffWeaponBullet::eStuffWeaponBulletParams::CreateSameClass() const { return eReferenced::New<eStuffWeaponBulletParams>(); }

void eStuffWeaponBullet::eStuffWeaponBulletParams::CopyFrom(const eResource& source, uint32_t requestFlags)
{
    eStuffWeaponParams::CopyFrom(source, requestFlags);
    const auto* o = dynamic_cast<const eStuffWeaponBulletParams*>(&source);
    if (!o || o == this)
        return;
    curve = o->curve;
    penetrationTable = o->penetrationTable;
    spreading.CopyValues(o->spreading);
    traceFreq = o->traceFreq;
    ricochetDamageClip = o->ricochetDamageClip;
    ricochetEnergyDamping = o->ricochetEnergyDamping;
    overmatchDamping = o->overmatchDamping;
    overmatchCalibre = o->overmatchCalibre;
    overmatchFixed = o->overmatchFixed;
    overmatchSlope = o->overmatchSlope;
    projectileDamage = o->projectileDamage;
    projectileDamageClip = o->projectileDamageClip;
    projectileDamageThreshold = o->projectileDamageThreshold;
    healthDamage = o->healthDamage;
    healthDamageClip = o->healthDamageClip;
    bulletView = o->bulletView;
    speed = o->speed;
    minimumDamageModifier = o->minimumDamageModifier;
    falloffMeter = o->falloffMeter;
    falloffStrength = o->falloffStrength;
}

void eStuffWeaponBullet::eStuffWeaponBulletParams::ApplyChanges(const eStuffWeaponParams& oldBase, const eStuffWeaponParams& nowBase)
{
    eStuffWeaponParams::ApplyChanges(oldBase, nowBase);
    const auto* old = dynamic_cast<const eStuffWeaponBulletParams*>(&oldBase);
    const auto* now = dynamic_cast<const eStuffWeaponBulletParams*>(&nowBase);
    if (!old || !now)
        return;
    auto differs = [](float a, float b) { return !(a == b); };
#define KV_TAKE_CHANGED(field)           \
    if (!(old->field == now->field))     \
        field = now->field;
    KV_TAKE_CHANGED(curve)
    KV_TAKE_CHANGED(traceFreq)
    if (differs(old->projectileDamage, now->projectileDamage) || differs(old->projectileDamageClip, now->projectileDamageClip) ||
        differs(old->projectileDamageThreshold, now->projectileDamageThreshold) || differs(old->healthDamage, now->healthDamage) ||
        differs(old->healthDamageClip, now->healthDamageClip))
    {
        projectileDamage = now->projectileDamage;
        projectileDamageClip = now->projectileDamageClip;
        projectileDamageThreshold = now->projectileDamageThreshold;
        healthDamage = now->healthDamage;
        healthDamageClip = now->healthDamageClip;
    }
    KV_TAKE_CHANGED(penetrationTable)
    KV_TAKE_CHANGED(ricochetEnergyDamping)
    KV_TAKE_CHANGED(overmatchDamping)
    KV_TAKE_CHANGED(overmatchCalibre)
    KV_TAKE_CHANGED(overmatchFixed)
    KV_TAKE_CHANGED(overmatchSlope)
    KV_TAKE_CHANGED(ricochetDamageClip)
    KV_TAKE_CHANGED(minimumDamageModifier)
    spreading.AssignChanged(old->spreading, now->spreading);
    KV_TAKE_CHANGED(bulletView)
    KV_TAKE_CHANGED(speed)
    KV_TAKE_CHANGED(falloffMeter)
    KV_TAKE_CHANGED(falloffStrength)
#undef KV_TAKE_CHANGED
}

float eStuffWeaponBullet::eStuffWeaponBulletParams::DamageAt(float distance) const
{
    if (penetrationTable.empty())
    {
        // An aim range of 0 would make the relative distance 0 / 0 at the muzzle.
        const float relative = aimRange != 0.0f ? distance / aimRange : 0.0f;
        const float v = curve && !std::isnan(relative) ? curve->Value(relative) : 0.0f;
        if (std::fabs(projectileDamage) < 1e-5f)
            return v;
        return std::min(v * projectileDamage, projectileDamageClip);
    }
    const float metres = distance * 0.05f;
    return std::isnan(metres) ? 0.0f : Interaction::LinearTableValue(penetrationTable, metres);
}

// --- eStuffWeaponBullet ---

eResource* eStuffWeaponBullet::CreateSameClass() const
{
    auto* copy = eReferenced::New<eStuffWeaponBullet>();
    copy->OnCreate();
    return copy;
}

eStuffWeapon::eStuffWeaponParams* eStuffWeaponBullet::CreateParams() const { return eReferenced::New<eStuffWeaponBulletParams>(); }

float eStuffWeaponBullet::FiringTimeoutFactor(float x) const
{
    if (firingTimeoutDistanceFactor.empty())
        return 1.0f;
    return std::isnan(x) ? 1.0f : Interaction::LinearTableValue(firingTimeoutDistanceFactor, x);
}

void eStuffWeaponBullet::ReadBlock(int32_t phase, eSDLReader& reader)
{
    const int32_t id = Actor::BodyKeyword(phase, reader, kBulletWeaponKeywords);
    switch (id)
    {
    case 0:
        eStuffWeapon::ReadBlock(phase, reader);
        if (phase == -2 && calibre == 0.0f)
            for (const eTag& tag : fillingTags)
                if (std::strncmp(tag.Text(), "bullet", 6) == 0)
                {
                    calibre = float(TextToInt(tag.Text() + 6));
                    break;
                }
        break;
    case kBCurve:
    {
        const eWeaponDamageCurve* found = eWeaponDamageCurves::Find(eTag(reader.ReadString()));
        if (!found)
            reader.ReportError(kBulletWeaponSource, 0, "Unknown curve");
        ApplyToParams(OnBulletSet([found](eBulletParams& p) { p.curve = found; }));
        break;
    }
    case kBSpreading:
    {
        // Read into a copy of the target's modifier, then applied like any key.
        Actor::Weapon::eModifier read;
        if (const auto* target = dynamic_cast<const eBulletParams*>(&CurrentParams()))
            read.CopyValues(target->spreading);
        const Actor::Weapon::eModifier before = read;
        if (reader.Peek(TOKEN_NUMBER))
            read.spreadRadius = BulletFinite(reader) * 20.0f;
        read.ReadBlocks(reader);
        ApplyToParams(OnBulletSet([&](eBulletParams& p) { p.spreading.AssignChanged(before, read); }));
        break;
    }
    case kBTraceFreq:
    {
        const int32_t v = reader.ReadInteger();
        ApplyToParams(OnBulletSet([v](eBulletParams& p) { p.traceFreq = v; }));
        break;
    }
    case kBRicochetDamageClip:
    {
        const float v = BulletFinite(reader);
        ApplyToParams(OnBulletSet([v](eBulletParams& p) { p.ricochetDamageClip = v; }));
        break;
    }
    case kBRicochetEnergyDamping:
    case kBOvermatchDamping:
    case kBProjectileDamageTable:
    {
        eRows rows = ReadBulletRows(reader, id != kBProjectileDamageTable, false);
        SortBulletRows(rows);
        ApplyToParams(OnBulletSet([id, &rows](eBulletParams& p) {
            (id == kBRicochetEnergyDamping ? p.ricochetEnergyDamping : id == kBOvermatchDamping ? p.overmatchDamping : p.penetrationTable) = rows;
        }));
        break;
    }
    case kBOvermatchFixed:
    case kBOvermatchSlope:
    {
        const eRows rows = ReadBulletRows(reader, true, true);
        ApplyToParams(OnBulletSet([id, &rows](eBulletParams& p) {
            eRows& target = id == kBOvermatchFixed ? p.overmatchFixed : p.overmatchSlope;
            if (target.size() + rows.size() <= kMaxRows)
                target.insert(target.end(), rows.begin(), rows.end());
        }));
        break;
    }
    case kBOvermatchCalibre:
    {
        eRows3 rows;
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            CheckBulletRows(reader, rows.size());
            reader.ReadBlockStart();
            const float angle = float(reader.ReadInteger()) * kDegree;
            const float a = BulletFinite(reader);
            rows.push_back({angle, a, BulletFinite(reader)});
            reader.ReadBlockEnd();
        }
        ApplyToParams(OnBulletSet([&rows](eBulletParams& p) {
            if (p.overmatchCalibre.size() + rows.size() <= kMaxRows)
                p.overmatchCalibre.insert(p.overmatchCalibre.end(), rows.begin(), rows.end());
        }));
        break;
    }
    case kBProjectileDamage:
    {
        const float v = BulletFinite(reader);
        ApplyToParams(OnBulletSet([v](eBulletParams& p) {
            p.projectileDamage = v;
            if (std::fabs(p.healthDamage) < 1e-5f)
                p.healthDamage = Scene::ConvertDamage({Scene::DAMAGE_PROJECTILE, v}, Scene::DAMAGE_HEALTH);
        }));
        break;
    }
    case kBHealthDamage:
    {
        const float v = BulletFinite(reader);
        ApplyToParams(OnBulletSet([v](eBulletParams& p) {
            p.healthDamage = v;
            if (std::fabs(p.projectileDamage) < 1e-5f)
                p.projectileDamage = Scene::ConvertDamage({Scene::DAMAGE_HEALTH, v}, Scene::DAMAGE_PROJECTILE);
        }));
        break;
    }
    case kBProjectileDamageClip:
    {
        const float v = BulletFinite(reader);
        ApplyToParams(OnBulletSet([v](eBulletParams& p) { p.projectileDamageClip = v; }));
        break;
    }
    case kBProjectileDamageThreshold:
    {
        const float v = std::max(1.0f, BulletFinite(reader));
        ApplyToParams(OnBulletSet([v](eBulletParams& p) { p.projectileDamageThreshold = v; }));
        break;
    }
    case kBHealthDamageClip:
    {
        const float v = BulletFinite(reader);
        ApplyToParams(OnBulletSet([v](eBulletParams& p) { p.healthDamageClip = v; }));
        break;
    }
    case kBBulletView:
    {
        eBulletView view;
        ReadBulletView(reader, view);
        ApplyToParams(OnBulletSet([&view](eBulletParams& p) { p.bulletView = view; }));
        break;
    }
    case kBSpeed:
    {
        const float v = BulletFinite(reader) * 0.02f;
        ApplyToParams(OnBulletSet([v](eBulletParams& p) { p.speed = v; }));
        break;
    }
    case kBMinimumDamageModifier:
    {
        const float v = BulletFinite(reader);
        ApplyToParams(OnBulletSet([v](eBulletParams& p) { p.minimumDamageModifier = v; }));
        break;
    }
    case kBFalloffMeter:
    {
        const float v = BulletFinite(reader);
        ApplyToParams(OnBulletSet([v](eBulletParams& p) { p.falloffMeter = v; }));
        break;
    }
    case kBFalloffStrength:
    {
        const float v = BulletFinite(reader);
        ApplyToParams(OnBulletSet([v](eBulletParams& p) { p.falloffStrength = v; }));
        break;
    }
    case kBBurst:
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const int32_t sub = Actor::ReadKeywordOf(reader, kBulletWeaponKeywords);
            switch (sub)
            {
            case kBMin: burstMin = reader.ReadInteger(); break;
            case kBNoaiming: noAiming = true; break;
            case kBShort:
            case kBLong:
            {
                eValueSpread& pair = sub == kBShort ? shortBurst : longBurst;
                ReadFloatPair(pair, reader);
                if (!std::isfinite(pair.value) || !std::isfinite(pair.spread))
                    reader.ReportError(kBulletWeaponSource, 0, "bad number");
                break;
            }
            case kBRangeKoef: rangeKoef = BulletFinite(reader); break;
            default: Actor::UnexpectedToken(reader, kBulletWeaponSource);
            }
            reader.ReadBlockEnd();
        }
        break;
    case kBAimType:
    {
        const std::string type = reader.ReadIdentifier(true);
        const char* const names[] = {"direct", "curved", "adaptive", "nocurve"};
        auto found = std::find(std::begin(names), std::end(names), type);
        if (found == std::end(names))
            reader.ReportError(kBulletWeaponSource, 0, "Unknown aim type");
        aimType = int32_t(found - std::begin(names));
        break;
    }
    case kBCalibre: calibre = BulletFinite(reader); break;
    case kBDisableRicochet: disableRicochet = reader.ReadBool(); break;
    case kBZeroingAccuracy:
        zeroingAccuracy.assign(1, 1.0f);
        while (reader.Peek(TOKEN_NUMBER))
        {
            CheckBulletRows(reader, zeroingAccuracy.size());
            zeroingAccuracy.push_back(BulletFinite(reader));
        }
        break;
    case kBFiringTimeoutDistanceFactor:
        firingTimeoutDistanceFactor = ReadBulletRows(reader, false, false, std::move(firingTimeoutDistanceFactor));
        break;
    case kBLockFireDistanceTime: lockFireDistanceTime = BulletFinite(reader); break;
    default:
        // The words of "Burst" do nothing at the top level.
        break;
    }
}

void eStuffWeaponBullet::CopyFrom(const eResource& source, uint32_t requestFlags)
{
    eStuffWeapon::CopyFrom(source, requestFlags);
    const auto* o = dynamic_cast<const eStuffWeaponBullet*>(&source);
    if (!o || o == this)
        return;
    aimType = o->aimType;
    burstMin = o->burstMin;
    shortBurst = o->shortBurst;
    longBurst = o->longBurst;
    rangeKoef = o->rangeKoef;
    noAiming = o->noAiming;
    calibre = o->calibre;
    zeroingAccuracy = o->zeroingAccuracy;
    disableRicochet = o->disableRicochet;
    lockFireDistanceTime = o->lockFireDistanceTime;
    firingTimeoutDistanceFactor = o->firingTimeoutDistanceFactor;
}

// --- eStuffBullet ---

eResource* eStuffBullet::CreateSameClass() const { return eReferenced::New<eStuffBullet>(); }

void eStuffBullet::ReadBlock(int32_t phase, eSDLReader& reader)
{
    switch (Actor::BodyKeyword(phase, reader, kBulletKeywords))
    {
    case 0: eStuff::ReadBlock(phase, reader); break;
    case kBDetonationThickness:
        detonationThickness = {Scene::DAMAGE_PROJECTILE, ReadFiniteNumber(reader, kBulletSource)};
        break;
    case kBView: ReadBulletView(reader, view); break;
    case kBApplyProjectile: applyProjectile = reader.ReadBool(); break;
    case kBCumulative: cumulative = ReadFiniteNumber(reader, kBulletSource) * 20.0f; break;
    case kBTrace:
    {
        eTags tags;
        if (reader.Peek(TOKEN_STRING))
            tags.Parse(reader.ReadString().c_str(), ' ');
        else
            tags.Add(eTag());
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const int32_t sub = Actor::ReadKeywordOf(reader, kBulletKeywords);
            float length = 0.0f;
            std::string sprite;
            if (sub == kBLength)
                length = ReadFiniteNumber(reader, kBulletSource) * 20.0f;
            else if (sub == kBView)
            {
                sprite = reader.ReadResourceName().Path();
                // The sprite's animation block is the sprite reader's; the picture is named here.
                if (reader.Peek(TOKEN_BLOCK_START))
                {
                    reader.ReadBlockStart();
                    reader.SkipBlock(false);
                }
            }
            else
                Actor::UnexpectedToken(reader, kBulletSource);
            for (const eTag& tag : tags)
            {
                if (traces.size() >= kMaxTraces && !traces.count(tag.ToString()))
                    reader.ReportError(kBulletSource, 0, "Too many traces");
                eTrace& trace = traces[tag.ToString()];
                if (sub == kBLength)
                    trace.length = length;
                else
                    trace.sprite = sprite;
            }
            reader.ReadBlockEnd();
        }
        break;
    }
    default:
        // "Length" does nothing at the top level.
        break;
    }
}

void eStuffBullet::CopyFrom(const eResource& source, uint32_t requestFlags)
{
    eStuff::CopyFrom(source, requestFlags);
    const auto* o = dynamic_cast<const eStuffBullet*>(&source);
    if (!o || o == this)
        return;
    view = o->view;
    detonationThickness = o->detonationThickness;
    applyProjectile = o->applyProjectile;
    cumulative = o->cumulative;
    traces = o->traces;
}

eStuffWeaponBullet* GetStuffWeaponBullet(eStuff* stuff) { return dynamic_cast<eStuffWeaponBullet*>(stuff); }
eStuffBullet* GetStuffBullet(eStuff* stuff) { return dynamic_cast<eStuffBullet*>(stuff); }
