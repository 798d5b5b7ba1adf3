#include "actor/perception/perception_services.h"

#include "actor/perception/detect_times.h"
#include "actor/perception/unmasking.h"
#include "actor/perception/vision.h"
#include "actor/perception/visibility_heightmap.h"
#include "base/engine_init.h"

namespace Perception
{
    void InstallPerceptionServices()
    {
        InstallVisibilityHeightmapServices();
        Actor::Unmask::InstallUnmaskingServices();
        Core::SetEngineStep("settings:visions", [] { Actor::LoadVisions(); });
        Core::SetEngineStep("unload:visions", [] { Actor::ClearVisions(); });
        Core::SetEngineStep("settings:detection", [] { LoadDetectTimes(); });
        Core::SetEngineStep("unload:detection", [] { ClearDetectTimes(); });
    }
}
