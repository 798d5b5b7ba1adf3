#include "geometry/matrix.h"

#include "base/sim_math.h"

#include <cmath>

GenericVec3 TransformPoint(const GenericVec3& p, const Matrix4& m)
{
    const auto& r = m.m;
    float w = p.x * r[0][3] + p.y * r[1][3] + p.z * r[2][3] + r[3][3];
    if (std::fabs(w) < 1e-5f)
        w = w > 0.0f ? 1e-5f : -1e-5f;
    return {(p.x * r[0][0] + p.y * r[1][0] + p.z * r[2][0] + r[3][0]) / w,
            (p.x * r[0][1] + p.y * r[1][1] + p.z * r[2][1] + r[3][1]) / w,
            (p.x * r[0][2] + p.y * r[1][2] + p.z * r[2][2] + r[3][2]) / w};
}

Matrix3 Multiply(const Matrix3& a, const Matrix3& b)
{
    return {TransformVector(a.x, b), TransformVector(a.y, b), TransformVector(a.z, b)};
}

Matrix4x3 MultiplyAffine(const Matrix4x3& a, const Matrix4x3& b)
{
    return {TransformVector(a.x, b), TransformVector(a.y, b), TransformVector(a.z, b), TransformPoint(a.o, b)};
}

Matrix4 MultiplyAffineByMatrix4(const Matrix4x3& a, const Matrix4& b)
{
    Matrix4 full;
    for (int i = 0; i < 4; ++i)
    {
        full.m[i][0] = a[i].x;
        full.m[i][1] = a[i].y;
        full.m[i][2] = a[i].z;
        full.m[i][3] = i == 3 ? 1.0f : 0.0f;
    }
    return Multiply(full, b);
}

Matrix4 Multiply(const Matrix4& a, const Matrix4& b)
{
    Matrix4 out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return out;
}

void TransposeMatrix3(Matrix3& out, const Matrix3& in)
{
    const Matrix3 s = in; // out may be in
    out.x = {s.x.x, s.y.x, s.z.x};
    out.y = {s.x.y, s.y.y, s.z.y};
    out.z = {s.x.z, s.y.z, s.z.z};
}

namespace MatrixInversion
{
// Adjugate and determinant of the 3x3 part, shared by both inversions.
float Adjugate3(const Matrix3& m, Matrix3& adj)
{
    adj.x = {m.y.y * m.z.z - m.y.z * m.z.y, m.x.z * m.z.y - m.x.y * m.z.z, m.x.y * m.y.z - m.x.z * m.y.y};
    adj.y = {m.y.z * m.z.x - m.y.x * m.z.z, m.x.x * m.z.z - m.x.z * m.z.x, m.x.z * m.y.x - m.x.x * m.y.z};
    adj.z = {m.y.x * m.z.y - m.y.y * m.z.x, m.x.y * m.z.x - m.x.x * m.z.y, m.x.x * m.y.y - m.x.y * m.y.x};
    return m.x.x * adj.x.x + m.x.y * adj.y.x + m.x.z * adj.z.x;
}
} // namespace MatrixInversion

bool InvertAffineMatrix(Matrix4x3& out, const Matrix4x3& in)
{
    Matrix3 adj;
    const float det = MatrixInversion::Adjugate3(in.Rotation(), adj);
    if (!(std::fabs(det) >= 1e-10f))
        return false;
    const float inv = 1.0f / det;
    Matrix4x3 r;
    r.x = adj.x * inv;
    r.y = adj.y * inv;
    r.z = adj.z * inv;
    r.o = -TransformVector(in.o, r.Rotation());
    out = r;
    return true;
}

bool InvertMatrix3(Matrix3& out, const Matrix3& in)
{
    Matrix3 adj;
    const float det = MatrixInversion::Adjugate3(in, adj);
    if (!(std::fabs(det) > 1e-5f))
        return false;
    const float inv = 1.0f / det;
    out = {adj.x * inv, adj.y * inv, adj.z * inv};
    return true;
}

bool InvertMatrix4(Matrix4& out, const Matrix4& in, float* determinant)
{
    const float* m = &in.m[0][0];
    float inv[16];
    inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
    inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
    inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
    inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
    inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
    inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
    inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
    inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
    inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
    inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
    inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
    inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
    inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
    inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
    inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
    inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
    const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
    if (determinant)
        *determinant = det;
    if (det == 0.0f)
        return false;
    const float k = 1.0f / det;
    for (int i = 0; i < 16; ++i)
        out.m[i / 4][i % 4] = inv[i] * k;
    return true;
}

void RotateMatrixAroundY(Matrix3& m, float angle)
{
    const float s = SimMath::Sin(angle), c = SimMath::Cos(angle);
    for (int i = 0; i < 3; ++i)
    {
        const GenericVec3 r = m[i];
        m[i] = {r.x * c + r.z * s, r.y, r.z * c - r.x * s};
    }
}

void RotateMatrixAroundZ(Matrix3& m, float angle)
{
    const float s = SimMath::Sin(angle), c = SimMath::Cos(angle);
    for (int i = 0; i < 3; ++i)
    {
        const GenericVec3 r = m[i];
        m[i] = {r.x * c - r.y * s, r.y * c + r.x * s, r.z};
    }
}

void MatrixFromAxisAngle(Matrix3& out, const GenericVec3& k, float angle)
{
    const float s = SimMath::Sin(angle), c = SimMath::Cos(angle), t = 1.0f - c;
    const float x = k.x, y = k.y, z = k.z;
    out.x = {x * x * t + c, x * y * t - z * s, x * z * t + y * s};
    out.y = {x * y * t + z * s, y * y * t + c, y * z * t - x * s};
    out.z = {x * z * t - y * s, y * z * t + x * s, z * z * t + c};
}
