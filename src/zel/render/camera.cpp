#include "zel/render/camera.h"

#include "base/event.h"
#include "base/syncer.h"
#include "data/registry.h"
#include "scene/scene_files.h"
#include "text/hash.h"
#include "zel/render/haze.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <strings.h>

namespace Render
{
    Core::eConsoleFloat r_scaleBias("r_scaleBias", 0.005f);

    namespace
    {
        eManualCameraFill manualFill = nullptr;
    }

    void SetManualCameraFill(eManualCameraFill fill)
    {
        manualFill = fill;
    }
}

namespace
{
    constexpr float kDegToRad = 0.017453292f;
    constexpr float kRadToDeg = 57.29578f;
    constexpr float kHalfPi = 1.5707963f;

    GenericVec3 CrossOf(const GenericVec3& a, const GenericVec3& b)
    {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    float DotOf(const GenericVec3& a, const GenericVec3& b)
    {
        return a.x * b.x + a.y * b.y + a.z * b.z;
    }
    GenericVec3 Unit(const GenericVec3& v)
    {
        const float l = std::sqrt(DotOf(v, v));
        return l > 0 ? v / l : GenericVec3{};
    }
    // The registry's text as a float; booleans as 1 or 0.
    float RegistryValue(eRegistryNode* node, const char* key, float fallback, bool boolean)
    {
        eRegistryNode* child = node->FindChild(key);
        if (!child)
            return fallback;
        const std::string& text = child->Value();
        if (boolean)
        {
            if (strcasecmp(text.c_str(), "true") == 0)
                return 1;
            if (strcasecmp(text.c_str(), "false") == 0 || text.empty() || text[0] == '0')
                return 0;
            return 1;
        }
        char* end = nullptr;
        const float v = std::strtof(text.c_str(), &end);
        return end == text.c_str() || !std::isfinite(v) ? fallback : v;
    }
    GenericVec3 RotateByQuaternion(const float q[4], const GenericVec3& v)
    {
        const GenericVec3 u{q[1], q[2], q[3]};
        const float s = q[0];
        return u * (2.0f * DotOf(u, v)) + v * (s * s - DotOf(u, u)) + CrossOf(u, v) * (2.0f * s);
    }
}

eCamera::eCamera()
{
    frustum.Build(&viewProjection, &inverseViewProjection);
}

eCamera& eCamera::operator=(const eCamera& o)
{
    if (this == &o)
        return *this;
    pitch = o.pitch;
    yaw = o.yaw;
    fov = o.fov;
    distance = o.distance;
    maxHeight = o.maxHeight;
    minHeight = o.minHeight;
    viewportWidth = o.viewportWidth;
    viewportHeight = o.viewportHeight;
    target = o.target;
    centered = o.centered;
    locked = o.locked;
    fixedAspect = o.fixedAspect;
    notify = o.notify;
    reflected = o.reflected;
    clipPlaneEnabled = o.clipPlaneEnabled;
    std::memcpy(clipPlane, o.clipPlane, sizeof clipPlane);
    frame = o.frame;
    horizonVisible = o.horizonVisible;
    zFar = o.zFar;
    zFarOverride = o.zFarOverride;
    zFarSetting = o.zFarSetting;
    zNear = o.zNear;
    zNearSetting = o.zNearSetting;
    zNearOverride = o.zNearOverride;
    depthBias = o.depthBias;
    depthScale = o.depthScale;
    changeCounter = o.changeCounter;
    orientation = o.orientation;
    view = o.view;
    view4 = o.view4;
    projection = o.projection;
    viewProjection = o.viewProjection;
    inverseViewProjection = o.inverseViewProjection;
    frustum = o.frustum;
    frustum.Build(&viewProjection, &inverseViewProjection);
    return *this;
}

void eCamera::Configure(const std::string& name, bool useDefaults)
{
    if (name == "dialogs")
    {
        distance = 2000;
        fov = 0;
        centered = true;
        pitch = 90 * kDegToRad;
        return;
    }
    eRegistryNode* node = eRegistry::Root().Find("camera/" + name);
    if (!node)
        return;
    pitch *= kRadToDeg;
    fov *= kRadToDeg;
    auto value = [&](const char* key, float current, float fallback, bool boolean = false) {
        return RegistryValue(node, key, useDefaults ? fallback : current, boolean);
    };
    pitch = value("ViewAngle", pitch, 23);
    fov = value("Fov", fov, 32);
    distance = value("Distance", distance, 2000);
    maxHeight = value("MaxHeight", maxHeight, 512);
    minHeight = value("MinHeight", minHeight, 0);
    centered = value("Centered", centered ? 1.0f : 0.0f, 0, true) != 0;
    zNearSetting = value("zNear", zNearSetting, 2.5f);
    zFarSetting = value("zFar", zFarSetting, 5000);
    depthScale = value("depthScale", depthScale, 1);
    zNearSetting = std::max(zNearSetting, 0.1f);
    zFarSetting = std::max(zFarSetting, zNearSetting + 0.1f);
    depthScale = std::max(depthScale, 1e-5f);
    pitch *= kDegToRad;
    fov *= kDegToRad;
}

void eCamera::SetTarget(const GenericVec3& point)
{
    if (point.x == target.x && point.y == target.y && point.z == target.z)
        return;
    target = point;
    Update("target");
}

void eCamera::SetViewportSize(float width, float height)
{
    if (width == viewportWidth && height == viewportHeight)
        return;
    viewportWidth = width;
    viewportHeight = height;
    if (centered)
        target = {width / 2, height / 2, 0};
    Update("viewport");
}

void eCamera::Update(const char*)
{
    if (locked)
        return;
    ++changeCounter;
    GenericVec3 eye = target + GenericVec3{std::cos(pitch) * std::sin(yaw), std::cos(pitch) * std::cos(yaw), std::sin(pitch)} * distance;
    float roll = 0;
    const GenericVec3 d = target - eye;
    const float squared = DotOf(d, d);
    bool vertical = squared <= 1e-6f;
    if (!vertical)
        vertical = std::fabs(std::fabs(d.z) / std::sqrt(squared) - 1.0f) <= 1e-5f;
    if (vertical)
    {
        eye.x = target.x;
        eye.y = target.y;
        roll = yaw + kHalfPi;
    }
    SetView(eye, target, roll, true);
}

bool eCamera::LookAt(const GenericVec3& eye, const GenericVec3& newTarget, float roll, bool autoPlanes)
{
    ++changeCounter;
    const GenericVec3 d = newTarget - eye;
    distance = std::sqrt(DotOf(d, d));
    target = newTarget;
    if (distance > 0)
    {
        pitch = kHalfPi - std::acos(std::clamp(-d.z / distance, -1.0f, 1.0f));
        yaw = -kHalfPi - std::atan2(d.y, d.x);
    }
    return SetView(eye, newTarget, roll, autoPlanes);
}

bool eCamera::SetFromRotation(const GenericVec3& newTarget, const float q[4], float newDistance, bool autoPlanes)
{
    ++changeCounter;
    const float inverse[4] = {-q[0], q[1], q[2], q[3]};
    const GenericVec3 f = RotateByQuaternion(inverse, {0, 0, 1});
    const GenericVec3 r = RotateByQuaternion(inverse, {1, 0, 0});
    distance = newDistance;
    target = newTarget;
    const float lf = std::sqrt(DotOf(f, f));
    const float lr = std::sqrt(DotOf(r, r));
    pitch = kHalfPi - std::acos(std::clamp(lf > 0 ? -f.z / lf : 0.0f, -1.0f, 1.0f));
    yaw = -kHalfPi - std::atan2(f.y, f.x);
    const float roll = kHalfPi - std::acos(std::clamp(lr > 0 ? r.z / lr : 0.0f, -1.0f, 1.0f));
    const GenericVec3 eye = target - f * distance;
    return SetView(eye, target, roll, autoPlanes);
}

void eCamera::BuildFrame(const GenericVec3& eye, const GenericVec3& newTarget, float roll)
{
    frame.eye = eye;
    frame.target = newTarget;
    const GenericVec3 direction = Unit(newTarget - eye);
    const float h = std::atan2(direction.y, direction.x);
    GenericVec3 right{-std::sin(h), std::cos(h), 0};
    GenericVec3 up = CrossOf(direction, right);
    if (roll != 0)
    {
        const float c = std::cos(roll), s = std::sin(roll);
        const GenericVec3 r2 = right * c + up * s;
        const GenericVec3 u2 = up * c - right * s;
        right = r2;
        up = u2;
    }
    frame.direction = direction;
    frame.right = right;
    frame.up = up;
    frame.translation = {-DotOf(eye, right), -DotOf(eye, up), -DotOf(eye, direction)};
    view.x = {right.x, up.x, direction.x};
    view.y = {right.y, up.y, direction.y};
    view.z = {right.z, up.z, direction.z};
    view.o = frame.translation;
    orientation = {right, -up, direction};
}

void eCamera::SetViewOnly(const GenericVec3& eye, const GenericVec3& newTarget, float roll)
{
    BuildFrame(eye, newTarget, roll);
}

bool eCamera::SetView(const GenericVec3& eye, const GenericVec3& newTarget, float roll, bool autoPlanes)
{
    BuildFrame(eye, newTarget, roll);
    if (autoPlanes)
        Planes();
    else
    {
        zNear = zNearOverride != 0 ? zNearOverride : 1.0f;
        zFar = zFarOverride != 0 ? zFarOverride : 2 * distance + zNear;
    }
    Project();
    BuildMatrices();
    if (notify)
    {
        eEvent updated(Events::Dialog::kCameraUpdatedId);
        SendEvent(updated);
    }
    return horizonVisible != 0;
}

void eCamera::Planes()
{
    if (fov == 0)
        return;
    zNear = zNearSetting;
    zFar = zFarSetting + distance;
    if (zFarOverride != 0)
        zFar = zFarOverride;
    if (zNearOverride != 0)
        zNear = zNearOverride;
    Render::eHaze& haze = Render::Haze();
    if (zFarOverride == 0 && zNearOverride == 0 && haze.enabled)
    {
        haze.Recompute();
        zFar = haze.effectiveEnd;
    }
}

void eCamera::Project()
{
    Matrix4 p;
    const float scaleBias = Render::r_scaleBias;
    if (fov != 0)
    {
        const float c = 1.0f / std::tan(fov / 2);
        if (!fixedAspect)
        {
            p.m[0][0] = c;
            p.m[1][1] = c * viewportWidth / viewportHeight;
        }
        else
        {
            p.m[1][1] = c * 4.0f / 3.0f;
            p.m[0][0] = p.m[1][1] * viewportHeight / viewportWidth;
        }
        const float b = depthBias * scaleBias;
        p.m[2][2] = (zFar + b) / (zFar - zNear);
        p.m[2][3] = 1;
        p.m[3][2] = -(zNear + b) * p.m[2][2];
        p.m[3][3] = 0;
    }
    else
    {
        p = Matrix4{};
        for (auto& row : p.m)
            for (float& v : row)
                v = 0;
        p.m[0][0] = 2 / viewportWidth;
        p.m[1][1] = 2 / viewportHeight;
        p.m[2][2] = 0.5f / distance;
        p.m[3][3] = 1;
        if (depthBias != 0)
            p.m[2][3] += depthBias / 65535.0f * scaleBias;
    }
    if (depthScale != 0)
        p.m[2][2] *= depthScale;
    if (clipPlaneEnabled)
    {
        Matrix4 inverseView;
        InvertMatrix4(inverseView, view4);
        // The plane as a row vector times the transposed inverse of the view.
        float c[4];
        for (int j = 0; j < 4; ++j)
            c[j] = clipPlane[0] * inverseView.m[j][0] + clipPlane[1] * inverseView.m[j][1] +
                   clipPlane[2] * inverseView.m[j][2] + clipPlane[3] * inverseView.m[j][3];
        auto sgn = [](float v) { return v < -1e-5f ? -1.0f : v > 1e-5f ? 1.0f : 0.0f; };
        Matrix4 inverseProjection;
        InvertMatrix4(inverseProjection, p);
        const float s[4] = {sgn(c[0]), sgn(c[1]), 1, 1};
        float q[4];
        for (int j = 0; j < 4; ++j)
            q[j] = s[0] * inverseProjection.m[0][j] + s[1] * inverseProjection.m[1][j] + s[2] * inverseProjection.m[2][j] +
                   s[3] * inverseProjection.m[3][j];
        const float dot = c[0] * q[0] + c[1] * q[1] + c[2] * q[2] + c[3] * q[3];
        const float k = dot != 0 ? 1.0f / dot : 0.0f;
        for (int r = 0; r < 4; ++r)
            p.m[r][2] = c[r] * k;
        const float b10 = scaleBias * depthBias * 10;
        p.m[2][2] += b10 / (zFar - zNear);
        p.m[3][2] -= (zFar + b10) * b10 / (zFar - zNear);
    }
    projection = p;
}

void eCamera::BuildMatrices()
{
    view4 = Matrix4{};
    for (int r = 0; r < 4; ++r)
    {
        const GenericVec3& row = view[r];
        view4.m[r][0] = row.x;
        view4.m[r][1] = row.y;
        view4.m[r][2] = row.z;
        view4.m[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    viewProjection = Multiply(view4, projection);
    InvertMatrix4(inverseViewProjection, viewProjection);
    if (!reflected)
        frustum.Build(&viewProjection, &inverseViewProjection);
    const Plane& top = frustum.planes[eViewFrustum::kTop];
    const GenericVec3& d = frame.direction;
    horizonVisible = fov != 0 && std::fabs(d.z) < 0.99f && d.x * top.n.x + d.y * top.n.y >= 0 ? 1 : 0;
}

void eCamera::SetProjection(const Matrix4& matrix)
{
    view = Matrix4x3{};
    view.o = {};
    projection = matrix;
    BuildMatrices();
}

void eCamera::SetDepthBias(float value)
{
    depthBias = value;
    Planes();
    Project();
    BuildMatrices();
}

void eCamera::SetDepthScale(float value)
{
    depthScale = value;
    Planes();
    Project();
    BuildMatrices();
}

void eCamera::SetReflection(const float plane[4], bool clip)
{
    const GenericVec3 n{plane[0], plane[1], plane[2]};
    const float d = plane[3];
    auto reflectPoint = [&](const GenericVec3& p) { return p - n * (2.0f * (DotOf(n, p) + d)); };
    Matrix4x3 r;
    r.x = GenericVec3{1, 0, 0} - n * (2 * n.x);
    r.y = GenericVec3{0, 1, 0} - n * (2 * n.y);
    r.z = GenericVec3{0, 0, 1} - n * (2 * n.z);
    r.o = n * (-2 * d);
    target = reflectPoint(target);
    frame.eye = reflectPoint(frame.eye);
    frame.target = reflectPoint(frame.target);
    view = MultiplyAffine(r, view);
    orientation = {GenericVec3{view.x.x, view.y.x, view.z.x}, -GenericVec3{view.x.y, view.y.y, view.z.y},
                   GenericVec3{view.x.z, view.y.z, view.z.z}};
    reflected = true;
    clipPlaneEnabled = clip;
    std::memcpy(clipPlane, plane, sizeof clipPlane);
    frustum.Mirror(Plane{n, d});
    Planes();
    BuildMatrices();
    Project();
    BuildMatrices();
}

GenericVec3 eCamera::WorldToScreen(const GenericVec3& point) const
{
    return TransformPoint(point, viewProjection);
}

GenericVec3 eCamera::ScreenToWorld(const GenericVec3& point) const
{
    return TransformPoint(point, inverseViewProjection);
}

GenericVec3 eCamera::ScreenToWorldAtHeight(const GenericVec3& p, float h) const
{
    const auto& m = inverseViewProjection.m;
    float denominator = h * m[2][3] - m[2][2];
    if (std::fabs(denominator) <= 1e-5f)
        denominator = denominator < 0 ? -1e-5f : 1e-5f;
    const float z = (-p.x * m[0][3] * h - p.y * m[1][3] * h - h * m[3][3] + p.x * m[0][2] + p.y * m[1][2] + m[3][2]) / denominator;
    return TransformPoint(GenericVec3{p.x, p.y, z}, inverseViewProjection);
}

float eCamera::Depth(const GenericVec3& point) const
{
    if (fov == 0)
        return WorldToScreen(point).z;
    const Plane& nearPlane = frustum.planes[eViewFrustum::kNear];
    return nearPlane.Distance(point) / (zFar - zNear);
}

void eCamera::Sync(eSyncer& syncer) const
{
    syncer.SyncFloat("fov", &fov, "eCamera", 119);
    const float size[2] = {viewportWidth, viewportHeight};
    syncer.SyncRaw("vpSize", size, sizeof size, "eCamera", 120);
    uint8_t block[76] = {};
    std::memcpy(block, &frame, 72);
    block[72] = horizonVisible ? 1 : 0;
    const uint32_t crc = Crc32(block, sizeof block, 0);
    syncer.SyncUInt("CalculateCRC(camera)", &crc, "eCamera", 121);
}

namespace Render
{
    void CaptureCameraState(Scene::eCameraState& state, bool& valid, const eCamera& camera)
    {
        eCamera manual;
        const eCamera* source = &camera;
        if (manualFill && manualFill(manual))
            source = &manual;
        state.position = {source->target.x, source->target.y, 0};
        state.altitude = source->target.z;
        state.distance = source->distance;
        state.viewAngle = source->pitch;
        state.yawAngle = source->yaw;
        state.fov = source->fov;
        valid = true;
    }

    void ApplyCameraState(const Scene::eCameraState& state, bool& valid, eCamera& camera, bool keepMatrices)
    {
        if (!valid)
            return;
        const bool wasLocked = camera.locked;
        camera.locked = true;
        camera.SetTarget({state.position.x, state.position.y, state.altitude});
        camera.distance = state.distance;
        camera.pitch = state.viewAngle;
        camera.yaw = state.yawAngle;
        if (state.fov != 0)
            camera.fov = state.fov;
        valid = false;
        camera.locked = wasLocked;
        if (!keepMatrices)
            camera.Update("state");
    }
}
