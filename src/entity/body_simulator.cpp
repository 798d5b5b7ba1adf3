#include "entity/body_simulator.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "base/debug_stack.h"
#include "base/fatal_error.h"
#include "base/quant_control.h"
#include "entity/contacts.h"
#include "entity/game_entity.h"
#include "entity/interaction_info.h"
#include "entity/volume.h"
#include "geometry/trace_volume.h"
#include "scene/scene.h"
#include "scene/scene_trace.h"
#include "text/format.h"

namespace BodySimulatorDetail
{
    struct eCandidate
    {
        const Entity::eVolume* volume = nullptr;
        GenericVec3 point;
        GenericVec3 normal;
        float depth = 0.0f;
    };

    // Per thread: scenes stepped on different threads (tests, previews) never share them.
    thread_local std::vector<Entity::eVolumePoint> points;
    thread_local std::vector<eCandidate> candidates;
    thread_local std::vector<Scene::eVolumeCrossing> sweepCrossings;

    // The nearest solid volume of an entity the grenade may collide with that the segment from a
    // enters within its length; ties go to the lower id, so the answer is the same on every machine.
    struct eSweepHit
    {
        float distance = 0.0f;
        uint32_t id = 0;
        bool found = false;
    };

    eSweepHit SweepEntities(const eGameEntity& self, const GenericVec3& a, const GenericVec3& direction, float length)
    {
        eSweepHit best;
        const Scene::eScene* scene = Scene::CurrentScene();
        if (!scene)
            return best;
        Scene::eSceneVolume probe;
        for (Scene::eSceneEntity* candidate : scene->Entities())
        {
            auto* other = dynamic_cast<eGameEntity*>(candidate);
            if (!other || other == &self || !self.CanCollideWith(*other))
                continue;
            for (Entity::eVolume& volume : other->volumes)
            {
                // The segment query's flag set 0x112002 selects the solid volumes (bit 5).
                if (!volume.IsOn() || !volume.HasBox() || !(volume.flags & Entity::VOLUME_CONTACT))
                    continue;
                volume.UpdatePosition();
                probe.shape = volume.Box();
                probe.transform.forward = volume.World();
                probe.transform.UpdateInverse();
                sweepCrossings.clear();
                Scene::AppendVolumeCrossings(probe, a, direction, sweepCrossings);
                for (const Scene::eVolumeCrossing& crossing : sweepCrossings)
                {
                    if (!(crossing.flags & Scene::CROSSING_ENTERING) || !(crossing.distance >= 0.0f) || crossing.distance > length)
                        continue;
                    if (!best.found || crossing.distance < best.distance ||
                        (crossing.distance == best.distance && other->id < best.id))
                        best = {crossing.distance, other->id, true};
                }
            }
        }
        sweepCrossings.clear();
        return best;
    }

    Entity::eSimulatorRegistration*& Head()
    {
        static Entity::eSimulatorRegistration* head = nullptr;
        return head;
    }

    std::map<std::string, Entity::eMaterialPhysics>& Materials()
    {
        static std::map<std::string, Entity::eMaterialPhysics> materials;
        return materials;
    }

    eTag (*territoryMaterialAt)(const GenericVec3&) = nullptr;

    eBodySimulator* CreateGenericSimulator() { return new eBodySimulator; }
    eBodySimulator* CreateGrenadeSimulator() { return new eGrenadeSimulator; }
    eBodySimulator* CreatePillarSimulator() { return new ePillarSimulator; }
    Entity::eSimulatorRegistration genericKind("generic", &CreateGenericSimulator);
    Entity::eSimulatorRegistration grenadeKind("grenade", &CreateGrenadeSimulator);
    Entity::eSimulatorRegistration pillarKind("pillar", &CreatePillarSimulator);

    bool IsWaterTerritory(const GenericVec3& p)
    {
        if (!eGameEntity::territoryAt)
            return false;
        const uint32_t type = eGameEntity::territoryAt(p) & 0xFF;
        return type == 3 || type == 4 || type == 5;
    }

    // The signed distance of p from the ground plane under it, and that plane's normal.
    float GroundDistance(const GenericVec3& p, GenericVec3& normal)
    {
        normal = TerrainNormal(p.x, p.y);
        const GenericVec3 ground{p.x, p.y, TerrainHeight(p.x, p.y)};
        return Dot(p - ground, normal);
    }

    void CheckBox(const eGameEntity& entity, const Entity::eVolume& volume)
    {
        if (!volume.HasBox())
            FatalErrorString(eReportPlace{"eBodySimulator", 0},
                             eFormat("Volume '%s' of %s does not have box but used in simulation!")
                                 .Arg(volume.Name().ToString())
                                 .Arg(DescribeEntity(&entity))
                                 .Text(),
                             APP_ERROR);
    }
}

namespace Entity
{
    const eMaterialPhysics& FindMaterial(const eTag& name)
    {
        static const eMaterialPhysics fallback;
        auto& materials = BodySimulatorDetail::Materials();
        auto it = materials.find(name.ToString());
        return it == materials.end() ? fallback : it->second;
    }

    void RegisterMaterial(const eTag& name, const eMaterialPhysics& physics)
    {
        BodySimulatorDetail::Materials()[name.ToString()] = physics;
    }

    void ClearMaterials()
    {
        BodySimulatorDetail::Materials().clear();
    }

    eTag (*&TerritoryMaterialAt())(const GenericVec3& point)
    {
        return BodySimulatorDetail::territoryMaterialAt;
    }

    eSimulatorRegistration::eSimulatorRegistration(const char* name, eSimulatorFactory factory) : name(name), factory(factory)
    {
        next = BodySimulatorDetail::Head();
        BodySimulatorDetail::Head() = this;
    }

    const eSimulatorRegistration* FindSimulatorFactory(const char* name)
    {
        for (const eSimulatorRegistration* r = BodySimulatorDetail::Head(); r; r = r->next)
            if (eTag(r->name) == eTag(name))
                return r;
        return nullptr;
    }

    void CollectVolumePoints(const eGameEntity& entity, uint32_t flag, std::vector<eVolumePoint>& out)
    {
        out.clear();
        for (const eVolume& volume : entity.volumes)
        {
            if (!volume.IsOn() || !(volume.flags & flag))
                continue;
            GenericVec3 corners[8];
            volume.WorldCorners(corners);
            for (const GenericVec3& corner : corners)
                out.push_back({corner, &volume});
        }
    }
}

void eBodySimulator::Bind()
{
    body.owner = entity;
}

eBodySimulator::~eBodySimulator()
{
    body.owner = nullptr;
}

void eBodySimulator::ResetToEntity(const Matrix4x3& placement)
{
    body.SetTransform(placement);
    body.Refresh();
}

void eBodySimulator::ComputeMassProperties()
{
    using namespace BodySimulatorDetail;
    float M = 0.0f;
    GenericVec3 S;
    for (Entity::eVolume& volume : entity->volumes)
    {
        CheckBox(*entity, volume);
        const float m = volume.BoxVolume() * volume.Density();
        volume.UpdatePosition();
        M += m;
        S += volume.World().o * m;
    }
    const float m = entity->ownMass + entity->carriedMass;
    const Matrix4x3& placement = entity->placement;
    if (M > 0.0f)
    {
        const GenericVec3 centre = S / M;
        body.SetCenterOfMass(centre, placement);
        Matrix4x3 inverse;
        if (!InvertAffineMatrix(inverse, placement))
            inverse = Matrix4x3{};
        const GenericVec3 c = TransformPoint(centre, inverse);
        GenericVec3 inertia;
        float M2 = 0.0f;
        Box3 spread;
        bool any = false;
        for (Entity::eVolume& volume : entity->volumes)
        {
            CheckBox(*entity, volume);
            volume.UpdatePosition();
            const Matrix4x3 T = MultiplyAffine(volume.World(), inverse);
            const float mi = volume.BoxVolume() * volume.Density();
            M2 += mi;
            GenericVec3 corners[8];
            volume.Box()->LocalBounds().Corners(T, corners);
            const float w = mi / 8.0f;
            for (const GenericVec3& corner : corners)
            {
                const GenericVec3 r = corner - c;
                inertia.x += (r.y * r.y + r.z * r.z) * w;
                inertia.y += (r.x * r.x + r.z * r.z) * w;
                inertia.z += (r.x * r.x + r.y * r.y) * w;
                if (!any)
                    spread.min = spread.max = r;
                spread.Include(r);
                any = true;
            }
        }
        GenericVec3 extents;
        for (int axis = 0; axis < 3; ++axis)
            extents[axis] = std::max(std::fabs(spread.min[axis]), std::fabs(spread.max[axis]));
        // The refusal of a bad mass or inertia warns through the body and keeps the last good ones.
        body.SetMass(inertia * (m / M2), m);
        body.extents = extents;
    }
    else
    {
        body.SetCenterOfMass(placement.o, placement);
        body.SetMass({m / 6.0f, m / 6.0f, m / 6.0f}, m);
        if (entity->volumes.empty())
            WarningString(eReportPlace{"eBodySimulator", 0},
                          eFormat("Simulating entity without volumes : %1%").Arg(DescribeEntity(entity)).Text());
    }
    ResetToEntity(placement);
}

void eBodySimulator::SetInWater(bool in)
{
    body.inWater = in;
    const float damping = in ? 200.0f : 2000.0f;
    body.SetLinearDampingTime(damping);
    body.SetAngularDampingTime(damping);
    body.SetGravity({0.0f, 0.0f, in ? -0.5f * Physics::kGravity : -Physics::kGravity});
}

void eBodySimulator::AddGroundContact(const GenericVec3& point, const GenericVec3& normal, float depth,
                                      const Entity::eMaterialPhysics& ground, const Entity::eMaterialPhysics& volume)
{
    Physics::RegisterContact(Physics::CreateContact(&body, nullptr, point, normal, depth, std::max(ground.friction, volume.friction),
                                                    std::min(ground.restitution, volume.restitution)));
}

void eBodySimulator::ReportGround(const eGroundSummary& ground)
{
    if (ground.minNormalSpeed < -kHardHitSpeed)
    {
        Entity::eInteractionInfo hit;
        hit.impactSpeed = -ground.minNormalSpeed;
        hit.volume = ground.volume;
        hit.position = ground.point;
        entity->RaiseEvent(eTag("ground_hit"), hit);
    }
    if (entity->HasState(eGameEntity::STABLE) != ground.stable)
    {
        entity->state ^= eGameEntity::STABLE;
        entity->OnStableChanged();
    }
}

void eBodySimulator::CollideGround()
{
    using namespace BodySimulatorDetail;
    eGroundSummary G;
    float minVerticalSpeed = 1e38f;
    GenericVec3 waterPoint;
    int32_t immersed = 0;
    Entity::CollectVolumePoints(*entity, Entity::VOLUME_CONTACT_GROUND, points);
    candidates.clear();
    const float waterLevel = TerrainServices().waterLevel;
    for (const Entity::eVolumePoint& vp : points)
    {
        const GenericVec3& p = vp.point;
        if (IsWaterTerritory(p) && p.z < waterLevel + 1.0f)
        {
            ++immersed;
            const GenericVec3 u = body.PointVelocity(p);
            if (u.z < minVerticalSpeed)
            {
                minVerticalSpeed = u.z;
                waterPoint = p;
            }
        }
        GenericVec3 n;
        const float d = GroundDistance(p, n);
        if (d < 0.0f)
        {
            G.stable = true;
            const GenericVec3 q = p - n * d;
            const float s = Dot(n, body.PointVelocity(q));
            if (s < G.minNormalSpeed)
            {
                G.minNormalSpeed = s;
                G.point = q;
                G.volume = vp.volume;
            }
            candidates.push_back({vp.volume, p, n, -d});
        }
    }
    const int32_t now = Core::CurrentQuant();
    bool tick = false;
    if (nextWaterTick == 0)
    {
        nextWaterTick = now + kWaterTick;
        tick = true;
    }
    else if (now >= nextWaterTick)
    {
        nextWaterTick += kWaterTick;
        tick = true;
    }
    // Water: in when more than a fifth of the points are under.
    const bool wasIn = entity->HasState(eGameEntity::IN_WATER);
    const bool inWater = float(immersed) > 0.2f * float(points.size());
    if (wasIn != inWater)
    {
        entity->state ^= eGameEntity::IN_WATER;
        entity->UpdateSimulatorMode();
    }
    const bool quiet = (wasIn && inWater) || (!wasIn && !inWater && !tick);
    if (minVerticalSpeed < -kHardHitSpeed && !quiet)
    {
        Entity::eInteractionInfo splash;
        splash.impactSpeed = -minVerticalSpeed;
        splash.material = eTag("water");
        splash.position = waterPoint;
        entity->RaiseEvent(eTag("ground_hit"), splash);
    }
    ReportGround(G);
    if (candidates.empty())
        return;
    Physics::ContactBudget budget;
    budget.Begin(4);
    const auto materialAt = Entity::TerritoryMaterialAt();
    for (const eCandidate& c : candidates)
    {
        if (!c.volume->IsOn() || !(c.volume->flags & Entity::VOLUME_CONTACT_GROUND))
            continue;
        const Entity::eMaterialPhysics& ground = Entity::FindMaterial(materialAt ? materialAt(c.point) : eTag());
        AddGroundContact(c.point, c.normal, c.depth, ground, Entity::FindMaterial(c.volume->MaterialName()));
    }
    candidates.clear();
    budget.Apply();
}

void eBodySimulator::StepBody()
{
    Matrix4x3 P = entity->placement;
    body.SetTransform(P);
    body.Step(static_cast<float>(Core::QuantControl().Step()));
    body.GetTransform(P);
    entity->placement = P;
    entity->SetMatrix(3, 4);
}

void eBodySimulator::SimulateMovement()
{
    Core::eScope scope("SimulateMovement");
    StepBody();
    if (body.atRest)
        entity->StopSimulation(true);
}

void eGrenadeSimulator::CollideGround()
{
    handledThisStep = false;
    eBodySimulator::CollideGround();
}

void eGrenadeSimulator::AddGroundContact(const GenericVec3& point, const GenericVec3& normal, float depth,
                                         const Entity::eMaterialPhysics& ground, const Entity::eMaterialPhysics& volume)
{
    const float friction = std::max(ground.friction, volume.friction);
    const GenericVec3 v = body.GetLinearVelocity();
    if (!handledThisStep && Dot(v, normal) < 0.0f)
    {
        const float speed = std::sqrt(LengthSquared(v));
        if (speed > 0.06f)
        {
            body.SetLinearVelocity(v * 0.15f);
            body.SetAngularVelocity(body.GetAngularVelocity() * 0.1f);
            handledThisStep = true;
        }
        if (speed < 0.002f)
        {
            body.SetLinearVelocity({});
            body.SetAngularVelocity({});
            entity->StopSimulation(true);
            handledThisStep = true;
        }
    }
    Physics::RegisterContact(Physics::CreateContact(&body, nullptr, point, normal, depth, friction, 0.1f));
}

void eGrenadeSimulator::SimulateMovement()
{
    const GenericVec3 a = body.GetPosition();
    eBodySimulator::SimulateMovement();
    const GenericVec3 b = body.GetPosition();
    // A fast grenade covers more in one step than the contact pass sees: it stops half a unit short
    // of the first entity its path enters, keeping its velocity.
    const GenericVec3 back = a - b;
    const float squared = LengthSquared(back);
    if (!(squared > 1e-6f))
        return;
    const float length = std::sqrt(squared);
    if (!(length > kSweepMinimum))
        return;
    const GenericVec3 toward = back * (1.0f / length);
    const BodySimulatorDetail::eSweepHit hit = BodySimulatorDetail::SweepEntities(*entity, a, toward * -1.0f, length);
    if (!hit.found)
        return;
    body.SetPosition(a - toward * hit.distance + toward * 0.5f);
    Matrix4x3 P = entity->placement;
    body.GetTransform(P);
    entity->placement = P;
    entity->SetMatrix(3, 4);
}

void ePillarSimulator::OnSimulationSwitched(bool on)
{
    if (on)
        basePosition = entity->placement.o;
}

void ePillarSimulator::CollideGround()
{
    using namespace BodySimulatorDetail;
    const GenericVec3 X = entity->placement.x, Y = entity->placement.y;
    const GenericVec3 w = body.GetAngularVelocity();
    body.SetAngularVelocity(X * Dot(w, X) + Y * Dot(w, Y));
    GenericVec3 v = body.GetLinearVelocity();
    if (!fallen && v.z > 0.0f)
    {
        v.z = 0.0f;
        body.SetLinearVelocity(v);
    }
    eGroundSummary G;
    Entity::CollectVolumePoints(*entity, Entity::VOLUME_CONTACT_GROUND, points);
    const size_t n = points.size();
    for (size_t i = 0; i < n / 2; ++i)
    {
        const Entity::eVolumePoint a = points[i];
        const GenericVec3 b = points[n - 1 - i].point;
        const GenericVec3 m = (a.point + b) * 0.5f;
        points.push_back({m, a.volume});
        points.push_back({(m + a.point) * 0.5f, a.volume});
        points.push_back({(m + b) * 0.5f, a.volume});
    }
    Physics::ContactBudget budget;
    budget.Begin(4);
    for (const Entity::eVolumePoint& vp : points)
    {
        GenericVec3 normal;
        const float d = GroundDistance(vp.point, normal);
        if (d - 1.0f >= 0.0f)
            continue;
        G.stable = true;
        const float s = Dot(normal, body.PointVelocity(vp.point - normal * d));
        if (s < G.minNormalSpeed)
        {
            G.minNormalSpeed = s;
            G.point = vp.point - normal * d;
            G.volume = vp.volume;
        }
        Physics::RegisterContact(Physics::CreateContact(&body, nullptr, vp.point, normal, 1.0f - d, 1.5f, 0.4f));
    }
    budget.Apply();
    ReportGround(G);
    if (fallen)
        return;
    entity->placement.o.x = basePosition.x;
    entity->placement.o.y = basePosition.y;
    entity->SetMatrix(1, 0);
    if (entity->placement.z.z < kFallenUp)
    {
        fallen = true;
        entity->state |= eGameEntity::PILLAR_FALLEN;
        entity->RaiseEvent(eTag("fallen"), Entity::eInteractionInfo{});
    }
}
