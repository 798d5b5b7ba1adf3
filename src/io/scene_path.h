#pragma once
// A reference to a scene as menus, campaigns, saves and the multiplayer layer write it: a scene
// folder (below "/map/" unless it begins with '/'), optionally ":" and a mission inside it, or the
// path of a mission file ending in ".mi". ScenePath splits such a text and derives the resource
// names of the scene's files from it.
//
//     ScenePath p; p.Parse("campaign1:mission2");
//     p.MapFolder();            // "/map/campaign1/map"
//     p.FolderFile("map.scn");  // "/map/campaign1/map.scn"
//     p.MissionFile();          // "/map/campaign1/mission2.mi"

#include <string>

#include "io/resource_name.h"

struct ScenePath
{
    eResourceName folder;
    eResourceName mission;
    eResourceName root;   // the folder part of MapFolder, set by Parse

    std::string ToString() const;
    void Parse(const std::string& text);
    eResourceName MapFolder() const;
    eResourceName FolderFile(const eResourceName& name) const;
    eResourceName MissionFile() const;
    eResourceName DiskFolder() const;
    void Clear();
};
