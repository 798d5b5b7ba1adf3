#include "actor/human/abilities/ability_kinds.h"

#include <algorithm>
#include <cmath>

#include "actor/actor_parts.h"
#include "actor/human/abilities/abilities.h"
#include "actor/human/human.h"
#include "core/report.h"
#include "data/sdl_parser.h"
#include "data/sdl_reader.h"
#include "text/format.h"

namespace AbilityKindsDetail
{
    using namespace Human;

    float Number(eSDLReader& reader) { return ReadFiniteNumber(reader, "eHumanAbilities"); }

    template <class Self, eAbilityKind K>
    class eKind : public eAbility
    {
    public:
        eAbilityKind Kind() const override { return K; }
        std::unique_ptr<eAbility> Clone() const override { return std::make_unique<Self>(static_cast<const Self&>(*this)); }
    };

    // Registered by name and index; reads past its data, gives nothing.
    template <eAbilityKind K>
    class eStandIn final : public eKind<eStandIn<K>, K>
    {
    public:
        bool Apply(const eHuman&, eAbilityParams&, const eAbilityInfo&) const override { return false; }
        std::unique_ptr<eAbilityInfo> CreateInfo() const override { return std::make_unique<eAbilityInfo>(); }
    };

    // Levels with one factor each; the entry names its level.
    struct eLevel
    {
        eTag name;
        float value = 0.0f;
    };

    class eInfo_Leveled final : public eAbilityInfo
    {
    public:
        void Init() override;
        void ReadValues(eSDLReader& reader) override;
        bool GetLevel(const eHuman& human, int32_t& level, int32_t& count) const override;
        int32_t current = -1;
    };

    template <eAbilityKind K>
    class eLeveled final : public eKind<eLeveled<K>, K>
    {
    public:
        bool Apply(const eHuman&, eAbilityParams& params, const eAbilityInfo& entry) const override
        {
            const int32_t at = static_cast<const eInfo_Leveled&>(entry).current;
            if (at < 0 || size_t(at) >= levels.size())
                return false;
            static_cast<eParams_Factor&>(params).factor = levels[size_t(at)].value;
            return true;
        }
        std::unique_ptr<eAbilityInfo> CreateInfo() const override { return std::make_unique<eInfo_Leveled>(); }
        bool IsEmpty() const override { return levels.empty(); }
        bool NeedsLevels() const override { return true; }
        void ReadProperty(eSDLReader& reader) override
        {
            if (reader.ReadIdentifier(true) != "level")
                reader.ReportError("eHumanAbilities", 0, "unexpected token");
            if (levels.size() >= kMaxLevels)
                reader.ReportError("eHumanAbilities", 0, "too many levels");
            eLevel& level = levels.emplace_back();
            level.name = eTag(reader.ReadString());
            if (!reader.Peek(TOKEN_BLOCK_END))
                level.value = Number(reader);
        }
        static constexpr size_t kMaxLevels = 256;
        std::vector<eLevel> levels;
    };

    const std::vector<eLevel>* LevelsOf(const eAbility* ability);

    void eInfo_Leveled::Init() { current = 0; }

    void eInfo_Leveled::ReadValues(eSDLReader& reader)
    {
        if (reader.Peek(TOKEN_BLOCK_END))
            return;
        const eSDLToken& token = reader.NextToken();
        const eTag wanted{std::string(token.TextView())};
        const std::vector<eLevel>* levels = LevelsOf(ability);
        const int32_t was = current;
        if (levels && was >= 0 && size_t(was) < levels->size() && (*levels)[size_t(was)].name == wanted)
            return;
        current = -1;
        if (levels)
            for (size_t i = 0; i < levels->size(); ++i)
                if ((*levels)[i].name == wanted)
                {
                    current = int32_t(i);
                    break;
                }
        if (current < 0)
            WarningString(eReportPlace{"eHumanAbilityLeveled", 0}, eFormat("invalid level param \"%1%\"").Arg(wanted.ToString()).Text());
    }

    bool eInfo_Leveled::GetLevel(const eHuman& human, int32_t& level, int32_t& count) const
    {
        const std::vector<eLevel>* levels = LevelsOf(ability);
        count = levels ? int32_t(levels->size()) : 0;
        level = current < 0 ? count : current + 1;
        // A veterancy skill from outside data may be anything: the level stays within 1 .. count.
        level = std::clamp(level + WeaponSkill(human), std::min(1, count), count);
        return true;
    }

    // Entries that carry their own factor.
    class eInfo_Factor final : public eAbilityInfo
    {
    public:
        explicit eInfo_Factor(bool named) : named(named) {}
        void ReadValues(eSDLReader& reader) override
        {
            if (named)
            {
                while (reader.Peek(TOKEN_BLOCK_START))
                {
                    reader.ReadBlockStart();
                    if (reader.ReadIdentifier(true) != "factor")
                        reader.ReportError("eHumanAbilities", 0, "unexpected token");
                    factor = Number(reader);
                    reader.ReadBlockEnd();
                }
            }
            else if (!reader.Peek(TOKEN_BLOCK_END))
                factor = Number(reader);
            Actor::SkipRestOfBlock(reader);
        }
        bool named;
        float factor = 1.0f;
    };

    template <eAbilityKind K, bool Named>
    class eFactorKind final : public eKind<eFactorKind<K, Named>, K>
    {
    public:
        bool Apply(const eHuman&, eAbilityParams& params, const eAbilityInfo& entry) const override
        {
            static_cast<eParams_Factor&>(params).factor = static_cast<const eInfo_Factor&>(entry).factor;
            return true;
        }
        std::unique_ptr<eAbilityInfo> CreateInfo() const override { return std::make_unique<eInfo_Factor>(Named); }
    };

    class eInfo_Personage final : public eAbilityInfo
    {
    public:
        void ReadValues(eSDLReader& reader) override
        {
            if (reader.Peek(TOKEN_NUMBER))
                level = reader.ReadInteger();
            Actor::SkipRestOfBlock(reader);
        }
        int32_t level = 0;
    };

    class ePersonage final : public eKind<ePersonage, ABILITY_PERSONAGE>
    {
    public:
        bool Apply(const eHuman&, eAbilityParams& params, const eAbilityInfo& entry) const override
        {
            static_cast<eParams_Personage&>(params).level = static_cast<const eInfo_Personage&>(entry).level;
            return true;
        }
        std::unique_ptr<eAbilityInfo> CreateInfo() const override { return std::make_unique<eInfo_Personage>(); }
    };

    class eInfo_Veterancy final : public eAbilityInfo
    {
    public:
        void ReadValues(eSDLReader& reader) override
        {
            if (reader.Peek(TOKEN_NUMBER))
                threshold = reader.ReadInteger();
            Actor::SkipRestOfBlock(reader);
        }
        int32_t threshold = 0;
    };

    float Score(const eHuman& human) { return human.killStatistics ? human.killStatistics->score : 0.0f; }

    class eVeterancy final : public eKind<eVeterancy, ABILITY_VETERANCY>
    {
    public:
        bool Apply(const eHuman&, eAbilityParams& params, const eAbilityInfo& entry) const override
        {
            auto& block = static_cast<eParams_Veterancy&>(params);
            block = bonus;
            block.threshold = static_cast<const eInfo_Veterancy&>(entry).threshold;
            return true;
        }
        bool CheckCondition(const eHuman& human, const eAbilityInfo& entry, const eAbilities* set) const override
        {
            const int32_t own = static_cast<const eInfo_Veterancy&>(entry).threshold;
            const float score = Score(human);
            if (score < float(own))
                return false;
            if (!set)
                return true;
            for (size_t i = 0; i < set->Size(); ++i)
            {
                const eAbilityInfo& other = set->At(i);
                if (!other.ability || other.ability->Kind() != ABILITY_VETERANCY)
                    continue;
                eParams_Veterancy block;
                other.ability->Apply(human, block, other);
                if (block.threshold > own && score >= float(block.threshold))
                    return false;
            }
            return true;
        }
        std::unique_ptr<eAbilityInfo> CreateInfo() const override { return std::make_unique<eInfo_Veterancy>(); }
        void ReadProperty(eSDLReader& reader) override
        {
            const std::string key = reader.ReadIdentifier(true);
            struct eField
            {
                const char* key;
                float* value;
            };
            const eField fields[] = {
                {"health", &bonus.health}, {"health_regeneration", &bonus.healthRegeneration}, {"stamina", &bonus.stamina},
                {"stamina_regeneration", &bonus.staminaRegeneration}, {"tank", &bonus.tank}, {"vehicle", &bonus.vehicle},
                {"cannon", &bonus.cannon}, {"weapon_reload", &bonus.weaponReload}, {"medic", &bonus.medic},
            };
            if (key == "weapon_skill")
            {
                bonus.weaponSkill = reader.ReadInteger();
                return;
            }
            for (const eField& field : fields)
                if (key == field.key)
                {
                    *field.value = Number(reader);
                    return;
                }
            reader.ReportError("eHumanAbilities", 0, "unexpected token");
        }
        eParams_Veterancy bonus;
    };

    const std::vector<eLevel>* LevelsOf(const eAbility* ability)
    {
        if (!ability)
            return nullptr;
        switch (ability->Kind())
        {
        case ABILITY_STAMINA: return &static_cast<const eLeveled<ABILITY_STAMINA>*>(ability)->levels;
        case ABILITY_STAMINA_REGENERATION: return &static_cast<const eLeveled<ABILITY_STAMINA_REGENERATION>*>(ability)->levels;
        case ABILITY_WEAPON_RELOAD: return &static_cast<const eLeveled<ABILITY_WEAPON_RELOAD>*>(ability)->levels;
        default: return nullptr;
        }
    }
}

using namespace AbilityKindsDetail;

int32_t Human::WeaponSkill(const eHuman& human)
{
    eParams_Veterancy block;
    human.Veterancy().Apply(ABILITY_VETERANCY, human, block);
    return block.weaponSkill;
}

void Human::RegisterAbilityKinds()
{
    static const eStandIn<ABILITY_RESOURCES> resources;
    static const eStandIn<ABILITY_RESOURCES_REGENERATION> resourcesRegeneration;
    static const eStandIn<ABILITY_BARRICADE> barricade;
    static const eStandIn<ABILITY_MEDIC> medic;
    static const eFactorKind<ABILITY_FORTIFICATION, true> fortification;
    static const ePersonage personage;
    static const eStandIn<ABILITY_MECHANIC> mechanic;
    static const eVeterancy veterancy;
    static const eLeveled<ABILITY_STAMINA> stamina;
    static const eLeveled<ABILITY_STAMINA_REGENERATION> staminaRegeneration;
    static const eFactorKind<ABILITY_TANK, false> tank;
    static const eFactorKind<ABILITY_VEHICLE, false> vehicle;
    static const eFactorKind<ABILITY_CANNON, false> cannon;
    static const eLeveled<ABILITY_WEAPON_RELOAD> weaponReload;
    static const eFactorKind<ABILITY_WEAPON_SWAY_CONTROL, false> swayControl;
    static const eStandIn<ABILITY_AVOIDANCE> avoidance;
    static const eStandIn<ABILITY_MELEE> melee;
    static const eStandIn<ABILITY_HEALTH> health;
    static const eStandIn<ABILITY_HEALTH_REGENERATION> healthRegeneration;
    static const eStandIn<ABILITY_SPEED> speed;
    static const eStandIn<ABILITY_STEALTH> stealth;
    static const eStandIn<ABILITY_VISION> vision;
    static const eStandIn<ABILITY_SPECIAL_VISION> specialVision;
    static const eStandIn<ABILITY_SPECIAL_ATTACK> specialAttack;
    static const eStandIn<ABILITY_WEAPON> weapon;
    const eAbility* inOrder[] = {&resources, &resourcesRegeneration, &barricade, &medic, &fortification, &personage, &mechanic,
                                 &veterancy, &stamina, &staminaRegeneration, &tank, &vehicle, &cannon, &weaponReload,
                                 &swayControl, &avoidance, &melee, &health, &healthRegeneration, &speed, &stealth, &vision,
                                 &specialVision, &specialAttack, &weapon};
    for (const eAbility* prototype : inOrder)
        RegisterAbility(prototype);
}
