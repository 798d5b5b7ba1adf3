// Unit quaternions for rotations, stored w, x, y, z (identity 1, 0, 0, 0), and their exchange with
// the rotation rows of the engine's row-vector matrices. Animation keys, blends and aim poses are
// kept as quaternions and turned into matrices once per bone and step. The interpolation runs in
// the simulation, so its transcendental functions are the simulation's own (base/sim_math.h).
#pragma once

#include "geometry/matrix.h"

struct Quaternion
{
    float w = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    static constexpr Quaternion Identity() { return {}; }
};

inline bool IsValid(const Quaternion& q) { return IsValid(q.w) && IsValid(q.x) && IsValid(q.y) && IsValid(q.z); }
inline float Dot(const Quaternion& a, const Quaternion& b) { return a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z; }

// The rotation of the rows of a matrix (trace method), divided by its length; rows whose result
// has no finite length give the identity.
Quaternion QuaternionFromMatrix(const Matrix3& rows);
// The rotation by an angle (radians) about an axis; an axis of squared length 1e-6 or less is
// replaced by the unit axis along its largest component.
Quaternion QuaternionFromAxisAngle(const GenericVec3& axis, float angle);
// The Hamilton product a·b; the caller normalises.
Quaternion QuaternionMultiply(const Quaternion& a, const Quaternion& b);
// From a to b by t: a is negated when the two lie in opposite half-spaces; above a cosine of 0.95
// the weights are 1 - t and t, else sin((1 - t)·w) / sin w and sin(t·w) / sin w with
// w = arccos(cosine) / 2; the result is normalised.
Quaternion QuaternionSlerp(const Quaternion& a, const Quaternion& b, float t);
// Divided by its length; a quaternion of length zero stays as it is.
Quaternion QuaternionNormalize(const Quaternion& q);
// The conjugate: the inverse of a unit quaternion.
inline Quaternion QuaternionConjugate(const Quaternion& q) { return {q.w, -q.x, -q.y, -q.z}; }
// Rows (2(w²+x²)-1, 2(xy+wz), 2(xz-wy)), (2(xy-wz), 2(w²+y²)-1, 2(yz+wx)),
// (2(xz+wy), 2(yz-wx), 2(w²+z²)-1).
Matrix3 MatrixFromQuaternion(const Quaternion& q);
