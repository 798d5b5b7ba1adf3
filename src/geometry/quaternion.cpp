#include "geometry/quaternion.h"

#include <cmath>

#include "base/sim_math.h"

Quaternion QuaternionFromMatrix(const Matrix3& m)
{
    const float trace = m.x.x + m.y.y + m.z.z;
    Quaternion q;
    if (trace > 0.0f)
    {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q.w = 0.25f * s;
        q.x = (m.y.z - m.z.y) / s;
        q.y = (m.z.x - m.x.z) / s;
        q.z = (m.x.y - m.y.x) / s;
    }
    else if (m.x.x > m.y.y && m.x.x > m.z.z)
    {
        const float s = std::sqrt(1.0f + m.x.x - m.y.y - m.z.z) * 2.0f;
        q.w = (m.y.z - m.z.y) / s;
        q.x = 0.25f * s;
        q.y = (m.x.y + m.y.x) / s;
        q.z = (m.z.x + m.x.z) / s;
    }
    else if (m.y.y > m.z.z)
    {
        const float s = std::sqrt(1.0f + m.y.y - m.x.x - m.z.z) * 2.0f;
        q.w = (m.z.x - m.x.z) / s;
        q.x = (m.x.y + m.y.x) / s;
        q.y = 0.25f * s;
        q.z = (m.y.z + m.z.y) / s;
    }
    else
    {
        const float s = std::sqrt(1.0f + m.z.z - m.x.x - m.y.y) * 2.0f;
        q.w = (m.x.y - m.y.x) / s;
        q.x = (m.z.x + m.x.z) / s;
        q.y = (m.y.z + m.z.y) / s;
        q.z = 0.25f * s;
    }
    const float length = std::sqrt(Dot(q, q));
    if (!(length > 0.0f) || !IsValid(length))
        return Quaternion::Identity();
    return {q.w / length, q.x / length, q.y / length, q.z / length};
}

Quaternion QuaternionFromAxisAngle(const GenericVec3& axis, float angle)
{
    GenericVec3 a = axis;
    const float squared = a.x * a.x + a.y * a.y + a.z * a.z;
    if (squared <= 1e-6f)
    {
        const float ax = std::fabs(a.x), ay = std::fabs(a.y), az = std::fabs(a.z);
        if (ax >= ay && ax >= az)
            a = GenericVec3(1.0f, 0.0f, 0.0f);
        else if (ay >= az)
            a = GenericVec3(0.0f, 1.0f, 0.0f);
        else
            a = GenericVec3(0.0f, 0.0f, 1.0f);
    }
    else
        a = a / std::sqrt(squared);
    const float s = SimMath::Sin(angle * 0.5f);
    return {SimMath::Cos(angle * 0.5f), a.x * s, a.y * s, a.z * s};
}

Quaternion QuaternionMultiply(const Quaternion& a, const Quaternion& b)
{
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

Quaternion QuaternionNormalize(const Quaternion& q)
{
    const float length = std::sqrt(Dot(q, q));
    if (!(length > 0.0f))
        return q;
    return {q.w / length, q.x / length, q.y / length, q.z / length};
}

Quaternion QuaternionSlerp(const Quaternion& from, const Quaternion& b, float t)
{
    Quaternion a = from;
    float cosine = Dot(a, b);
    if (cosine < 0.0f)
    {
        a = {-a.w, -a.x, -a.y, -a.z};
        cosine = -cosine;
    }
    float wa = 1.0f - t;
    float wb = t;
    if (!(cosine > 0.95f))
    {
        const float w = SimMath::Acos(cosine) * 0.5f;
        const float s = SimMath::Sin(w);
        if (s != 0.0f)
        {
            wa = SimMath::Sin((1.0f - t) * w) / s;
            wb = SimMath::Sin(t * w) / s;
        }
    }
    return QuaternionNormalize({a.w * wa + b.w * wb, a.x * wa + b.x * wb, a.y * wa + b.y * wb, a.z * wa + b.z * wb});
}

Matrix3 MatrixFromQuaternion(const Quaternion& q)
{
    const float w = q.w, x = q.x, y = q.y, z = q.z;
    Matrix3 m;
    m.x = GenericVec3(2 * (w * w + x * x) - 1, 2 * (x * y + w * z), 2 * (x * z - w * y));
    m.y = GenericVec3(2 * (x * y - w * z), 2 * (w * w + y * y) - 1, 2 * (y * z + w * x));
    m.z = GenericVec3(2 * (x * z + w * y), 2 * (y * z - w * x), 2 * (w * w + z * z) - 1);
    return m;
}
