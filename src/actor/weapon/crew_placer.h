#pragma once
// Crews: the places of an entity whose occupants work its weapons (gunners, chargers, a
// commander) are the host's placer places (entity/placer.h); each step the weaponry engages the
// gunners of the weapons that want them and releases the others. An entity without a placer has
// no crew rules, and its crews are always present.
//
// Simulation ("quant") thread only.

#include "entity/placer.h"

class eBone;
class eGameEntity;

namespace Entity
{
    // An entity carried on a bone of its host (a weapon in the hands). What is kept until the
    // linker joins is the linked state, which switches the entity's own simulation off; the
    // entity does not follow the bone yet.
    void LinkToBone(eGameEntity& entity, eBone& hostBone, eBone* ownBone);
    void UnlinkFromBone(eGameEntity& entity);
}
