#include "actor/actor_stuff.h"

#include <string>

#include "actor/brain/brain.h"
#include "entity/entity_network.h"

namespace Actor
{
    eActorStuffFactory& eActorStuffFactory::Instance()
    {
        static eActorStuffFactory factory;
        return factory;
    }

    eBrain* eActorStuffFactory::CreateBrain(std::string_view name) const
    {
        if (Entity::IsServerProcessClient())
        {
            const std::string client = std::string(name) + "_client";
            if (FindBrainRecord(client))
                return MakeBrain(client);
        }
        return FindBrainRecord(name) ? MakeBrain(name) : nullptr;
    }

    eSensor* eActorStuffFactory::CreateSensor() const
    {
        if (Entity::IsServerProcessClient())
            return eReferenced::New<eSensorClient>();
        return eReferenced::New<eSensor>();
    }
}
