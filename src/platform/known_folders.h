#pragma once
// The user's well-known folders and the running program's location, as the desktop standards of
// this system define them (XDG base directories and user directories). Paths are UTF-8 in their
// real letter case, without a trailing '/'; an empty text means the folder cannot be found.

#include <string>

namespace Platform
{
    enum class eFolder
    {
        e_documents,   // $XDG_DOCUMENTS_DIR, user-dirs.dirs, else ~/Documents
        e_localData,   // $XDG_DATA_HOME, else ~/.local/share
    };

    // What the folder rules read; tests fill it by hand, KnownFolder from the process.
    struct eFolderEnvironment
    {
        std::string home;             // $HOME, else the password database's home
        std::string xdgDataHome;      // $XDG_DATA_HOME as set (may be empty or relative)
        std::string xdgDocumentsDir;  // $XDG_DOCUMENTS_DIR as set
        std::string userDirsFile;     // content of $XDG_CONFIG_HOME/user-dirs.dirs (or ~/.config/...)
    };

    eFolderEnvironment ProcessFolderEnvironment();
    std::string ResolveKnownFolder(eFolder folder, const eFolderEnvironment& environment);
    std::string KnownFolder(eFolder folder);

    // The executable's full path (/proc/self/exe); empty when it cannot be read.
    std::string ExecutablePath();
    // The process's working directory, without a trailing '/'; empty on failure.
    std::string WorkingDirectory();
    // The whole command line, arguments joined by single blanks (the program name first).
    std::string CommandLineText();
}
