#pragma once
// The one sound the window plays (the input-language switch). Until the sound manager is built,
// playing a sample only remembers its name, so the request and its name can be checked.

#include "io/resource_name.h"

namespace Device
{
    void PlaySound2D(const eResourceName& name);
    // The last sound asked for (empty when none), and forgetting it.
    eResourceName LastSound2D();
    void ClearLastSound2D();
}
