// Two- and three-float vectors shared by every area, with the handful of helpers that geometry,
// physics, rendering and the simulation all need. Plain aggregates: cheap to copy, no hidden
// state, and every operation is inline so that the hot loops of collision code stay flat.
// Lock-step battles need identical bits everywhere, so nothing here reorders floating-point
// arithmetic; the order of each expression is the order the callers rely on.
#pragma once

#include <cmath>

struct GenericVec2
{
    float x = 0.0f;
    float y = 0.0f;

    constexpr GenericVec2() = default;
    constexpr GenericVec2(float ax, float ay) : x(ax), y(ay) {}

    constexpr GenericVec2& operator+=(const GenericVec2& o) { x += o.x; y += o.y; return *this; }
    constexpr GenericVec2& operator-=(const GenericVec2& o) { x -= o.x; y -= o.y; return *this; }
    constexpr GenericVec2& operator*=(float s) { x *= s; y *= s; return *this; }
    friend constexpr GenericVec2 operator+(GenericVec2 a, const GenericVec2& b) { return a += b; }
    friend constexpr GenericVec2 operator-(GenericVec2 a, const GenericVec2& b) { return a -= b; }
    friend constexpr GenericVec2 operator-(const GenericVec2& a) { return {-a.x, -a.y}; }
    friend constexpr GenericVec2 operator*(GenericVec2 a, float s) { return a *= s; }
    friend constexpr GenericVec2 operator*(float s, GenericVec2 a) { return a *= s; }
    friend constexpr GenericVec2 operator/(const GenericVec2& a, float s) { return {a.x / s, a.y / s}; }
    friend constexpr bool operator==(const GenericVec2& a, const GenericVec2& b) { return a.x == b.x && a.y == b.y; }
};

struct GenericVec3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr GenericVec3() = default;
    constexpr GenericVec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}

    constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    constexpr GenericVec3& operator+=(const GenericVec3& o) { x += o.x; y += o.y; z += o.z; return *this; }
    constexpr GenericVec3& operator-=(const GenericVec3& o) { x -= o.x; y -= o.y; z -= o.z; return *this; }
    constexpr GenericVec3& operator*=(float s) { x *= s; y *= s; z *= s; return *this; }
    friend constexpr GenericVec3 operator+(GenericVec3 a, const GenericVec3& b) { return a += b; }
    friend constexpr GenericVec3 operator-(GenericVec3 a, const GenericVec3& b) { return a -= b; }
    friend constexpr GenericVec3 operator-(const GenericVec3& a) { return {-a.x, -a.y, -a.z}; }
    friend constexpr GenericVec3 operator*(GenericVec3 a, float s) { return a *= s; }
    friend constexpr GenericVec3 operator*(float s, GenericVec3 a) { return a *= s; }
    friend constexpr GenericVec3 operator/(const GenericVec3& a, float s) { return {a.x / s, a.y / s, a.z / s}; }
    friend constexpr bool operator==(const GenericVec3& a, const GenericVec3& b)
    {
        return a.x == b.x && a.y == b.y && a.z == b.z;
    }
};

// Finite on every coordinate: what a value from a file, a save, a mod or a peer must be before the
// simulation takes it. NaN and infinity spread through every later sum and never compare, so one
// of them from outside would leave the battle in a state no machine can check.
inline bool IsValid(float v) { return std::isfinite(v); }
inline bool IsValid(const GenericVec2& v) { return IsValid(v.x) && IsValid(v.y); }
inline bool IsValid(const GenericVec3& v) { return IsValid(v.x) && IsValid(v.y) && IsValid(v.z); }

// A pair of coordinates of any type: pixel positions, grid cells (tPoint2<int>).
template <class T>
struct tPoint2
{
    T x{};
    T y{};

    friend constexpr bool operator==(const tPoint2& a, const tPoint2& b) { return a.x == b.x && a.y == b.y; }
};

// The x and y of a point: areas live on the ground plane.
constexpr GenericVec2 XY(const GenericVec3& v) { return {v.x, v.y}; }

constexpr float Dot(const GenericVec2& a, const GenericVec2& b) { return a.x * b.x + a.y * b.y; }
constexpr float Dot(const GenericVec3& a, const GenericVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Positive when b lies counter-clockwise of a.
constexpr float Cross(const GenericVec2& a, const GenericVec2& b) { return a.x * b.y - a.y * b.x; }
constexpr GenericVec3 Cross(const GenericVec3& a, const GenericVec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The right-hand normal (y, -x): the outside of a counter-clockwise edge.
constexpr GenericVec2 RightNormal(const GenericVec2& a) { return {a.y, -a.x}; }

constexpr float LengthSquared(const GenericVec2& a) { return Dot(a, a); }
constexpr float LengthSquared(const GenericVec3& a) { return Dot(a, a); }
inline float Length(const GenericVec2& a) { return std::sqrt(LengthSquared(a)); }
inline float Length(const GenericVec3& a) { return std::sqrt(LengthSquared(a)); }
constexpr float DistanceSquared(const GenericVec2& a, const GenericVec2& b) { return LengthSquared(a - b); }
constexpr float DistanceSquared(const GenericVec3& a, const GenericVec3& b) { return LengthSquared(a - b); }
inline float Distance(const GenericVec2& a, const GenericVec2& b) { return Length(a - b); }
inline float Distance(const GenericVec3& a, const GenericVec3& b) { return Length(a - b); }

// Half and full turn in single precision, the same bits everywhere.
constexpr float kPi = 3.1415927f;
constexpr float kTwoPi = 6.2831855f;

// v held to [lo, hi]: lo when below it, then hi when above it (so hi when hi < lo).
constexpr float Clamp(float v, float lo, float hi)
{
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    return v;
}

constexpr GenericVec2 Min(const GenericVec2& a, const GenericVec2& b)
{
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y};
}
constexpr GenericVec2 Max(const GenericVec2& a, const GenericVec2& b)
{
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y};
}
constexpr GenericVec3 Min(const GenericVec3& a, const GenericVec3& b)
{
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
}
constexpr GenericVec3 Max(const GenericVec3& a, const GenericVec3& b)
{
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
}

// The signed unit axis of the largest component (x when strictly the largest, else y when
// strictly larger than x and z, else z), pointing the component's way; + for a zero component.
// Degenerate directions everywhere fall back to it, so that a zero vector still gives an axis.
inline GenericVec3 DominantAxis(const GenericVec3& v)
{
    const float ax = std::fabs(v.x), ay = std::fabs(v.y), az = std::fabs(v.z);
    if (ax > ay && ax > az)
        return {v.x < 0.0f ? -1.0f : 1.0f, 0.0f, 0.0f};
    if (ay > ax && ay > az)
        return {0.0f, v.y < 0.0f ? -1.0f : 1.0f, 0.0f};
    return {0.0f, 0.0f, v.z < 0.0f ? -1.0f : 1.0f};
}

// out := v rescaled to the length; returns |v|. A vector of squared length at most 1e-6 has no
// direction: out becomes (0, 0, length) and 0 is returned.
inline float ScaleToLength(GenericVec3& out, const GenericVec3& v, float length)
{
    const float sq = LengthSquared(v);
    if (sq <= 1e-6f)
    {
        out = {0.0f, 0.0f, length};
        return 0.0f;
    }
    const float old = std::sqrt(sq);
    out = v * (length / old);
    return old;
}

// v := v rescaled to the length; returns its old length. A vector of squared length at most
// 1e-6 becomes its dominant signed axis times the length and 0 is returned.
inline float ScaleToLengthInPlace(GenericVec3& v, float length)
{
    const float sq = LengthSquared(v);
    if (sq <= 1e-6f)
    {
        v = DominantAxis(v) * length;
        return 0.0f;
    }
    const float old = std::sqrt(sq);
    v *= length / old;
    return old;
}

// The 2-D counterpart: (1, 0) for a direction of squared length at most 1e-5.
inline GenericVec2 UnitOrDefault(const GenericVec2& v)
{
    const float sq = LengthSquared(v);
    if (sq <= 1e-5f)
        return {1.0f, 0.0f};
    return v / std::sqrt(sq);
}
