#include "actor/fsm/stand_in_handlers.h"

namespace
{
    Actor::Fsm::eHandlerRecord animalRecord("animal", []() -> Actor::Fsm::eHandler* { return new Actor::eAnimalFsmHandler; });
}
