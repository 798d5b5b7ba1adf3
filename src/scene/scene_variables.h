#pragma once
// The console variables the scene's own code reads. All scene variables (these and the debug-view
// switches) are registered in scene_registrations.cpp.

#include "core/console_variable.h"

struct eSDLKeyword;

namespace Scene
{
    extern Core::eConsoleInt dev_maxClientQuantThreads;
    extern Core::eConsoleInt dev_shuffleQuantTasks;
    extern Core::eConsoleInt pro_sleepQuant;
    extern Core::eConsoleInt dbg_inventory;
    extern Core::eConsoleInt ed_missionDesign;
    extern Core::eConsoleInt g_enablePlaceEnteringInSP;
    extern Core::eConsoleInt g_enablePlaceEnteringInMP;

    // The scene-file keywords (ids 333..376) and the fader block keywords (54..57).
    eSDLKeyword* SceneFileKeywords();
    eSDLKeyword* FaderKeywords();
}
