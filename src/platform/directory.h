#pragma once
// Folders on disk: listings and creation. A listing is sorted by name (byte order of the lower-cased
// name), so that which same-named file wins, the order of mods and every checksum over a folder are
// the same on every machine whatever the file system's own order.

#include <cstdint>
#include <string>
#include <vector>

namespace Platform
{
    struct eDirectoryEntry
    {
        std::string name;   // as on disk
        bool isFolder = false;
        int64_t size = 0;
        int64_t time = 0;   // seconds since 1970
    };

    class eDirectoryList
    {
    public:
        // Lists folder (with or without a trailing '/'); the mask ("*", "*.pat" ...) is matched
        // ignoring case. "." and ".." are left out. False when the folder cannot be read.
        bool List(const std::string& folder, const std::string& mask = "*");
        const std::vector<eDirectoryEntry>& Entries() const { return entries; }

    private:
        std::vector<eDirectoryEntry> entries;
    };

    // Creates every missing folder of the path; 0 or the error number.
    int CreateFolders(const std::string& path);
    // Removes an empty folder; 0 or the error number.
    int RemoveFolder(const std::string& path);
}
