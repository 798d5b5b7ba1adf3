#include "platform/directory.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PlatformDirectoryDetail
{
    std::string LowerAscii(std::string text)
    {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        return text;
    }
}

namespace Platform
{
    bool eDirectoryList::List(const std::string& folder, const std::string& mask)
    {
        entries.clear();
        std::string base = folder.empty() ? std::string("./") : folder;
        if (base.back() != '/')
            base.push_back('/');
        DIR* dir = ::opendir(base.c_str());
        if (dir == nullptr)
            return false;
        while (dirent* item = ::readdir(dir))
        {
            std::string name = item->d_name;
            if (name == "." || name == "..")
                continue;
            if (!mask.empty() && mask != "*" && mask != "*.*" && ::fnmatch(mask.c_str(), name.c_str(), FNM_CASEFOLD) != 0)
                continue;
            struct stat info;
            if (::stat((base + name).c_str(), &info) != 0)
                continue;
            eDirectoryEntry entry;
            entry.name = std::move(name);
            entry.isFolder = S_ISDIR(info.st_mode);
            entry.size = info.st_size;
            entry.time = info.st_mtim.tv_sec;
            entries.push_back(std::move(entry));
        }
        ::closedir(dir);
        std::sort(entries.begin(), entries.end(), [](const eDirectoryEntry& a, const eDirectoryEntry& b) {
            std::string la = PlatformDirectoryDetail::LowerAscii(a.name), lb = PlatformDirectoryDetail::LowerAscii(b.name);
            return la != lb ? la < lb : a.name < b.name;
        });
        return true;
    }

    int CreateFolders(const std::string& path)
    {
        if (path.empty())
            return 0;
        size_t at = 0;
        while (at <= path.size())
        {
            size_t next = path.find('/', at == 0 && path[0] == '/' ? 1 : at);
            std::string part = path.substr(0, next);
            if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
                return errno;
            if (next == std::string::npos)
                break;
            at = next + 1;
        }
        struct stat info;
        std::string whole = path;
        while (whole.size() > 1 && whole.back() == '/')
            whole.pop_back();
        if (::stat(whole.c_str(), &info) != 0)
            return errno;
        return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    }

    int RemoveFolder(const std::string& path)
    {
        return ::rmdir(path.c_str()) == 0 ? 0 : errno;
    }
}
