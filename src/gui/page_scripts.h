#pragma once
// The interface's page scripts as the desktop's start and stop see them. Until the page-script
// engine is built, loading only records the script files of the folder (in key order), so that
// start-up, mod reloads and the teardown already run in their final order.

#include "io/resource_name.h"

#include <string>
#include <vector>

namespace GUI
{
    void LoadPageScripts(const eResourceName& folder, const std::string& extension);
    void UnloadPageScripts();
    const std::vector<eResourceName>& LoadedPageScripts();
}
