#include "entity/rigid_body.h"

#include <cmath>

#include "base/quant_control.h"
#include "base/sim_math.h"
#include "core/console_variable.h"
#include "core/report.h"
#include "entity/game_entity.h"

namespace RigidBodyDetail
{
    Core::eConsoleValue<float> phys_rest_speed("phys_rest_speed", 0.00002f);

    GenericVec3 Mul(const Matrix3& m, const GenericVec3& v)
    {
        return {Dot(m.x, v), Dot(m.y, v), Dot(m.z, v)};
    }

    // Inverse of a symmetric matrix by cofactors; the caller keeps it regular.
    Matrix3 InverseSymmetric(const Matrix3& m)
    {
        const float a = m.x.x, b = m.x.y, c = m.x.z, d = m.y.y, e = m.y.z, f = m.z.z;
        const float c00 = d * f - e * e;
        const float c01 = c * e - b * f;
        const float c02 = b * e - c * d;
        const float c11 = a * f - c * c;
        const float c12 = b * c - a * e;
        const float c22 = a * d - b * b;
        const float det = a * c00 + b * c01 + c * c02;
        const float inv = 1.0f / det;
        return {{c00 * inv, c01 * inv, c02 * inv}, {c01 * inv, c11 * inv, c12 * inv}, {c02 * inv, c12 * inv, c22 * inv}};
    }

    float Length(const GenericVec3& v) { return std::sqrt(LengthSquared(v)); }
}

namespace Physics
{
    using namespace RigidBodyDetail;

    void NormalizeQuaternion(Quaternion& q)
    {
        if (q.w == 0.0f && q.x == 0.0f && q.y == 0.0f && q.z == 0.0f)
        {
            q = Quaternion{};
            return;
        }
        const float length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
        q.w /= length;
        q.x /= length;
        q.y /= length;
        q.z /= length;
    }

    Quaternion RotateQuaternion(const Quaternion& q, const GenericVec3& omega, float t)
    {
        const float theta = RigidBodyDetail::Length(omega);
        if (theta == 0.0f)
            return q;
        const float half = theta * t * 0.5f;
        const float s = SimMath::Sin(half) / theta;
        const Quaternion d{SimMath::Cos(half), omega.x * s, omega.y * s, omega.z * s};
        return {d.w * q.w - d.x * q.x - d.y * q.y - d.z * q.z, d.w * q.x + d.x * q.w + d.y * q.z - d.z * q.y,
                d.w * q.y - d.x * q.z + d.y * q.w + d.z * q.x, d.w * q.z + d.x * q.y - d.y * q.x + d.z * q.w};
    }

    Quaternion QuaternionFromMatrix(const Matrix3& r)
    {
        // r's rows are the body axes, so element (row i, column j) is R[j][i] of the column form.
        const float m00 = r.x.x, m11 = r.y.y, m22 = r.z.z;
        const float trace = m00 + m11 + m22;
        Quaternion q;
        if (trace >= 0.0f)
        {
            const float s = std::sqrt(trace + 1.0f) * 2.0f;
            q.w = 0.25f * s;
            q.x = (r.y.z - r.z.y) / s;
            q.y = (r.z.x - r.x.z) / s;
            q.z = (r.x.y - r.y.x) / s;
        }
        else if (m22 > std::max(m00, m11))
        {
            const float s = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
            q.w = (r.x.y - r.y.x) / s;
            q.x = (r.z.x + r.x.z) / s;
            q.y = (r.z.y + r.y.z) / s;
            q.z = 0.25f * s;
        }
        else if (m00 >= m11)
        {
            const float s = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
            q.w = (r.y.z - r.z.y) / s;
            q.x = 0.25f * s;
            q.y = (r.y.x + r.x.y) / s;
            q.z = (r.z.x + r.x.z) / s;
        }
        else
        {
            const float s = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
            q.w = (r.z.x - r.x.z) / s;
            q.x = (r.y.x + r.x.y) / s;
            q.y = 0.25f * s;
            q.z = (r.z.y + r.y.z) / s;
        }
        return q;
    }

    CRigidBody::CRigidBody()
    {
        UpdateDerived();
    }

    void CRigidBody::UpdateDerived()
    {
        const Quaternion& q = orientation;
        const float w2 = q.w * q.w;
        axis[0] = {2.0f * (w2 + q.x * q.x) - 1.0f, 2.0f * (q.w * q.z + q.x * q.y), 2.0f * (q.x * q.z - q.w * q.y)};
        axis[1] = {2.0f * (q.x * q.y - q.w * q.z), 2.0f * (w2 + q.y * q.y) - 1.0f, 2.0f * (q.y * q.z + q.w * q.x)};
        axis[2] = {2.0f * (q.x * q.z + q.w * q.y), 2.0f * (q.y * q.z - q.w * q.x), 2.0f * (w2 + q.z * q.z) - 1.0f};
        // I = R D R^T with the axes as R's columns: the sum of D_i a_i a_i^T.
        Matrix3 inertia{{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column)
            {
                float sum = 0.0f;
                for (int i = 0; i < 3; ++i)
                    sum += principalInertia[i] * axis[i][row] * axis[i][column];
                inertia[row][column] = sum;
            }
        worldInertia = inertia;
        worldInverseInertia = InverseSymmetric(inertia);
    }

    void CRigidBody::Rederive()
    {
        NormalizeQuaternion(orientation);
        UpdateDerived();
        dirty = 0;
    }

    bool CRigidBody::SetMassProperties(const GenericVec3& newGravity, const GenericVec3& inertia, float newMass)
    {
        if (inertia.x < 0.0f || inertia.y < 0.0f || inertia.z < 0.0f)
        {
            ReportError("TOI_body cannot be negative.");
            return false;
        }
        // Zero moments and masses would divide by zero in every later step.
        if (!(inertia.x > 0.0f && inertia.y > 0.0f && inertia.z > 0.0f) || !IsValid(inertia))
        {
            ReportError("TOI_body must be positive.");
            return false;
        }
        if (inertia.z > inertia.x + inertia.y || inertia.x > inertia.z + inertia.y || inertia.y > inertia.z + inertia.x)
        {
            ReportError("TOI_body does not follow the triangle rule: TOI_body[0]+TOI_body[1]>TOI_body[2] (and cyclically)");
            return false;
        }
        if (!(newMass > 0.0f) || !IsValid(newMass))
        {
            ReportError("mass must be positive.");
            return false;
        }
        gravity = newGravity;
        principalInertia = inertia;
        mass = newMass;
        Rederive();
        return true;
    }

    void CRigidBody::ApplyImpulses()
    {
        GenericVec3 turn;
        for (int i = 0; i < 3; ++i)
            turn += axis[i] * (Dot(axis[i], angularImpulse) / principalInertia[i]);
        angularVelocity += turn;
        linearVelocity += linearImpulse / mass;
        linearImpulse = {};
        angularImpulse = {};
    }

    void CRigidBody::ComputeAccelerations(float h, GenericVec3& linear, GenericVec3& angular) const
    {
        angular = Mul(worldInverseInertia, stepTorque - Cross(angularVelocity, Mul(worldInertia, angularVelocity)));
        if (angularDampingTime > 0.0f)
            angular -= angularVelocity * ((1.0f - SimMath::Exp(-h / angularDampingTime)) / h);
        const GenericVec3 driven = stepForce / mass + gravity;
        if (linearDampingTime > 0.0f)
            linear = (driven * linearDampingTime - linearVelocity) * ((1.0f - SimMath::Exp(-h / linearDampingTime)) / h);
        else
            linear = driven;
    }

    void CRigidBody::Integrate(float h, bool skipImpulses)
    {
        if (dirty)
            Rederive();
        if (!skipImpulses)
            ApplyImpulses();
        if (h != 0.0f)
        {
            GenericVec3 a, alpha;
            ComputeAccelerations(h, a, alpha);
            angularVelocity += alpha * h;
            linearVelocity += a * h;
            position += linearVelocity * h;
            orientation = RotateQuaternion(orientation, angularVelocity, h);
            stepForce = {};
            stepTorque = {};
        }
        Rederive();
    }

    void CRigidBody::IntegrateRK4(float h, bool skipImpulses)
    {
        if (dirty)
            Rederive();
        if (!skipImpulses)
            ApplyImpulses();
        if (h == 0.0f)
        {
            Rederive();
            return;
        }
        const GenericVec3 x0 = position, v0 = linearVelocity, w0 = angularVelocity;
        const Quaternion q0 = orientation;
        const float half = h * 0.5f;
        GenericVec3 a, alpha;

        ComputeAccelerations(h, a, alpha);
        const GenericVec3 dv1 = a * h, dw1 = alpha * h;

        orientation = RotateQuaternion(q0, w0, half);
        position = x0 + v0 * half;
        angularVelocity = w0 + dw1 * 0.5f;
        linearVelocity = v0 + dv1 * 0.5f;
        Rederive();
        ComputeAccelerations(h, a, alpha);
        const GenericVec3 dv2 = a * h, dw2 = alpha * h;

        orientation = RotateQuaternion(q0, w0 + dw1 * 0.5f, half);
        position = x0 + (v0 + dv1 * 0.5f) * half;
        angularVelocity = w0 + dw2 * 0.5f;
        linearVelocity = v0 + dv2 * 0.5f;
        Rederive();
        ComputeAccelerations(h, a, alpha);
        const GenericVec3 dv3 = a * h, dw3 = alpha * h;

        orientation = RotateQuaternion(q0, w0 + dw2 * 0.5f, h);
        position = x0 + (v0 + dv2 * 0.5f) * h;
        angularVelocity = w0 + dw3;
        linearVelocity = v0 + dv3;
        Rederive();
        ComputeAccelerations(h, a, alpha);
        const GenericVec3 dv4 = a * h, dw4 = alpha * h;

        orientation = RotateQuaternion(q0, w0 + (dw1 + dw2 + dw3) / 6.0f, h);
        position = x0 + (v0 + (dv1 + dv2 + dv3) / 6.0f) * h;
        angularVelocity = w0 + (dw1 + dw2 * 2.0f + dw3 * 2.0f + dw4) / 6.0f;
        linearVelocity = v0 + (dv1 + dv2 * 2.0f + dv3 * 2.0f + dv4) / 6.0f;
        Rederive();
        stepForce = {};
        stepTorque = {};
    }

    void CRigidBody::GetState(float out[kStateSize]) const
    {
        const float values[kStateSize] = {orientation.w,     orientation.x,     orientation.y,     orientation.z,    position.x,
                                          position.y,        position.z,        angularVelocity.x, angularVelocity.y, angularVelocity.z,
                                          linearVelocity.x,  linearVelocity.y,  linearVelocity.z};
        for (int i = 0; i < kStateSize; ++i)
            out[i] = values[i];
    }

    void CRigidBody::SetState(const float in[kStateSize])
    {
        orientation = {in[0], in[1], in[2], in[3]};
        NormalizeQuaternion(orientation);
        position = {in[4], in[5], in[6]};
        angularVelocity = {in[7], in[8], in[9]};
        linearVelocity = {in[10], in[11], in[12]};
        dirty = 1;
    }

    void CRigidBody::GetWorldMatrix(float out[4][4]) const
    {
        for (int i = 0; i < 3; ++i)
        {
            out[i][0] = axis[i].x;
            out[i][1] = axis[i].y;
            out[i][2] = axis[i].z;
            out[i][3] = 0.0f;
        }
        out[3][0] = position.x;
        out[3][1] = position.y;
        out[3][2] = position.z;
        out[3][3] = 1.0f;
    }
}

void VelocityHistory::AddSample(const GenericVec3& point, int32_t now)
{
    GenericVec3 velocity = startVelocity;
    GenericVec3 area;
    if (!samples.empty())
    {
        const eSample& previous = samples.back();
        const float dt = static_cast<float>(now - previous.quant);
        velocity = (point - lastPoint) / dt;
        area = (previous.velocity + velocity) * (dt * 0.5f);
    }
    samples.push_back({now, velocity, area});
    if (samples.size() == 1)
        average = velocity;
    else
    {
        GenericVec3 sum;
        for (size_t i = 1; i < samples.size(); ++i)
            sum += samples[i].area;
        // The steps are whole quants, so their float sum is exactly the span of the window.
        const float span = static_cast<float>(samples.back().quant - samples.front().quant);
        average = sum / (span < 2.0f ? 1.0f : span);
    }
    lastPoint = point;
    if (samples.size() >= 2)
    {
        for (size_t i = samples.size() - 1; i-- > 0;)
            if (now - samples[i].quant > window)
            {
                samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(i) + 1);
                break;
            }
    }
}

void VelocityHistory::Clear()
{
    samples.clear();
    average = {};
}

eRigidBody::eRigidBody()
{
    linearDampingTime = 2000.0f;
    angularDampingTime = 2000.0f;
    const float a = 70.0f, b = 40.0f, c = 45.0f, m = 20.0f;
    SetMassProperties({0.0f, 0.0f, -Physics::kGravity}, {m / 12.0f * (b * b + c * c), m / 12.0f * (a * a + c * c), m / 12.0f * (a * a + b * b)}, m);
}

bool eRigidBody::IsLocal() const
{
    return owner && owner->IsLocal();
}

const char* eRigidBody::Name() const
{
    name = DescribeEntity(owner);
    return name.c_str();
}

void eRigidBody::ReportError(const char* text)
{
    KV_WARNING(std::string("rigid body of ") + Name() + ": " + text);
}

bool eRigidBody::SetMass(const GenericVec3& inertia, float newMass)
{
    return SetMassProperties({0.0f, 0.0f, -Physics::kGravity}, inertia, newMass);
}

void eRigidBody::SetLinearVelocity(const GenericVec3& velocity)
{
    linearVelocity = velocity;
    dirty = 1;
}

void eRigidBody::SetAngularVelocity(const GenericVec3& velocity)
{
    if (IsValid(velocity))
        angularVelocity = velocity;
    dirty = 1;
}

GenericVec3 eRigidBody::PointVelocity(const GenericVec3& point) const
{
    return linearVelocity + Cross(angularVelocity, point - position);
}

void eRigidBody::AddForceAtPoint(const GenericVec3& force, const GenericVec3& point)
{
    stepForce += force;
    stepTorque += Cross(point - position, force);
}

void eRigidBody::AddImpulseAtPoint(const GenericVec3& impulse, const GenericVec3& point)
{
    linearImpulse += impulse;
    angularImpulse += Cross(point - position, impulse);
}

void eRigidBody::SetPosition(const GenericVec3& point)
{
    position = point;
    dirty = 1;
    atRest = false;
}

void eRigidBody::SetCenterOfMass(const GenericVec3& worldPoint, const Matrix4x3& placement)
{
    Matrix4x3 inverse;
    if (InvertAffineMatrix(inverse, placement))
        centreOfMassOffset = TransformPoint(worldPoint, inverse);
}

void eRigidBody::SetTransform(const Matrix4x3& placement)
{
    atRest = false;
    position = TransformPoint(centreOfMassOffset, placement);
    orientation = Physics::QuaternionFromMatrix(placement.Rotation());
    Physics::NormalizeQuaternion(orientation);
    dirty = 1;
}

void eRigidBody::GetTransform(Matrix4x3& placement) const
{
    placement.x = axis[0];
    placement.y = axis[1];
    placement.z = axis[2];
    placement.o = position - (axis[0] * centreOfMassOffset.x + axis[1] * centreOfMassOffset.y + axis[2] * centreOfMassOffset.z);
}

void eRigidBody::Validate(const float saved[kStateSize])
{
    const float sum = linearVelocity.x + linearVelocity.y + linearVelocity.z + angularVelocity.x + angularVelocity.y + angularVelocity.z;
    Matrix4x3 transform;
    GetTransform(transform);
    Matrix4x3 inverse;
    if (std::isfinite(sum) && InvertAffineMatrix(inverse, transform))
        return;
    SetState(saved);
    Integrate(0.0f, false);
    // Once a second at most per body: a body stuck in a bad state would otherwise flood the log.
    const int32_t now = Core::CurrentQuant();
    if (now - lastInvalidWarning >= 1000 || now < lastInvalidWarning)
    {
        lastInvalidWarning = now;
        KV_WARNING("rigid body of " + DescribeEntity(owner) + " left its valid state; the step was undone");
    }
}

void eRigidBody::Step(float h)
{
    const bool wasTouched = touched;
    float saved[kStateSize];
    GetState(saved);
    const float speed = RigidBodyDetail::Length(linearVelocity);
    if (speed > kMaxSpeed)
        linearVelocity *= kMaxSpeed / speed;
    const float spin = RigidBodyDetail::Length(angularVelocity);
    if (spin > kMaxAngularSpeed)
        angularVelocity *= kMaxAngularSpeed / spin;
    if (wasTouched)
        Integrate(h, false);
    else
        IntegrateRK4(h, false);
    touched = false;
    Validate(saved);

    const int32_t now = Core::CurrentQuant();
    histories[0].AddSample(position, now);
    for (int i = 0; i < 3; ++i)
        histories[i + 1].AddSample(position + axis[i] * extents[i], now);

    restTime += h;
    if (!(restTime > kRestCheckTime))
        return;
    bool passes = wasTouched;
    const float limit = RigidBodyDetail::phys_rest_speed;
    for (const VelocityHistory& history : histories)
        passes = passes && LengthSquared(history.average) < limit;
    if (passes && restCandidate)
    {
        atRest = true;
        restCandidate = false;
        restTime = 0.0f;
        for (VelocityHistory& history : histories)
            history.Clear();
    }
    else if (passes)
    {
        atRest = false;
        restCandidate = true;
    }
    else
    {
        atRest = false;
        restCandidate = false;
    }
}

void eRigidBody::Refresh()
{
    float saved[kStateSize];
    GetState(saved);
    Integrate(0.0f, false);
    Validate(saved);
}
