#pragma once
// The ability kinds' prototypes, registered in their type index order by the soldier vocabulary's
// start-up function. The crew, support, leveled body and veterancy kinds read and apply their data;
// the combat, capability and barricade kinds are registered by name and index but read past their
// data and give nothing until their code is on this engine.

#include <cstdint>

class eHuman;

namespace Human
{
    void RegisterAbilityKinds();
    // The veterancy "weapon_skill" of the soldier (0 when no level applies).
    int32_t WeaponSkill(const eHuman& human);
}
