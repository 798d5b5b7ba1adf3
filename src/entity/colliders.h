#pragma once
// Collider profiles: named rules, read once from "/set/colliders.set", that decide for a pair of game
// entities whether they collide, which contacts one of them ignores, whom it may push through, when
// its ram volume takes part and whether it holds others back by blocking. Shapes are the entities'
// volumes; profiles only judge pairs.
//
// Rules name entities by collider ids, each one bit of a 32-bit set; the names share one registry of
// at most 32 entries for the whole program. The profile list is loaded at engine start-up and only
// read afterwards (the contact resolution on "quant" and its workers), so it takes no lock.

#include <cstdint>
#include <memory>
#include <vector>

#include "entity/interaction/tagged_flags.h"
#include "text/tag.h"

class eSDLReader;
class eGameEntity;
class eResourceName;

struct eColliderProfile
{
    eTag name;
    bool acceptByVolume = true;
    bool pointCollider = false;
    bool noCollideForStable = false;
    bool noContactsAtAll = false;
    int32_t canPush = 0;
    int32_t canPushBroken = 0;
    int32_t useRamVolume = 0;
    int32_t noContactWith = 0;
    int32_t collideWith = 0;
    uint8_t colliderId = 255;
    bool blocking = false;
    // Kilometres per hour and metres, as the file gives them.
    float blockingSpeed = 0.0f;
    float blockingPenetration = 0.0f;

    // Whether the other profile's id is in one of this profile's sets.
    static bool Holds(int32_t set, const eColliderProfile* other)
    {
        return other && other->colliderId < 32 && (uint32_t(set) >> other->colliderId & 1u) != 0;
    }
};

class eColliders
{
public:
    static void Load();
    // Reads a profile list from a file of the same format (tests, tools).
    static void LoadFrom(const eResourceName& file);
    static void Clear();
    // Fatal when no profile is loaded.
    static const eColliderProfile* Default();
    static const eColliderProfile* Find(const eTag& name);
    static size_t Count();
    static const eColliderProfile* At(size_t index);
};

namespace Entity
{
    // What the collider rules ask of actors, answered by the actor subsystem once it is there;
    // an empty slot answers as for an entity that is no actor (false, 0).
    struct eActorQueries
    {
        bool (*manned)(const eGameEntity& actor) = nullptr;
        // 1 enemy, 2 ally.
        int32_t (*relation)(const eGameEntity& actor, const eGameEntity& other) = nullptr;
        // Sets the blocked flag (0x400) of the actor's chassis.
        void (*setChassisBlocked)(eGameEntity& actor) = nullptr;
        // The link kind by which the entity hangs on its linker parent; 0 when it is not linked.
        int32_t (*linkKind)(const eGameEntity& entity) = nullptr;
    };
    eActorQueries& ActorQueries();
}

// The side's entities and the pair's depth, as the contact resolution sees them.
struct eContactPairSides
{
    eGameEntity* side[2] = {nullptr, nullptr};
    float depth = 0.0f;
};

// Whether side S holds the other back: a blocking actor that moves slowly and penetrates little.
bool CheckBlocking(const eContactPairSides& pair, int32_t side);
