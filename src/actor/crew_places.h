#pragma once
// The crew places a chassis needs manned before it moves: the place names, the crew task's mode
// and id, and how many of the places are enough.
//
// Placers (the places of an entity and their occupants) are not built yet. Until they are, an
// actor has no crew rules: every crew test passes, and engaging or releasing a crew only records
// it on the places, so callers can be checked against what they asked.

#include <cstdint>

#include "text/tag.h"

class eActor;
class eSDLReader;

namespace Actor
{
    struct eCrewPlaces
    {
        eCrewPlaces();

        // {workers "a" "b" ...} [{minworkers n}]: the names, the minimum their count unless given.
        void Read(eSDLReader& reader);
        void CopyFrom(const eCrewPlaces& other);

        eTags names;
        int32_t mode = 0;
        int32_t taskId = 0;
        int32_t minimum = 1;
        // What the placer was last asked: 1 engaged, 0 released, -1 never asked.
        int32_t engaged = -1;
        // How often the places were registered with the placer.
        int32_t registrations = 0;
    };

    // The placer's crew operations on an actor's places (no crew rules yet: see above).
    namespace Placer
    {
        int32_t AddCrewTask(eActor& owner, eCrewPlaces& places, int32_t mode);
        bool EngageCrew(eActor& owner, eCrewPlaces& places, int32_t mode);
        void ReleaseCrew(eActor& owner, eCrewPlaces& places);
        bool HasCrew(const eActor& owner, const eCrewPlaces& places);
        bool HasCrewNow(const eActor& owner, const eCrewPlaces& places);
    }
}
