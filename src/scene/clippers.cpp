#include "scene/clippers.h"

#include "core/report.h"
#include "data/dda/scope.h"
#include "data/dda/value.h"
#include "data/registry.h"
#include "data/sdl_reader.h"
#include "data/sdl_writer.h"
#include "geometry/box.h"
#include "scene/map_border.h"
#include "scene/scene.h"
#include "scene/scene_console.h"
#include "scene/scene_fader.h"
#include "scene/scene_files.h"
#include "scene/scene_players.h"
#include "scene/scene_services.h"
#include "scene/territory.h"
#include "text/format.h"
#include "text/conversions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
    const Scene::eConsoleRef hazeBoundaryDistance("r_hazeBoundaryDistance", 500);
    const Scene::eConsoleRef camClip("cam_clip", 1);
}

void DDA::eAccessor<tRange<float>>::Write(eSDLWriter& w, const tRange<float>& v, const DDA::eAttributes&)
{
    w.WriteFloat(v.min).WriteFloat(v.max);
}

void DDA::eAccessor<tRange<float>>::Read(eSDLReader& r, tRange<float>& v, const DDA::eAttributes&)
{
    v.min = ReadFiniteNumber(r, "eClipper");
    v.max = ReadFiniteNumber(r, "eClipper");
}

void DDA::eAccessor<tRange<float>>::Text(const tRange<float>& v, std::string& out, const DDA::eAttributes&)
{
    out = eFormat("(%1% %2%)").Arg(RoundForText(v.min, 3)).Arg(RoundForText(v.max, 3)).Text();
}

void DDA::eAccessor<eBoundingBox2>::Write(eSDLWriter& w, const eBoundingBox2& v, const DDA::eAttributes&)
{
    w.WriteFloat(v.min.x).WriteFloat(v.min.y).WriteFloat(v.max.x).WriteFloat(v.max.y);
}

void DDA::eAccessor<eBoundingBox2>::Read(eSDLReader& r, eBoundingBox2& v, const DDA::eAttributes&)
{
    eBoundingBox2 box;
    box.min.x = ReadFiniteNumber(r, "eClipper");
    box.min.y = ReadFiniteNumber(r, "eClipper");
    box.max.x = ReadFiniteNumber(r, "eClipper");
    box.max.y = ReadFiniteNumber(r, "eClipper");
    v.min = box.min;
    v.max = box.max;
}

void DDA::eAccessor<eBoundingBox2>::Text(const eBoundingBox2& v, std::string& out, const DDA::eAttributes&)
{
    out = eFormat("{(%1% %2%) (%3% %4%)}")
              .Arg(RoundForText(v.min.x, 2))
              .Arg(RoundForText(v.min.y, 2))
              .Arg(RoundForText(v.max.x, 2))
              .Arg(RoundForText(v.max.y, 2))
              .Text();
}

void DDA::eAccessor<eBoundingBox2>::Pack(const eBoundingBox2& v, DDA::eValue& h)
{
    const float numbers[4] = {v.min.x, v.min.y, v.max.x, v.max.y};
    std::memcpy(h.Reserve(sizeof(numbers)), numbers, sizeof(numbers));
    h.SetType(&typeid(eBoundingBox2));
}

void DDA::eAccessor<eBoundingBox2>::Unpack(const DDA::eValue& h, eBoundingBox2& v)
{
    float numbers[4];
    if (!DDA::CheckUnpack(h, typeid(eBoundingBox2), "Unpack") || h.Size() != sizeof(numbers))
        return;
    std::memcpy(numbers, h.Data(), sizeof(numbers));
    for (float n : numbers)
        if (!std::isfinite(n))
            return;
    v.min = {numbers[0], numbers[1]};
    v.max = {numbers[2], numbers[3]};
}

namespace Scene
{
    namespace
    {
        eBoundingBox2 Grown(const eBoundingBox2& box, float m)
        {
            return eBoundingBox2(GenericVec2{box.min.x - m, box.min.y - m}, GenericVec2{box.max.x + m, box.max.y + m});
        }

        void Union(eBoundingBox2& box, const eBoundingBox2& other)
        {
            box.min = {std::min(box.min.x, other.min.x), std::min(box.min.y, other.min.y)};
            box.max = {std::max(box.max.x, other.max.x), std::max(box.max.y, other.max.y)};
        }

        void Intersection(eBoundingBox2& box, const eBoundingBox2& other)
        {
            box.min = {std::max(box.min.x, other.min.x), std::max(box.min.y, other.min.y)};
            box.max = {std::min(box.max.x, other.max.x), std::min(box.max.y, other.max.y)};
        }

        bool SameBox(const eBoundingBox2& a, const eBoundingBox2& b)
        {
            return a.min.x == b.min.x && a.min.y == b.min.y && a.max.x == b.max.x && a.max.y == b.max.y;
        }
    }

    eClipper::eClipper()
    {
        RecomputeHaze();
    }

    void eClipper::RecomputeHaze()
    {
        haze = Grown(pather, float(hazeBoundaryDistance.Get()));
    }

    void eClipper::Properties()
    {
        DDA::eServer::Properties();
        DDA::Property("world", world);
        DDA::Property("camera", camera);
        const eBoundingBox2 before = pather;
        DDA::Property("pather", pather);
        if (!SameBox(before, pather))
            RecomputeHaze();
        DDA::Property("distance", distance);
        DDA::Property("viewAngle", viewAngle);
        // The water level is the territory's, shown with the clipper so the map editor sets it here.
        eTerritory* territory = SceneTerrain();
        float water = territory ? territory->waterLevel : 0.0f;
        DDA::eAttributes attributes = DDA::DefaultAttributes();
        attributes.Written(std::fabs(water) >= 0.00001f);
        const float offered = water;
        DDA::Property("water", water, attributes);
        if (territory && water != offered && std::isfinite(water))
            territory->waterLevel = water;
    }

    bool eClipper::Clamp(float (&p)[3], float margin) const
    {
        const float before[3] = {p[0], p[1], p[2]};
        p[0] = std::min(std::max(p[0], world.min.x + margin), world.max.x - margin);
        p[1] = std::min(std::max(p[1], world.min.y + margin), world.max.y - margin);
        p[2] = std::min(std::max(p[2], margin - 1024.0f), 4096.0f - margin);
        return p[0] != before[0] || p[1] != before[1] || p[2] != before[2];
    }

    bool eClipper::ClampSegment(const float (&o)[3], float (&p)[3]) const
    {
        float d[3] = {p[0] - o[0], p[1] - o[1], p[2] - o[2]};
        const float squared = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
        float length = std::sqrt(squared);
        if (squared <= 0.000001f)
        {
            d[0] = d[1] = 0.0f;
            d[2] = 1.0f;
        }
        else
            for (float& c : d)
                c /= length;
        const float lo[3] = {world.min.x, world.min.y, -1024.0f};
        const float hi[3] = {world.max.x, world.max.y, 4096.0f};
        bool hit = false;
        float exit = 0.0f;
        for (int axis = 0; axis < 3; ++axis)
        {
            if (!(std::fabs(d[axis]) > 0.00001f))
                continue;
            for (float plane : {lo[axis], hi[axis]})
            {
                const float t = (plane - o[axis]) / d[axis];
                bool inside = true;
                for (int other = 0; other < 3 && inside; ++other)
                {
                    if (other == axis)
                        continue;
                    const float at = o[other] + d[other] * t;
                    inside = at >= lo[other] && at <= hi[other];
                }
                if (inside && (!hit || t > exit))
                {
                    exit = t;
                    hit = true;
                }
            }
        }
        const float before[3] = {p[0], p[1], p[2]};
        if (hit && length > exit)
            for (int i = 0; i < 3; ++i)
                p[i] = o[i] + d[i] * exit;
        return p[0] != before[0] || p[1] != before[1] || p[2] != before[2];
    }

    void eClipper::CopyFrom(const eClipper& other)
    {
        world = other.world;
        pather = other.pather;
        haze = other.haze;
        camera = other.camera;
        viewAngle = other.viewAngle;
        distance = other.distance;
    }

    void eClipper::Assign(const eClipper& other)
    {
        CopyFrom(other);
        name = other.name;
    }

    const eBoundingBox2& eClipper::GetBox(int32_t kind) const
    {
        static const eBoundingBox2 empty;
        switch (kind)
        {
        case CLIP_WORLD:
            return world;
        case CLIP_PATHER:
            return pather;
        case CLIP_CAMERA:
            return camera;
        default:
            return empty;
        }
    }

    void eClipper::SetBox(int32_t kind, const eBoundingBox2& box)
    {
        switch (kind)
        {
        case CLIP_WORLD:
            world = box;
            break;
        case CLIP_PATHER:
            pather = box;
            RecomputeHaze();
            break;
        case CLIP_CAMERA:
            camera = box;
            break;
        default:
            break;
        }
    }

    void eClipper::Include(const eClipper& other)
    {
        Union(world, other.world);
        Union(pather, other.pather);
        Union(camera, other.camera);
        RecomputeHaze();
    }

    bool eClipper::Intersect(const eClipper& other)
    {
        Intersection(camera, other.camera);
        Intersection(pather, other.pather);
        Intersection(world, other.world);
        RecomputeHaze();
        return world.min.x < world.max.x && world.min.y < world.max.y;
    }

    // ---- the clippers

    eClippers::eClippers()
    {
        flags = DDA::VECTOR_DEFAULT_FLAGS;
    }

    eClippers::~eClippers()
    {
        Clear();
    }

    DDA::eServer* eClippers::CreateElement(std::string_view text)
    {
        auto* clipper = new eClipper();
        clipper->name.Assign(text);
        const DDA::eScope* scope = DDA::CurrentScope();
        // While block text fills the new element it starts from the defaults.
        if (!(scope && (scope->Code() & 0xFF) == 4))
            clipper->CopyFrom(common);
        return clipper;
    }

    void eClippers::EnsureAuto()
    {
        if (!empty())
            return;
        auto* clipper = new eClipper();
        clipper->name.Assign("[auto]");
        Add(clipper);
    }

    void eClippers::Reset()
    {
        clipForAll = eTag();
        debugClip = eTag();
        Clear();
        EnsureAuto();
        const eClipper fresh;
        common.Assign(fresh);
        for (eClipper& player : players)
            player.Assign(fresh);
        ReadCameraLimit(MinCameraLimit(), "min_distance");
        ReadCameraLimit(MaxCameraLimit(), "max_distance");
        eCameraLimit& lo = MinCameraLimit();
        const eCameraLimit& hi = MaxCameraLimit();
        lo.distance = std::min(lo.distance, hi.distance);
        lo.viewmin = std::min(lo.viewmin, hi.viewmin);
        lo.viewmax = std::min(lo.viewmax, hi.viewmax);
    }

    void eClippers::UpdateCommon()
    {
        EnsureAuto();
        eClipper& first = *At(0);
        for (size_t i = 1; i < size(); ++i)
        {
            Union(first.world, At(i)->world);
            Union(first.pather, At(i)->pather);
            Union(first.camera, At(i)->camera);
        }
        first.RecomputeHaze();
        common.CopyFrom(first);
    }

    eClipper& eClippers::Find(const eTag& tag)
    {
        for (size_t i = 0; i < size(); ++i)
            if (At(i)->name == tag)
                return *At(i);
        return common;
    }

    eClipper& eClippers::FindOrCommon(const eTag& tag)
    {
        for (size_t i = 0; i < size(); ++i)
            if (At(i)->name == tag)
                return *At(i);
        fallback.CopyFrom(common);
        fallback.name = eTag();
        return fallback;
    }

    void eClippers::PlayerChanged(int player)
    {
        if (player != CurrentPlayer())
            return;
        Events::Scene::cmSceneClipUpdated updated;
        SendEvent(updated);
        RebuildMapBorder();
    }

    void eClippers::SetPlayerClip(uint8_t player, const eClipper& clipper)
    {
        if (player >= kPlayers)
        {
            KV_WARNING(eFormat("SetPlayerClip: player %1% out of range").Arg(int(player)).Text());
            return;
        }
        players[player].Assign(clipper);
        PlayerChanged(player);
    }

    void eClippers::SetClipForAll(const eTag& tag)
    {
        clipForAll = tag;
        const eClipper& source = FindOrCommon(tag);
        for (int i = 0; i < kPlayers; ++i)
        {
            players[size_t(i)].Assign(source);
            PlayerChanged(i);
        }
    }

    const eClipper& eClippers::ForEntity(const eSceneEntity* entity) const
    {
        if (entity && entity->IsActor() && entity->Player() < kPlayers)
            return players[entity->Player()];
        return common;
    }

    const eClipper& eClippers::Local() const
    {
        const uint8_t player = CurrentPlayer();
        return player < kPlayers ? players[player] : common;
    }

    void eClippers::ReadClipsBlock(eSDLReader& reader)
    {
        // The map's list replaces the one the scene started with.
        Clear();
        DDA::eServer::Read(reader);
        UpdateCommon();
        SetClipForAll(eTag());
    }

    void eClippers::ReadClipForAllBlock(eSDLReader& reader)
    {
        SetClipForAll(eTag(reader.ReadString()));
    }

    void eClippers::ReadObsoleteClipBlock(eSDLReader& reader)
    {
        EnsureAuto();
        At(0)->Read(reader);
        UpdateCommon();
        SetClipForAll(eTag());
        KV_WARNING("Obsolete block clip. Resave map");
    }

    void eClippers::WriteClipsBlock(eSDLWriter& writer)
    {
        writer.WriteKeywordBlock(kwClips);
        DDA::eServer::Write(writer);
        writer.EndBlock().NewLine();
    }

    bool eClippers::WriteClipForAllBlock(eSDLWriter& writer)
    {
        const std::string text = clipForAll.ToString();
        if (text.empty())
            return false;
        writer.WriteKeywordBlock(kwClipForAll).WriteString(text).EndBlock().NewLine();
        return true;
    }

    eClippers& Clippers()
    {
        static eClippers clippers;
        return clippers;
    }

    void ResetClippers()
    {
        eClippers& clippers = Clippers();
        clippers.Clear();
        clippers.clipForAll = eTag();
        clippers.debugClip = eTag();
        const eClipper fresh;
        clippers.common.Assign(fresh);
        for (eClipper& player : clippers.players)
            player.Assign(fresh);
    }

    // ---- camera limits

    namespace
    {
        constexpr float kCameraDegreesToRadians = 0.017453292f;
        constexpr float kCameraRadiansToDegrees = 57.29578f;

        eCameraUpdateHook& CameraHook()
        {
            static eCameraUpdateHook hook;
            return hook;
        }

        bool ReadRegistryFloat(eRegistryKey& parent, const char* child, float& out)
        {
            eRegistryKey key = eRegistryKey::Child(parent, child);
            if (!key.Exists())
                return false;
            const std::string text = key.Value();
            char* end = nullptr;
            const float value = std::strtof(text.c_str(), &end);
            // A value that is no finite number keeps the previous one.
            if (end == text.c_str() || !std::isfinite(value))
                return false;
            out = value;
            return true;
        }
    }

    eCameraLimit& MinCameraLimit()
    {
        static eCameraLimit limit{200.0f, 20.0f, 50.0f};
        return limit;
    }

    eCameraLimit& MaxCameraLimit()
    {
        static eCameraLimit limit{650.0f, 20.0f, 50.0f};
        return limit;
    }

    void ReadCameraLimit(eCameraLimit& limit, const char* name)
    {
        eRegistryKey key = eRegistryKey::FromString(std::string("camera_clip/") + name);
        if (!key.Exists())
            return;
        ReadRegistryFloat(key, "distance", limit.distance);
        ReadRegistryFloat(key, "viewmin", limit.viewmin);
        ReadRegistryFloat(key, "viewmax", limit.viewmax);
        limit.viewmin = std::min(std::max(limit.viewmin, -90.0f), 90.0f);
        limit.viewmax = std::min(std::max(limit.viewmax, -90.0f), 90.0f);
        if (limit.viewmin > limit.viewmax)
            limit.viewmin = limit.viewmax;
        if (limit.distance < 1.0f)
            limit.distance = 1.0f;
    }

    float LimitAt(float eCameraLimit::*component, float d)
    {
        const eCameraLimit& lo = MinCameraLimit();
        const eCameraLimit& hi = MaxCameraLimit();
        if (d <= lo.distance)
            return lo.*component;
        if (d >= hi.distance)
            return hi.*component;
        return lo.*component + (hi.*component - lo.*component) * (d - lo.distance) / (hi.distance - lo.distance);
    }

    void SetCameraUpdateHook(eCameraUpdateHook hook)
    {
        CameraHook() = std::move(hook);
    }

    void CameraUpdate(const char* changed)
    {
        if (CameraHook())
            CameraHook()(changed);
    }

    float GetCameraDistance()
    {
        return SceneCameraState().distance;
    }

    void eClippers::ApplyCameraDistance(float x)
    {
        eCameraState& camera = SceneCameraState();
        if (!std::isfinite(x))
            return;
        if (camClip.Get() == 0)
        {
            camera.distance = x < 1.0f ? 1.0f : x;
            CameraUpdate("Distance");
            return;
        }
        const float d0 = camera.distance;
        float d1 = x;
        if (d1 < MinCameraLimit().distance)
            d1 = MinCameraLimit().distance;
        if (d1 > MaxCameraLimit().distance)
            d1 = MaxCameraLimit().distance;
        camera.distance = d1;
        CameraUpdate("Distance");
        if (!(MaxCameraLimit().viewmin > MinCameraLimit().viewmin))
            return;
        const float lo0 = LimitAt(&eCameraLimit::viewmin, d0);
        const float hi0 = LimitAt(&eCameraLimit::viewmax, d0);
        const float s = std::fabs(lo0 - hi0) <= 0.00001f ? 1.0f : (GetCameraViewAngle() - lo0) / (hi0 - lo0);
        const float lo1 = LimitAt(&eCameraLimit::viewmin, d1);
        const float hi1 = LimitAt(&eCameraLimit::viewmax, d1);
        SetCameraViewAngle(lo1 + (hi1 - lo1) * s);
    }

    GenericVec3& GetCameraTarget()
    {
        return SceneCameraState().position;
    }

    void SetCameraTarget(float x, float y)
    {
        SceneCameraState().position = {x, y, 0.0f};
        CameraUpdate("Position");
    }

    float GetCameraViewAngle()
    {
        return SceneCameraState().viewAngle * kCameraRadiansToDegrees;
    }

    void SetCameraViewAngle(float a)
    {
        if (!std::isfinite(a))
            return;
        float lo = 0.0f;
        float hi = 90.0f;
        if (camClip.Get() != 0)
        {
            lo = LimitAt(&eCameraLimit::viewmin, GetCameraDistance());
            hi = LimitAt(&eCameraLimit::viewmax, GetCameraDistance());
        }
        a = std::min(std::max(a, lo), hi);
        SceneCameraState().viewAngle = a * kCameraDegreesToRadians;
        CameraUpdate("ViewAngle");
    }

    float GetCameraYaw()
    {
        return SceneCameraState().yawAngle * kCameraRadiansToDegrees;
    }

    void SetCameraYaw(float degrees)
    {
        SceneCameraState().yawAngle = degrees * kCameraDegreesToRadians;
        CameraUpdate("YawAngle");
    }

    float GetCameraFov()
    {
        return SceneCameraState().fov * kCameraRadiansToDegrees;
    }

    void SetCameraFov(float degrees)
    {
        SceneCameraState().fov = degrees * kCameraDegreesToRadians;
        CameraUpdate("FOV");
    }

    void ResetCamera()
    {
        float d = Clippers().common.distance.max * 0.85f;
        float a = Clippers().common.viewAngle.max * 0.7f;
        eRegistryKey key = eRegistryKey::FromString("camera_clip/default");
        if (key.Exists())
        {
            ReadRegistryFloat(key, "distance", d);
            ReadRegistryFloat(key, "viewAngle", a);
        }
        Clippers().ApplyCameraDistance(d);
        SetCameraViewAngle(a);
    }

    void InstallCameraServices()
    {
        SetServiceHook(eService::InitFader, [](const char*) { SceneFader::Init(); });
        SetServiceHook(eService::ReleaseFader, [](const char*) { SceneFader::Release(); });
        SetServiceHook(eService::FaderUpdate, [](const char*) { SceneFader::Update(); });
        Queries().faderActive = [] { return SceneFader::IsActive(); };
        SetServiceHook(eService::LoadBorderSprite, [](const char*) { BuildMapBorder(); });
        SetServiceHook(eService::ReleaseBorderSprites, [](const char*) { ReleaseMapBorder(); });
        SetServiceHook(eService::ResetClippers, [](const char*) { Clippers().Reset(); });
        SetServiceHook(eService::SetClipperBox, [](const char* kind) {
            eClippers& clippers = Clippers();
            clippers.EnsureAuto();
            const eBoundingBox2 box(GenericVec2{-128.0f, -128.0f}, GenericVec2{128.0f, 128.0f});
            clippers.At(0)->SetBox(kind ? std::atoi(kind) : 0, box);
        });
        SetServiceHook(eService::UpdateCommonClipper, [](const char*) { Clippers().UpdateCommon(); });
    }
}
