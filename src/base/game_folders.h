#pragma once
// Where the game's files are: the executable, the working directory, the base folder of the game
// data and the user data folder with its "log/" folder. Each folder is worked out once, on first
// use, and kept for the life of the process. Folders are UTF-8 and end with '/'; a folder that
// cannot be found is the empty text.
//
// The user data folder is below the user's XDG data folder: <data>/kolvarn/, or with the switch
// "-useLocalDataFolder" <data>/tessaloom/kolvarn/. The roots keep their real letter case; only
// the names the program creates below them are lower case.

#include <string>
#include <string_view>

namespace Core
{
    std::string ModulePath();
    std::string ModuleDirectory();
    // Absolute working directory with a trailing '/', computed once.
    std::string CurrentWorkingDirectory();
    // The working directory as it is now (no trailing '/').
    std::string CurrentDirectory();
    std::string BaseDirectory();
    std::string BinariesDirectory();
    std::string UserDataFolder();
    // User data folder + "log/", created when missing.
    std::string LogFolder();
    std::string LogFilePath(std::string_view fileName);

    // The rules behind BaseDirectory and UserDataFolder, given what they look at.
    struct eBaseFolderFacts
    {
        std::string currentDirectory;  // absolute, no trailing '/'
        std::string moduleDirectory;   // absolute, no trailing '/'
        bool hasResourceFolder = false;        // <current>/resource exists
        bool hasBinariesFolder = false;        // <current>/binaries/x64 exists
        bool binariesIsModuleDirectory = false;
        bool upHasResourceFolder = false;      // <current>/../../resource exists
        std::string buildGameData;             // the build's own tree (the checkout's gamedata/) when it has one
    };
    struct eBaseFolderChoice
    {
        std::string folder;  // with trailing '/', or empty
        std::string message; // the decision written to the debugger output
    };
    eBaseFolderChoice ChooseBaseDirectory(const eBaseFolderFacts& facts);
    std::string ChooseUserDataFolder(const std::string& localDataFolder, const std::string& commandLine);

    // Empty when the base folder holds a resource tree the game can start on; otherwise the one
    // line that tells the player where the game looked and how to start it.
    std::string ResourceTreeProblem();

    // Campaign save in use (resource name), attached to crash reports while set.
    void SetCampaignSavePath(std::string_view resourceName);
    std::string CampaignSavePath();
}
