#pragma once
// Filling the repository from disk. A mountable folder F (the base folder, a mod folder, a map
// folder) is laid out as F/resource/ (registered under "resource/"), the numbered patch packages
// F/1.pat, F/2.pat, ... (applied over "resource/" in ascending order, the first missing number
// ends them) and F/localizations/ (registered under "localizations/"). The last registration of
// a key wins, which gives the precedence: base folder < its patches < mods < language overlay.
//
// Folder listings are sorted by name, so which of two same-named registrations in one folder wins
// does not depend on the file system. ".pak" files found while registering are mounted as zip
// packages (their entries under the package's folder); work files (".temp", ".scc", ".s_tmp",
// ".s_msg", ".org", ".s_bcp", ".msg", ".txt"), ".gitignore" and the folders ".svn" and ".git" are
// never registered. Runs on the mounting thread; each registration locks on its own.

#include <cstdint>
#include <string>

#include "io/resource_name.h"

namespace IO
{
    class eFileStorage;

    namespace Repository
    {
        // Mounts folder F (ending in '/'); returns the number of patches applied. The base folder
        // (mod false) sets the localisation mode and must have "localizations/".
        int Mount(const eResourceName& folder, int patchLimit, bool mod);

        // How Mount applies a folder's numbered patches (their descriptors are block text, read one
        // layer up: data/patch.h installs it at start-up). Without one, no patch is applied.
        using ePatchStep = int (*)(const eResourceName& folder, const std::string& keyPrefix, int limit, bool mod);
        void SetPatchStep(ePatchStep step);

        // A disk file under exactly the key, or a disk folder (path ending in '/') under key +
        // relative path. A path that does not exist registers nothing.
        // outside: the files come from a mod or a download (see MountPackage).
        void AddPath(const eResourceName& path, const std::string& key, bool outside = false);
        void AddPath(const eResourceName& path);
        void AddFile(const eResourceName& path, const std::string& key, int32_t size, int64_t time, bool outside = false);
        void AddFolder(const eResourceName& folder, const std::string& keyPrefix, bool outside = false);
        bool IsIgnoredExtension(const std::string& extension);
        eFileStorage* RegisterFile(const eResourceName& path, const std::string& key, int32_t size, int64_t time);

        // Lays the files of a language over "resource/" (localisation mode 3 only).
        void MountLocalization(const std::string& language);
        void UnmountLocalizations();
        // Copies the storage of every entry below a source folder name to destination prefix +
        // the entry's key relative to the source folder. The source entries stay.
        void OverlayFolder(const eResourceName& sourceFolder, const std::string& destinationPrefix);
    }
}
