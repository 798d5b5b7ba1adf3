// The view frustum used for culling by the renderer, views, particles and scene queries. It is
// built by unprojecting the corners of clip space (x, y in [-1, 1], depth 0 near to 1 far)
// through an inverse view-projection matrix and keeps six inward-facing planes (left, right,
// near, bottom, far, top), the eye and the camera axes; reflection passes mirror it in a plane.
// While the renderer's haze is on, the tests can also reject what lies beyond the haze end
// distance; the renderer publishes that limit here (SetFrustumHazeLimit).
#pragma once

#include "geometry/box.h"
#include "geometry/matrix.h"

class eBoundingSphere3;

// The haze limit as the renderer last set it (off, 4200 at start-up). Read without a lock.
void SetFrustumHazeLimit(bool enabled, float endDistance);
bool FrustumHazeEnabled();
float FrustumHazeEndDistance();

class eViewFrustum
{
public:
    enum PlaneIndex : int { kLeft = 0, kRight, kNear, kBottom, kFar, kTop };

    const Matrix4* companion = nullptr;   // kept for the caller; not read here
    const Matrix4* unprojection = nullptr; // clip space to world space
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
    float nearHalfWidth = 0.0f;
    float nearHalfHeight = 0.0f;
    float farToNear = 0.0f;
    float widthFactor = 0.0f;
    float heightFactor = 0.0f;
    GenericVec3 right;
    GenericVec3 up;
    GenericVec3 forward;
    GenericVec3 eye;
    bool mirrored = false;
    Plane planes[6];

    void Build(const Matrix4* companionMatrix, const Matrix4* unprojectionMatrix);
    // The clip-space corners c0 ... c7 unprojected.
    void Corners(GenericVec3 out[8]) const;
    // Reflects the six planes; the eye, axes and scalars stay.
    void Mirror(const Plane& mirror);
    // A box that only touches a plane from outside is rejected. With inside given it tells whether
    // the box lies wholly within; useLimit applies the haze distance when the haze is on.
    bool IntersectsBox(const Box3& box, bool* inside = nullptr, bool useLimit = false) const;
    // A sphere touching a plane from outside passes; the haze limit applies whenever it is on.
    bool IntersectsSphere(const eBoundingSphere3& sphere) const;
    // Points on a plane are inside; the haze limit applies whenever it is on.
    bool ContainsPoint(const GenericVec3& p) const;
};
