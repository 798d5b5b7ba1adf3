#pragma once
// Bullets: every projectile in flight that a bullet shooter fires (rifle and machine-gun bullets,
// shells, rockets). Bullets are not entities but plain records in a pooled heap, stepped once per
// simulation step by the scene's bullet phase (QuantBullets, synchronised section "bullets"). A
// bullet flies an analytic arc from its anchor, traces each step's segment against the scene,
// resolves the volumes it meets in order of distance through the armour, and ends by passing
// through, exploding, vanishing or ricocheting into a child bullet that first moves in the next
// step. Every random draw comes from the calling thread's current generator, the synchronised one
// inside the step, so that each machine draws the same sequence.
//
// On the master of a networked game the bullet's decisions travel as entity command 14; a replica
// on a client never ends on its own hit or loss: it waits (flag WAITING) for the command that ends
// it. Commands come only from the master; a payload that reads short, names an unknown type, or
// carries a non-finite number is refused and logged.
//
//     eBullet* bullet = eBullet::Create(shooter, ammunition);
//     bullet->weaponStuff = weapon; bullet->SetParams(params);
//     bullet->Init(muzzle, velocity, -1.0f);
//     bullet->SetMissDistance(distanceToTarget);
//
// Everything runs on the "quant" thread.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "actor/weapon/bullet_stuff.h"
#include "geometry/vector.h"
#include "scene/unit_ref.h"
#include "text/tag.h"

class eGameEntity;
class eStuff;
class eSDLReader;
class eSDLWriter;
class eSyncer;
namespace Entity
{
    class eVolume;
}
class eGameEntityMaterial;

class eBullet
{
public:
    enum eFlags : uint16_t
    {
        FINISHED = 0x0001,
        DETONATE = 0x0002,
        REINIT = 0x0004,
        IN_WATER = 0x0008,
        SECOND_PHASE = 0x0010,
        FORCED_RANGE = 0x0020,
        NO_DISTANCE = 0x0040,
        HITS_ALLIES = 0x0080,
        REPLICATED = 0x0200,
        REPLICA = 0x0400,
        WAITING = 0x0800,
    };

    using eParams = eStuffWeaponBullet::eStuffWeaponBulletParams;

    // A new bullet in the current live list (serial from the scene's counter, attribution from an
    // actor shooter).
    static eBullet* Create(eGameEntity* shooter, eStuff* bulletStuff);

    // Takes a reference to the set and drops the old one.
    void SetParams(const eParams* set);
    void SetNetworkId(int32_t id);
    // A velocity shorter than 1e-5 is reported and flies on; a negative gravity factor takes the
    // parameter set's for the ammunition. Draws as the weapon and ammunition ask (spin and straight
    // distance for a reactive weapon, the trail start, the miss range of "bullet" ammunition).
    void Init(const GenericVec3& origin, const GenericVec3& velocity, float gravityFactor);
    void SetMissDistance(float x);
    void SetForcedRange(float x);
    // One step; false when the bullet finished.
    bool Quant(int32_t step);
    void Explode();
    void Vanish();
    void Finish(bool quiet);
    void RemoteMiss(const GenericVec3* point, bool finish);
    GenericVec3 Velocity() const;
    const eParams* Params() const { return params; }
    bool IsReplica() const { return (flags & REPLICA) != 0; }

    Scene::eAttackRef attribution;
    eStuff* bulletStuff = nullptr;
    // Quants since the anchor; 32 bits, so that a slow shell's arc never wraps.
    int32_t flightTime = 0;
    uint16_t flags = 0;
    uint32_t shooterId = 0;   // the shooter's entity id; 0 none
    eStuff* weaponOverride = nullptr;
    GenericVec3 anchor;
    GenericVec3 anchorVelocity;
    GenericVec3 position;
    float launchSpeed = 1.0f;
    float spin = 0.0f;
    float straightDistance = 0.0f;
    float gravity = 0.0f;
    float distance = 0.0f;
    float maxDistance = 1e38f;
    float energyFactor = 1.0f;
    float trailStart = 0.0f;
    float damageFactor = 1.0f;
    int32_t generation = 0;
    int32_t serial = 0;
    int32_t networkId = 0;
    eStuffWeaponBullet* weaponStuff = nullptr;
    const eStuffBullet::eTrace* trail = nullptr;
    uint32_t lastEntityId = 0;
    uint32_t attachedEntityId = 0;
    eTag attachedVolume;
    GenericVec3 attachedStart;

    eGameEntity* Shooter() const;

private:
    friend void ReleaseBullet(eBullet* bullet);
    friend struct eBulletCommand;
    eBullet() = default;
    ~eBullet();

    int32_t TraceSegment(const GenericVec3& end, GenericVec3& normal, const eGameEntityMaterial*& material,
                         Entity::eVolume*& volume);
    int32_t ResolveHit(eGameEntity& target, Entity::eVolume& volume, const GenericVec3& point,
                       const GenericVec3& normal, const GenericVec3& direction, float a, int32_t face, bool entry,
                       std::vector<uint32_t>& hitEntities);
    void Ricochet(const GenericVec3& normal, const eGameEntityMaterial* material, Entity::eVolume* volume);
    void TerrainEffect(const GenericVec3& point, float radius);
    void Send(uint8_t type, const std::vector<uint8_t>& fields) const;
    bool Lost();

    const eParams* params = nullptr;   // counted
};

// Heap and lists of the current scene.
void ReleaseBullet(eBullet* bullet);
void ResetBullets();
void ClearBullets();
size_t BulletCount();
eBullet* BulletAt(size_t index);
eBullet* FindBulletBySerial(int32_t serial);
eBullet* FindBulletByNetworkId(int32_t id);
int32_t NextBulletSerial();
int32_t NextBulletNetworkId();
// The scene's bullet phase.
void QuantBullets(int32_t step);
// The "Bullets" block of a scene file.
void WriteBullets(eSDLWriter& writer);
void ReadBullets(eSDLReader& reader);
void SyncBullets(eSyncer& syncer);

// The material of the ground at a point, found by the territory's name (none: the ground does not
// let bullets ricochet). The territory answers once it names its kinds.
extern const eGameEntityMaterial* (*GroundMaterial)(const GenericVec3& point);

namespace Actor
{
    // The scene slots (step, reset, release, the "Bullets" block, the out-of-sync check), the
    // interaction info's bullet lookups and the handler of entity command 14.
    void InstallBulletServices();
}

// Entity command 14: a bullet decision of the master. Payload: byte type, i32 network id, then the
// type's fields.
struct eBulletCommand
{
    static constexpr uint16_t kId = 14;
    enum eType : uint8_t
    {
        FIRE = 0,
        RICOCHET = 1,
        EXPLODE = 2,
        FORCED_RANGE = 3,
        VANISH = 4,
        MISS = 5,
        ACTOR_HIT = 6,
        FINISH = 7,
    };
    // False (logged) for a payload that does not read whole or carries what no bullet can take.
    static bool Execute(const std::vector<uint8_t>& payload);
};
