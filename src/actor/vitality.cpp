#include "actor/vitality.h"

#include <algorithm>
#include <cmath>

#include "actor/actor.h"
#include "data/sdl_parser.h"
#include "data/sdl_reader.h"

namespace VitalityDetail
{
    Entity::eExtender* CreateVitality() { return eReferenced::New<Actor::eVitalityExtender>(); }

    Entity::eExtenderRegistration registration("vitality", &CreateVitality);
}

namespace Actor
{
    eVitalityExtender::eVitalityExtender() { name = eTag("vitality"); }

    void eVitalityExtender::Read(eSDLReader& reader)
    {
        // {Health N} {MaxHealth N}; the full vitality block is read by the vitality subsystem.
        while (reader.Peek(TOKEN_BLOCK_START))
        {
            reader.ReadBlockStart();
            const std::string word = reader.ReadIdentifier(true);
            if (word == "health")
                health = ReadFiniteNumber(reader, "eVitalityExtender");
            else if (word == "maxhealth")
                maxHealth = ReadFiniteNumber(reader, "eVitalityExtender");
            else
            {
                reader.SkipBlock(false);
                continue;
            }
            reader.ReadBlockEnd();
        }
    }

    eResource* eVitalityExtender::CreateSameClass() const { return eReferenced::New<eVitalityExtender>(); }

    void eVitalityExtender::CopyFrom(const eResource& source, uint32_t mode)
    {
        Entity::eExtender::CopyFrom(source, mode);
        if (const auto* from = dynamic_cast<const eVitalityExtender*>(&source))
        {
            health = from->health;
            maxHealth = from->maxHealth;
            modifier = from->modifier;
            state = from->state;
            veterancy = from->veterancy;
            blinded = from->blinded;
        }
    }

    float eVitalityExtender::MaxHealth() const { return std::max(maxHealth * modifier, 0.00001f); }

    void eVitalityExtender::SetHealth(float value)
    {
        health = modifier != 0.0f ? value / modifier : value;
        ++healthEvents;
        if (auto* actor = dynamic_cast<eActor*>(owner))
            SendActiveUnitEvent(*actor, cmAEC_Health);
    }

    void eVitalityExtender::Die(uint32_t flag)
    {
        health = 0.0f;
        state |= DEAD;
    }

    eVitalityExtender* Vitality(const eGameEntity& entity)
    {
        Entity::eExtender* fixed = entity.extenders->direct[0];
        return fixed ? dynamic_cast<eVitalityExtender*>(fixed) : nullptr;
    }
}
