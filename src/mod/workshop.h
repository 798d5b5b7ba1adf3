#pragma once
// The store's workshop as the mods see it: the items the user subscribed to, their install state
// and their titles. The store layer installs its answers; on a platform without the store (Linux)
// the interface is not available and the mods skip the workshop.

#include "io/resource_name.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class eSteamUGC
{
public:
    enum eItemState : uint32_t
    {
        ITEM_LEGACY = 2,
        ITEM_INSTALLED = 4,
    };

    struct eInstallInfo
    {
        uint64_t item = 0;
        uint32_t state = 0;
        bool available = false;
        uint64_t size = 0;
        eResourceName folder;
        uint32_t time = 0;
    };

    struct eProvider
    {
        std::function<std::vector<uint64_t>()> subscribedItems;
        std::function<eInstallInfo(uint64_t)> installInfo;
        std::function<std::string(uint64_t)> itemTitle;
    };

    static bool Available();
    static std::vector<uint64_t> SubscribedItems();
    static eInstallInfo ItemInstallInfo(uint64_t item);
    static std::string ItemTitle(uint64_t item);
    // The store layer (or a test) answers through the provider; an empty one: not available.
    static void SetProvider(eProvider provider);
};
