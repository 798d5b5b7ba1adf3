#pragma once
// The scene's events. The six lifecycle events are sent (never posted) to every subscriber, with no
// receiver: cmSceneCreate, cmSceneQuantInit, cmSceneInit, then cmQuantEntitySync on every step, and
// at the end cmSceneDone and cmSceneDestroy. The others are events of neighbouring subsystems that
// the scene listens to or sends on their behalf.

#include "base/event.h"

#include <cstdint>

namespace Events::Scene
{
    using cmSceneCreate = eGenericEvent<4017>;
    using cmSceneDestroy = eGenericEvent<4019>;
    using cmSceneInit = eGenericEvent<4020>;
    using cmSceneQuantInit = eGenericEvent<4021>;
    using cmSceneDone = eGenericEvent<4022>;
    using cmQuantEntitySync = eGenericEvent<4174>;

    using cmGameModeSet = eGenericEvent<4059, bool>;
    // The squad list changed (a squad was made, deleted or emptied).
    using cmSC_Squads = eGenericEvent<4102>;
    using cmSC_Timer = eGenericEvent<4140>;
    using cmSC_ObjectiveProgress = eGenericEvent<4141>;
    using cmSC_EnvironmentChanged = eGenericEvent<4147>;
}

namespace Events::Dialog
{
    using cmSetScreenModeBegin = eGenericEvent<1039>;
    using cmSetScreenModeEnd = eGenericEvent<1040>;
}
