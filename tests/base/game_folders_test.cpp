#include "base/game_folders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

TEST(GameFolders, UserDataFolderChoice)
{
    struct Case
    {
        const char* localData;
        const char* commandLine;
        const char* expected;
    };
    const Case cases[] = {
        {"/home/Alice/.local/share", "kolvarn", "/home/Alice/.local/share/kolvarn/"},
        {"/home/Alice/.local/share/", "kolvarn -x", "/home/Alice/.local/share/kolvarn/"},
        {"/home/Alice/.local/share", "kolvarn -useLocalDataFolder", "/home/Alice/.local/share/tessaloom/kolvarn/"},
        {"/home/Alice/.local/share", "kolvarn -uselocaldatafolder", "/home/Alice/.local/share/tessaloom/kolvarn/"},
        {"/home/a/OneDrive/data", "kolvarn", "/home/a/OneDrive/data/tessaloom/kolvarn/"},
        {"", "kolvarn", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Core::ChooseUserDataFolder(c.localData, c.commandLine), c.expected) << c.localData << " " << c.commandLine;
}

TEST(GameFolders, BaseDirectoryChoice)
{
    struct Case
    {
        Core::eBaseFolderFacts facts;
        const char* folder;
        const char* message;
    };
    const Case cases[] = {
        {{"/games/k", "/games/k/binaries/x64", true, true, true}, "/games/k/", "IO: Using platform-dependent folder structure"},
        {{"/games/k", "/games/k", true, false, false}, "", "IO: Using legacy folder structure"},
        {{"/games/k", "/opt/bin", true, false, false}, "/games/k/", "IO: Using STEAM folder structure"},
        {{"/games/k", "/opt/bin", true, true, false}, "/games/k/", "IO: Using STEAM folder structure"},
        {{"/src/build/bin", "/src/build/bin", false, false, false}, "/src/", "IO: Using platform-dependent folder structure (VS)"},
        {{"", "/opt/bin", true, false, false}, "", ""},
        // Started by hand from the checkout root: no tree here nor two levels up, the build's own.
        {{"/src/kolvarn", "/src/kolvarn/build/default/bin", false, false, false, false, "/src/kolvarn/gamedata"}, "/src/kolvarn/gamedata/",
         "IO: No resource folder here; using the build's own tree"},
        {{"/src/build/bin", "/src/build/bin", false, false, false, true, "/src/kolvarn/gamedata"}, "/src/",
         "IO: Using platform-dependent folder structure (VS)"},
        {{"/games/k", "/opt/bin", true, false, false, false, "/src/kolvarn/gamedata"}, "/games/k/", "IO: Using STEAM folder structure"},
    };
    for (const Case& c : cases)
    {
        Core::eBaseFolderChoice choice = Core::ChooseBaseDirectory(c.facts);
        EXPECT_EQ(choice.folder, c.folder) << c.facts.currentDirectory;
        EXPECT_EQ(choice.message, c.message) << c.facts.currentDirectory;
    }
}

TEST(GameFolders, LogFolderLiesInTheUserFolderBelowXdgData)
{
    std::string data = std::getenv("XDG_DATA_HOME");
    EXPECT_EQ(Core::UserDataFolder(), data + "/kolvarn/");
    EXPECT_EQ(Core::LogFilePath("ai.log"), data + "/kolvarn/log/ai.log");
    EXPECT_TRUE(std::filesystem::is_directory(Core::LogFolder()));
    EXPECT_EQ(Core::CurrentWorkingDirectory().back(), '/');
}
