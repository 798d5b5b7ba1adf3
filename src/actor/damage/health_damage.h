#pragma once
// The health damage actions: what turns a hit into lost health of an actor ("health_damage_pierce",
// "_blast", "_count", "_blow"), into lost hit points of the vehicle component the struck volume
// belongs to ("vehicle_health_damage_pierce", "_blast"), or into the crush events
// ("health_damage_crush"). Entity definitions attach them to interaction events; the entity's
// handler runs them with the event's info on the simulation thread.
//
// One procedure serves the four health kinds: difficulty, cover and crawl modifiers, the spared
// side and allies, the health change, a throw by the action's force table, and up to three
// follow-up events out of seven effect slots:
//     0 not killed, 1 relative damage in (0.00001, 0.2], 2 above 0.2, 3 killed, 4 torn apart
//     (alone), 5 not killed and thrown, 6 killed and thrown.
// The decision is the master's (or single player's); the master replicates it as entity command
// 43 (health) or 44 (vehicle component), sent ahead of the commands its events cause. Every
// random draw comes from the caller's current generator, so the number of draws per hit is part
// of the synchronised state.
//
// Bullets, ammunition, armour, cover, chassis movement and the human's avoidance belong to
// subsystems that are not built yet; the procedure asks them through DamageServices(), whose empty
// slots answer "nothing there".

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "actor/actor.h"
#include "actor/damage/linear_table.h"
#include "entity/interaction/interaction_action.h"
#include "geometry/vector.h"
#include "scene/unit_ref.h"

class eBullet;

namespace Actor
{
    class eVitalityExtender;
}

namespace Interaction
{
    // What the damage code asks of a bullet (the weapons subsystem fills it).
    struct eBulletFacts
    {
        float distance = 0.0f;    // travelled, world units
        float range = 1.0f;       // the ammunition's
        float efficiency = 1.0f;
        float damageScale = 1.0f;
        float piercing = 0.0f;
        float minDamage = 0.0f;
        float calibre = 0.0f;
        GenericVec3 start;        // where it was fired
        eActor* shooter = nullptr;
        eLinearTable damageByDistance;   // by relative distance
        bool aimedShot = false;
        float aimedDamage = 0.0f;
        float aimedSpread = 0.0f;
        bool throwMark = false;
        bool aimedRecordThrow = false;
    };

    // The result of an armour check (the armour subsystem answers).
    struct eArmorFacts
    {
        float strength = 0.0f;
        float thickness = 0.0f;
        float blastThreshold = 0.0f;
        bool ignoreAngle = false;
    };

    struct eDamageServices
    {
        bool (*bulletFacts)(const eBullet& bullet, eBulletFacts& out) = nullptr;
        float (*wornArmor)(const eActor& actor, const eTag& volumeName) = nullptr;
        bool (*coverProtects)(const eActor& actor, const GenericVec3& from) = nullptr;
        // The chassis movement type (1 crawl).
        int32_t (*movementType)(const eActor& actor) = nullptr;
        // The human's "Avoidance" chances: explosive and aimed shot.
        bool (*avoidance)(const eActor& human, float& explosive, float& aimedShot) = nullptr;
        float (*blastToHealth)(float blast) = nullptr;
        bool (*armorCheck)(const eActor& actor, const eInfo& info, float projectile, float cosine, eArmorFacts& out) = nullptr;
        // The victim's properties hold the name (the "prop" condition's test).
        bool (*hasProperty)(const eActor& actor, const eTag& name) = nullptr;
        // A damage kind's distance curve blend (cover and crawl kinds, world units).
        float (*applyAtDistance)(int32_t kind, const eActor& actor, float distance, float value) = nullptr;
    };
    eDamageServices& DamageServices();

    class eHealthDamage : public eActionFor<eActor>
    {
    public:
        // Damage flags.
        static constexpr uint8_t THROW = 1;
        static constexpr uint8_t EXPLOSIVE = 2;
        static constexpr uint8_t AIMED = 4;
        static constexpr uint8_t CLOSE = 8;
        static constexpr size_t kSlots = 7;

        void Read(eSDLReader& reader) override;
        void DoFor(eInfo& info, eActor& actor) override;
        virtual float Damage(eInfo& info, uint8_t& flags) = 0;
        virtual float RawValue(eInfo& info, uint8_t& flags) { return 0.0f; }
        virtual float VitalityScale(Actor::eVitalityExtender* vitality, eInfo& info, const Scene::eAttackRef& culprit);
        virtual const char* ClassName() const = 0;

        std::vector<eTag> effects;
        eLinearTable table;
        float explosiveTreshold = 0.0f;

    protected:
        void ReadBlocks(eSDLReader& reader);
    };

    class eHealthDamagePierce : public eHealthDamage
    {
    public:
        float Damage(eInfo& info, uint8_t& flags) override;
        float RawValue(eInfo& info, uint8_t& flags) override;
        const char* ClassName() const override { return "Interaction::eHealthDamagePierce"; }
    };

    class eHealthDamageBlast : public eHealthDamage
    {
    public:
        float Damage(eInfo& info, uint8_t& flags) override;
        float RawValue(eInfo& info, uint8_t& flags) override;
        float VitalityScale(Actor::eVitalityExtender* vitality, eInfo& info, const Scene::eAttackRef& culprit) override;
        const char* ClassName() const override { return "Interaction::eHealthDamageBlast"; }
    };

    class eHealthDamageCount : public eHealthDamage
    {
    public:
        void Read(eSDLReader& reader) override;
        float Damage(eInfo& info, uint8_t& flags) override { return amount; }
        const char* ClassName() const override { return "Interaction::eHealthDamageCount"; }
        float amount = 0.0f;
    };

    class eHealthDamageBlow : public eHealthDamage
    {
    public:
        float Damage(eInfo& info, uint8_t& flags) override;
        const char* ClassName() const override { return "Interaction::eHealthDamageBlow"; }
    };

    class eHealthDamageCrush : public eActionFor<eActor>
    {
    public:
        void Read(eSDLReader& reader) override;
        void DoFor(eInfo& info, eActor& actor) override;
        eTag alive;
        eTag dead;
    };

    class eVehicleHealthDamage : public eActionFor<eActor>
    {
    public:
        void DoFor(eInfo& info, eActor& actor) override;
        virtual float Damage(eInfo& info, eActor& actor) = 0;
    };

    class eVehicleHealthDamagePierce : public eVehicleHealthDamage
    {
    public:
        float Damage(eInfo& info, eActor& actor) override;
    };

    class eVehicleHealthDamageBlast : public eVehicleHealthDamage
    {
    public:
        float Damage(eInfo& info, eActor& actor) override;
    };

    // Applies a component hit on any machine: the pools, the damage stimulus, the states the flags
    // say and the damage report (the procedure's steps 3, 5 and 7; command 44's receiver).
    void ApplyComponentDamage(eInfo& info, eActor& actor, Actor::eComponent& component, float damage, bool broken,
                              bool destroyed);

    // Payloads of the replicated results (after the 4-byte target id).
    constexpr uint16_t kHealthDamageCommand = 43;
    constexpr uint16_t kVehicleHealthDamageCommand = 44;
    // Installs the receivers of 43 and 44.
    void InstallDamageCommandHandlers();
}
