#include "actor/vitality.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "actor/actor.h"
#include "actor/brain/brain.h"
#include "actor/damage/component.h"
#include "actor/human_abilities.h"
#include "actor/item/inventory_manager.h"
#include "actor/locomotion/chassis_foot.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "core/report.h"
#include "data/dda/accessors.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/command/command_encoding.h"
#include "entity/command/entity_command.h"
#include "entity/entity_network.h"
#include "entity/interaction/interaction_handler.h"
#include "scene/difficulty.h"
#include "scene/statistics.h"
#include "text/randomizer.h"

namespace VitalityDetail
{
    eSDLKeyword* keywords = nullptr;
    eSDLKeyword kDead(keywords, "Dead", 1276);
    eSDLKeyword kDying(keywords, "Dying", 1277);
    eSDLKeyword kStamina(keywords, "Stamina", 1278);
    eSDLKeyword kHealth(keywords, "Health", 1279);
    eSDLKeyword kDamage(keywords, "Damage", 1280);
    eSDLKeyword kDamageTPC(keywords, "DamageTPC", 1281);
    eSDLKeyword kDamageBlast(keywords, "DamageBlast", 1282);
    eSDLKeyword kVeterancy(keywords, "Veterancy", 1283);

    const char* const kSource = "eVitalityExtender";
    // A definition's dying time is kept within a day: beyond that the quant count would overflow.
    constexpr float kMaxDyingSeconds = 86400.0f;
    constexpr float kEpsilon = 0.00001f;

    Entity::eExtender* CreateVitality() { return eReferenced::New<Actor::eVitalityExtender>(); }

    Entity::eExtenderRegistration registration("vitality", &CreateVitality);

    int32_t PersonageAble()
    {
        static const int32_t bit = eActorAbles::BitIndex(eTag("personage"));
        return bit;
    }

    // A factor the stored values are divided by: never zero, never a non-number.
    float Divisor(float factor) { return std::isfinite(factor) && std::fabs(factor) >= kEpsilon ? factor : 1.0f; }

    float AbilityFactor(const eActor& actor, const char* ability)
    {
        float factor = 1.0f;
        if (!actor.IsHuman() || !Human::ApplyAbility(actor, eTag(ability), factor) || !std::isfinite(factor))
            return 1.0f;
        return factor;
    }

    class eVitalitySyncCommand : public Entity::eEntityCommand<eActor, Actor::kVitalitySyncCommand>
    {
    public:
        float health = -1.0f;
        float stamina = -1.0f;
        bool quiet = true;

    protected:
        void WriteFields(IO::eStream& stream) const override
        {
            stream.WriteValue(health);
            stream.WriteValue(stamina);
            stream.WriteValue(uint8_t(quiet ? 1 : 0));
        }
        bool ReadFields(IO::eStream& stream) override
        {
            uint8_t flag = 0;
            if (!Entity::ReadPlain(stream, health) || !Entity::ReadPlain(stream, stamina) || !Entity::ReadPlain(stream, flag))
                return false;
            quiet = flag != 0;
            return std::isfinite(health) && std::isfinite(stamina);
        }
        bool ExecuteOn(eActor& actor) override
        {
            if (Actor::eVitalityExtender* vitality = Actor::Vitality(actor))
                vitality->ApplyValueSync(health, stamina, quiet);
            return true;
        }
    };

    KV_ENTITY_COMMAND(eVitalitySyncCommand);

    class eVitalityStateSyncCommand : public Entity::eEntityCommand<eActor, Actor::kVitalityStateSyncCommand>
    {
    public:
        uint8_t kind = 0;
        uint8_t value = 0;
        uint8_t dying = 0;

    protected:
        // Kinds 0-3 carry one byte after the kind, kind 4 two; an unknown kind carries nothing.
        void WriteFields(IO::eStream& stream) const override
        {
            stream.WriteValue(kind);
            if (kind <= Actor::eVitalityExtender::StateDown)
                stream.WriteValue(value);
            if (kind == Actor::eVitalityExtender::StateDown)
                stream.WriteValue(dying);
        }
        bool ReadFields(IO::eStream& stream) override
        {
            if (!Entity::ReadPlain(stream, kind))
                return false;
            if (kind <= Actor::eVitalityExtender::StateDown && !Entity::ReadPlain(stream, value))
                return false;
            return kind != Actor::eVitalityExtender::StateDown || Entity::ReadPlain(stream, dying);
        }
        bool ExecuteOn(eActor& actor) override
        {
            Actor::eVitalityExtender* vitality = Actor::Vitality(actor);
            if (!vitality)
                return true;
            switch (kind)
            {
            case Actor::eVitalityExtender::StateDeath:
                if (value != 0)
                    actor.ables.Clear(PersonageAble());
                vitality->Die(true);
                break;
            case Actor::eVitalityExtender::StatePersonage: vitality->SetPersonageState(value); break;
            case Actor::eVitalityExtender::StateWounded: vitality->SetWounded(value != 0, true); break;
            case Actor::eVitalityExtender::StateBlinded: vitality->SetBlindedState(value != 0); break;
            case Actor::eVitalityExtender::StateDown: vitality->SetDown(value != 0, dying != 0, true); break;
            default: break;
            }
            return true;
        }
    };

    KV_ENTITY_COMMAND(eVitalityStateSyncCommand);

    void ReadDamageTable(eSDLReader& reader, std::map<eTag, float>& table)
    {
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string name = reader.ReadString();
            table[eTag(name.c_str())] = ReadFiniteNumber(reader, kSource);
            reader.ReadBlockEnd();
        }
    }

    void WriteFieldIfChanged(eSDLWriter& writer, const char* word, float value, const float* base)
    {
        if (!base || *base != value)
            writer.BeginBlock().WriteWord(word).WriteFloat(value).EndBlock();
    }
}

namespace Actor
{

    int32_t MovementKindByName(std::string_view name)
    {
        static const char* const kNames[] = {"slow", "normal", "fast", "walk", "bow", "assault", "sneak", "spot"};
        for (int32_t i = 0; i < 8; ++i)
        {
            const std::string_view kind = kNames[i];
            if (kind.size() == name.size() &&
                std::equal(kind.begin(), kind.end(), name.begin(), [](char a, char b) { return a == char(std::tolower(uint8_t(b))); }))
                return i;
        }
        return -1;
    }

    eVitalityQueries& VitalityQueries()
    {
        static eVitalityQueries queries;
        return queries;
    }

    bool IsVitalitySyncDue(float last, float value, float maximum)
    {
        return std::fabs(last - value) / maximum * 100.0f >= 1.0f || std::fabs(value - maximum) <= VitalityDetail::kEpsilon;
    }

    eVitalityExtender::eVitalityExtender()
    {
        name = eTag("vitality");
        for (uint32_t id : {0u, 1u, 2u, 3u, 6u, 11u, 13u, 17u, 20u})
            Subscribe(id, true);
    }

    eResource* eVitalityExtender::CreateSameClass() const { return eReferenced::New<eVitalityExtender>(); }

    void eVitalityExtender::CopyFrom(const eResource& source, uint32_t mode)
    {
        eExtender::CopyFrom(source, mode);
        if (const auto* from = dynamic_cast<const eVitalityExtender*>(&source))
        {
            health = from->health;
            stamina = from->stamina;
            damage = from->damage;
            damageTPC = from->damageTPC;
            damageBlast = from->damageBlast;
            // The definition's life vitalityFlags and veterancy are what an instance starts with.
            vitalityFlags = (vitalityFlags & ~(DEAD_AT_LOAD | DYING_AT_LOAD)) | (from->vitalityFlags & (DEAD_AT_LOAD | DYING_AT_LOAD));
            dyingTimeOverride = from->dyingTimeOverride;
            veterancy = from->veterancy;
        }
    }

    eActor* eVitalityExtender::OwnerActor() const { return dynamic_cast<eActor*>(owner); }

    void eVitalityExtender::OnAttach()
    {
        // Definitions come from mods too: on anything but an actor the extender warns and stays idle.
        if (owner && !OwnerActor())
        {
            WarningString(eReportPlace{VitalityDetail::kSource, 70}, "Vitality extender can be used only with Actor");
            for (uint32_t id : {0u, 1u, 2u, 3u, 6u, 11u, 13u, 17u, 20u})
                Subscribe(id, false);
        }
    }

    // ---- values -----------------------------------------------------------------------------------

    float eVitalityExtender::HealthChain(float x) const
    {
        const eActor* actor = OwnerActor();
        if (!actor)
            return x;
        actor->ApplyModifiers(Scene::DF_HEALTH, x);
        return x * VitalityDetail::AbilityFactor(*actor, "Health");
    }

    float eVitalityExtender::RegenerationChain(float x) const
    {
        const eActor* actor = OwnerActor();
        if (!actor)
            return x;
        actor->ApplyModifiers(Scene::DF_HEALTH_INCREASE, x);
        return x * VitalityDetail::AbilityFactor(*actor, "Health_Regeneration");
    }

    float eVitalityExtender::StaminaChain(float x) const
    {
        const eActor* actor = OwnerActor();
        return actor ? x * VitalityDetail::AbilityFactor(*actor, "Stamina") : x;
    }

    float eVitalityExtender::Health() const { return HealthChain(health.current); }
    float eVitalityExtender::Stamina() const { return StaminaChain(stamina.current); }

    float eVitalityExtender::MaxHealth() const
    {
        const float value = HealthChain(health.max);
        return value > VitalityDetail::kEpsilon ? value : VitalityDetail::kEpsilon;
    }

    float eVitalityExtender::MaxStamina() const
    {
        const float value = StaminaChain(stamina.max);
        return value > VitalityDetail::kEpsilon ? value : VitalityDetail::kEpsilon;
    }

    void eVitalityExtender::Raise(uint32_t eventId) const
    {
        if (eActor* actor = OwnerActor())
            SendActiveUnitEvent(*actor, eventId);
    }

    void eVitalityExtender::SetHealth(float value)
    {
        const float stored = value / VitalityDetail::Divisor(HealthChain(1.0f));
        if (stored == health.current)
            return;
        const float old = health.current;
        health.current = stored;
        eActor* actor = OwnerActor();
        if (actor && !IsDead())
        {
            Scene::StatsEvent event = Scene::StatsEvent::HealthChange(actor, (stored - old) / std::max(health.max, VitalityDetail::kEpsilon), {});
            Scene::StatsEvent::Post(event);
        }
        ++healthEvents;
        Raise(cmAEC_Health);
    }

    void eVitalityExtender::SetStamina(float value)
    {
        const float stored = value / VitalityDetail::Divisor(StaminaChain(1.0f));
        if (stored == stamina.current)
            return;
        stamina.current = stored;
        Raise(cmAEC_Stamina);
    }

    bool eVitalityExtender::SetMaximums(std::string_view healthText, std::string_view staminaText)
    {
        // "+n", "-n" or "n" with n a whole number of at most six digits; anything else is refused.
        auto parse = [](std::string_view text, char& sign, float& number) {
            sign = 0;
            if (!text.empty() && (text[0] == '+' || text[0] == '-'))
            {
                sign = text[0];
                text.remove_prefix(1);
            }
            if (text.empty() || text.size() > 6)
                return false;
            int32_t n = 0;
            for (char c : text)
            {
                if (c < '0' || c > '9')
                    return false;
                n = n * 10 + (c - '0');
            }
            number = float(n);
            return true;
        };
        auto apply = [](char sign, float number, float& maximum) {
            maximum = sign == '+' ? maximum + number : sign == '-' ? maximum - number : number;
        };
        char healthSign = 0, staminaSign = 0;
        float healthNumber = 0.0f, staminaNumber = 0.0f;
        if ((!healthText.empty() && !parse(healthText, healthSign, healthNumber)) ||
            (!staminaText.empty() && !parse(staminaText, staminaSign, staminaNumber)))
            return false;
        if (!healthText.empty())
        {
            apply(healthSign, healthNumber, health.max);
            health.current = health.max;
            ++healthEvents;
            Raise(cmAEC_Health);
        }
        if (!staminaText.empty())
        {
            apply(staminaSign, staminaNumber, stamina.max);
            stamina.current = stamina.max;
            Raise(cmAEC_Stamina);
        }
        return true;
    }

    float eVitalityExtender::HealthRegenerationRate() const
    {
        const eActor* actor = OwnerActor();
        const float rate = RegenerationChain(health.inc);
        return actor && VitalityQueries().isBeingHealed && VitalityQueries().isBeingHealed(*actor) ? rate * 9.6f : rate;
    }

    float eVitalityExtender::StaminaRegenerationRate() const
    {
        const eActor* actor = OwnerActor();
        const float load = owner ? owner->carriedMass : 0.0f;
        const float* t = stamina.loadThresholds;
        int32_t level = 0;
        for (int32_t i = 3; i > 0; --i)
            if (load >= t[i])
            {
                level = i;
                break;
            }
        const float f = level < 3 && t[level + 1] != t[level] && load >= t[level] ? (load - t[level]) / (t[level + 1] - t[level]) : 0.0f;

        int32_t row = eStaminaParams::RowRest;
        if (actor && actor->HasRealChassis())
        {
            const eChassis& chassis = actor->Chassis();
            if (dynamic_cast<const eChassisFoot*>(&chassis) && (chassis.reportedState & eChassis::StateMoving))
            {
                switch (chassis.GetMovementMode())
                {
                case 0: row = eStaminaParams::RowSlow; break;
                case 1: row = eStaminaParams::RowNormal; break;
                case 2:
                case 4:
                case 5: row = eStaminaParams::RowFast; break;
                case 3:
                case 6:
                case 7: row = eStaminaParams::RowWalk; break;
                default: break;
                }
            }
        }
        const float* r = stamina.rows[row];
        float rate = f > 0.0f ? r[level] + (r[level + 1] - r[level]) * f : r[level];
        if (actor && rate >= 0.0f)
            rate *= VitalityDetail::AbilityFactor(*actor, "Stamina_Regeneration");
        return rate;
    }

    int32_t eVitalityExtender::StaminaMovementLimit() const
    {
        const std::vector<eMovementLimit>& limits = stamina.movementLimits;
        if (limits.empty())
            return 2;
        const float value = stamina.current;
        for (auto it = limits.rbegin(); it != limits.rend(); ++it)
        {
            if (value >= it->high)
                return it->kind;
            if (value >= it->low && it->kind == stamina.movementLimit)
                return it->kind;
        }
        return 0;
    }

    float eVitalityExtender::DamageFactor(const eTag& damageName, bool tableFlag, bool attackerManual, bool blast) const
    {
        if (blast)
            return damageBlast;
        if (!tableFlag)
            return 1.0f;
        const std::map<eTag, float>& table = attackerManual ? damageTPC : damage;
        const auto found = table.find(damageName);
        return found != table.end() ? found->second : 1.0f;
    }

    int32_t eVitalityExtender::DyingTimeLeft() const
    {
        if (dyingTime == kNoQuants)
            return kNoQuants;
        const int64_t left = int64_t(dyingStart) + dyingTime - Core::CurrentQuant();
        return int32_t(std::clamp<int64_t>(left, kNoQuants + 1, std::numeric_limits<int32_t>::max()));
    }

    bool eVitalityExtender::IsBlinded() const { return blindEnd != 0 && Core::CurrentQuant() < blindEnd; }

    float eVitalityExtender::BlindProgress() const
    {
        if (!IsBlinded() || blindEnd == blindStart)
            return 1.0f;
        const float progress = float(Core::CurrentQuant() - blindStart) / float(blindEnd - blindStart);
        return std::clamp(progress, 0.0f, 1.0f);
    }

    // ---- states -----------------------------------------------------------------------------------

    void eVitalityExtender::SendState(uint8_t kind, uint8_t value, uint8_t dying) const
    {
        VitalityDetail::eVitalityStateSyncCommand command;
        command.SetTarget(OwnerActor());
        command.kind = kind;
        command.value = value;
        command.dying = dying;
        command.Send();
    }

    void eVitalityExtender::StartDyingTime()
    {
        dyingStart = Core::CurrentQuant();
        if (dyingTimeOverride != kNoQuants)
        {
            dyingTime = dyingTimeOverride;
            dyingTimeOverride = kNoQuants;
            return;
        }
        float low = 1000.0f, high = 1000.0f;
        if (const eActor* actor = OwnerActor())
        {
            actor->ApplyModifiers(Scene::DF_DEATH_DELAY_MIN, low);
            actor->ApplyModifiers(Scene::DF_DEATH_DELAY_MAX, high);
        }
        const float span = std::isfinite(high - low) ? std::clamp(high - low, 0.0f, 1e9f) : 0.0f;
        const uint32_t range = uint32_t(span);
        const int32_t base = std::isfinite(low) ? int32_t(std::clamp(low, 0.0f, 1e9f)) : 1000;
        dyingTime = base + (range != 0 ? int32_t(XRnd::CurrentRandomizer().Next() % range) : 0);
    }

    void eVitalityExtender::SetDown(bool down, bool dying, bool local)
    {
        if (!local)
        {
            if (Entity::IsServerProcessClient())
                return;
            if (Entity::IsServerProcessMaster())
                SendState(StateDown, down ? 1 : 0, dying ? 1 : 0);
        }
        eActor* actor = OwnerActor();
        const bool wasDying = IsDying();
        if (down != IsDown())
        {
            vitalityFlags = down ? vitalityFlags | DOWN : vitalityFlags & ~DOWN;
            if (actor)
            {
                if (Actor::eBrain* brain = actor->Brain())
                    brain->RequestUpdate();
                actor->Stun();
            }
            if (down)
                vitalityFlags = dying ? vitalityFlags | DYING : vitalityFlags & ~DYING;
            else
            {
                if (wasDying)
                {
                    vitalityFlags &= ~DYING;
                    dyingStart = 0;
                    SetHealth(0.5f * MaxHealth());
                    SetStamina(0.5f * MaxStamina());
                }
                if (actor)
                {
                    static const int32_t dieSound = eInteractionFlags::BitIndex(eTag("die_sound"));
                    actor->CreateInteractionHandler().flags.Clear(dieSound);
                }
                Raise(cmAEC_Health);
                Raise(cmAEC_Stamina);
            }
            if (actor)
                actor->UpdateSelectionMark();
            Raise(cmAEC_Props);
        }
        else if (IsDown())
            vitalityFlags = dying ? vitalityFlags | DYING : vitalityFlags & ~DYING;
        if (IsDying() && !wasDying)
            StartDyingTime();
    }

    void eVitalityExtender::SetWounded(bool on, bool local)
    {
        if (!local)
        {
            if (Entity::IsServerProcessClient())
                return;
            if (Entity::IsServerProcessMaster())
                SendState(StateWounded, on ? 1 : 0);
        }
        eActor* actor = OwnerActor();
        static const eTag bleeding("bleeding");
        if (on)
        {
            SetDown(true, true, true);
            if (actor)
            {
                actor->ables.Clear(eActor::AbleSelect());
                if (Actor::eBrain* brain = actor->Brain())
                    brain->Reset(0x107);
                eTags tags = actor->tags;
                tags.Add(bleeding);
                actor->SetTags(tags);
            }
            return;
        }
        if (actor)
            actor->ables.Set(eActor::AbleSelect());
        SetDown(false, false, true);
        if (actor && actor->tags.Contains(bleeding))
        {
            eTags tags = actor->tags;
            tags.Remove(bleeding);
            actor->SetTags(tags);
        }
    }

    void eVitalityExtender::SetBlinded(int32_t duration, bool local)
    {
        if (!local && Entity::IsServerProcessClient())
            return;
        const bool send = !local && Entity::IsServerProcessMaster();
        if (duration == kNoQuants)
        {
            if (send)
                SendState(StateBlinded, 0);
            blindEnd = 0;
            SetBlindedState(false);
            return;
        }
        const int32_t now = Core::CurrentQuant();
        blindStart = now;
        blindEnd = int32_t(std::clamp<int64_t>(int64_t(now) + std::max(duration, 0), 1, std::numeric_limits<int32_t>::max()));
        eActor* actor = OwnerActor();
        if (actor && !actor->Chassis().IsManual())
            actor->Stun();
        if (IsDead())
        {
            blindEnd = 0;
            return;
        }
        if (send)
            SendState(StateBlinded, 1);
        SetBlindedState(true);
    }

    void eVitalityExtender::SetBlindedState(bool on)
    {
        eActor* actor = OwnerActor();
        if (actor)
            actor->RaiseInteraction(eTag(on ? "start_blinded" : "stop_blinded"));
        SetDown(on, false, true);
        if (!actor)
            return;
        if (on)
        {
            actor->ables.Clear(eActor::AbleSelect());
            if (Actor::eBrain* brain = actor->Brain())
                brain->Reset(0x405);
        }
        else
            actor->ables.Set(eActor::AbleSelect());
    }

    void eVitalityExtender::PostCasualty(int32_t kind)
    {
        // The statistics have no casualty processor yet; the count stays on the extender's events.
        (void)kind;
    }

    void eVitalityExtender::Die(bool local)
    {
        if (!local)
        {
            if (Entity::IsServerProcessClient())
                return;
            if (Entity::IsServerProcessMaster())
                SendState(StateDeath, 0);
        }
        eActor* actor = OwnerActor();
        personageState = 0;
        if (actor)
        {
            actor->RaiseInteraction(eTag("stop_personage"));
            actor->RaiseInteraction(eTag("stop_veterancy"));
        }
        if (actor && actor->ables.Test(VitalityDetail::PersonageAble()))
        {
            const bool blind = blindEnd != 0;
            const bool wasDown = IsDown();
            if (blind)
                SetBlinded(kNoQuants, local);
            else if (IsDown() && IsDying())
                return;
            PostCasualty(1);
            SetWounded(true, true);
            SetHealth(0.0f);
            SetStamina(0.0f);
            if (!(wasDown && !blind))
            {
                actor->Notify({47, 0, 0});
                actor->Notify({36, 0, 0});
                actor->Fsm()->MakeRequest(eTag("dead"), 0, "eVitalityExtender::Die");
            }
            return;
        }
        if (IsDead())
            return;
        static const eTag bleeding("bleeding");
        if (actor && actor->tags.Contains(bleeding))
        {
            eTags tags = actor->tags;
            tags.Remove(bleeding);
            actor->SetTags(tags);
        }
        else
            PostCasualty(0);
        if (IsDown())
            SetDown(false, false, true);
        vitalityFlags |= DEAD;
        OnDie();
    }

    void eVitalityExtender::OnDie()
    {
        SetBlinded(kNoQuants, true);
        SetHealth(0.0f);
        SetStamina(0.0f);
        eActor* actor = OwnerActor();
        if (!actor)
            return;
        actor->ables.Clear(eActor::AbleSelect());
        actor->Stun();
        actor->Notify({38, 0, 0});
        if (Actor::eBrain* brain = actor->Brain())
            brain->Reset(0x107);
        actor->Notify({36, 0, 0});
        if (actor->HasActorState(eActor::SELECTED))
        {
            actor->actorState &= ~eActor::SELECTED;
            actor->OnSelectionChanged();
        }
        actor->UpdateVisible();
        Raise(cmAEC_Props);
        if (!(vitalityFlags & DEAD_AT_LOAD))
            actor->Fsm()->MakeRequest(eTag("dead"), 0, "eVitalityExtender::OnDie");
        actor->UpdateSelectionMark();
        eEntity::UpdateActive(actor);
    }

    void eVitalityExtender::SetPersonageState(int32_t state)
    {
        static const char* const kEvents[] = {"stop_personage", "start_personage", "start_personage_acute"};
        if (state < 0 || state > 2)
            return;
        personageState = state;
        if (eActor* actor = OwnerActor())
            actor->RaiseInteraction(eTag(kEvents[state]));
    }

    void eVitalityExtender::SyncPersonageState(int32_t state)
    {
        if (Entity::IsServerProcessClient() || state == personageState)
            return;
        const eActor* actor = OwnerActor();
        if (!actor || !IsUserControlled(actor))
            return;
        if (Entity::IsServerProcessMaster())
            SendState(StatePersonage, uint8_t(state));
        SetPersonageState(state);
    }

    void eVitalityExtender::UpdatePersonageAble()
    {
        eActor* actor = OwnerActor();
        if (!actor || !actor->IsHuman())
            return;
        float level = 0.0f;
        const bool given = Human::ApplyAbility(*actor, eTag("Personage"), level) && std::isfinite(level);
        actor->ables.Assign(VitalityDetail::PersonageAble(), given && float(veterancy) >= level);
    }

    void eVitalityExtender::UpdatePersonageMarker()
    {
        eActor* actor = OwnerActor();
        if (actor && personageState == 0 && IsUserControlled(actor) && !actor->HasFlag(eEntity::INACTIVE) && !IsDead())
            actor->RaiseInteraction(eTag("start_veterancy"));
        UpdatePersonageAble();
    }

    void eVitalityExtender::SetVeterancy(int32_t level)
    {
        const int32_t clamped = std::clamp(level, 0, kMaxVeterancy);
        if (clamped == veterancy)
            return;
        veterancy = clamped;
        if (eActor* actor = OwnerActor())
            SendActiveUnitEvent(*actor, eActor::cmAEC_Veterancy);
        UpdatePersonageMarker();
    }

    void eVitalityExtender::ApplyValueSync(float newHealth, float newStamina, bool quiet)
    {
        if (newHealth >= 0.0f && std::isfinite(newHealth))
        {
            health.current = newHealth;
            ++healthEvents;
            Raise(cmAEC_Health);
            if (!quiet && owner)
                Entity::DispatchToExtenders(*owner->extenders, {Entity::EE_HEALTH, 0});
        }
        if (newStamina >= 0.0f && std::isfinite(newStamina))
        {
            stamina.current = newStamina;
            Raise(cmAEC_Stamina);
        }
    }

    // ---- the update -------------------------------------------------------------------------------

    void eVitalityExtender::Update()
    {
        if (Entity::IsServerProcessClient())
            return;
        eActor* actor = OwnerActor();
        if (!actor)
            return;
        const int32_t now = Core::CurrentQuant();

        if (actor->ables.Test(VitalityDetail::PersonageAble()) && IsDying() && dyingTime != kNoQuants)
        {
            const int64_t left = int64_t(dyingStart) + dyingTime - now;
            if (left > -1)
                SyncPersonageState(left < Core::SecondsToQuants(10.0f) ? 2 : 1);
            else
            {
                const eVitalityQueries& queries = VitalityQueries();
                const bool carried = queries.isCarried && queries.isCarried(*actor);
                const bool treated = actor->IsHuman() && queries.isBeingHealed && queries.isBeingHealed(*actor);
                if (carried)
                    dyingTime += 50;
                if (treated)
                    dyingTime += 100;
                if (!carried && !treated)
                {
                    if (Entity::IsServerProcessMaster())
                        SendState(StateDeath, 1);
                    dyingTime = kNoQuants;
                    actor->ables.Clear(VitalityDetail::PersonageAble());
                    Die(true);
                }
            }
        }
        else
            SyncPersonageState(0);

        if (!IsDown() && !IsDead())
        {
            const float oldHealth = health.current;
            const float oldStamina = stamina.current;
            if (health.max > health.current)
            {
                const float step = RegenerationChain(health.inc * 0.3f) / VitalityDetail::Divisor(HealthChain(1.0f));
                health.current = std::clamp(health.current + step, 0.0f, health.max);
            }
            const float staminaStep = StaminaRegenerationRate() * 0.3f / VitalityDetail::Divisor(StaminaChain(1.0f));
            stamina.current = std::clamp(stamina.current + staminaStep, 0.0f, std::max(stamina.max, 0.0f));
            const bool healthChanged = std::fabs(health.current - oldHealth) > VitalityDetail::kEpsilon;
            const bool staminaChanged = std::fabs(stamina.current - oldStamina) > VitalityDetail::kEpsilon;
            if (healthChanged)
            {
                ++healthEvents;
                Raise(cmAEC_Health);
            }
            if (staminaChanged)
                Raise(cmAEC_Stamina);
            if (Entity::IsServerProcessMaster())
            {
                const bool sendHealth = healthChanged && IsVitalitySyncDue(syncedHealth, health.current, std::max(health.max, VitalityDetail::kEpsilon));
                const bool sendStamina =
                    staminaChanged && IsVitalitySyncDue(syncedStamina, stamina.current, std::max(stamina.max, VitalityDetail::kEpsilon));
                if (sendHealth || sendStamina)
                {
                    VitalityDetail::eVitalitySyncCommand command;
                    command.SetTarget(actor);
                    command.health = sendHealth ? health.current : -1.0f;
                    command.stamina = sendStamina ? stamina.current : -1.0f;
                    command.quiet = true;
                    command.Send();
                    if (sendHealth)
                        syncedHealth = health.current;
                    if (sendStamina)
                        syncedStamina = stamina.current;
                }
            }

            int32_t limit = StaminaMovementLimit();
            if (const eGameEntity* item = GetRightHandEntity(actor))
                for (const char* tag : {"itemin2hands", "itemin1hand", "human"})
                    if (item->tags.Contains(eTag(tag)))
                        limit = 3;
            if (auto* foot = dynamic_cast<eChassisFoot*>(&actor->Chassis()))
            {
                stamina.movementLimit = limit;
                foot->SetStaminaMovementModeLimit(limit, false);
            }
        }

        if (blindEnd != 0 && now >= blindEnd)
            SetBlinded(kNoQuants, false);
    }

    void eVitalityExtender::OnEvent(const Entity::eExtenderEventRecord& record)
    {
        eActor* actor = OwnerActor();
        switch (record.id)
        {
        case Entity::EE_PLACED:
            if (vitalityFlags & DEAD_AT_LOAD)
            {
                Die(true);
                vitalityFlags &= ~DEAD_AT_LOAD;
            }
            if (vitalityFlags & DYING_AT_LOAD)
            {
                Die(true);
                vitalityFlags &= ~DYING_AT_LOAD;
            }
            break;
        case Entity::EE_NOTIFY_1:
            // Hits from a player's own control use the third-person table over the plain one.
            for (const auto& [key, factor] : damage)
                damageTPC.emplace(key, factor);
            break;
        case Entity::EE_DESTROY: vitalityFlags |= DEAD; break;
        case Entity::EE_UPDATE:
        {
            const int32_t period = Core::SecondsToQuants(0.3f);
            const int32_t now = Core::CurrentQuant();
            if (nextUpdate == 0)
                nextUpdate = now + period;
            else if (now < nextUpdate)
                break;
            else
                nextUpdate += period;
            Update();
            break;
        }
        case Entity::EE_VETERANCY: UpdatePersonageMarker(); break;
        default: break;
        }
        (void)actor;
    }

    void eVitalityExtender::Properties()
    {
        int32_t level = veterancy;
        if (DDA::Property("Veterancy", level).Assigned())
            SetVeterancy(level);
    }

    // ---- block text -------------------------------------------------------------------------------

    void eVitalityExtender::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        const int32_t id = BodyKeyword(phase, reader, VitalityDetail::keywords);
        if (id == 0)
        {
            eExtender::ReadBlock(phase, reader);
            return;
        }
        switch (id)
        {
        case 1276: vitalityFlags |= DEAD_AT_LOAD; break;
        case 1277:
            vitalityFlags |= DYING_AT_LOAD;
            if (reader.Peek(TOKEN_NUMBER))
            {
                const float seconds = std::clamp(ReadFiniteNumber(reader, VitalityDetail::kSource), 0.0f, VitalityDetail::kMaxDyingSeconds);
                // Rounded, so that a written dying time reads back to the same quant.
                dyingTimeOverride = int32_t(std::lround(double(seconds) * 1000.0));
            }
            break;
        case 1278:
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                const std::string word = reader.ReadIdentifier(true);
                if (word == "max")
                    stamina.max = ReadFiniteNumber(reader, VitalityDetail::kSource);
                else if (word == "current")
                    stamina.current = ReadFiniteNumber(reader, VitalityDetail::kSource);
                else if (word == "load")
                    for (float& threshold : stamina.loadThresholds)
                        threshold = ReadFiniteNumber(reader, VitalityDetail::kSource);
                else if (word == "inc")
                    while (reader.Peek(TOKEN_BLOCK_START))
                    {
                        reader.ReadBlockStart();
                        const std::string kind = reader.ReadIdentifier(true);
                        const int32_t row = kind == "slow"     ? eStaminaParams::RowSlow
                                            : kind == "normal" ? eStaminaParams::RowNormal
                                            : kind == "fast"   ? eStaminaParams::RowFast
                                            : kind == "walk"   ? eStaminaParams::RowWalk
                                                               : eStaminaParams::RowRest;
                        for (float& value : stamina.rows[row])
                            value = ReadFiniteNumber(reader, VitalityDetail::kSource);
                        reader.ReadBlockEnd();
                    }
                else if (word == "movement_limits")
                {
                    stamina.movementLimits.clear();
                    while (reader.Peek(TOKEN_BLOCK_START))
                    {
                        reader.ReadBlockStart();
                        eMovementLimit limit;
                        limit.kind = MovementKindByName(reader.ReadIdentifier(true));
                        if (limit.kind < 0)
                            reader.ReportError(VitalityDetail::kSource, 900, "unexpected token");
                        limit.low = ReadFiniteNumber(reader, VitalityDetail::kSource);
                        limit.high = ReadFiniteNumber(reader, VitalityDetail::kSource);
                        stamina.movementLimits.push_back(limit);
                        reader.ReadBlockEnd();
                    }
                    std::stable_sort(stamina.movementLimits.begin(), stamina.movementLimits.end(),
                                     [](const eMovementLimit& a, const eMovementLimit& b) { return a.kind < b.kind; });
                }
                else
                    reader.ReportError(VitalityDetail::kSource, 910, "unexpected token");
                reader.ReadBlockEnd();
            }
            break;
        case 1279:
            while (reader.Peek(TOKEN_BLOCK_START))
            {
                reader.ReadBlockStart();
                const std::string word = reader.ReadIdentifier(true);
                float* field = word == "max" ? &health.max : word == "current" ? &health.current : word == "inc" ? &health.inc : nullptr;
                if (!field)
                    reader.ReportError(VitalityDetail::kSource, 920, "unexpected token");
                *field = ReadFiniteNumber(reader, VitalityDetail::kSource);
                reader.ReadBlockEnd();
            }
            break;
        case 1280: VitalityDetail::ReadDamageTable(reader, damage); break;
        case 1281: VitalityDetail::ReadDamageTable(reader, damageTPC); break;
        case 1282: damageBlast = ReadFiniteNumber(reader, VitalityDetail::kSource); break;
        case 1283: veterancy = std::clamp(reader.ReadInteger(), 0, kMaxVeterancy); break;
        default: reader.ReportError(VitalityDetail::kSource, 930, "unexpected token");
        }
    }

    void eVitalityExtender::Write(eSDLWriter& writer, const eResource* prototype)
    {
        eExtender::Write(writer, prototype);
        const auto* base = dynamic_cast<const eVitalityExtender*>(prototype);
        writer.PushKeywords(VitalityDetail::keywords);
        const eActor* actor = OwnerActor();
        // A state read but not applied yet (before the entity is registered) is written as read.
        if (IsDead() || (vitalityFlags & DEAD_AT_LOAD))
            writer.WriteKeywordBlock(1276).EndBlock().NewLine();
        else if ((IsDying() && actor && actor->ables.Test(VitalityDetail::PersonageAble())) || (vitalityFlags & DYING_AT_LOAD))
        {
            writer.WriteKeywordBlock(1277);
            if (IsDying() && dyingTime != kNoQuants)
                writer.WriteFloat(Core::QuantsToSeconds(std::max(DyingTimeLeft(), 0)));
            else if (!IsDying() && dyingTimeOverride != kNoQuants)
                writer.WriteFloat(Core::QuantsToSeconds(dyingTimeOverride));
            writer.EndBlock().NewLine();
        }
        if (!base || base->health.max != health.max || base->health.current != health.current || base->health.inc != health.inc)
        {
            writer.WriteKeywordBlock(1279);
            VitalityDetail::WriteFieldIfChanged(writer, "max", health.max, base ? &base->health.max : nullptr);
            VitalityDetail::WriteFieldIfChanged(writer, "current", health.current, base ? &base->health.current : nullptr);
            VitalityDetail::WriteFieldIfChanged(writer, "inc", health.inc, base ? &base->health.inc : nullptr);
            writer.EndBlock().NewLine();
        }
        if (!base || base->stamina.max != stamina.max || base->stamina.current != stamina.current)
        {
            writer.WriteKeywordBlock(1278);
            VitalityDetail::WriteFieldIfChanged(writer, "max", stamina.max, base ? &base->stamina.max : nullptr);
            VitalityDetail::WriteFieldIfChanged(writer, "current", stamina.current, base ? &base->stamina.current : nullptr);
            writer.EndBlock().NewLine();
        }
        if (veterancy > 0)
            writer.WriteKeywordBlock(1283).WriteInt32(veterancy).EndBlock().NewLine();
        writer.PopKeywords();
    }

    void eVitalityExtender::Sync(eSyncer& syncer) const
    {
        syncer.SyncFloat("vitality.health", &health.current, VitalityDetail::kSource, 1);
        syncer.SyncFloat("vitality.maxHealth", &health.max, VitalityDetail::kSource, 2);
        syncer.SyncFloat("vitality.stamina", &stamina.current, VitalityDetail::kSource, 3);
        syncer.SyncInt("vitality.movementLimit", &stamina.movementLimit, VitalityDetail::kSource, 4);
        syncer.SyncUInt("vitality.vitalityFlags", &vitalityFlags, VitalityDetail::kSource, 5);
        syncer.SyncInt("vitality.personageState", &personageState, VitalityDetail::kSource, 6);
        syncer.SyncInt("vitality.dyingStart", &dyingStart, VitalityDetail::kSource, 7);
        syncer.SyncInt("vitality.dyingTime", &dyingTime, VitalityDetail::kSource, 8);
        syncer.SyncInt("vitality.blindEnd", &blindEnd, VitalityDetail::kSource, 9);
        syncer.SyncInt("vitality.veterancy", &veterancy, VitalityDetail::kSource, 10);
        syncer.SyncInt("vitality.nextUpdate", &nextUpdate, VitalityDetail::kSource, 11);
    }

    eVitalityExtender* Vitality(const eGameEntity& entity)
    {
        Entity::eExtender* fixed = entity.extenders->direct[0];
        return fixed ? dynamic_cast<eVitalityExtender*>(fixed) : nullptr;
    }
}
