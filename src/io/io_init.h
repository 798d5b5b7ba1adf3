#pragma once
// Start-up and shutdown of the file system. IO::Init (once, in "core:init") logs the engine's four
// folders and mounts the base folder as "main": its resource tree, its numbered patches and its
// localisation tree; the number of patches applied becomes the middle number of the version text.
// IO::Remount drops the "resource/" tree and mounts the base folder again (mod application).
// IO::Done releases every cached resource, empties the repository and cleans the private
// temporary folder. All run on "main_loop".

#include <string>

namespace IO
{
    void Init();
    void Remount();
    void Done();
    // 3 when the base folder has "localizations/" (language files are laid over the resource
    // tree), 0 before the first mount.
    int LocalizationMode();
    void SetLocalizationMode(int mode);
    // The number of patches the last Init or Remount applied to the base folder.
    int PatchCount();

    std::string ModuleDirectory();
    std::string CurrentDirectory();
    std::string BaseDirectory();
    std::string UserDirectory();
}
