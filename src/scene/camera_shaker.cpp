#include "scene/camera_shaker.h"

#include "base/quant_control.h"
#include "data/dda/parameter.h"
#include "data/user_options.h"
#include "scene/scene_events.h"
#include "scene/scene_view_access.h"
#include "text/randomizer.h"

#include <algorithm>
#include <cmath>

namespace Scene
{
    namespace
    {
        constexpr float kShakeDegreesToRadians = 0.017453292f;
    }

    eCameraShaker::eCameraShaker()
    {
        Subscribe(Events::Scene::cmSceneCreate::kId);
        Subscribe(Events::Scene::cmSceneDestroy::kId);
        Subscribe(Events::Dialog::cmOptionsGameChanged::kId);
        Subscribe(Events::Scene::cmQuant::kId);
    }

    void eCameraShaker::Reset()
    {
        offset = {0, 0, 0};
        roll = 0;
        strength = 0;
        endQuant = 0;
        duration = 0;
    }

    void eCameraShaker::ReadOption()
    {
        User::eOptions* options = User::CurrentOptions();
        if (!options)
        {
            enabled = false;
            return;
        }
        DDA::eParameter<bool> shakes(options, "game/camera_shakes", false);
        enabled = shakes.Get();
    }

    void eCameraShaker::Shake(const GenericVec3& p, float s)
    {
        eSceneViewAccess* view = SceneView();
        if (!enabled || !view || !std::isfinite(s) || !IsValid(p))
            return;
        float r = 0;
        {
            XRnd::eLocalRandomScope local;
            r = XRnd::CurrentRandomizer().Unit();
        }
        const GenericVec3 v = view->WorldToView(p);
        if (!(v.x >= -1.0f && v.x <= 1.0f && v.y >= -1.0f && v.y <= 1.0f && v.z >= 0.0f && v.z <= 1.0f))
            return;
        const GenericVec3 eye = view->Eye();
        const float dx = p.x - eye.x, dy = p.y - eye.y, dz = p.z - eye.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (d > 2000.0f || (s < 7.0f && d > 300.0f))
            return;
        duration = Core::SecondsToQuants(0.7f + 0.3f * r);
        endQuant = Core::CurrentQuant() + duration;
        strength = std::min(strength + s, kMaxStrength);
    }

    void eCameraShaker::Step()
    {
        if (endQuant == 0)
            return;
        if (Core::CurrentQuant() >= endQuant)
        {
            Reset();
            return;
        }
        XRnd::eLocalRandomScope local;
        XRnd::eRandomizer& random = XRnd::CurrentRandomizer();
        offset.z = 2.0f * random.Unit() - 1.0f;
        offset.y = 2.0f * random.Unit() - 1.0f;
        offset.x = 2.0f * random.Unit() - 1.0f;
        const float t = float(Core::CurrentQuant() - endQuant);
        const float v = strength - strength * t / float(duration);
        const float length = random.Unit() * v;
        const float squared = offset.x * offset.x + offset.y * offset.y + offset.z * offset.z;
        if (squared > 0.000001f)
        {
            const float scale = length / std::sqrt(squared);
            offset = {offset.x * scale, offset.y * scale, offset.z * scale};
        }
        else
        {
            const float ax = std::fabs(offset.x), ay = std::fabs(offset.y), az = std::fabs(offset.z);
            GenericVec3 axis{0, 0, offset.z < 0 ? -1.0f : 1.0f};
            if (ax > az && ax >= ay)
                axis = {offset.x < 0 ? -1.0f : 1.0f, 0, 0};
            else if (ay > az && ay > ax)
                axis = {0, offset.y < 0 ? -1.0f : 1.0f, 0};
            offset = {axis.x * length, axis.y * length, axis.z * length};
        }
        roll = (2.0f * random.Unit() - 1.0f) * v / 20.0f * kShakeDegreesToRadians;
    }

    void eCameraShaker::OnEvent(eEvent& event)
    {
        switch (event.id)
        {
        case Events::Scene::cmSceneCreate::kId:
        case Events::Scene::cmSceneDestroy::kId:
            Reset();
            ReadOption();
            break;
        case Events::Dialog::cmOptionsGameChanged::kId:
            ReadOption();
            break;
        case Events::Scene::cmQuant::kId:
            Step();
            break;
        default:
            break;
        }
    }

    void eCameraShaker::Apply(const GenericVec3& q)
    {
        eSceneViewAccess* view = SceneView();
        if (!view)
            return;
        if (Core::QuantControl().IsPaused())
            view->SetTarget(q);
        else
        {
            view->SetTarget({q.x + offset.x, q.y + offset.y, q.z + offset.z});
            view->ChangeCameraEnd();
            view->LookAt(view->Eye(), view->Target(), roll, 1);
        }
        view->ChangeCameraEnd();
    }

    eCameraShaker& CameraShaker()
    {
        static eCameraShaker shaker;
        return shaker;
    }

    namespace ShakerDetail
    {
        // Subscribed from start-up, so the first scene's creation reaches it.
        eCameraShaker& shakerAtStart = CameraShaker();
    }
}
