#pragma once
// Events of the scene manager, the scene files and the scene players.

#include "base/event.h"

#include <string>

namespace Scene
{
    class eRegisteredEntity;
}

namespace Events::Scene
{
    using cmUserChanged = eGenericEvent<4016>;
    using cmSC_SaveMapBegin = eGenericEvent<4103, bool, std::string>;
    using cmSC_SaveMapEnd = eGenericEvent<4107, bool, std::string>;
    using cmSC_SaveMissionBegin = eGenericEvent<4111>;
    using cmSC_SaveMissionEnd = eGenericEvent<4112>;
    using cmSC_SaveStateBegin = eGenericEvent<4113>;
    using cmSC_SaveStateEnd = eGenericEvent<4114>;
    using cmSC_LoadMap = eGenericEvent<4119, bool>;
    using cmSC_LoadMission = eGenericEvent<4122, bool>;
    using cmSC_Reload = eGenericEvent<4125, int>;
    using cmScenePreload = eGenericEvent<4018>;
    using csSC_PreloadApply = eGenericEvent<4128>;
    using cmSC_EntityRegister = eGenericEvent<4176, ::Scene::eRegisteredEntity*, bool>;
}
