#include "platform/known_folders.h"

#include <cstdlib>
#include <fstream>
#include <limits.h>
#include <pwd.h>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace Platform
{
    namespace
    {
        std::string KnownFoldersEnv(const char* name)
        {
            const char* value = std::getenv(name);
            return value ? value : "";
        }

        std::string KnownFoldersReadFile(const std::string& path)
        {
            std::ifstream in(path, std::ios::binary);
            std::ostringstream text;
            if (in)
                text << in.rdbuf();
            return text.str();
        }

        std::string KnownFoldersTrim(std::string path)
        {
            while (path.size() > 1 && path.back() == '/')
                path.pop_back();
            return path;
        }

        bool KnownFoldersAbsolute(const std::string& path) { return !path.empty() && path[0] == '/'; }

        // XDG_DOCUMENTS_DIR="$HOME/Documents" in user-dirs.dirs; only "$HOME/..." or absolute values
        // are valid there.
        std::string KnownFoldersFromUserDirs(const std::string& file, const std::string& home)
        {
            std::istringstream lines(file);
            std::string line;
            while (std::getline(lines, line))
            {
                size_t start = line.find_first_not_of(" \t");
                if (start == std::string::npos || line[start] == '#')
                    continue;
                static const std::string key = "XDG_DOCUMENTS_DIR=";
                if (line.compare(start, key.size(), key) != 0)
                    continue;
                std::string value = line.substr(start + key.size());
                if (value.size() >= 2 && value.front() == '"')
                {
                    size_t end = value.find('"', 1);
                    value = value.substr(1, end == std::string::npos ? std::string::npos : end - 1);
                }
                if (value.rfind("$HOME", 0) == 0)
                    value = home + value.substr(5);
                return KnownFoldersAbsolute(value) ? KnownFoldersTrim(value) : std::string();
            }
            return {};
        }
    }

    eFolderEnvironment ProcessFolderEnvironment()
    {
        eFolderEnvironment environment;
        environment.home = KnownFoldersEnv("HOME");
        if (environment.home.empty())
        {
            passwd entry{};
            passwd* found = nullptr;
            std::vector<char> buffer(16384);
            if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir)
                environment.home = found->pw_dir;
        }
        environment.xdgDataHome = KnownFoldersEnv("XDG_DATA_HOME");
        environment.xdgDocumentsDir = KnownFoldersEnv("XDG_DOCUMENTS_DIR");
        std::string configHome = KnownFoldersEnv("XDG_CONFIG_HOME");
        if (!KnownFoldersAbsolute(configHome))
            configHome = environment.home.empty() ? std::string() : environment.home + "/.config";
        if (!configHome.empty())
            environment.userDirsFile = KnownFoldersReadFile(configHome + "/user-dirs.dirs");
        return environment;
    }

    std::string ResolveKnownFolder(eFolder folder, const eFolderEnvironment& environment)
    {
        // Relative values are invalid by the XDG rules and are ignored.
        std::string home = KnownFoldersAbsolute(environment.home) ? KnownFoldersTrim(environment.home) : std::string();
        switch (folder)
        {
        case eFolder::e_localData:
            if (KnownFoldersAbsolute(environment.xdgDataHome))
                return KnownFoldersTrim(environment.xdgDataHome);
            return home.empty() ? std::string() : home + "/.local/share";
        case eFolder::e_documents:
            if (KnownFoldersAbsolute(environment.xdgDocumentsDir))
                return KnownFoldersTrim(environment.xdgDocumentsDir);
            if (std::string fromFile = KnownFoldersFromUserDirs(environment.userDirsFile, home); !fromFile.empty())
                return fromFile;
            return home.empty() ? std::string() : home + "/Documents";
        }
        return {};
    }

    std::string KnownFolder(eFolder folder)
    {
        return ResolveKnownFolder(folder, ProcessFolderEnvironment());
    }

    std::string ExecutablePath()
    {
        std::vector<char> buffer(PATH_MAX + 1);
        ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
        return length > 0 ? std::string(buffer.data(), static_cast<size_t>(length)) : std::string();
    }

    std::string WorkingDirectory()
    {
        std::vector<char> buffer(PATH_MAX + 1);
        if (!getcwd(buffer.data(), buffer.size()))
            return {};
        return KnownFoldersTrim(buffer.data());
    }

    std::string CommandLineText()
    {
        std::string raw = KnownFoldersReadFile("/proc/self/cmdline");
        while (!raw.empty() && raw.back() == '\0')
            raw.pop_back();
        for (char& c : raw)
            if (c == '\0')
                c = ' ';
        return raw;
    }
}
