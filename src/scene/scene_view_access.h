#pragma once
// What the scene asks of the scene view (the in-game control's view of the battle) and its camera:
// the view's size, the camera's projection and eye, setting the camera target and look, and the end
// of a camera change. The in-game control installs its view; without one the scene paints no fader
// and the camera shaker does not shake.
//
// Set and cleared on main_loop; read by the painting thread and the step.

#include "geometry/vector.h"

#include <cstdint>

namespace Scene
{
    class eSceneViewAccess
    {
    public:
        virtual ~eSceneViewAccess() = default;
        virtual int32_t Width() const = 0;
        virtual int32_t Height() const = 0;
        // The point in the camera's view space: x and y in -1 ... 1 and z in 0 ... 1 inside the view.
        virtual GenericVec3 WorldToView(const GenericVec3& point) const = 0;
        virtual GenericVec3 Eye() const = 0;
        virtual GenericVec3 Target() const = 0;
        virtual void SetTarget(const GenericVec3& target) = 0;
        virtual void LookAt(const GenericVec3& eye, const GenericVec3& target, float roll, int32_t flags) = 0;
        virtual void ChangeCameraEnd() = 0;
    };

    eSceneViewAccess* SceneView();
    void SetSceneView(eSceneViewAccess* view);
}
