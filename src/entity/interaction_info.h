#pragma once
// What an interaction event raised by the physics carries: the other party, the volume concerned, a
// value (an impact speed, a contact speed), the material touched, the world position and the contact
// normal. The interaction subsystem turns it into its own event record.

#include "geometry/vector.h"
#include "text/tag.h"

class eGameEntity;

namespace Entity
{
    class eVolume;

    struct eInteractionInfo
    {
        eGameEntity* source = nullptr;
        const eVolume* volume = nullptr;
        float value = 0.0f;
        float impactSpeed = 0.0f;
        eTag material;
        GenericVec3 position;
        GenericVec3 normal;
    };
}
