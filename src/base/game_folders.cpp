#include "base/game_folders.h"

#include "base/build_info.h"
#include "core/debug_print.h"
#include "platform/known_folders.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace Core
{
    namespace
    {
        namespace fs = std::filesystem;

        std::string GameFoldersLower(std::string text)
        {
            std::transform(text.begin(), text.end(), text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            return text;
        }

        std::string GameFoldersWithSlash(std::string folder)
        {
            if (!folder.empty() && folder.back() != '/')
                folder.push_back('/');
            return folder;
        }

        bool GameFoldersIsDirectory(const std::string& path)
        {
            std::error_code ec;
            return fs::is_directory(path, ec);
        }

        bool GameFoldersSame(const std::string& a, const std::string& b)
        {
            std::error_code ec;
            return fs::equivalent(a, b, ec) || a == b;
        }

        std::mutex campaignSaveLock;
        std::string campaignSavePath;
    }

    std::string ModulePath()
    {
        static const std::string path = Platform::ExecutablePath();
        return path;
    }

    std::string ModuleDirectory()
    {
        static const std::string folder = [] {
            std::string path = ModulePath();
            size_t slash = path.rfind('/');
            if (slash == std::string::npos)
                return std::string();
            std::error_code ec;
            fs::path absolute = fs::absolute(path.substr(0, slash + 1), ec);
            return ec ? std::string() : GameFoldersWithSlash(absolute.lexically_normal().string());
        }();
        return folder;
    }

    std::string CurrentWorkingDirectory()
    {
        static const std::string folder = [] {
            std::string current = GameFoldersWithSlash(Platform::WorkingDirectory());
            DebugPrint("IO: Current working directory: %s", current.c_str());
            return current;
        }();
        return folder;
    }

    std::string CurrentDirectory()
    {
        return Platform::WorkingDirectory();
    }

    eBaseFolderChoice ChooseBaseDirectory(const eBaseFolderFacts& facts)
    {
        eBaseFolderChoice choice;
        if (facts.currentDirectory.empty() || facts.moduleDirectory.empty())
            return choice;
        if (facts.hasResourceFolder)
        {
            if (facts.hasBinariesFolder && facts.binariesIsModuleDirectory)
            {
                choice.message = "IO: Using platform-dependent folder structure";
                choice.folder = facts.currentDirectory + "/";
            }
            else if (facts.currentDirectory == facts.moduleDirectory)
            {
                // Paths stay relative to the working directory.
                choice.message = "IO: Using legacy folder structure";
            }
            else
            {
                choice.message = "IO: Using STEAM folder structure";
                choice.folder = facts.currentDirectory + "/";
            }
        }
        else if (!facts.upHasResourceFolder && !facts.buildGameData.empty())
        {
            // Started by hand from anywhere else (the checkout root, a build folder): the tree the
            // build came with.
            choice.message = "IO: No resource folder here; using the build's own tree";
            choice.folder = GameFoldersWithSlash(facts.buildGameData);
        }
        else
        {
            choice.message = "IO: Using platform-dependent folder structure (VS)";
            fs::path up = fs::path(facts.currentDirectory) / ".." / "..";
            choice.folder = GameFoldersWithSlash(up.lexically_normal().string());
        }
        return choice;
    }

    namespace
    {
        eBaseFolderFacts CurrentBaseFolderFacts()
        {
            eBaseFolderFacts facts;
            facts.currentDirectory = Platform::WorkingDirectory();
            std::string module = ModuleDirectory();
            if (module.size() > 1 && module.back() == '/')
                module.pop_back();
            facts.moduleDirectory = module;
            if (!facts.currentDirectory.empty())
            {
                facts.hasResourceFolder = GameFoldersIsDirectory(facts.currentDirectory + "/resource");
                std::string binaries = facts.currentDirectory + "/binaries/x64";
                facts.hasBinariesFolder = GameFoldersIsDirectory(binaries);
                facts.binariesIsModuleDirectory =
                    facts.hasBinariesFolder && GameFoldersSame(binaries, facts.moduleDirectory);
                facts.upHasResourceFolder = GameFoldersIsDirectory(facts.currentDirectory + "/../../resource");
            }
            if (GameFoldersIsDirectory(KOLVARN_BUILD_GAMEDATA "/resource"))
                facts.buildGameData = KOLVARN_BUILD_GAMEDATA;
            return facts;
        }
    }

    std::string BaseDirectory()
    {
        static const std::string folder = [] {
            eBaseFolderFacts facts = CurrentBaseFolderFacts();
            DebugPrint("CWD = %s", facts.currentDirectory.c_str());
            DebugPrint("CMD = %s", facts.moduleDirectory.c_str());
            eBaseFolderChoice choice = ChooseBaseDirectory(facts);
            if (!choice.message.empty())
                DebugPrint("%s", choice.message.c_str());
            DebugPrint("IO: Game base directory: %s", choice.folder.c_str());
            return choice.folder;
        }();
        return folder;
    }

    std::string BinariesDirectory()
    {
        static const std::string folder = [] {
            std::string base = BaseDirectory();
            std::string binaries = base + "binaries/x64/";
            return GameFoldersIsDirectory(binaries) ? binaries : base;
        }();
        return folder;
    }

    std::string ResourceTreeProblem()
    {
        // Asked before anything else runs: it decides as BaseDirectory does, without its log lines.
        eBaseFolderFacts facts = CurrentBaseFolderFacts();
        std::string base = ChooseBaseDirectory(facts).folder;
        std::string folder = (base.empty() ? GameFoldersWithSlash(facts.currentDirectory) : base) + "resource";
        std::error_code ec;
        if (fs::is_regular_file(folder + "/set/registry.reg", ec))
            return {};
        return "No game resource tree in " + folder + " (it needs set/registry.reg): start the game from the gamedata/ folder of "
               "its checkout, as \"make run\" does";
    }

    std::string ChooseUserDataFolder(const std::string& localDataFolder, const std::string& commandLine)
    {
        if (localDataFolder.empty())
            return {};
        std::string root = GameFoldersWithSlash(localDataFolder);
        std::string first = root + "kolvarn/";
        std::string second = root + "tessaloom/kolvarn/";
        bool useLocal = GameFoldersLower(commandLine).find("-uselocaldatafolder") != std::string::npos;
        bool synced = GameFoldersLower(first).find("/onedrive/") != std::string::npos;
        return useLocal || synced ? second : first;
    }

    std::string UserDataFolder()
    {
        static const std::string folder = [] {
            std::string chosen = ChooseUserDataFolder(Platform::KnownFolder(Platform::eFolder::e_localData),
                                                      Platform::CommandLineText());
            if (!chosen.empty())
            {
                std::error_code ec;
                fs::create_directories(chosen, ec);
            }
            DebugPrint("IO: Game config directory: %s", chosen.c_str());
            return chosen;
        }();
        return folder;
    }

    std::string LogFolder()
    {
        std::string folder = UserDataFolder() + "log/";
        std::error_code ec;
        fs::create_directories(folder, ec);
        return folder;
    }

    std::string LogFilePath(std::string_view fileName)
    {
        std::string path = LogFolder();
        path.append(fileName);
        return path;
    }

    void SetCampaignSavePath(std::string_view resourceName)
    {
        std::lock_guard<std::mutex> guard(campaignSaveLock);
        campaignSavePath = std::string(resourceName);
    }

    std::string CampaignSavePath()
    {
        std::lock_guard<std::mutex> guard(campaignSaveLock);
        return campaignSavePath;
    }
}
