#pragma once
// What a human's leveled abilities make of a value, as the extenders that scale by them ask it:
// the ability of that name, when the human has it, sets the factor to its level's value. The
// soldiers' perks and abilities are not built yet; until they are, a source installed here answers
// for them (tests, tools), and without one no ability applies.

#include "text/tag.h"

class eActor;

namespace Human
{
    // True when the human has the ability; `factor` then holds its level's value.
    using eAbilityFactorSource = bool (*)(const eActor& human, const eTag& ability, float& factor);
    eAbilityFactorSource& AbilityFactorSource();

    // The factor of the ability for the actor: 1 unless it is a human whose ability applies.
    bool ApplyAbility(const eActor& actor, const eTag& ability, float& factor);
}
