#pragma once
// Body simulators connect a simulating game entity's rigid body to the world: they derive mass,
// centre of mass and inertia from the entity's volumes, sample the volumes' corners against the
// ground and the water every step, turn sunken corners into contacts for the solver, report hard
// landings, splashes, the stable and in-water states, integrate the body and write it back into the
// entity's placement, and stop the simulation when the body rests.
//
// Kinds are created by name from the definition ("generic", "grenade", "pillar"; other subsystems
// register more). Everything runs on the thread that steps the scene; the scratch lists are per
// thread.

#include <cstdint>

#include "entity/rigid_body.h"
#include "text/tag.h"

class eGameEntity;

namespace Entity
{
    class eVolume;

    // The physical answers of a material (its "Physics" block).
    struct eMaterialPhysics
    {
        float friction = 1.0f;
        float restitution = 0.3f;
    };
    // The material of a name, or the default one. Materials are the items subsystem's; until it
    // registers them every name answers with the default.
    const eMaterialPhysics& FindMaterial(const eTag& name);
    void RegisterMaterial(const eTag& name, const eMaterialPhysics& physics);
    void ClearMaterials();
    // The material name of the territory under a point (empty: none).
    eTag (*&TerritoryMaterialAt())(const GenericVec3& point);
}

class eBodySimulator
{
public:
    eBodySimulator() = default;
    virtual void Bind();
    virtual ~eBodySimulator();
    virtual void OnSimulationSwitched(bool on) {}
    virtual void CollideGround();
    virtual void SimulateMovement();
    virtual void SetStable(bool stable) {}
    virtual void SetInWater(bool in);
    virtual void AddGroundContact(const GenericVec3& point, const GenericVec3& normal, float depth,
                                  const Entity::eMaterialPhysics& ground, const Entity::eMaterialPhysics& volume);

    void ComputeMassProperties();
    void ResetToEntity(const Matrix4x3& placement);

    eRigidBody body;
    eGameEntity* entity = nullptr;
    int32_t nextWaterTick = 0;

    static constexpr float kHardHitSpeed = 0.05f;   // 2.5 m/s
    static constexpr int32_t kWaterTick = 80;

protected:
    // The ground and water reports shared by the kinds.
    struct eGroundSummary
    {
        const Entity::eVolume* volume = nullptr;
        GenericVec3 point;
        float minNormalSpeed = 1e38f;
        bool stable = false;
    };
    void ReportGround(const eGroundSummary& ground);
    void StepBody();
};

class eGrenadeSimulator : public eBodySimulator
{
public:
    void CollideGround() override;
    void SimulateMovement() override;
    void AddGroundContact(const GenericVec3& point, const GenericVec3& normal, float depth,
                          const Entity::eMaterialPhysics& ground, const Entity::eMaterialPhysics& volume) override;

    bool handledThisStep = false;

    // Steps shorter than this (world units) are left to the contact pass.
    static constexpr float kSweepMinimum = 1.0f;
};

class ePillarSimulator : public eBodySimulator
{
public:
    void OnSimulationSwitched(bool on) override;
    void CollideGround() override;

    GenericVec3 basePosition;
    bool fallen = false;

    static constexpr float kFallenUp = 0.9f;
};

namespace Entity
{
    using eSimulatorFactory = eBodySimulator* (*)();
    // Later registrations are found first; names compare without case.
    class eSimulatorRegistration
    {
    public:
        eSimulatorRegistration(const char* name, eSimulatorFactory factory);
        const char* name;
        eSimulatorFactory factory;
        eSimulatorRegistration* next = nullptr;
    };
    const eSimulatorRegistration* FindSimulatorFactory(const char* name);

    // The corners of the volumes that are on and carry the flag bit, with their volumes.
    struct eVolumePoint
    {
        GenericVec3 point;
        const eVolume* volume = nullptr;
    };
    void CollectVolumePoints(const eGameEntity& entity, uint32_t flag, std::vector<eVolumePoint>& out);
}
