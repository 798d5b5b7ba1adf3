#include "zel/render/haze.h"

#include "data/dda/accessors.h"
#include "geometry/view_frustum.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/render_options.h"

#include <algorithm>
#include <cmath>

namespace Render
{
    Core::eConsoleInt r_hazeBoundaryDistance("r_hazeBoundaryDistance", 500);
    Core::eConsoleBool r_hazeForScreenshots("r_hazeForScreenshots", false);

    namespace
    {
        eHazeSceneSource sceneSource = nullptr;
    }

    void SetHazeSceneSource(eHazeSceneSource source)
    {
        sceneSource = source;
    }

    eHaze& Haze()
    {
        static eHaze haze;
        return haze;
    }

    void eHaze::Properties()
    {
        if (DDA::BeginGroup("boundary"))
        {
            DDA::Property("on", boundaryOn);
            DDA::EndGroup();
        }
        if (DDA::BeginGroup("altitude"))
        {
            DDA::Property("on", altitudeOn);
            DDA::Property("start", altitudeStart);
            DDA::Property("end", altitudeEnd);
            DDA::EndGroup();
        }
    }

    void eHaze::OnStartChanged()
    {
        effectiveStart = start;
        if (start >= end)
            end = start + 1;
    }

    void eHaze::OnEndChanged()
    {
        if (start >= end)
            start = end - 1;
        effectiveEnd = end;
        effectiveEndSquared = end * end;
    }

    void eHaze::Recompute()
    {
        float offset = 0;
        eHazeSceneFacts facts;
        if (!r_hazeForScreenshots && sceneSource && sceneSource(facts))
            offset = std::max(facts.cameraDistance - facts.clipDistance, 0.0f);
        const float k = RenderOptions().clipDistance;
        effectiveStart = k * start + offset;
        effectiveEnd = k * end + offset;
        effectiveEndSquared = effectiveEnd * effectiveEnd;
        SetFrustumHazeLimit(enabled, effectiveEnd);
    }

    bool eHaze::Drawn() const
    {
        return enabled && effectiveStart >= 0 && effectiveStart < effectiveEnd;
    }

    void eHaze::Apply() const
    {
        if (!Drawn())
            return;
        eHwDeviceContext* device = CurrentDeviceContext();
        if (!device)
            return;
        const float band[4] = {1.0f / (effectiveEnd - effectiveStart), effectiveEnd, float(r_hazeBoundaryDistance.value), 0};
        device->SetConstantsVertex(eHwConstantHandle{0, 0}, band, 1);
        float a = altitudeEnd - altitudeStart;
        if (std::fabs(a) < 1e-5f)
            a = 1e-5f;
        const float altitude[4] = {1.0f / a, altitudeEnd, altitudeStrength, 0};
        device->SetConstantsVertex(eHwConstantHandle{0, 53}, altitude, 1);
        const float rgba[4] = {float((colour >> 16) & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                               float(colour & 0xFF) / 255.0f, float((colour >> 24) & 0xFF) / 255.0f};
        device->SetConstantsPixel(eHwConstantHandle{0, 2}, rgba, 1);
    }

    bool eHaze::AppliesTo(int32_t type) const
    {
        if (!Drawn())
            return false;
        return type == -5 || (type >= 2 && type <= 9) || type == 11 || (type >= 14 && type <= 21) || type == 25 ||
               type == 26 || type == 31 || type == 32;
    }
}
