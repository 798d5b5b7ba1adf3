#pragma once
// The distance haze of the 3-D scene: colour blends in between a start and an end distance from the
// camera, optionally strengthened near the playable area's boundary and by height. One object per
// process. The environment presets set its distances, colour and strengths; the scene file stores
// its two switches and the altitude band; the view distance option scales its distances. While it
// is on, its end is the camera's far plane and the culling limit, so nothing behind full haze is
// drawn.
//
// Written on the main thread between frames; read by the render threads. Local look only: nothing
// here reaches the battle.

#include "core/console_variable.h"
#include "data/dda/server.h"

#include <cstdint>

namespace Render
{
    extern Core::eConsoleInt r_hazeBoundaryDistance;
    extern Core::eConsoleBool r_hazeForScreenshots;

    class eHaze : public DDA::eServer
    {
    public:
        const char* GetClassName() const override { return "Render::eHaze"; }
        void Properties() override;
        virtual void OnStartChanged();
        virtual void OnEndChanged();

        // Effective distances from start and end, the view distance factor and the camera's pull
        // back beyond the local player's clip distance.
        void Recompute();
        // Vertex registers 0 and 53 and pixel register 2 of constant buffer 0 on the current
        // device context; nothing for an empty band.
        void Apply() const;
        bool AppliesTo(int32_t materialType) const;
        // The drawing side is on: enabled and 0 <= effective start < effective end.
        bool Drawn() const;

        float effectiveStart = 2000;
        float effectiveEnd = 4200;
        float effectiveEndSquared = 17640000;
        float start = 0;
        float end = 0;
        bool enabled = false;
        bool boundaryOn = true;
        bool altitudeOn = false;
        float altitudeStart = 0;
        float altitudeEnd = 1;
        float altitudeStrength = 1;
        float skyHaziness = 0;
        uint32_t colour = 0xFFB4BED2;
    };

    eHaze& Haze();

    // What Recompute reads of the scene: the scene camera's distance and the first value of the
    // local player's clip entry. Without a source the offset is 0.
    struct eHazeSceneFacts
    {
        float cameraDistance = 0;
        float clipDistance = 0;
    };
    using eHazeSceneSource = bool (*)(eHazeSceneFacts& facts);
    void SetHazeSceneSource(eHazeSceneSource source);
}
