#include "actor/perception/perception_services.h"

#include "actor/perception/detect_times.h"
#include "actor/perception/visibility_heightmap.h"
#include "base/engine_init.h"

namespace Perception
{
    void InstallPerceptionServices()
    {
        InstallVisibilityHeightmapServices();
        Core::SetEngineStep("settings:detection", [] { LoadDetectTimes(); });
        Core::SetEngineStep("unload:detection", [] { ClearDetectTimes(); });
    }
}
