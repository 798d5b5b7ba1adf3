#include "zel/render/light_view.h"

#include <algorithm>
#include <cmath>

#include "base/quant_control.h"
#include "core/report.h"
#include "data/sdl_keyword.h"
#include "data/sdl_reader.h"
#include "entity/bone.h"
#include "entity/entity.h"
#include "entity/skeleton.h"
#include "geometry/bounding_object.h"
#include "geometry/view_frustum.h"
#include "scene/scene_services.h"
#include "scene/terrain_type.h"
#include "scene/territory.h"
#include "text/randomizer.h"

namespace LightViewDetail
{
    enum : int32_t
    {
        KW_TYPE = 77,
        KW_ANIMATOR,
        KW_OFFSET,
        KW_RADIUS,
        KW_RADIUS_FALLOFF,
        KW_INTENSITY,
        KW_ATTENUATION0,
        KW_ATTENUATION1,
        KW_ATTENUATION2,
        KW_FALLOFF,
        KW_PHI,
        KW_THETA,
        KW_PULSE_PERIOD,
        KW_EFFECT_ON_GROUND,
        KW_PRIORITY,
        KW_TIME_TO_LIVE,
    };

    eSDLKeyword* keywords = nullptr;
    eSDLKeyword kType(keywords, "Type", KW_TYPE);
    eSDLKeyword kAnimator(keywords, "Animator", KW_ANIMATOR);
    eSDLKeyword kOffset(keywords, "Offset", KW_OFFSET);
    eSDLKeyword kRadius(keywords, "Radius", KW_RADIUS);
    eSDLKeyword kRadiusFalloff(keywords, "RadiusFalloff", KW_RADIUS_FALLOFF);
    eSDLKeyword kIntensity(keywords, "Intensity", KW_INTENSITY);
    eSDLKeyword kAttenuation0(keywords, "Attenuation0", KW_ATTENUATION0);
    eSDLKeyword kAttenuation1(keywords, "Attenuation1", KW_ATTENUATION1);
    eSDLKeyword kAttenuation2(keywords, "Attenuation2", KW_ATTENUATION2);
    eSDLKeyword kFalloff(keywords, "Falloff", KW_FALLOFF);
    eSDLKeyword kPhi(keywords, "Phi", KW_PHI);
    eSDLKeyword kTheta(keywords, "Theta", KW_THETA);
    eSDLKeyword kPulsePeriod(keywords, "PulsePeriod", KW_PULSE_PERIOD);
    eSDLKeyword kEffectOnGround(keywords, "EffectOnGround", KW_EFFECT_ON_GROUND);
    eSDLKeyword kPriority(keywords, "Priority", KW_PRIORITY);
    eSDLKeyword kTimeToLive(keywords, "TimeToLive", KW_TIME_TO_LIVE);

    constexpr float kDegrees = 0.017453292f;
    constexpr float kPi = 3.14159265f;


    eView* Make(const eResourceName&)
    {
        return eReferenced::New<eLightView>();
    }
    struct eRegistration
    {
        eRegistration() { RegisterViewMaker("lightview", &Make); }
    } registration;
}

eLightView::eLightView()
{
    kind = KIND_LIGHT;
    plain = false;
    SetDeferred();
    flags &= ~SHOWN;
}

eLightView::~eLightView()
{
    Unregister();
    if (animator)
        animator->Release();
}

const eSDLKeyword* eLightView::Keywords()
{
    return LightViewDetail::keywords;
}

void eLightView::Register()
{
    if (!registered)
        Render::GlobalLightManager().Register(this);
    registered = true;
}

void eLightView::Unregister()
{
    if (registered)
        Render::GlobalLightManager().Unregister(this);
    registered = false;
}

void eLightView::CopyFrom(const eResource& source, uint32_t copyFlags)
{
    eResource::CopyFrom(source, copyFlags);
    const auto& other = static_cast<const eLightView&>(source);
    CopyViewFields(other, copyFlags);
    type = other.type;
    priority = other.priority;
    effectOnGround = other.effectOnGround;
    pulsePeriod[0] = other.pulsePeriod[0];
    pulsePeriod[1] = other.pulsePeriod[1];
    radius = other.radius;
    radiusFalloff = other.radiusFalloff;
    intensity = other.intensity;
    std::copy(std::begin(other.attenuation), std::end(other.attenuation), attenuation);
    falloff = other.falloff;
    phi = other.phi;
    theta = other.theta;
    timeToLive = other.timeToLive;
    fxState.start = other.fxState.start;
    fxState.pause = other.fxState.pause;
    fxState.flags = other.fxState.flags & (eFXTimerState::RUNNING | eFXTimerState::IN_USE);
    if (other.animator)
        other.animator->AddRef();
    if (animator)
        animator->Release();
    animator = other.animator;
    // Each copy flickers on its own seed.
    seed = AdvanceFXSeed(other.seed);
    std::copy(std::begin(other.offset), std::end(other.offset), offset);
    record.effectOnGround = effectOnGround;
    record.priority = priority;
}

void eLightView::ReadBlock(int32_t phase, eSDLReader& reader)
{
    if (phase < 0)
    {
        eView::ReadBlock(phase, reader);
        if (phase == -1)
        {
            if (animator)
                animator->Release();
            animator = eReferenced::New<Sprite::eFXAnimator>();
        }
        else
            EndOfBlock();
        return;
    }
    if (!ReadLightKeyword(phase, reader))
        eView::ReadBlock(phase, reader);
}

bool eLightView::ReadLightKeyword(int32_t, eSDLReader& reader)
{
    namespace D = LightViewDetail;
    reader.PushKeywords(D::keywords);
    if (!reader.Peek(TOKEN_KEYWORD))
    {
        reader.PopKeywords();
        return false;
    }
    const int32_t id = reader.ReadKeyword();
    reader.PopKeywords();
    auto spotOnly = [&](const char* what) {
        if (type != SPOT)
            reader.ReportError("eLightView", 0, std::string("Can't apply parameter ") + what + " for non-spot lights");
    };
    switch (id)
    {
    case D::KW_TYPE:
    {
        const std::string word = reader.ReadIdentifier(true);
        if (word == "point")
            type = POINT;
        else if (word == "spot")
            type = SPOT;
        else
            reader.ReportError("eLightView", 0, "Invalid light type");
        break;
    }
    case D::KW_ANIMATOR:
        if (!animator)
            animator = eReferenced::New<Sprite::eFXAnimator>();
        animator->Read(reader);
        fxState.flags |= eFXTimerState::IN_USE;
        break;
    case D::KW_OFFSET:
        for (float& v : offset)
            v = ReadViewNumber(reader, "eLightView");
        break;
    case D::KW_RADIUS:
    {
        // A light of no size divides by its radius: it keeps the last sound one.
        const float value = ReadViewNumber(reader, "eLightView");
        if (value <= 0.0f)
            WarningString(eReportPlace{"eLightView", 0}, "Light radius must be greater than 0: " + reader.FileName().Path());
        else
            radius = value;
        break;
    }
    case D::KW_RADIUS_FALLOFF: radiusFalloff = ReadViewNumber(reader, "eLightView"); break;
    case D::KW_INTENSITY: intensity = ReadViewNumber(reader, "eLightView"); break;
    case D::KW_ATTENUATION0: attenuation[0] = ReadViewNumber(reader, "eLightView"); break;
    case D::KW_ATTENUATION1: attenuation[1] = ReadViewNumber(reader, "eLightView"); break;
    case D::KW_ATTENUATION2: attenuation[2] = ReadViewNumber(reader, "eLightView"); break;
    case D::KW_TIME_TO_LIVE: timeToLive = ReadViewNumber(reader, "eLightView"); break;
    case D::KW_PRIORITY: priority = reader.ReadInteger(); break;
    case D::KW_EFFECT_ON_GROUND: effectOnGround = 1; break;
    case D::KW_PULSE_PERIOD:
        pulsePeriod[0] = ReadViewNumber(reader, "eLightView");
        pulsePeriod[1] = reader.Peek(TOKEN_NUMBER) ? ReadViewNumber(reader, "eLightView") : 0.0f;
        break;
    case D::KW_FALLOFF:
        spotOnly("falloff");
        falloff = ReadViewNumber(reader, "eLightView");
        break;
    case D::KW_PHI:
        spotOnly("phi");
        phi = ReadViewNumber(reader, "eLightView") * D::kDegrees;
        if (!(phi > 0.0f) || phi > D::kPi)
            reader.ReportError("eLightView", 0, "Phi must be greater than 0 and less than 180 degrees");
        break;
    case D::KW_THETA:
        spotOnly("theta");
        theta = ReadViewNumber(reader, "eLightView") * D::kDegrees;
        break;
    default: break;
    }
    return true;
}

void eLightView::EndOfBlock()
{
    if (attenuation[1] != 0.0f)
    {
        attenuation[2] = (attenuation[1] - attenuation[0]) / (radius * radius);
        attenuation[1] = 0.0f;
    }
    if (radiusFalloff < 0.0f)
    {
        float r = 1.0f / 0.65f - attenuation[2];
        // A negative falloff has no root: the cap below stands in for it.
        if (attenuation[2] > 0.0f)
            r = r > 0.0f ? std::sqrt(r / attenuation[2]) : 0.0f;
        radiusFalloff = std::min(r, 0.65f * radius);
        intensity = attenuation[0] > 1e-5f ? 1.0f / attenuation[0] : 1.0f / 1e-5f;
    }
    record.effectOnGround = effectOnGround;
    record.priority = priority;
}

void eLightView::OnBoneSet()
{
    eView::OnBoneSet();
    if (!bone)
        Unregister();
}

void eLightView::SetEnabled(uint32_t mode)
{
    const bool wasEnabled = (flags & RUNNING) != 0;
    eView::SetEnabled(mode);
    const bool animated = (fxState.flags & eFXTimerState::IN_USE) != 0;
    if ((mode & 4) && animated)
        fxState.Control(eFXTimerState::CONTROL_RESTART, false);
    if ((mode & 1) && (flags & RUNNING))
    {
        if (!registered)
        {
            Register();
            if (timeToLive != 0.0f)
                endOfLife = Core::CurrentQuant() + Core::SecondsToQuants(timeToLive);
        }
        if (animated)
            fxState.Control(eFXTimerState::CONTROL_RESUME, false);
    }
    if ((mode & 2) && wasEnabled)
    {
        Unregister();
        if (animated)
            fxState.Control(eFXTimerState::CONTROL_PAUSE, false);
    }
}

GenericVec3 eLightView::Position()
{
    const Matrix4x3& world = bone->WorldMatrix();
    return GenericVec3{world.o.x + offset[0], world.o.y + offset[1], world.o.z + offset[2]};
}

void eLightView::UpdateLight()
{
    if (!bone)
        return;
    // Local lights draw their pulse spreads from the entity-local generator.
    XRnd::eRandomizer* previous = nullptr;
    if (IsLocal())
        previous = &XRnd::SetCurrentRandomizer(XRnd::EntityLocalRandomizer());
    struct eRestore
    {
        XRnd::eRandomizer* previous;
        ~eRestore()
        {
            if (previous)
                XRnd::SetCurrentRandomizer(*previous);
        }
    } restore{previous};

    if (flags & FIRE)
    {
        const Matrix4x3& world = bone->WorldMatrix();
        const Scene::TerritoryCode code = Scene::TerritoryAt(world.o.x, world.o.y);
        const Scene::eTerritory* terrain = Scene::SceneTerrain();
        if (terrain && Scene::IsWaterPP(code & 0xFF) && terrain->waterLevel + 1.0f > world.o.z)
        {
            SetEnabled(2);
            return;
        }
    }
    if (endOfLife != 0 && Core::CurrentQuant() >= endOfLife)
    {
        SetEnabled(2);
        return;
    }
    if (pulsePeriod[0] != 0.0f && !(nextPulse != 0 && Core::CurrentQuant() < nextPulse))
    {
        nextPulse = 0;
        seed = AdvanceFXSeed(seed);
        SetEnabled(5);
        float period = pulsePeriod[0];
        if (std::fabs(pulsePeriod[1]) >= 1e-5f)
            period += pulsePeriod[1] * (2.0f * XRnd::CurrentRandomizer().Unit() - 1.0f);
        nextPulse = Core::CurrentQuant() + Core::SecondsToQuants(period);
    }

    eSeededThreadGenerator generator(seed);
    const int32_t now = AnimationTimeMs(false);
    float s = 1.0f;
    if (animator && (animator->timer.duration != 0 || animator->timer.spread != 0))
    {
        if (!animator->timer.Evaluate(now, fxState, s) && pulsePeriod[0] == 0.0f)
        {
            SetEnabled(2);
            return;
        }
    }
    const uint32_t base = animator ? animator->baseColour : 0xFFFFFFFFu;
    float values[kFXChannelCount] = {};
    values[1] = float((base >> 16) & 0xFF);
    values[2] = float((base >> 8) & 0xFF);
    values[3] = float(base & 0xFF);
    values[4] = 255.0f;
    values[7] = 1.0f;
    if (animator)
        animator->EvaluateChannels(s, values);
    const float g = values[7];
    record.radius = radius * g;
    const float f = radiusFalloff * g;
    const Matrix4x3& world = bone->WorldMatrix();
    record.type = type;
    record.theta = theta;
    record.phi = phi;
    record.radiusSquared = record.radius * record.radius;
    record.local = IsLocal() ? 1 : 0;
    record.valid = 1;
    const float lightsIntensity = 1.0f;
    const float scale = values[4] * lightsIntensity / 255.0f * 0.5f * intensity;
    record.colour[0] = values[1] / 255.0f * scale;
    record.colour[1] = values[2] / 255.0f * scale;
    record.colour[2] = values[3] / 255.0f * scale;
    const GenericVec3 position = Position();
    record.position[0] = position.x;
    record.position[1] = position.y;
    record.position[2] = position.z;
    record.direction[0] = world.x.x;
    record.direction[1] = world.x.y;
    record.direction[2] = world.x.z;
    record.falloff = falloff;
    if (type == SPOT)
    {
        float outer = std::cos(phi * 0.5f);
        const float inner = std::cos(theta * 0.5f);
        if (std::fabs(outer - inner) <= 1e-5f)
            outer = inner - 2e-5f;
        record.spotFactor = 1.0f / (inner - outer);
        record.cosOuter = outer;
    }
    else
    {
        record.cosOuter = 0.0f;
        record.spotFactor = 1.0f;
    }
    float d = record.radius - f;
    if (d < 1e-5f)
        d = 1e-5f;
    record.rangeSlope = -1.0f / d;
    record.rangeOffset = record.radius / d;
}

GenericVec3 eLightView::ConeSupport(const GenericVec3& apex, const GenericVec3& axis, float length, float halfAngle,
                                    const GenericVec3& u)
{
    const float a = std::acos(std::clamp(Dot(axis, u), -1.0f, 1.0f));
    if (a < halfAngle)
        return apex + u * length;
    if (a > halfAngle + 1.5707964f)
        return apex;
    GenericVec3 w = u - axis * Dot(axis, u);
    const float squared = Dot(w, w);
    w = squared <= 1e-6f ? GenericVec3{0.0f, 0.0f, 1.0f} : w * (1.0f / std::sqrt(squared));
    return apex + (axis * std::cos(halfAngle) + w * std::sin(halfAngle)) * length;
}

bool eLightView::IsVisible(const eViewFrustum& frustum)
{
    if (!(flags & RUNNING) || !record.valid || !bone)
        return false;
    const GenericVec3 position = Position();
    bool passes = false;
    if (type == POINT)
        passes = frustum.IntersectsSphere(eBoundingSphere3(position, record.radius));
    else if (type == SPOT)
    {
        const Matrix4x3& world = bone->WorldMatrix();
        GenericVec3 axis{world.x.x, world.x.y, world.x.z};
        const float length = std::sqrt(Dot(axis, axis));
        axis = length > 0.0f ? axis * (1.0f / length) : GenericVec3{1.0f, 0.0f, 0.0f};
        Box3 cone;
        for (int i = 0; i < 3; ++i)
        {
            GenericVec3 u{0.0f, 0.0f, 0.0f};
            u[i] = 1.0f;
            const float plus = Dot(ConeSupport(position, axis, record.radius, phi * 0.5f, u), u);
            const float minus = Dot(ConeSupport(position, axis, record.radius, phi * 0.5f, u * -1.0f), u);
            cone.min[i] = std::min(plus, minus);
            cone.max[i] = std::max(plus, minus);
        }
        passes = frustum.IntersectsBox(cone);
    }
    if (!passes)
        return false;
    eSkeleton* skeleton = bone->RootSkeleton();
    const eEntity* owner = skeleton ? skeleton->owner : nullptr;
    return !owner || (owner->flags & eEntity::VISIBLE_SIDE0) != 0;
}

namespace Render
{
    void eGlobalLightManager::Register(eLightView* light)
    {
        if (std::find(lights.begin(), lights.end(), light) == lights.end())
            lights.push_back(light);
    }

    void eGlobalLightManager::Unregister(eLightView* light)
    {
        std::erase(lights, light);
    }

    void eGlobalLightManager::Update()
    {
        // Lights leave the list while they update (time to live, water, the end of an animation).
        const std::vector<eLightView*> copy = lights;
        for (eLightView* light : copy)
            if (std::find(lights.begin(), lights.end(), light) != lights.end())
                light->UpdateLight();
    }

    eGlobalLightManager& GlobalLightManager()
    {
        static eGlobalLightManager manager;
        return manager;
    }

    void InstallLightServices()
    {
        Scene::SetServiceHook(Scene::eService::GlobalLightUpdate, [](const char*) { GlobalLightManager().Update(); });
    }
}
