#include "actor/actor.h"

#include "entity/entity_raw.h"

namespace
{
    eEntity* CreateActor() { return eReferenced::New<eActor>(); }
    Entity::eTypeRegistration actorType("actor", &CreateActor);
}

eActor::eActor()
{
    classBits |= CLASS_ACTOR;
    isActor = true;
}

eActor::~eActor() = default;
