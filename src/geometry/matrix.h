// Matrices in the engine's row-vector convention. A placement (Matrix4x3) is four rows of three
// floats: the X, Y and Z axes and the origin O; a local point p maps to p.x*X + p.y*Y + p.z*Z + O
// and a direction to the same without O. Matrix3 is an orientation of three rows; Matrix4 is a
// full 4x4 (projections), applied as the row (x, y, z, 1) times the matrix.
#pragma once

#include "geometry/vector.h"

struct Matrix3
{
    GenericVec3 x{1.0f, 0.0f, 0.0f};
    GenericVec3 y{0.0f, 1.0f, 0.0f};
    GenericVec3 z{0.0f, 0.0f, 1.0f};

    constexpr GenericVec3& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr const GenericVec3& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    static constexpr Matrix3 Identity() { return {}; }
};

struct Matrix4x3
{
    GenericVec3 x{1.0f, 0.0f, 0.0f};
    GenericVec3 y{0.0f, 1.0f, 0.0f};
    GenericVec3 z{0.0f, 0.0f, 1.0f};
    GenericVec3 o{0.0f, 0.0f, 0.0f};

    constexpr GenericVec3& operator[](int i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : o)); }
    constexpr const GenericVec3& operator[](int i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : o)); }
    static constexpr Matrix4x3 Identity() { return {}; }
    static constexpr Matrix4x3 FromRotation(const Matrix3& r, const GenericVec3& origin = {})
    {
        return {r.x, r.y, r.z, origin};
    }
    constexpr Matrix3 Rotation() const { return {x, y, z}; }
};

struct Matrix4
{
    float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

    static constexpr Matrix4 Identity() { return {}; }
};

// Finite in every element (see IsValid of vectors).
inline bool IsValid(const Matrix3& m) { return IsValid(m.x) && IsValid(m.y) && IsValid(m.z); }
inline bool IsValid(const Matrix4x3& m) { return IsValid(m.Rotation()) && IsValid(m.o); }
inline bool IsValid(const Matrix4& m)
{
    for (const auto& row : m.m)
        for (float v : row)
            if (!IsValid(v))
                return false;
    return true;
}

inline GenericVec3 TransformVector(const GenericVec3& v, const Matrix3& m)
{
    return m.x * v.x + m.y * v.y + m.z * v.z;
}
inline GenericVec3 TransformVector(const GenericVec3& v, const Matrix4x3& m)
{
    return m.x * v.x + m.y * v.y + m.z * v.z;
}
inline GenericVec3 TransformPoint(const GenericVec3& p, const Matrix4x3& m)
{
    return m.x * p.x + m.y * p.y + m.z * p.z + m.o;
}

// Row (x, y, z, 1) times m with the perspective divide; a w within 1e-5 of zero is replaced by
// +-1e-5 (-1e-5 for zero itself) so that points at the eye plane stay finite.
GenericVec3 TransformPoint(const GenericVec3& p, const Matrix4& m);

// a applied first, then b.
Matrix3 Multiply(const Matrix3& a, const Matrix3& b);
Matrix4x3 MultiplyAffine(const Matrix4x3& a, const Matrix4x3& b);
// a taken as 4x4 with the column (0, 0, 0, 1), times b.
Matrix4 MultiplyAffineByMatrix4(const Matrix4x3& a, const Matrix4& b);
Matrix4 Multiply(const Matrix4& a, const Matrix4& b);

void TransposeMatrix3(Matrix3& out, const Matrix3& in);

// The inverse of a placement taken as 4x4 with the column (0, 0, 0, 1). False, with out left
// untouched, when the absolute determinant is below 1e-10.
bool InvertAffineMatrix(Matrix4x3& out, const Matrix4x3& in);
// False, with out untouched, when the absolute determinant is at most 1e-5.
bool InvertMatrix3(Matrix3& out, const Matrix3& in);
// Cofactor inverse; the determinant is written when asked. A zero determinant leaves out
// untouched and returns false.
bool InvertMatrix4(Matrix4& out, const Matrix4& in, float* determinant = nullptr);

// Turns every row about the y axis: (x, y, z) -> (x*c + z*s, y, z*c - x*s).
void RotateMatrixAroundY(Matrix3& m, float angle);
// Turns every row about the z axis: (x, y, z) -> (x*c - y*s, y*c + x*s, z).
void RotateMatrixAroundZ(Matrix3& m, float angle);
// Rodrigues rotation by the angle about a unit axis.
void MatrixFromAxisAngle(Matrix3& out, const GenericVec3& axis, float angle);
