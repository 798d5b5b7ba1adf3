#include "actor/resources_extender.h"

#include <cmath>

#include "actor/actor.h"
#include "actor/command/movement_commands.h"
#include "actor/human_abilities.h"
#include "actor/vitality.h"
#include "base/quant_control.h"
#include "base/syncer.h"
#include "core/report.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "entity/command/command_encoding.h"
#include "entity/command/entity_command.h"
#include "entity/entity_network.h"

namespace ResourcesDetail
{
    eSDLKeyword* keywords = nullptr;
    eSDLKeyword kResources(keywords, "Resources", 175);

    const eTag& Name()
    {
        static const eTag name("resources");
        return name;
    }

    Entity::eExtender* CreateResources() { return eReferenced::New<Actor::eResourcesExtender>(); }

    Entity::eExtenderRegistration registration("resources", &CreateResources);

    class eResourceExtenderSyncCommand : public Entity::eEntityCommand<eActor, Actor::kResourceExtenderSyncCommand>
    {
    public:
        float current = 0.0f;

    protected:
        void WriteFields(IO::eStream& stream) const override { stream.WriteValue(current); }
        bool ReadFields(IO::eStream& stream) override { return Entity::ReadPlain(stream, current) && std::isfinite(current); }
        bool ExecuteOn(eActor& actor) override
        {
            if (Actor::eResourcesExtender* resources = Actor::FindResources(actor))
                resources->SetCurrent(current);
            return true;
        }
    };

    KV_ENTITY_COMMAND(eResourceExtenderSyncCommand);

    // The ability's factor for the owner, never below the smallest factor a value is divided by.
    float Factor(const eActor* actor, const eTag& ability)
    {
        float factor = 1.0f;
        if (!actor || !Human::ApplyAbility(*actor, ability, factor))
            return 1.0f;
        return factor >= Actor::eResourcesExtender::kMinFactor ? factor : Actor::eResourcesExtender::kMinFactor;
    }
}

namespace Actor
{
    eResourcesExtender::eResourcesExtender()
    {
        name = ResourcesDetail::Name();
        Subscribe(2, true);
        // A client's pool follows the master's commands and never regenerates by itself.
        if (!Entity::IsServerProcessClient())
            Subscribe(Entity::EE_UPDATE, true);
    }

    eResource* eResourcesExtender::CreateSameClass() const { return eReferenced::New<eResourcesExtender>(); }

    void eResourcesExtender::CopyFrom(const eResource& source, uint32_t mode)
    {
        eExtender::CopyFrom(source, mode);
        if (const auto* from = dynamic_cast<const eResourcesExtender*>(&source))
        {
            max = from->max;
            current = from->current;
            income = from->income;
        }
    }

    eActor* eResourcesExtender::OwnerActor() const { return dynamic_cast<eActor*>(owner); }

    void eResourcesExtender::OnAttach()
    {
        // Definitions come from mods too: on anything but an actor the pool stays idle.
        if (owner && !OwnerActor())
        {
            WarningString(eReportPlace{"eActorResources", 121}, "Resources extender can be used only with Actor");
            Subscribe(Entity::EE_UPDATE, false);
        }
    }

    static const eTag& ResourceAbility()
    {
        static const eTag ability("Resources");
        return ability;
    }

    static const eTag& RegenerationAbility()
    {
        static const eTag ability("Resources_Regeneration");
        return ability;
    }

    float eResourcesExtender::ResourceScale(float value) const
    {
        return value * ResourcesDetail::Factor(OwnerActor(), ResourceAbility());
    }

    float eResourcesExtender::RegenerationScale(float value) const
    {
        return value * ResourcesDetail::Factor(OwnerActor(), RegenerationAbility());
    }

    float eResourcesExtender::ScaledMax() const
    {
        const float scaled = ResourceScale(max);
        return scaled > kMinFactor ? scaled : kMinFactor;
    }

    void eResourcesExtender::SetScaledValue(float scaled)
    {
        const float value = scaled / ResourceScale(1.0f);
        if (value != current)
        {
            current = value;
            OnChanged();
        }
    }

    void eResourcesExtender::SetCurrent(float value)
    {
        current = value;
        OnChanged();
    }

    void eResourcesExtender::OnChanged()
    {
        eActor* actor = OwnerActor();
        if (!actor)
            return;
        SendActiveUnitEvent(*actor, cmAEC_Resources);
        if (Entity::IsServerProcessMaster())
        {
            ResourcesDetail::eResourceExtenderSyncCommand command;
            command.SetTarget(actor);
            command.current = current;
            command.Send();
        }
    }

    void eResourcesExtender::OnEvent(const Entity::eExtenderEventRecord& record)
    {
        if (record.id != Entity::EE_UPDATE)
            return;
        const int32_t period = Core::SecondsToQuants(0.3f);
        const int32_t now = Core::CurrentQuant();
        // One period per step: after a long step the pool catches up over the following steps.
        if (nextTick == 0)
            nextTick = now + period;
        else if (now < nextTick)
            return;
        else
            nextTick += period;
        eActor* actor = OwnerActor();
        if (!actor)
            return;
        if (const eVitalityExtender* vitality = Vitality(*actor); vitality && vitality->IsDead())
            return;
        if (!(max > current))
            return;
        const float step = RegenerationScale(income * 0.3f) / ResourceScale(1.0f);
        float next = current + step;
        if (next < 0.0f)
            next = 0.0f;
        if (next > max)
            next = max;
        const float old = current;
        current = next;
        if (!(std::fabs(old - next) <= 0.00001f))
            OnChanged();
    }

    void eResourcesExtender::ReadBlock(int32_t phase, eSDLReader& reader)
    {
        if (phase < 0)
            return;
        reader.PushKeywords(ResourcesDetail::keywords);
        if (!reader.Peek(TOKEN_KEYWORD, 175))
        {
            reader.PopKeywords();
            eExtender::ReadBlock(phase, reader);
            return;
        }
        reader.ReadKeyword();
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string word = reader.ReadIdentifier(true);
            float* field = word == "max" ? &max : word == "current" ? &current : word == "income" ? &income : nullptr;
            if (!field)
                reader.ReportError("eActorResources", 26, "unexpected token");
            *field = ReadFiniteNumber(reader, "eActorResources");
            reader.ReadBlockEnd();
        }
        reader.PopKeywords();
    }

    void eResourcesExtender::Write(eSDLWriter& writer, const eResource* prototype)
    {
        eExtender::Write(writer, prototype);
        const auto* base = dynamic_cast<const eResourcesExtender*>(prototype);
        writer.PushKeywords(ResourcesDetail::keywords);
        writer.WriteKeywordBlock(175);
        const struct
        {
            const char* word;
            float value;
            bool same;
        } fields[] = {{"max", max, base && base->max == max},
                      {"current", current, base && base->current == current},
                      {"income", income, base && base->income == income}};
        for (const auto& field : fields)
            if (!field.same)
                writer.BeginBlock().WriteWord(field.word).WriteFloat(field.value).EndBlock();
        writer.EndBlock().NewLine();
        writer.PopKeywords();
    }

    void eResourcesExtender::Sync(eSyncer& syncer) const
    {
        const char* source = "eResourcesExtender";
        syncer.SyncFloat("resources.max", &max, source, 1);
        syncer.SyncFloat("resources.current", &current, source, 2);
        syncer.SyncFloat("resources.income", &income, source, 3);
        syncer.Sync("resources.nextTick", nextTick, source, 4);
    }

    eResourcesExtender* FindResources(const eGameEntity& entity)
    {
        return dynamic_cast<eResourcesExtender*>(entity.FindExtender(ResourcesDetail::Name()));
    }
}
