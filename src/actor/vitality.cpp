#include "actor/vitality.h"

#include <algorithm>
#include <cmath>

#include "actor/actor.h"
#include "data/sdl_parser.h"
#include "data/sdl_reader.h"

namespace VitalityDetail
{
    std::unique_ptr<Entity::eExtender> CreateVitality() { return std::make_unique<Actor::eVitalityExtender>(); }

    struct eVitalityRegistration
    {
        eVitalityRegistration() { Entity::RegisterExtenderFactory("vitality", &CreateVitality); }
    } registration;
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
        Entity::eExtender* fixed = entity.extenders->fixed[0];
        return fixed ? dynamic_cast<eVitalityExtender*>(fixed) : nullptr;
    }
}
