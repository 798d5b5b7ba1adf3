#pragma once
// The resources multiplayer keeps in step between players: a name is synchronised when one of the
// include masks is a prefix of it (case ignored) and no exclude mask (registry value
// "resourceSyncer/excludeMasks") matches it.

#include <string>
#include <vector>

class ResourceSyncFilter
{
public:
    ResourceSyncFilter();
    ResourceSyncFilter(const std::string& includeMasks, const std::string& excludeMasks);
    bool Accepts(const std::string& resourceName) const;

    static constexpr const char* kIncludeMasks =
        "/entity/;/fx/;/properties/;/set/;/sound/;/map/single/;/map/bonus/;/map/multi/;/script/multiplayer/";

private:
    std::vector<std::string> include;
    std::vector<std::string> exclude;
};
