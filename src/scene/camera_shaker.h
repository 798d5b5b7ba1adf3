#pragma once
// Explosions near the player's view shake the camera. The blast wave reports each explosion; the
// shaker keeps those the player can see and feel, accumulates a strength that decays over the
// shake, and on every simulation step draws a new displacement and roll; the scene view routes its
// camera target through Apply while a shake runs. The option "game/camera_shakes" switches it off.
//
// The shake is a local effect: every draw comes from the thread's own generator, so whether a
// machine shakes (an option of its user) never changes the synchronised generator.

#include "base/event.h"
#include "geometry/vector.h"

#include <cstdint>

namespace Scene
{
    class eCameraShaker : public eEventable
    {
    public:
        static constexpr float kMaxStrength = 30.0f;

        eCameraShaker();
        void OnEvent(eEvent& event) override;

        void Shake(const GenericVec3& position, float strength);
        void Apply(const GenericVec3& target);
        void Reset();
        void ReadOption();
        // The per-step handling of cmQuant.
        void Step();

        bool enabled = false;
        GenericVec3 offset{};
        float strength = 0;
        int32_t endQuant = 0;
        int32_t duration = 0;
        float roll = 0;
    };

    eCameraShaker& CameraShaker();
}
