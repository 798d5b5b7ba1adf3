#include "actor/human_abilities.h"

#include "actor/actor.h"

namespace Human
{
    eAbilityFactorSource& AbilityFactorSource()
    {
        static eAbilityFactorSource source = nullptr;
        return source;
    }

    bool ApplyAbility(const eActor& actor, const eTag& ability, float& factor)
    {
        eAbilityFactorSource source = AbilityFactorSource();
        float value = 1.0f;
        const bool applies = actor.IsHuman() && source && source(actor, ability, value);
        factor = applies ? value : 1.0f;
        return applies;
    }
}
