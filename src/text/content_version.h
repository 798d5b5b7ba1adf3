#pragma once
// eContentVersion: a content folder (the base game's or a mod's) with its patch level, the number
// of consecutive numbered patch packages "1.pat", "2.pat", ... in it. Its text form "name:number"
// is what the mod pages and the multiplayer resource check show and compare. The folder is a disk
// path here; resource names are turned into disk paths by the file system layer.
#include <cstdint>
#include <string>
#include <vector>

class eContentVersion
{
public:
    // The name is the folder's last component; with probe, the patch level is counted.
    eContentVersion(const std::string& folder, bool probe);
    eContentVersion(const std::string& folder, int32_t number);

    std::string name;
    int32_t number = -1;
};

// "alpha:3" -> name "alpha", number 3 ("alpha:x" gives 0); without ':' only the name changes.
void ParseNameNumber(eContentVersion& version, const std::string& text);
std::string NameNumberText(const eContentVersion& version);

struct eFileListEntry
{
    std::string path; // the folder's path followed by the path below it
    uint32_t size = 0; // low 32 bits of the file size
};

// Every file below the folder, depth first, in name order per folder.
void ListFilesRecursive(const std::string& folder, std::vector<eFileListEntry>& list);
uint32_t TotalSize(const std::vector<eFileListEntry>& list);
