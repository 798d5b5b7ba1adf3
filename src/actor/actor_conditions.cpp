#include "actor/actor_conditions.h"

#include <string>

#include "actor/actor.h"
#include "actor/brain/brain.h"
#include "actor/locomotion/chassis.h"
#include "actor/vitality.h"
#include "data/sdl_reader.h"
#include "entity/colliders.h"
#include "entity/interaction/interaction_conditions.h"
#include "entity/interaction/interaction_info.h"

namespace ActorConditionsDetail
{
    using namespace Interaction;
    using Actor::ActorConditionFacts;

    template <class T>
    eCondition* Make()
    {
        return new T;
    }

    eTag ReadTagString(eSDLReader& reader)
    {
        return eTag(reader.ReadString().c_str());
    }

    int32_t Posture(const eActor& actor)
    {
        const auto posture = ActorConditionFacts().posture;
        return posture ? posture(actor) : 0;
    }

    int32_t CoverType(const eActor& actor)
    {
        const auto cover = ActorConditionFacts().coverType;
        return cover ? cover(actor) : -1;
    }

    template <int32_t Wanted>
    class eCondition_Posture : public eConditionFor<eActor>
    {
    public:
        bool TestFor(const eInfo&, eActor& actor) override { return Posture(actor) == Wanted; }
    };

    class eCondition_Operatable : public eConditionFor<eActor>
    {
    public:
        bool TestFor(const eInfo&, eActor& actor) override { return actor.HasActorState(eActor::OPERATABLE); }
    };

    class eCondition_Inactive : public eConditionFor<eActor>
    {
    public:
        bool TestFor(const eInfo&, eActor& actor) override { return actor.HasFlag(eEntity::INACTIVE); }
    };

    class eCondition_Boarding : public eConditionFor<eActor>
    {
    public:
        bool TestFor(const eInfo&, eActor& actor) override
        {
            const auto linkKind = Entity::ActorQueries().linkKind;
            return linkKind && linkKind(actor) == 4;
        }
    };

    class eCondition_InCover : public eConditionFor<eActor>
    {
    public:
        bool TestFor(const eInfo&, eActor& actor) override { return CoverType(actor) >= 0; }
    };

    class eCondition_CoverType : public eConditionFor<eActor>
    {
    public:
        void Read(eSDLReader& reader) override { type = CoverTypeByName(reader.ReadString()); }
        bool TestFor(const eInfo&, eActor& actor) override { return CoverType(actor) == type; }

    private:
        int32_t type = 0;
    };

    class eCondition_UserControl : public eConditionFor<eActor>
    {
    public:
        bool TestFor(const eInfo&, eActor& actor) override { return Actor::IsUserControlled(&actor); }
    };

    class eCondition_UserSquad : public eConditionFor<eActor>
    {
    public:
        bool TestFor(const eInfo&, eActor& actor) override
        {
            return Actor::IsUserControlled(&actor) && actor.Brain() && actor.Brain()->Squad();
        }
    };

    class eCondition_Chassis : public eConditionFor<eActor>
    {
    public:
        void Read(eSDLReader& reader) override { name = ReadTagString(reader); }
        bool TestFor(const eInfo&, eActor& actor) override { return actor.Chassis().name == name; }

    private:
        eTag name;
    };

    class eCondition_Dead : public eConditionFor<eActor>
    {
    public:
        bool TestFor(const eInfo&, eActor& actor) override
        {
            const Actor::eVitalityExtender* vitality = Actor::Vitality(actor);
            return vitality && vitality->IsDead();
        }
    };

    class eCondition_Senseless : public eConditionFor<eActor>
    {
    public:
        bool TestFor(const eInfo&, eActor& actor) override
        {
            const Actor::eVitalityExtender* vitality = Actor::Vitality(actor);
            return vitality && vitality->IsDown();
        }
    };

    class eCondition_Personage : public eConditionFor<eActor>
    {
    public:
        bool TestFor(const eInfo&, eActor& actor) override
        {
            static const int32_t bit = eActorAbles::BitIndex(eTag("personage"));
            return actor.ables.Test(bit);
        }
    };

    // The component of the info (or of its volume) has or lacks a tag.
    class eCondition_Component : public eConditionFor<eActor>
    {
    public:
        void Read(eSDLReader& reader) override
        {
            if (reader.Peek(TOKEN_STRING))
            {
                name = ReadTagString(reader);
                return;
            }
            if (reader.ReadIdentifier(true) != "multiple")
                reader.ReportError("eIA_If", 259, "unexpected token");
            multiple = true;
        }
        bool TestFor(const eInfo& info, eActor& actor) override
        {
            if (multiple)
                return info.Has(INFO_COMPONENTS);
            const Actor::eComponent* component = info.component ? info.component : actor.ComponentOfVolume(info.volume);
            return component && component->generic && component->generic->tags.Contains(name);
        }

    private:
        eTag name;
        bool multiple = false;
    };

    class eCondition_ComponentState : public eConditionFor<eActor>
    {
    public:
        virtual int32_t RequiredState() const = 0;
        void Read(eSDLReader& reader) override
        {
            if (!reader.Peek(TOKEN_STRING))
                return;
            tags = eTags(reader.ReadString().c_str(), ' ');
            if (reader.Peek(TOKEN_INTEGER))
                count = reader.ReadInteger();
        }
        bool TestFor(const eInfo& info, eActor& actor) override
        {
            const int32_t required = RequiredState();
            if (tags.empty())
            {
                const Actor::eComponent* component = info.component ? info.component : actor.ComponentOfVolume(info.volume);
                return !component || component->state == required;
            }
            int32_t matching = 0;
            for (const Actor::eComponent& component : actor.components.components)
            {
                if (!component.generic || !component.generic->tags.ContainsAll(tags))
                    continue;
                if (component.state == required)
                    ++matching;
                else if (count < 0)
                    return false;
            }
            return count < 0 || matching >= count;
        }

    private:
        eTags tags;
        int32_t count = -1;
    };

    template <int32_t State>
    class eCondition_StateOf : public eCondition_ComponentState
    {
    public:
        int32_t RequiredState() const override { return State; }
    };

    class eCondition_Able : public eCondition
    {
    public:
        void Read(eSDLReader& reader) override { bit = eActorAbles::BitIndex(eTag(reader.ReadString().c_str()), &reader); }
        bool Test(const eInfo& info) override
        {
            const eActor* actor = EntityAs<eActor>(info);
            return actor && actor->ables.Test(bit);
        }

    private:
        int32_t bit = -1;
    };

    // Human conditions: false unless the info's entity is a human.
    class eHumanCondition : public eConditionFor<eActor>
    {
    public:
        bool TestFor(const eInfo& info, eActor& actor) override { return actor.IsHuman() && TestHuman(info, actor); }
        virtual bool TestHuman(const eInfo& info, eActor& human) = 0;
    };

    uint32_t HandlerFlags(const eActor& human)
    {
        const auto flags = ActorConditionFacts().handlerFlags;
        return flags ? flags(human) : 0;
    }

    class eCondition_IdleLowHealth : public eHumanCondition
    {
    public:
        bool TestHuman(const eInfo&, eActor& human) override { return (HandlerFlags(human) & 0x700) == 0x200; }
    };

    class eCondition_HoldStrap : public eHumanCondition
    {
    public:
        bool TestHuman(const eInfo&, eActor& human) override { return (HandlerFlags(human) & 0x8) != 0; }
    };

    class eCondition_KillFlags : public eHumanCondition
    {
    public:
        void Read(eSDLReader& reader) override
        {
            flag = uint32_t(KillFlagByName(reader.ReadIdentifier(true)));
            if (flag == 0)
                reader.ReportError("eIA_If", 612, "unexpected token");
        }
        bool TestHuman(const eInfo&, eActor& human) override
        {
            const auto killFlags = ActorConditionFacts().killFlags;
            return killFlags && (killFlags(human) & flag) != 0;
        }

    private:
        uint32_t flag = 0;
    };

    const eConditionRegistration kRegistrations[] = {
        {"component", &Make<eCondition_Component>},
        {"able", &Make<eCondition_Able>},
        {"operatable", &Make<eCondition_Operatable>},
        {"inactive", &Make<eCondition_Inactive>},
        {"boarding", &Make<eCondition_Boarding>},
        {"swimming", &Make<eCondition_Posture<3>>},
        {"lying", &Make<eCondition_Posture<1>>},
        {"standing", &Make<eCondition_Posture<0>>},
        {"squatting", &Make<eCondition_Posture<2>>},
        {"in_cover", &Make<eCondition_InCover>},
        {"cover_type", &Make<eCondition_CoverType>},
        {"user_control", &Make<eCondition_UserControl>},
        {"user_squad", &Make<eCondition_UserSquad>},
        {"chassis", &Make<eCondition_Chassis>},
        {"dead", &Make<eCondition_Dead>},
        {"senseless", &Make<eCondition_Senseless>},
        {"personage", &Make<eCondition_Personage>},
        {"work", &Make<eCondition_StateOf<Actor::COMPONENT_WORK>>},
        {"broken", &Make<eCondition_StateOf<Actor::COMPONENT_BROKEN>>},
        {"destroyed", &Make<eCondition_StateOf<Actor::COMPONENT_DESTROYED>>},
        {"idle_low_health", &Make<eCondition_IdleLowHealth>},
        {"hold_strap", &Make<eCondition_HoldStrap>},
        {"kill_flags", &Make<eCondition_KillFlags>},
    };
}

namespace Actor
{
    eActorConditionFacts& ActorConditionFacts()
    {
        static eActorConditionFacts facts;
        return facts;
    }
}
