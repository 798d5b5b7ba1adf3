#pragma once
// The motion state of one simulated game entity as a single solid.
//
// Physics::CRigidBody is the core: mass properties, orientation, velocities, the step's force and
// impulse accumulators, and two integrators (semi-implicit Euler for bodies that touched something
// this step, classical Runge-Kutta otherwise). eRigidBody ties it to its entity: the offset of the
// centre of mass from the entity's origin, conversion to and from the entity's placement, and the
// rest test over the velocity histories of four tracked points.
//
// Units are the battle's: world units (20 to the metre), quants (1000 to the second), radians.
// Every operation runs on the thread that steps the owner; nothing is locked. All arithmetic is
// float in a fixed order with the simulation's own exponential, so every machine gets the same bits.

#include <cstdint>
#include <string>
#include <vector>

#include "base/unit_constants.h"
#include "geometry/matrix.h"

class eGameEntity;

namespace Physics
{
    struct Quaternion
    {
        float w = 1.0f;
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
    };

    // An all-zero quaternion becomes the identity, any other is made unit length.
    void NormalizeQuaternion(Quaternion& q);
    // dq * q with dq the turn by |omega| * t about omega; unchanged for a zero omega.
    Quaternion RotateQuaternion(const Quaternion& q, const GenericVec3& omega, float t);
    Quaternion QuaternionFromMatrix(const Matrix3& rows);

    // Gravity of the battle, in world units per quant squared.
    constexpr float kGravity = Units::kGravityUnitsPerQuant2;

    class CRigidBody
    {
    public:
        // Orientation (4), position (3), angular velocity (3), linear velocity (3).
        static constexpr int kStateSize = 13;

        CRigidBody();
        virtual ~CRigidBody() = default;
        virtual bool IsLocal() const { return false; }
        virtual void Integrate(float h, bool skipImpulses);
        virtual const char* Name() const { return "unknown"; }
        virtual void ReportError(const char* text) {}
        virtual void Reserved() {}
        virtual void GetState(float out[kStateSize]) const;
        virtual void SetState(const float in[kStateSize]);
        // Rows: the three axes each followed by 0, then the position followed by 1.
        virtual void GetWorldMatrix(float out[4][4]) const;
        virtual void GetPosition(GenericVec3& out) const { out = position; }

        // False, with nothing changed, for a mass or a principal moment not above zero or moments
        // that break the triangle rule.
        bool SetMassProperties(const GenericVec3& newGravity, const GenericVec3& inertia, float newMass);
        void IntegrateRK4(float h, bool skipImpulses);

        GenericVec3 gravity{0.0f, 0.0f, 0.0f};
        float linearDampingTime = 100.0f;
        float angularDampingTime = 100.0f;
        GenericVec3 position;
        Quaternion orientation;
        GenericVec3 linearVelocity;
        GenericVec3 angularVelocity;
        float mass = 1.0f;
        GenericVec3 principalInertia{1.0f, 1.0f, 1.0f};
        Matrix3 worldInertia;
        Matrix3 worldInverseInertia;
        // The body's axes in world coordinates.
        GenericVec3 axis[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
        GenericVec3 stepForce;
        GenericVec3 stepTorque;
        GenericVec3 linearImpulse;
        GenericVec3 angularImpulse;
        uint32_t dirty = 0;

    protected:
        void UpdateDerived();
        void ApplyImpulses();
        void ComputeAccelerations(float h, GenericVec3& linear, GenericVec3& angular) const;
        void Rederive();
    };
}

// The time-weighted mean velocity of one tracked point over the last second.
struct VelocityHistory
{
    struct eSample
    {
        int32_t quant = 0;
        GenericVec3 velocity;
        // The trapezoid from the previous sample to this one, (v_prev + v) x dt / 2: kept, so that
        // the mean adds the same numbers in the same order without working them out again.
        GenericVec3 area;
    };
    std::vector<eSample> samples;
    GenericVec3 average;
    GenericVec3 startVelocity;
    int32_t window = 1000;
    GenericVec3 lastPoint;

    void AddSample(const GenericVec3& point, int32_t now);
    void Clear();
};

class eRigidBody : public Physics::CRigidBody
{
public:
    static constexpr float kMaxSpeed = 5.0f;                       // 250 m/s
    static constexpr float kMaxAngularSpeed = 10.0f * 6.2831853f / 1000.0f;   // 10 turns per second
    static constexpr float kRestCheckTime = 200.0f;

    eRigidBody();

    bool IsLocal() const override;
    const char* Name() const override;
    void ReportError(const char* text) override;

    // Also restores the default gravity.
    bool SetMass(const GenericVec3& inertia, float newMass);
    void SetGravity(const GenericVec3& value) { gravity = value; }
    GenericVec3 GetGravity() const { return gravity; }
    void SetLinearDampingTime(float time) { linearDampingTime = time; }
    void SetAngularDampingTime(float time) { angularDampingTime = time; }
    void SetLinearVelocity(const GenericVec3& velocity);
    // A non-finite velocity is ignored.
    void SetAngularVelocity(const GenericVec3& velocity);
    GenericVec3 GetLinearVelocity() const { return linearVelocity; }
    GenericVec3 GetAngularVelocity() const { return angularVelocity; }
    GenericVec3 GetPosition() const { return position; }
    float GetMass() const { return mass; }
    const Matrix3& GetWorldInverseInertia() const { return worldInverseInertia; }
    Matrix3 GetRotation() const { return {axis[0], axis[1], axis[2]}; }
    GenericVec3 PointVelocity(const GenericVec3& point) const;
    void AddForceAtPoint(const GenericVec3& force, const GenericVec3& point);
    void AddImpulseAtPoint(const GenericVec3& impulse, const GenericVec3& point);
    void SetPosition(const GenericVec3& point);
    void SetCenterOfMass(const GenericVec3& worldPoint, const Matrix4x3& placement);
    void SetTransform(const Matrix4x3& placement);
    void GetTransform(Matrix4x3& placement) const;
    void Step(float h);
    void Refresh();

    eGameEntity* owner = nullptr;
    GenericVec3 centreOfMassOffset;
    float restTime = 0.0f;
    GenericVec3 extents;
    bool touched = false;
    bool inWater = false;
    bool atRest = true;
    bool restCandidate = false;
    VelocityHistory histories[4];

private:
    // Undoes a step that left non-finite velocities or a degenerate transform.
    void Validate(const float saved[kStateSize]);

    mutable std::string name;
    int32_t lastInvalidWarning = -1000000;
};
