#pragma once
// Free operations on entities for the callers that should not know their internals (entity
// commands, interaction actions, weapons, placers, direct control): drive the views of a bone tree,
// switch bones, push bodies, make an entity fall down, look for a free spot on the ground, and a
// few questions about links and wrecks.
//
// Everything here runs on the simulation thread and keeps no state. Whatever changes the battle
// draws from the current generator (the synchronised one inside the step), never from a local one.
//
// What needs an actor (a chassis that refuses to fall, the sinking and burning states) is asked
// through eApiHooks, which the actor subsystem fills; an empty slot answers no. A dead human is
// the entity manager's question (eManagerQueries::actorDead).

#include <cstdint>
#include <string>

#include "geometry/vector.h"

class eBone;
class eEntity;
class eGameEntity;
class eTag;

namespace Entity
{
    struct eApiHooks
    {
        // The actor's chassis refuses to fall for this instigator (null: none) or at all.
        bool (*refusesFall)(eGameEntity& actor, eEntity* instigator) = nullptr;
        // The actor is sinking or burning.
        bool (*isSinkingOrBurning)(const eGameEntity& actor) = nullptr;
        // An actor's clone is made: the actor's own marks and its weaponry's current place.
        void (*actorCloned)(eGameEntity& source, eGameEntity& clone) = nullptr;
    };
    eApiHooks& ApiHooks();

    // View actions on the views of a bone's subtree (every view when the name is empty): 0 start,
    // 1 stop, 2 stop without restart, 3 show, 4 hide; other actions are warned about and do nothing.
    void ProcessView(eEntity& entity, int32_t action, const eTag& viewName, bool useShadow, const eTag& boneName);
    // The same on the views of a bone and its subtree.
    void ProcessViews(eBone& root, int32_t action, const eTag& viewName);
    // Switches a bone with the volumes and areas that hang on it; nothing when it already is so,
    // unless forced.
    void EnableBone(eGameEntity& entity, const eTag& boneName, bool enable, bool force);

    // The impulse is in metres per second of a unit mass; the body takes it at the point.
    void ImpulsiveForce(eGameEntity& entity, const GenericVec3& point, const GenericVec3& impulse);
    void ImpulsiveForce(eGameEntity& entity, const GenericVec3& impulse);
    void AngularVelocity(eGameEntity& entity, const GenericVec3& axis, float turnsPerSecond, bool add);
    // Re-placed on the ground when near it; a human raises "falldown"; anything else tumbles as a
    // body with a random spin of up to 30 degrees per second.
    void Falldown(eEntity& entity, eEntity* instigator);

    // The strict test: free of every obstacle but the entity's own.
    bool IsPlaceFree(eGameEntity& entity, const GenericVec3& position);
    // Square rings around the position (step 0: the entity's own radius), up to 50 of them; the
    // position found stands on the ground under it. False (with the last tested position) when
    // every ring is taken.
    bool FindFreePlace(eGameEntity& entity, GenericVec3& position, float step, float keepAway);

    // A copy of the entity spawned at the position, facing its way, with its skeleton's texture
    // modifications; with crew, every occupied place of the copy takes a clone of its occupant
    // (named "ecp-<place>"). Null when the spawn gives no game entity.
    eGameEntity* CloneEntity(eGameEntity& entity, const GenericVec3& position, bool crew);

    // Either is a host of the other up its link chain; an entity is not linked with itself.
    bool IsLinked(const eGameEntity* a, const eGameEntity* b);
    bool IsDestroyed(const eGameEntity* entity);
    // Tilted beyond 70 degrees (unless airborne), destroyed, sinking or burning.
    bool IsWrecked(const eGameEntity& actor);
}
