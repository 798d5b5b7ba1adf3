#pragma once
// Placement replication of freely moving game entities in a battle driven by a server process.
//
// The master samples each moving entity's placement every update, derives its velocities and sends
// command 38 at most every "mp_placementSyncDelay" milliseconds while it moves, and once more when it
// stops. Clients keep the received sample and steer their copy towards it, extrapolated to the
// present, with bounded correction speeds; beyond "mp_maxClientSmoothUpdateDistance" they jump.
//
// Command 38 comes from a peer: only the master's is taken, its size must match its velocity mask,
// position and rotation must be finite and the rotation is made unit length; velocities that are not
// finite become zero and speeds are capped. Anything else is logged and dropped.

#include <cstdint>
#include <functional>
#include <vector>

#include "entity/entity_network.h"
#include "entity/rigid_body.h"

class eGameEntity;

namespace Entity
{
    struct ePlacementTrack
    {
        int64_t lastSendTime = 0;
        bool moving = false;
        GenericVec3 samplePosition;
        GenericVec3 linearVelocity;
        GenericVec3 angularVelocity;
        uint32_t sampleTime = 0;
        Physics::Quaternion sampleRotation;
    };

    // The placement of a sample extrapolated to a time.
    void ExtrapolateTrack(const ePlacementTrack& track, uint32_t time, GenericVec3& position, Physics::Quaternion& rotation);

    // The real-time clock of the send delay, in milliseconds (tests set their own).
    void SetPlacementClock(std::function<int64_t()> clock);
    int64_t PlacementClock();

    // Encodes and decodes the payload of command 38 (after the entity reference).
    std::vector<uint8_t> EncodePlacement(uint32_t time, const ePlacementTrack& track);
    // False for a payload that is malformed or carries a non-finite position or rotation.
    bool DecodePlacement(const uint8_t* bytes, size_t size, uint32_t& time, ePlacementTrack& track);

}

namespace Interface
{
    // The directly steered unit's report to the master. The interface command stream carries it once
    // the player actions join; until then it goes to the sink, if any.
    struct eManual
    {
        uint32_t unit = 0;
        float heading = 0.0f;
        GenericVec3 position;
        uint32_t mode = 0;
    };
    using eManualSink = std::function<void(const eManual&)>;
    void SetManualSink(eManualSink sink);
    void SendManual(const eManual& command);
}
