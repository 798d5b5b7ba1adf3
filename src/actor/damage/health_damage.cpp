#include "actor/damage/health_damage.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "actor/vitality.h"
#include "base/console_writer.h"
#include "core/console_variable.h"
#include "core/report.h"
#include "data/sdl_parser.h"
#include "data/sdl_reader.h"
#include "entity/command/entity_command.h"
#include "entity/entity_network.h"
#include "entity/interaction/interaction_handler.h"
#include "entity/interaction/interaction_info.h"
#include "io/stream.h"
#include "scene/damage_amount.h"
#include "scene/difficulty.h"
#include "scene/scene_players.h"
#include "text/format.h"
#include "text/randomizer.h"

namespace HealthDamageDetail
{
    Core::eConsoleInt dbg_health("dbg_health", 0);
    Core::eConsoleBool dbg_damage("dbg_damage", false);

    constexpr float kEpsilon = 0.00001f;
    // The game entity's impregnability (state bits 15-16): 0 lets damage through.
    constexpr uint32_t kImpregnabilityMask = 0x3u << 15;
    // At most this many names travel with a health result (the seven slots raise at most four).
    constexpr uint32_t kMaxEventNames = 16;


    void Debug(const std::string& line) { Console::eWriter(Console::e_debug) << line; }

    // "CalculateDamage" names the bullet's stuff by its class and tags.
    std::string StuffText(const Interaction::eInfo& info)
    {
        if (!info.bullet)
            return "none";
        const Interaction::eInfoServices& services = Interaction::InfoServices();
        const Scene::eStuff* stuff = services.bulletStuff ? services.bulletStuff(*info.bullet) : nullptr;
        if (!stuff)
            return "null";
        return std::string("eStuff, ID={") + stuff->tags.ToString(' ') + "}";
    }

    bool BulletFacts(const Interaction::eInfo& info, Interaction::eBulletFacts& out)
    {
        const Interaction::eDamageServices& services = Interaction::DamageServices();
        return info.bullet && services.bulletFacts && services.bulletFacts(*info.bullet, out);
    }

    int32_t MovementType(const eActor& actor)
    {
        const Interaction::eDamageServices& services = Interaction::DamageServices();
        return services.movementType ? services.movementType(actor) : 0;
    }

    // A human's avoidance chance, drawn against: true when the draw falls below it. The draw is
    // made whether or not the perks give a chance: the number of draws is synchronised state.
    bool Avoids(const eActor& human, bool aimedShot)
    {
        float explosive = 0.0f, aimed = 0.0f;
        const Interaction::eDamageServices& services = Interaction::DamageServices();
        if (services.avoidance)
            services.avoidance(human, explosive, aimed);
        const float r = XRnd::CurrentRandomizer().Unit();
        return r < (aimedShot ? aimed : explosive);
    }

    bool CanDamage(uint8_t culpritPlayer, const eActor& actor)
    {
        if ((actor.state & kImpregnabilityMask) != 0)
            return false;
        if (culpritPlayer >= Scene::kMaxPlayers)
            return true;
        if (culpritPlayer == actor.player)
            return false;
        if (actor.player >= Scene::kMaxPlayers)
            return true;
        return Scene::PlayerRelation(culpritPlayer, actor.player) != 2;
    }

    // The projectile's damage before armour, by its travel and an aimed shot's own damage.
    float ProjectileBaseDamage(Interaction::eInfo& info, uint8_t* flags)
    {
        using Interaction::eHealthDamage;
        Interaction::eBulletFacts facts;
        if (!BulletFacts(info, facts))
            return 0.0f;
        const float relative = facts.range > 0.0f ? facts.distance / facts.range : 0.0f;
        float base = Interaction::LinearTableValue(facts.damageByDistance, relative);
        if (flags)
        {
            if (facts.distance / 20.0f < 5.0f)
                *flags |= eHealthDamage::CLOSE;
            *flags |= eHealthDamage::EXPLOSIVE;
        }
        if (facts.aimedShot)
        {
            if (std::fabs(facts.aimedSpread) < kEpsilon)
                base = facts.aimedDamage;
            else
                base = (2.0f * XRnd::CurrentRandomizer().Unit() - 1.0f) * facts.aimedSpread + facts.aimedDamage;
            if (flags)
            {
                *flags |= eHealthDamage::AIMED;
                *flags = facts.throwMark ? uint8_t(*flags | eHealthDamage::THROW) : uint8_t(*flags & ~eHealthDamage::THROW);
                if (facts.throwMark)
                    *flags &= uint8_t(~eHealthDamage::EXPLOSIVE);
            }
            const auto* human = Interaction::EntityAs<eActor>(info);
            if (human && human->IsHuman() && Avoids(*human, true))
            {
                const float r2 = XRnd::CurrentRandomizer().Unit();
                if (flags)
                    *flags &= uint8_t(~eHealthDamage::THROW);
                return (0.25f * r2 + 0.3f) * base;
            }
        }
        else if (flags && facts.aimedRecordThrow)
            *flags |= eHealthDamage::THROW;
        return base;
    }

    Entity::eCommand Encode(uint16_t id, const eActor& target, const std::function<void(IO::eStream&)>& body)
    {
        IO::eMemoryStream stream;
        stream.WriteValue<uint32_t>(target.id);
        body(stream);
        Entity::eCommand command;
        command.id = id;
        const std::string bytes = stream.Content();
        command.payload.assign(bytes.begin(), bytes.end());
        return command;
    }

    // The actor a replicated result is aimed at: a registered, synchronised actor.
    eActor* Target(IO::eStream& stream)
    {
        if (stream.Remaining() < 4)
            return nullptr;
        const uint32_t id = stream.ReadValue<uint32_t>();
        if (id >= Entity::kSyncedIdLimit)
            return nullptr;
        auto* actor = dynamic_cast<eActor*>(Entity::FindRegisteredEntity(id));
        return actor && !actor->HasFlag(eEntity::LOCAL) ? actor : nullptr;
    }

    bool ReadInfo(IO::eStream& stream, Interaction::eInfo& info, eActor& target)
    {
        if (!info.ReadStream(stream) || stream.Failed())
            return false;
        info.SetEntity(&target);
        return true;
    }

    bool ExecuteHealthDamage(const Entity::eCommand& command)
    {
        IO::eBufferStream stream(command.payload.data(), command.payload.size());
        eActor* actor = Target(stream);
        if (!actor)
            return Interaction::RefuseCommand(command, "no such actor");
        Interaction::eInfo info;
        if (!ReadInfo(stream, info, *actor) || stream.Remaining() < 8)
            return Interaction::RefuseCommand(command, "malformed payload");
        const float health = stream.ReadValue<float>();
        const uint32_t count = stream.ReadValue<uint32_t>();
        if (!std::isfinite(health) || count > kMaxEventNames)
            return Interaction::RefuseCommand(command, "value out of range");
        std::vector<eTag> names;
        for (uint32_t i = 0; i < count; ++i)
        {
            const std::string name = stream.ReadStdString();
            if (stream.Failed() || name.size() > Interaction::eInfo::kMaxStreamText)
                return Interaction::RefuseCommand(command, "malformed payload");
            names.emplace_back(name);
        }
        if (stream.Failed() || stream.Remaining() != 0)
            return Interaction::RefuseCommand(command, "malformed payload");
        actor->OnDamaged(info);
        if (Actor::eVitalityExtender* vitality = Actor::Vitality(*actor))
            vitality->SetHealth(health);
        for (const eTag& name : names)
            info.Raise(name);
        return true;
    }

    bool ExecuteVehicleHealthDamage(const Entity::eCommand& command)
    {
        IO::eBufferStream stream(command.payload.data(), command.payload.size());
        eActor* actor = Target(stream);
        if (!actor)
            return Interaction::RefuseCommand(command, "no such actor");
        Interaction::eInfo info;
        if (!ReadInfo(stream, info, *actor) || stream.Remaining() < 6)
            return Interaction::RefuseCommand(command, "malformed payload");
        const float damage = stream.ReadValue<float>();
        const uint8_t broken = stream.ReadValue<uint8_t>();
        const uint8_t destroyed = stream.ReadValue<uint8_t>();
        Scene::eAttackRef culprit;
        culprit.ReadStream(stream);
        if (stream.Failed() || stream.Remaining() != 0)
            return Interaction::RefuseCommand(command, "malformed payload");
        if (!std::isfinite(damage) || broken > 1 || destroyed > 1)
            return Interaction::RefuseCommand(command, "value out of range");
        Actor::eComponent* component = actor->ComponentOfVolume(info.volume);
        if (!component)
            return Interaction::RefuseCommand(command, "no such component");
        const Scene::eAttackRef saved = Scene::CurrentAttack();
        Scene::CurrentAttack() = culprit;
        Interaction::ApplyComponentDamage(info, *actor, *component, damage, broken != 0, destroyed != 0);
        Scene::CurrentAttack() = saved;
        return true;
    }
}

namespace Interaction
{
    using namespace HealthDamageDetail;

    eDamageServices& DamageServices()
    {
        static eDamageServices services;
        return services;
    }

    // ---- reading ---------------------------------------------------------------------------------

    void eHealthDamage::ReadBlocks(eSDLReader& reader)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string word = reader.ReadIdentifier(true);
            if (word == "effects")
            {
                while (reader.Peek(TOKEN_STRING))
                    effects.emplace_back(reader.ReadString());
                while (effects.size() < kSlots)
                    effects.emplace_back();
            }
            else if (word == "table")
                ReadLinearTable(reader, table);
            else if (word == "explosive_treshold")
                explosiveTreshold = ReadFiniteNumber(reader, "eIA_Actor");
            else
                Actor::UnexpectedToken(reader, "eIA_Actor");
            reader.ReadBlockEnd();
        }
    }

    void eHealthDamage::Read(eSDLReader& reader) { ReadBlocks(reader); }

    void eHealthDamageCount::Read(eSDLReader& reader)
    {
        amount = ReadFiniteNumber(reader, "eIA_Actor");
        ReadBlocks(reader);
    }

    void eHealthDamageCrush::Read(eSDLReader& reader)
    {
        alive = eTag(reader.ReadString());
        dead = eTag(reader.ReadString());
    }

    // ---- the damage procedure ------------------------------------------------------------------------

    float eHealthDamage::VitalityScale(Actor::eVitalityExtender* vitality, eInfo& info, const Scene::eAttackRef& culprit)
    {
        // Hits carry no damage description with a table yet, so the per-name factors stay 1.
        return vitality ? vitality->DamageFactor(eTag(), false, false, false) : 1.0f;
    }

    void eHealthDamage::DoFor(eInfo& info, eActor& actor)
    {
        if (Entity::IsServerProcessClient())
            return;
        Actor::eVitalityExtender* vitality = Actor::Vitality(actor);
        if (!vitality)
            return;
        uint8_t flags = 0;
        float multiplier = 1.0f;
        float damage = 0.0f;
        const float raw = RawValue(info, flags);
        if (std::isnan(raw))
            FatalErrorString(eReportPlace{"eIA_Actor", 0}, eFormat("CalculateDamage(%s) returned NaN! flags=%d stuff=%s")
                                                                 .Arg(ClassName())
                                                                 .Arg(int32_t(flags))
                                                                 .Arg(StuffText(info))
                                                                 .Text(),
                             APP_ERROR);

        const Scene::eAttackRef culprit = Scene::eAttackRef::FromCurrent(&actor);
        auto* culpritActor = dynamic_cast<eActor*>(culprit.Unit());
        if (!(flags & CLOSE) && culpritActor && Actor::IsAiControlled(culpritActor) && Actor::IsAiControlled(&actor))
            culpritActor->ApplyModifiers(Scene::DF_AI_DAMAGE, multiplier);

        eBulletFacts facts;
        if (!(flags & AIMED) && BulletFacts(info, facts))
        {
            const eDamageServices& services = DamageServices();
            int32_t damageKind = 0, chanceKind = 0;
            if (services.coverProtects && services.coverProtects(actor, facts.start))
                damageKind = Scene::DF_COVER_DAMAGE, chanceKind = Scene::DF_COVER_HITCHANCE;
            else if (MovementType(actor) == 1)
                damageKind = Scene::DF_CRAWL_DAMAGE, chanceKind = Scene::DF_CRAWL_HITCHANCE;
            if (damageKind != 0)
            {
                const float distance = Length(facts.start - actor.placement.o);
                Scene::ApplyCoverDifficulty(damageKind, actor, distance, multiplier);
                float chance = 1.0f;
                Scene::ApplyCoverDifficulty(chanceKind, actor, distance, chance);
                if (XRnd::CurrentRandomizer().Unit() < 1.0f - chance)
                    return;
            }
        }

        if (CanDamage(culprit.player, actor))
            damage = Damage(info, flags) * VitalityScale(vitality, info, culprit) * multiplier;

        Entity::eEntityCommandScope scope;
        scope.Enter();
        actor.OnDamaged(info);

        const float health = vitality->Health();
        const bool killed = health > 0.0f && damage >= health;
        const float newHealth = health - damage;
        vitality->SetHealth(newHealth);
        if (dbg_health != 0)
            Debug(eFormat("HEALTH %1% : -%2% [%3%]\n").Arg(DescribeEntity(&actor)).Arg(damage).Arg(newHealth).Text());

        const float maxHealth = vitality->MaxHealth();
        const float relative = damage / maxHealth;
        if (raw < explosiveTreshold)
            flags &= uint8_t(~EXPLOSIVE);
        if (!table.empty() && MovementType(actor) != 1 && (raw > table.front().first || (flags & THROW)))
        {
            const float force = LinearTableValue(table, raw);
            GenericVec3 thrown;
            ScaleToLength(thrown, info.direction, force);
            info.SetDirection(thrown);
            info.SetDataFloat(force);
            flags |= THROW;
        }
        if ((flags & THROW) && actor.IsHuman() && Avoids(actor, false))
            flags &= uint8_t(~THROW);

        std::vector<size_t> slots;
        const bool dead = vitality->IsDead();
        if ((dead && newHealth < -12.0f * maxHealth) || (!dead && (flags & EXPLOSIVE) && relative > 6.0f))
            slots.push_back(4);
        else
        {
            if (relative > 0.2f)
                slots.push_back(2);
            else if (relative > kEpsilon)
                slots.push_back(1);
            if (killed)
            {
                slots.push_back((flags & THROW) ? 6 : 3);
                const eDamageServices& services = DamageServices();
                if (culpritActor && Actor::IsUserControlled(culpritActor) && services.hasProperty &&
                    services.hasProperty(actor, eTag("animal_demorale")))
                {
                    eInfo neutral(culpritActor);
                    if (Entity::IsServerProcessMaster())
                        Entity::SendCommand(eInteractionProcessCommand::Encode(eTag("kill_neutral"), neutral));
                    neutral.Raise(eTag("kill_neutral"));
                }
            }
            else
            {
                slots.push_back(0);
                if (flags & THROW)
                    slots.push_back(5);
            }
        }
        std::vector<eTag> names;
        for (size_t slot : slots)
            if (slot < effects.size() && !effects[slot].IsEmpty())
                names.push_back(effects[slot]);
        for (const eTag& name : names)
            info.Raise(name);

        scope.Leave();
        if (Entity::IsServerProcessMaster())
            Entity::SendCommand(Encode(kHealthDamageCommand, actor, [&](IO::eStream& out) {
                info.WriteStream(out);
                out.WriteValue<float>(newHealth);
                out.WriteValue<uint32_t>(uint32_t(names.size()));
                for (const eTag& name : names)
                    out.WriteStdString(name.ToString());
            }));
        scope.MoveToOuter();
    }

    // ---- the kinds -------------------------------------------------------------------------------------

    float eHealthDamagePierce::RawValue(eInfo& info, uint8_t& flags)
    {
        eBulletFacts facts;
        if (!BulletFacts(info, facts))
            return 0.0f;
        return ProjectileBaseDamage(info, &flags) * facts.efficiency * facts.damageScale;
    }

    float eHealthDamagePierce::Damage(eInfo& info, uint8_t& flags)
    {
        eBulletFacts facts;
        if (!BulletFacts(info, facts))
            return 0.0f;
        const float base = ProjectileBaseDamage(info, nullptr);
        const float pierce = facts.piercing * facts.efficiency;
        if (pierce <= kEpsilon)
            return 0.0f;
        float armour = 0.0f;
        auto* actor = EntityAs<eActor>(info);
        const eDamageServices& services = DamageServices();
        if (actor && info.volume && services.wornArmor)
        {
            armour = services.wornArmor(*actor, info.volumeName);
            if (armour > 0.0f)
                actor->ApplyModifiers(Scene::DF_HEALTH, armour);
        }
        float damage = base * std::max(pierce - armour, 0.0f);
        if (eActor* shooter = facts.shooter)
        {
            shooter->ApplyModifiers(5, damage);
            if (!(flags & CLOSE) && Actor::IsAiControlled(shooter) && Actor::IsAiControlled(actor))
                shooter->ApplyModifiers(Scene::DF_AI_DAMAGE, damage);
        }
        return damage;
    }

    float eHealthDamageBlast::RawValue(eInfo& info, uint8_t& flags) { return info.DataFloat(); }

    float eHealthDamageBlast::Damage(eInfo& info, uint8_t& flags)
    {
        info.SetBit(INFO_DATA, true);
        const eDamageServices& services = DamageServices();
        const float data = info.DataFloat();
        float damage = (services.blastToHealth ? services.blastToHealth(data) : data) * 125.0f;
        if (auto* actor = EntityAs<eActor>(info))
            actor->ApplyModifiers(Scene::DF_TRANSLATE_DAMAGE, damage);
        return damage;
    }

    float eHealthDamageBlast::VitalityScale(Actor::eVitalityExtender* vitality, eInfo& info, const Scene::eAttackRef& culprit)
    {
        // The vitality's blast factor ("DamageBlast").
        return vitality ? vitality->DamageFactor(eTag(), false, false, true) : 1.0f;
    }

    float eHealthDamageBlow::Damage(eInfo& info, uint8_t& flags) { return info.DataFloat(); }

    void eHealthDamageCrush::DoFor(eInfo& info, eActor& actor)
    {
        const Actor::eVitalityExtender* vitality = Actor::Vitality(actor);
        info.Raise(vitality && vitality->IsDead() ? dead : alive);
    }

    // ---- vehicles ------------------------------------------------------------------------------------

    // The damage report hears of the component's state as it stands after the hit.
    void ReportComponentDamage(const eInfo& info, const Actor::eComponent& component)
    {
        Actor::ComponentDamageNotice notice;
        if (info.stuff)
            notice.stuffTags = info.stuff->tags;
        notice.component = &component;
        notice.state = component.state;
    }

    void ApplyComponentDamage(eInfo& info, eActor& actor, Actor::eComponent& component, float damage, bool broken,
                              bool destroyed)
    {
        component.TakeDamage(damage);
        actor.OnDamaged(info);
        if (broken)
            component.SetState(Actor::COMPONENT_BROKEN, &info);
        if (destroyed)
            component.SetState(Actor::COMPONENT_DESTROYED, &info);
        ReportComponentDamage(info, component);
    }

    void eVehicleHealthDamage::DoFor(eInfo& info, eActor& actor)
    {
        if (Entity::IsServerProcessClient() || !info.volume)
            return;
        Actor::eComponent* component = actor.ComponentOfVolume(info.volume);
        if (!component)
            return;
        const float damage = Damage(info, actor);
        if (!(damage > 0.0f))
            return;
        const float before = component->ShownHitPoints();
        component->TakeDamage(damage);
        actor.OnDamaged(info);
        if (dbg_damage)
            Debug(eFormat("hp = %1% -> %2%").Arg(before).Arg(component->ShownHitPoints()).Text());
        const bool broken = component->health < kEpsilon && component->state == Actor::COMPONENT_WORK;
        if (broken)
            component->SetState(Actor::COMPONENT_BROKEN, &info);
        const bool destroyed = component->maxHealthBroken > 0.0f && component->health < kEpsilon &&
                               component->healthBroken < kEpsilon && component->state == Actor::COMPONENT_BROKEN;
        if (destroyed)
            component->SetState(Actor::COMPONENT_DESTROYED, &info);
        if (Entity::IsServerProcessMaster())
            Entity::SendCommand(Encode(kVehicleHealthDamageCommand, actor, [&](IO::eStream& out) {
                info.WriteStream(out);
                out.WriteValue<float>(damage);
                out.WriteValue<uint8_t>(broken ? 1 : 0);
                out.WriteValue<uint8_t>(destroyed ? 1 : 0);
                Scene::CurrentAttack().WriteStream(out);
            }));
        ReportComponentDamage(info, *component);
    }

    float eVehicleHealthDamagePierce::Damage(eInfo& info, eActor& actor)
    {
        eBulletFacts facts;
        if (!BulletFacts(info, facts))
            return 0.0f;
        const float cosine = std::max(std::fabs(Dot(info.direction, info.normal)), 0.01f);
        const float relative = facts.range > 0.0f ? facts.distance / facts.range : 0.0f;
        const float atDistance = LinearTableValue(facts.damageByDistance, relative);
        const float projectile = atDistance * facts.efficiency;
        eArmorFacts armour;
        const eDamageServices& services = DamageServices();
        if (services.armorCheck)
            services.armorCheck(actor, info, projectile, armour.ignoreAngle ? 1.0f : cosine, armour);
        const float angleFactor = armour.ignoreAngle ? 1.0f : cosine;
        if (dbg_damage)
        {
            Debug("# " + DescribeEntity(&actor) + " hit");
            Debug(eFormat("projectile damage (distance=%1%) = %2% -> damage on distance(%3%) * efficiency(%4%)")
                      .Arg(facts.distance).Arg(projectile).Arg(atDistance).Arg(facts.efficiency).Text());
            Debug(eFormat("thickness = %1% (strenght=%2% cosAlpha=%3% calibre=%4%)")
                      .Arg(armour.thickness).Arg(armour.strength).Arg(1.0f / angleFactor).Arg(facts.calibre).Text());
        }
        if (projectile < armour.thickness)
            return 0.0f;
        Actor::eComponent* component = actor.ComponentOfVolume(info.volume);
        const float modifier = component ? actor.components.perks.ArmorDamageModifier(*component) : 1.0f;
        const float damage = (projectile - armour.thickness) * modifier + facts.minDamage;
        if (dbg_damage)
            Debug(eFormat("damage = %1% -> min damage(%2%) + projectile damage(%3%) - thickness(%4%)")
                      .Arg(damage).Arg(facts.minDamage).Arg(projectile).Arg(armour.thickness).Text());
        return damage;
    }

    float eVehicleHealthDamageBlast::Damage(eInfo& info, eActor& actor)
    {
        Scene::DamageAmount amount;
        amount.Set(Scene::DAMAGE_BLAST_WAVE, info.DataFloat());
        const float energy = Scene::ConvertDamage(amount, Scene::DAMAGE_ENERGY);
        eArmorFacts armour;
        const eDamageServices& services = DamageServices();
        if (services.armorCheck)
            services.armorCheck(actor, info, energy, 1.0f, armour);
        float result = energy - armour.blastThreshold;
        // A negative or NaN result means no damage and is handed back as it is.
        if (!(result >= 0.0f))
            return result;
        const float modifier = actor.components.perks.blastwaveModifier;
        const float energyBefore = result;
        result *= modifier;
        if (dbg_damage)
            Debug(eFormat("volume(%1%), damage = %2%: modifier(%3%) * ( blastwave damage(%4%) - threshold(%5%) )")
                      .Arg(info.volumeName.ToString()).Arg(result).Arg(modifier).Arg(energy).Arg(armour.blastThreshold).Text());
        (void)energyBefore;
        return result;
    }

    // ---- registration --------------------------------------------------------------------------------

    namespace
    {
        template <class T>
        eAction* Make()
        {
            return new T();
        }
    }

    const eActionRegistration healthDamagePierce("health_damage_pierce", &Make<eHealthDamagePierce>);
    const eActionRegistration healthDamageBlast("health_damage_blast", &Make<eHealthDamageBlast>);
    const eActionRegistration healthDamageCount("health_damage_count", &Make<eHealthDamageCount>);
    const eActionRegistration healthDamageBlow("health_damage_blow", &Make<eHealthDamageBlow>);
    const eActionRegistration healthDamageCrush("health_damage_crush", &Make<eHealthDamageCrush>);
    const eActionRegistration vehicleHealthDamagePierce("vehicle_health_damage_pierce", &Make<eVehicleHealthDamagePierce>);
    const eActionRegistration vehicleHealthDamageBlast("vehicle_health_damage_blast", &Make<eVehicleHealthDamageBlast>);

    void InstallDamageCommandHandlers()
    {
        Entity::SetCommandHandler(kHealthDamageCommand, &ExecuteHealthDamage);
        Entity::SetCommandHandler(kVehicleHealthDamageCommand, &ExecuteVehicleHealthDamage);
    }
}
