#pragma once
// The engine's layer over the system's file calls, on disk paths given as resource names (absolute,
// '/' separators; the root part keeps its real case). Failures are warnings or debugger lines and
// come back as false; none of these ends the process except reading a file of 2 GB or more.
// Names that leave their root never get here: IO::System::ResolvePath refuses them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/resource_name.h"

namespace IO::System
{
    struct eFileItem
    {
        std::string name;       // normalised (lower case)
        std::string diskName;   // as on disk
        bool isFolder = false;
        int64_t size = 0;
        int64_t time = 0;
    };

    // The items of a folder (mask matched ignoring case), sorted by name; "." and ".." left out.
    std::vector<eFileItem> ListFolder(const eResourceName& folder, const std::string& mask = "*");

    bool CreatePath(const eResourceName& path);
    void RemoveEmptyFolders(const eResourceName& folder);
    void DeleteFolder(const eResourceName& folder, bool deleteContents, bool removeFolder);
    void CopyFolder(const eResourceName& source, const eResourceName& target, bool deleteTargetFirst);
    bool MoveFile(const eResourceName& source, const eResourceName& target, int* error = nullptr);
    bool CopyFile(const eResourceName& source, const eResourceName& target, int* error = nullptr);
    void DeleteFile(const eResourceName& path);
    bool CanAccess(const eResourceName& path, int mode);
    int64_t FileSize(const eResourceName& path);
    int64_t FileTime(const eResourceName& path);
    // The whole file; null when it cannot be opened (an empty file gives an empty vector).
    std::shared_ptr<std::vector<uint8_t>> ReadWholeFile(const eResourceName& path);

    // The engine's temporary folder (created on demand, mode 0700, private to the user).
    bool GetTempFolder(eResourceName& out);
    bool CreateTempFile(eResourceName& out, const std::string& prefix, uint32_t unique);
    // A new file of its own: prefix + the whole 64-bit number in hex + extension, created exclusively
    // (never an existing file or a link someone placed); "-1" ... "-99" are tried after the number when
    // the name is taken.
    bool CreateTempFile(eResourceName& out, const std::string& prefix, uint64_t unique, const std::string& extension);
    // Deletes the temporary files this process created; files of other instances sharing the folder
    // stay. A link put in place of one of ours is removed, never followed.
    void CleanTempFolder();
}
