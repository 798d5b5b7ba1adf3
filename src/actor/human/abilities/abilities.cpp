#include "actor/human/abilities/abilities.h"

bool Human::eAbilities::Apply(eAbilityKind kind, const eHuman& human, eAbilityParams& params) const
{
    for (const std::unique_ptr<eAbilityInfo>& entry : entries)
        if (entry->ability && entry->ability->Kind() == kind && entry->ability->CheckCondition(human, *entry, this))
            return entry->ability->Apply(human, params, *entry);
    return false;
}

const Human::eAbilities& Human::EmptyAbilities()
{
    static const eAbilities empty;
    return empty;
}
