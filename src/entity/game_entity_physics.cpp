// The switch between kinematic and simulating game entities, its replication, the body simulator
// named by the definition, and the contact resolution between pairs of touching game entities.

#include <algorithm>
#include <cmath>

#include "base/quant_control.h"
#include "core/console_variable.h"
#include "core/report.h"
#include "entity/body_simulator.h"
#include "entity/colliders.h"
#include "entity/contacts.h"
#include "entity/entity_network.h"
#include "entity/game_entity.h"
#include "entity/interaction_info.h"
#include "geometry/convex_collision.h"
#include "io/stream.h"
#include "text/format.h"
#include "text/randomizer.h"

namespace GameEntityPhysicsDetail
{
    Core::eConsoleValue<float> phys_forced_rest_time("phys_forced_rest_time", 0.5f);

    using Entity::kSimulationCommand;

    void Replicate(eGameEntity& entity)
    {
        if (entity.IsLocal() || (entity.classBits & eEntity::CLASS_HUMAN) || !Entity::IsServerProcessMaster())
            return;
        Entity::eCommand command;
        command.id = kSimulationCommand;
        Entity::PutU32(command.payload, entity.id);
        Entity::PutU8(command.payload, entity.HasState(eGameEntity::SIMULATING) ? 1 : 0);
        Entity::SendCommand(command);
        entity.ForceResend(false);
    }

    // Carries the entity's touching trigger volume and the other side's volume.
    constexpr int32_t kContactNotification = 20;

    // Per thread, like every scratch list of the step.
    thread_local std::vector<Entity::eVolumePoint> pointScratch;

    // One resolution of a touching pair.
    struct eContactPair
    {
        eGameEntity* side[2] = {nullptr, nullptr};
        bool pointCollider = false;
        GenericVec3 directionAB;
        GenericVec3 relativeVelocity;
        ConvexContact contact;
        Entity::eVolume* volume[2] = {nullptr, nullptr};
        bool collided = false;
        bool notSolid = false;
        bool suppress[2] = {false, false};

        void Resolve();
        void ResolveVolumes();
        void TouchTriggers();
        void ContactEffect(int i, float g);
        void ApplyImpulses(eGameEntity* receiverA, eGameEntity* receiverB);
        void ApplyContact(eGameEntity* receiverA, eGameEntity* receiverB, const GenericVec3& point, const GenericVec3& normal,
                          float depth, float restitution, float friction);
    };

    eRigidBody* BodyOf(eGameEntity* entity)
    {
        return entity && entity->simulator && entity->HasState(eGameEntity::SIMULATING) ? &entity->simulator->body : nullptr;
    }

    bool IsSolid(const Entity::eVolume* v)
    {
        return v && v->IsOn() && (v->flags & Entity::VOLUME_CONTACT);
    }

    void eContactPair::Resolve()
    {
        eGameEntity& A = *side[0];
        eGameEntity& B = *side[1];
        pointCollider = (A.collider && A.collider->pointCollider) || (B.collider && B.collider->pointCollider);
        const GenericVec3 between = B.placement.o - A.placement.o;
        const float distance = std::sqrt(LengthSquared(between));
        directionAB = distance > 0.0f ? between / distance : GenericVec3{};
        relativeVelocity = B.Velocity() - A.Velocity();
        if (std::fabs(relativeVelocity.x) <= 1e-5f && std::fabs(relativeVelocity.y) <= 1e-5f && std::fabs(relativeVelocity.z) <= 1e-5f)
            return;
        auto arm = [](eGameEntity& self, eGameEntity& other, bool suppressed) {
            if (self.ramVolume && !self.HasState(eGameEntity::AT_REST) && !self.HasState(eGameEntity::SIMULATING) && suppressed &&
                self.collider && eColliderProfile::Holds(self.collider->useRamVolume, other.collider))
                self.ramVolume->flags |= Entity::VOLUME_CONTACT;
        };
        arm(A, B, suppress[0]);
        arm(B, A, suppress[1]);
        Physics::ContactBudget budget;
        budget.Begin(4);
        for (Entity::eVolume& va : A.volumes)
        {
            if (!va.IsOn() || !(va.flags & (Entity::VOLUME_CONTACT | Entity::VOLUME_OVERLAP)))
                continue;
            va.UpdatePosition();
            for (Entity::eVolume& vb : B.volumes)
            {
                if (!va.IsOn() || !(va.flags & (Entity::VOLUME_CONTACT | Entity::VOLUME_OVERLAP)))
                    break;
                if (!vb.IsOn() || !(vb.flags & (Entity::VOLUME_CONTACT | Entity::VOLUME_OVERLAP)))
                    continue;
                vb.UpdatePosition();
                if (!Entity::VolumesTouch(va, vb, contact))
                    continue;
                volume[0] = &va;
                volume[1] = &vb;
                ResolveVolumes();
            }
        }
        if (collided || notSolid)
        {
            A.linkedMass += B.ownMass + B.carriedMass;
            B.linkedMass += A.ownMass + A.carriedMass;
        }
        if (A.ramVolume)
            A.ramVolume->flags = 0;
        if (B.ramVolume)
            B.ramVolume->flags = 0;
        budget.Apply();
    }

    void eContactPair::ContactEffect(int i, float g)
    {
        eGameEntity& self = *side[i];
        eGameEntity& other = *side[1 - i];
        if (!other.IsLocal() && self.IsLocal())
            return;
        const float e = i == 0 ? -1.0f : 1.0f;
        Entity::eInteractionInfo info;
        info.source = &self;
        info.volume = volume[1 - i];
        info.value = g;
        info.position = contact.point;
        info.normal = contact.normal * e;
        other.RaiseEvent(eTag("contact_effect"), info);
    }

    void eContactPair::TouchTriggers()
    {
        // What one machine alone simulates must not start reactions of the synchronised side.
        const bool anyLocal = side[0]->IsLocal() || side[1]->IsLocal();
        for (int i = 0; i < 2; ++i)
        {
            eGameEntity& self = *side[i];
            Entity::eVolume* own = volume[i];
            if ((anyLocal && !self.IsLocal()) || !own->IsOn() || !(own->flags & Entity::VOLUME_OVERLAP))
                continue;
            own->OnContact(side[1 - i]);
            if (self.HasState(eGameEntity::CONTACT_NOTIFY))
                self.Notify({kContactNotification, reinterpret_cast<uint64_t>(own), reinterpret_cast<uint64_t>(volume[1 - i])});
        }
    }

    void eContactPair::ResolveVolumes()
    {
        eGameEntity& A = *side[0];
        eGameEntity& B = *side[1];
        TouchTriggers();
        if (!IsSolid(volume[0]) || !IsSolid(volume[1]))
            return;
        const float g = Dot(contact.normal, relativeVelocity);
        ContactEffect(0, g);
        ContactEffect(1, g);
        if (!IsSolid(volume[0]) || !IsSolid(volume[1]))
        {
            notSolid = true;
            return;
        }
        float o = 0.5f;
        if (A.collider && A.collider->blocking && !A.HasState(eGameEntity::AT_REST))
            o = 20.0f * A.collider->blockingPenetration;
        const float t = Dot(contact.normal, directionAB);
        if (!(g > 0.0f && (contact.depth > o || t < 0.0f)))
            return;
        if (!A.HasState(eGameEntity::SIMULATING) && !B.HasState(eGameEntity::SIMULATING))
        {
            eContactPairSides sides;
            sides.side[0] = &A;
            sides.side[1] = &B;
            sides.depth = contact.depth;
            if (CheckBlocking(sides, 0) || CheckBlocking(sides, 1))
                return;
        }
        eGameEntity* receiverA = !suppress[0] && A.StartSimulation(0, "Collide") ? &A : nullptr;
        eGameEntity* receiverB = !suppress[1] && B.StartSimulation(0, "Collide") ? &B : nullptr;
        if (!receiverA && !receiverB)
            return;
        collided = true;
        ApplyImpulses(receiverA, receiverB);
        eRigidBody* bodyA = BodyOf(&A);
        eRigidBody* bodyB = BodyOf(&B);
        if (!B.HasState(eGameEntity::SIMULATING) && bodyA && bodyA->restCandidate)
            B.AddRestingEntity(A);
        if (!A.HasState(eGameEntity::SIMULATING) && bodyB && bodyB->restCandidate)
            A.AddRestingEntity(B);
    }

    void eContactPair::ApplyImpulses(eGameEntity* receiverA, eGameEntity* receiverB)
    {
        const Entity::eMaterialPhysics& ma = Entity::FindMaterial(volume[0]->MaterialName());
        const Entity::eMaterialPhysics& mb = Entity::FindMaterial(volume[1]->MaterialName());
        const float restitution = std::min(ma.restitution, mb.restitution);
        const float friction = std::max(ma.friction, mb.friction);
        int pointSide = -1;
        for (int i = 0; i < 2 && pointSide < 0; ++i)
            if (side[i]->collider && side[i]->collider->pointCollider)
                pointSide = i;
        if (pointSide < 0)
        {
            ApplyContact(receiverA, receiverB, contact.point, contact.normal, contact.depth, 0.0f, 0.0f);
            return;
        }
        // A point collider feels the other volume by the corners of its own.
        const Entity::eVolume& own = *volume[pointSide];
        const Entity::eVolume& other = *volume[1 - pointSide];
        const GenericVec3 velocity = side[pointSide]->Velocity();
        GenericVec3 corners[8];
        own.WorldCorners(corners);
        for (const GenericVec3& corner : corners)
        {
            if (!other.ContainsPoint(corner))
                continue;
            // The normal pushes the point side out along the pair's own normal.
            const GenericVec3 normal = pointSide == 0 ? contact.normal : -contact.normal;
            if (Dot(normal, velocity) >= 0.0f)
                continue;
            if (!BodyOf(receiverA) && !BodyOf(receiverB))
                continue;
            const GenericVec3 n = pointSide == 0 ? normal : -normal;
            Physics::RegisterContact(Physics::CreateContact(BodyOf(receiverA), BodyOf(receiverB), corner, n,
                                                            std::min(contact.depth, 10.0f), friction, restitution));
        }
    }

    void eContactPair::ApplyContact(eGameEntity* receiverA, eGameEntity* receiverB, const GenericVec3& point, const GenericVec3& normal,
                                    float depth, float restitution, float friction)
    {
        eRigidBody* bodyA = BodyOf(receiverA);
        eRigidBody* bodyB = BodyOf(receiverB);
        if (!bodyA && !bodyB)
            return;
        // The solver pushes A along the normal; the pair's normal is the way A leaves B.
        Physics::RegisterContact(Physics::CreateContact(bodyA, bodyB, point, normal, std::min(depth, 10.0f), friction, restitution));
    }
}

GenericVec3 eGameEntity::Velocity() const
{
    if (HasState(SIMULATING) && simulator)
        return simulator->body.GetLinearVelocity();
    return KinematicVelocity();
}

void eGameEntity::CreateSimulator()
{
    delete simulator;
    simulator = nullptr;
    const std::string kind = generic ? generic->simulator : std::string("generic");
    const Entity::eSimulatorRegistration* factory = Entity::FindSimulatorFactory(kind.c_str());
    if (!factory)
        FatalErrorString(eReportPlace{"eGameEntityPhysics", 52}, eFormat("unknown simulator '%1%'").Arg(kind).Text(), APP_ERROR);
    simulator = factory->factory();
    if (simulator->entity != this)
    {
        simulator->entity = this;
        simulator->Bind();
    }
}

bool eGameEntity::StartSimulation(int32_t mode, const char* reason)
{
    if (mode == 0 && Entity::IsServerProcessClient())
        return false;
    if (!HasState(SIMULATION_ABLE) || (HasState(LINKED) && HasState(DISABLE_WHEN_LINKED)))
        return HasState(SIMULATING);
    if (contactTimer != 0)
    {
        if (uint32_t(Core::CurrentQuant()) < contactTimer)
            return HasState(SIMULATING);
        contactTimer = 0;
    }
    if (HasState(SIMULATING))
        return true;
    state = mode == 1 ? (state | KICKED) : (state & ~KICKED);
    state |= SIMULATING;
    Notify({13, 1, 0});
    if (mode != 2)
        GameEntityPhysicsDetail::Replicate(*this);
    return HasState(SIMULATING);
}

void eGameEntity::StopSimulation(bool armTimer)
{
    if (!HasState(SIMULATING))
        return;
    state &= ~SIMULATING;
    Notify({13, 0, 0});
    if (armTimer)
        contactTimer = uint32_t(Core::CurrentQuant() + Core::SecondsToQuants(GameEntityPhysicsDetail::phys_forced_rest_time));
    GameEntityPhysicsDetail::Replicate(*this);
}

bool eGameEntity::CanRestartSimulation()
{
    if (!HasState(SIMULATION_ABLE) || (HasState(LINKED) && HasState(DISABLE_WHEN_LINKED)))
        return false;
    if (contactTimer == 0)
        return true;
    if (uint32_t(Core::CurrentQuant()) < contactTimer)
        return false;
    contactTimer = 0;
    return true;
}

void eGameEntity::SimulationKick()
{
    state |= SIMULATION_ABLE;
    if (!StartSimulation(1, "SimulationKick") || !simulator)
        return;
    XRnd::eRandomizer& random = XRnd::CurrentRandomizer();
    const float u = random.Unit();
    float a = 2.0f * random.Unit() - 1.0f;
    float b = 2.0f * random.Unit() - 1.0f;
    const float length = (30.0f + 40.0f * u) * 3.14159265f / 180.0f / 1000.0f;
    const float squared = a * a + b * b;
    if (squared > 1e-5f)
    {
        const float k = length / std::sqrt(squared);
        a *= k;
        b *= k;
    }
    else
    {
        a = 0.0f;
        b = length;
    }
    eRigidBody& body = simulator->body;
    body.SetAngularVelocity(body.GetAngularVelocity() + GenericVec3{-a, b, 0.0f});
}

void eGameEntity::StartSimulationOnLoad()
{
    if (!HasState(START_ON_LOAD))
        return;
    state |= SIMULATION_ABLE;
    if (StartSimulation(2, "simulation_start_on_load") && pendingVelocity.set && simulator)
    {
        simulator->body.SetLinearVelocity(pendingVelocity.linear);
        simulator->body.SetAngularVelocity(pendingVelocity.angular);
    }
    pendingVelocity = {};
}

void eGameEntity::UpdateSimulatorMode()
{
    if (simulator)
        simulator->SetInWater(HasState(IN_WATER));
}

void eGameEntity::AddRestingEntity(eGameEntity& entity)
{
    if (std::find(restingEntities.begin(), restingEntities.end(), entity.id) == restingEntities.end())
        restingEntities.push_back(entity.id);
}

void eGameEntity::WakeRestingEntities()
{
    if (restingEntities.empty())
        return;
    std::vector<uint32_t> ids;
    ids.swap(restingEntities);
    for (uint32_t restingId : ids)
        if (eEntity* e = Entity::FindRegisteredEntity(restingId); e && e->isGameEntity && e != this)
            static_cast<eGameEntity*>(e)->StartSimulation(0, "Simulate by rest contact");
}

void eGameEntity::CheckCollision(eGameEntity& other)
{
    if (&other == this || other.HasFlag(DELETED))
        return;
    const bool mine = !HasState(AT_REST) && CanCollideWith(other);
    const bool theirs = !other.HasState(AT_REST) && other.CanCollideWith(*this);
    if (!mine && !theirs)
        return;
    if ((IsLinked() || other.IsLinked()) && (placementOwner == &other || other.placementOwner == this))
        return;
    GameEntityPhysicsDetail::eContactPair pair;
    pair.side[0] = this;
    pair.side[1] = &other;
    pair.suppress[0] = SuppressesContactWith(other);
    pair.suppress[1] = other.SuppressesContactWith(*this);
    pair.Resolve();
}

bool eGameEntity::HandleCommand(uint16_t commandId, IO::eStream& payload)
{
    if (commandId == Entity::kPlacementUpdateCommand)
        return ApplyPlacementCommand(payload);
    if (commandId != GameEntityPhysicsDetail::kSimulationCommand)
        return eEntity::HandleCommand(commandId, payload);
    uint8_t on = 0;
    if (payload.Length() - payload.Position() != 1)
        return false;
    payload.Read(&on, 1);
    if (on > 1)
        return false;
    if (on)
    {
        state |= SIMULATION_ABLE;
        StartSimulation(1, "eSimulationCommand");
    }
    else
        StopSimulation(true);
    return true;
}
