#pragma once
// Armour: what a projectile or a blast does to a volume of a game entity. The armour record of an
// entity (its "Armor" block) lists named settings, each bound to volumes by '*' name patterns and
// giving thicknesses by side, thresholds and flags, plus the entity's wound set. An evaluation of a
// hit finds the setting, works out the volume's thickness in millimetres of steel, the resistance
// (the energy the armour can absorb: overmatch x thickness x flaw x cast steel x hardness) and the
// threshold above which the hit damages; it then says whether the projectile passes, whether it
// damages, and how much energy the armour took.
//
//     eArmorProjectile projectile;  projectile.calibre = ...; projectile.amount = {DAMAGE_PROJECTILE, p};
//     projectile.Fill(params, cosine);
//     eArmorEvaluation evaluation(target, shooter, hit, projectile);
//     evaluation.Evaluate();
//     if (projectile.flags & eArmorProjectile::DAMAGES) { evaluation.ApplyWound(); ArmorBreakEvent(info, projectile.amount); }
//
// Entities without an "Armor" block use one shared empty record (multiplier 1.0, no settings, no
// wounds); an entity with one gets its own record, made from the block on first use. Everything runs
// on the "quant" thread.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "actor/damage/wound_set.h"
#include "actor/weapon/bullet_stuff.h"
#include "geometry/vector.h"
#include "scene/damage_amount.h"
#include "text/tag.h"

class eGameEntity;
class eSDLReader;
class eSDLWriter;
namespace Entity
{
    class eVolume;
    class eVolumeGeneric;
}
namespace Interaction
{
    class eInfo;
}
namespace Scene
{
    struct eKeptTokens;
}

class eGameEntityArmor
{
public:
    struct eSetting
    {
        static constexpr uint8_t DISABLE_DAMAGE_ACC = 0x1;
        static constexpr uint8_t WHOLE_WOUND = 0x2;
        static constexpr uint8_t RAY_CAST_THICKNESS = 0x4;

        float pierceKoef = 0.0f;
        float pierceValue = 0.0f;
        float blastKoef = 0.0f;
        float blastValue = 0.0f;
        float pierceCalibre = 0.0f;
        float durabilityPierceKoef = 0.0f;
        float durabilityPierceValue = 0.0f;
        float durabilityBlastKoef = 0.0f;
        float durabilityBlastValue = 0.0f;
        eTag name;
        std::vector<std::string> volumes;
        // Front, sides, rear, top and bottom; 0 keeps the volume's own.
        float thickness[4] = {0, 0, 0, 0};
        uint8_t flags = 0;
    };

    // A block may not declare more settings, or a setting more volume patterns, than this.
    static constexpr size_t kMaxSettings = 256;
    static constexpr size_t kMaxPatterns = 1024;

    // The body of an "Armor" block; unknown keys are "unexpected token" in the reader's mode.
    void Read(eSDLReader& reader);
    // The "wounds" block when the wound set holds records; the settings are definition data.
    void Write(eSDLWriter& writer) const;
    // The multiplier and the settings; the wounds are the entity's own.
    void Copy(const eGameEntityArmor& other);
    // The first setting whose pattern list is empty or matches the volume's name; else an empty one.
    const eSetting& FindSetting(const eTag& volumeName) const;
    void OnAttach(eGameEntity& entity) { wounds.Rebind(entity); }
    void Reapply() { wounds.ReapplyAll(); }
    // The wounds' debug picture when "ui_showArmorBar" is set.
    void Paint() const;
    bool IsShared() const { return this == &Shared(); }

    // The record every entity without armour uses; its multiplier stays 1.0.
    static eGameEntityArmor& Shared();

    float multiplier = 1.0f;
    std::vector<eSetting> settings;
    Damage::eWoundSet wounds;
};

// The entity's own record (made from its "Armor" block on first use), or the shared empty one.
eGameEntityArmor& GetArmor(eGameEntity& entity);
// The entity's own record, or null when it declares no armour.
eGameEntityArmor* OwnArmor(eGameEntity& entity);
// Sets an armour modifier's multiplier; an entity without armour gets a record of its own first,
// so that the shared record's multiplier never changes.
void SetArmorMultiplier(eGameEntity& entity, float multiplier);

struct eArmorHit
{
    GenericVec3 point;
    GenericVec3 normal;
    GenericVec3 direction;
    int32_t face = 0;   // -1 counts as the front
    Entity::eVolume* volume = nullptr;
    bool entry = true;
};

struct eArmorProjectile
{
    static constexpr int32_t DAMAGES = 0x1;
    static constexpr int32_t PASSES = 0x2;

    // Overmatch values, angle, threshold and slope factor from the weapon's parameters for its
    // ammunition; cosine is taken at least 0.01.
    void Fill(const eStuffWeaponBullet::eStuffWeaponBulletParams& params, float cosine);

    int32_t flags = 0;
    float calibre = 0.0f;
    float angle = 0.0f;   // degrees from the normal
    float overmatchA = 0.0f;
    float overmatchB = 0.0f;
    float overmatchFixed = 0.0f;
    float overmatchSlope = 0.0f;
    float overmatchDamping = 1.0f;
    float threshold = 0.0f;
    float slopeFactor = 1.0f;
    float woundRatio = 0.0f;
    // In: the incoming damage. Out: the absorbed part, in the amount's own unit.
    Scene::DamageAmount amount;
};

class eArmorEvaluation
{
public:
    eArmorEvaluation(eGameEntity* target, const eGameEntity* shooter, const eArmorHit& hit,
                     eArmorProjectile& projectile);

    // Millimetres of steel-equivalent at the hit face.
    float Thickness(bool useBox) const;
    float Resistance(float thickness) const;
    float Threshold() const;
    void Evaluate();
    void EvaluatePierce();
    void EvaluateBlast();
    // Adds the wound when the hit damaged an entity with armour of its own.
    void ApplyWound();

    eGameEntity* target = nullptr;
    eGameEntityArmor* armor = nullptr;
    eArmorHit hit;
    const eGameEntityArmor::eSetting* setting = nullptr;
    eArmorProjectile& projectile;
    float factor = 1.0f;
    bool counts = true;
};

// Whether damage from the shooter's player counts against the target: never for an impregnable
// target; always without shooter, for players outside the table or targets that are not actors;
// never for the same or an allied player.
bool DamageCounts(const eGameEntity* shooter, const eGameEntity& target);

// A broken armour: "break_armor" (or "break_armor_again" when the volume's damage component is
// already broken) with the absorbed energy and the damage type, replicated by the master as entity
// command 102. Nothing on an ordinary client of a server-process game.
void ArmorBreakEvent(Interaction::eInfo& info, const Scene::DamageAmount& absorbed);

namespace Damage
{
    // The entity's armour writer and the components' wound removal.
    void InstallArmorServices();
}
