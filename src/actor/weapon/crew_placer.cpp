#include "actor/weapon/crew_placer.h"

#include "entity/game_entity.h"

namespace Entity
{
    void LinkToBone(eGameEntity& entity, eBone& hostBone, eBone* ownBone) { entity.state |= eGameEntity::LINKED; }

    void UnlinkFromBone(eGameEntity& entity) { entity.state &= ~eGameEntity::LINKED; }
}
