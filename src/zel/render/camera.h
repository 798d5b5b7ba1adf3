#pragma once
// The engine's one camera: an orbit around a look-at point (pitch, yaw, distance, field of view and
// viewport size) that keeps its eye, view, projection, view-projection and inverse matrices and a
// culling frustum. Render contexts hold two (screen and scene camera), the scene view, the GUI
// and previews own theirs; reflections and shadow maps derive cameras from copies.
//
// Conventions: +Z is up; points are row vectors (p' = p x M), matrices row by row with the
// translation in the fourth row; view space is left-handed (+X right, +Y up, +Z forward); depth
// runs 0 (near) to 1 (far); normalised screen coordinates are -1..1 after the division by w.
// Angles are radians in memory, degrees in the registry's "camera/<name>" nodes.
//
// A plain value: owners change it outside the render phases and render contexts take copies.
// Cameras differ per machine, so a camera never feeds the battle (Sync is for diagnostics only).

#include "core/console_variable.h"
#include "geometry/matrix.h"
#include "geometry/view_frustum.h"

#include <cstdint>
#include <string>

class eSyncer;

namespace Events::Dialog
{
    constexpr uint32_t kCameraUpdatedId = 1046;
}

namespace Scene
{
    class eCameraState;
}

struct eViewFrame
{
    GenericVec3 eye, target, direction, right, up, translation;
};

class eCamera
{
public:
    eCamera();
    eCamera(const eCamera& other) { *this = other; }
    // Copies every field and rebuilds the frustum from its own matrices (so a copy culls with its
    // own, unmirrored frustum).
    eCamera& operator=(const eCamera& other);

    void Configure(const std::string& name, bool useDefaults);
    void SetTarget(const GenericVec3& point);
    void SetViewportSize(float width, float height);
    void Update(const char* reason = nullptr);
    bool LookAt(const GenericVec3& eye, const GenericVec3& target, float roll, bool autoPlanes);
    // q is (w, x, y, z).
    bool SetFromRotation(const GenericVec3& target, const float q[4], float distance, bool autoPlanes);
    bool SetView(const GenericVec3& eye, const GenericVec3& target, float roll, bool autoPlanes);
    void SetViewOnly(const GenericVec3& eye, const GenericVec3& target, float roll);
    void SetProjection(const Matrix4& matrix);
    void SetDepthBias(float value);
    void SetDepthScale(float value);
    // Turns the camera into its mirror image in the plane ax + by + cz + d = 0.
    void SetReflection(const float plane[4], bool clip);

    GenericVec3 WorldToScreen(const GenericVec3& point) const;
    GenericVec3 ScreenToWorld(const GenericVec3& point) const;
    GenericVec3 ScreenToWorldAtHeight(const GenericVec3& point, float height) const;
    float Depth(const GenericVec3& point) const;

    // Diagnostics of the out-of-sync checker: fov, viewport size and a CRC of the view frame.
    void Sync(eSyncer& syncer) const;

    float pitch = 0.610865f;
    float yaw = 0;
    float fov = 0;
    float distance = 1000;
    float maxHeight = 512, minHeight = 0;
    float viewportWidth = 640, viewportHeight = 480;
    GenericVec3 target{};
    bool centered = false;
    bool locked = false;
    bool fixedAspect = false;
    bool notify = false;
    bool reflected = false;
    bool clipPlaneEnabled = false;
    float clipPlane[4] = {};
    eViewFrame frame{};
    uint32_t horizonVisible = 0;
    float zFar = 0, zFarOverride = 0, zFarSetting = 0;
    float zNear = 0, zNearSetting = 0, zNearOverride = 0;
    float depthBias = 0;
    float depthScale = 1;
    uint16_t changeCounter = 0;
    Matrix3 orientation{};
    Matrix4x3 view{};
    Matrix4 view4{};
    Matrix4 projection{};
    Matrix4 viewProjection{};
    Matrix4 inverseViewProjection{};
    eViewFrustum frustum;

private:
    void Planes();
    void Project();
    void BuildMatrices();
    void BuildFrame(const GenericVec3& eye, const GenericVec3& target, float roll);
};

namespace Render
{
    // The scene file's camera block: taken from a camera, and applied to one (the camera locked
    // meanwhile; with keepMatrices no Update at the end). Apply does nothing for a state that was
    // never read or captured (valid false) and clears valid.
    void CaptureCameraState(Scene::eCameraState& state, bool& valid, const eCamera& camera);
    void ApplyCameraState(const Scene::eCameraState& state, bool& valid, eCamera& camera, bool keepMatrices);

    // Where the manual control puts its camera while it is active (Capture takes that one); none by
    // default.
    using eManualCameraFill = bool (*)(eCamera& camera);
    void SetManualCameraFill(eManualCameraFill fill);

    // Depth bias units of the projection.
    extern Core::eConsoleFloat r_scaleBias;
}
