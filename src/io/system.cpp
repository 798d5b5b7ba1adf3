#include "io/system.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "base/fatal_error.h"
#include "platform/directory.h"
#include "platform/file.h"

namespace IoSystemDetail
{
    std::string Slash(std::string folder)
    {
        if (!folder.empty() && folder.back() != '/')
            folder.push_back('/');
        return folder;
    }

    // The temporary files this process made. The folder is shared by every running instance of
    // the user (two games, a game and its tests), so cleaning may only take our own files: another
    // instance may still hand its extracted files to a player or browser by path. Never destroyed,
    // since cleaning runs from an exit handler after static destructors may have run.
    struct eCreatedTempFiles
    {
        std::mutex lock;
        std::set<std::string> paths;
    };

    eCreatedTempFiles& CreatedTempFiles()
    {
        static eCreatedTempFiles* files = new eCreatedTempFiles();
        return *files;
    }

    void RememberTempFile(const std::string& path)
    {
        eCreatedTempFiles& files = CreatedTempFiles();
        std::lock_guard guard(files.lock);
        files.paths.insert(path);
    }
}

namespace IO::System
{
    std::vector<eFileItem> ListFolder(const eResourceName& folder, const std::string& mask)
    {
        std::vector<eFileItem> out;
        Platform::eDirectoryList list;
        if (!list.List(folder.Path(), mask))
            return out;
        for (const auto& entry : list.Entries())
        {
            eFileItem item;
            item.name = eResourceName::Normalized(entry.name).Path();
            item.diskName = entry.name;
            item.isFolder = entry.isFolder;
            item.size = entry.size;
            item.time = entry.time;
            out.push_back(std::move(item));
        }
        return out;
    }

    bool CreatePath(const eResourceName& path)
    {
        return Platform::CreateFolders(path.Path()) == 0;
    }

    void RemoveEmptyFolders(const eResourceName& folder)
    {
        std::string base = IoSystemDetail::Slash(folder.Path());
        Platform::eDirectoryList list;
        if (!list.List(base))
            return;
        for (const auto& entry : list.Entries())
            if (entry.isFolder)
            {
                RemoveEmptyFolders(eResourceName(base + entry.name + "/"));
                Platform::RemoveFolder(base + entry.name);
            }
    }

    void DeleteFolder(const eResourceName& folder, bool deleteContents, bool removeFolder)
    {
        std::string base = IoSystemDetail::Slash(folder.Path());
        if (deleteContents)
        {
            Platform::eDirectoryList list;
            if (list.List(base))
                for (const auto& entry : list.Entries())
                {
                    if (entry.isFolder)
                        DeleteFolder(eResourceName(base + entry.name), true, true);
                    else
                        DeleteFile(eResourceName(base + entry.name));
                }
        }
        if (removeFolder)
            Platform::RemoveFolder(base);
    }

    void CopyFolder(const eResourceName& source, const eResourceName& target, bool deleteTargetFirst)
    {
        std::string from = IoSystemDetail::Slash(source.Path()), to = IoSystemDetail::Slash(target.Path());
        if (deleteTargetFirst)
            DeleteFolder(eResourceName(to), true, true);
        CreatePath(eResourceName(to));
        Platform::eDirectoryList list;
        if (!list.List(from))
            return;
        for (const auto& entry : list.Entries())
        {
            if (entry.isFolder)
                CopyFolder(eResourceName(from + entry.name + "/"), eResourceName(to + entry.name + "/"), deleteTargetFirst);
            else
                CopyFile(eResourceName(from + entry.name), eResourceName(to + entry.name));
        }
    }

    bool MoveFile(const eResourceName& source, const eResourceName& target, int* error)
    {
        int code = Platform::MoveFile(source.Path(), target.Path());
        if (code == 0)
            return true;
        if (error)
            *error = code;
        char text[2048];
        std::snprintf(text, sizeof text, "Failed to move file '%s' to '%s': error %ld", source.c_str(), target.c_str(),
                      static_cast<long>(code));
        Warning(eReportPlace{"eIOSystem", 0}, text);
        return false;
    }

    bool CopyFile(const eResourceName& source, const eResourceName& target, int* error)
    {
        int code = Platform::CopyFile(source.Path(), target.Path());
        if (code == 0)
            return true;
        if (error)
            *error = code;
        char text[2048];
        std::snprintf(text, sizeof text, "Failed to copy file %s to %s: error %ld", source.c_str(), target.c_str(),
                      static_cast<long>(code));
        Warning(eReportPlace{"eIOSystem", 0}, text);
        return false;
    }

    void DeleteFile(const eResourceName& path)
    {
        int code = Platform::DeleteFile(path.Path());
        if (code != 0)
        {
            char text[2048];
            std::snprintf(text, sizeof text, "Failed to delete %s: error %ld", path.c_str(), static_cast<long>(code));
            Warning(eReportPlace{"eIOSystem", 0}, text);
        }
    }

    bool CanAccess(const eResourceName& path, int mode)
    {
        return Platform::CanAccess(path.Path(), mode);
    }

    int64_t FileSize(const eResourceName& path)
    {
        return Platform::FileSize(path.Path());
    }

    int64_t FileTime(const eResourceName& path)
    {
        return Platform::FileTime(path.Path());
    }

    std::shared_ptr<std::vector<uint8_t>> ReadWholeFile(const eResourceName& path)
    {
        Platform::eFile file;
        if (file.Open(path.Path(), Platform::eFile::Read) != 0)
            return nullptr;
        int64_t size = file.Length();
        if (size > 0x7FFFFFFE)
            FatalError(eReportPlace{"eIOSystem", 0}, "invalid position", APP_ERROR);
        auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(size < 0 ? 0 : size));
        if (size > 0)
        {
            int error = 0;
            int64_t got = file.ReadAt(0, bytes->data(), size, &error);
            bytes->resize(static_cast<size_t>(got < 0 ? 0 : got));
        }
        return bytes;
    }

    bool GetTempFolder(eResourceName& out)
    {
        std::string root;
        if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
            root = IoSystemDetail::Slash(runtime) + "kolvarn/";
        else
        {
            const char* tmp = std::getenv("TMPDIR");
            root = IoSystemDetail::Slash(tmp && *tmp ? tmp : "/tmp") + "kolvarn-" + std::to_string(getuid()) + "/";
        }
        std::string folder = root + ".pek_temp/";
        if (!Platform::IsFolder(folder))
        {
            if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
            if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
                return false;
        }
        // A shared temporary root could have been prepared by someone else.
        struct stat info;
        if (::lstat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid())
            return false;
        out = eResourceName(folder);
        return true;
    }

    bool CreateTempFile(eResourceName& out, const std::string& prefix, uint32_t unique)
    {
        eResourceName folder;
        if (!GetTempFolder(folder))
            return false;
        std::string lowered = eResourceName::Normalized(prefix).Path().substr(0, 3);
        char name[64];
        std::snprintf(name, sizeof name, "%s%x.tmp", lowered.c_str(), unique & 0xFFFF);
        std::string path = folder.Path() + name;
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            return false;
        ::close(fd);
        IoSystemDetail::RememberTempFile(path);
        out = eResourceName(path);
        return true;
    }

    bool CreateTempFile(eResourceName& out, const std::string& prefix, uint64_t unique, const std::string& extension)
    {
        eResourceName folder;
        if (!GetTempFolder(folder))
            return false;
        std::string lowered = eResourceName::Normalized(prefix).Path();
        std::string ending = eResourceName::Normalized(extension).Path();
        if (lowered.find('/') != std::string::npos || ending.find('/') != std::string::npos)
            return false;
        char number[32];
        std::snprintf(number, sizeof number, "%016llx", static_cast<unsigned long long>(unique));
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            std::string path = folder.Path() + lowered + number + (attempt == 0 ? "" : "-" + std::to_string(attempt)) + ending;
            int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0)
            {
                ::close(fd);
                IoSystemDetail::RememberTempFile(path);
                out = eResourceName(path);
                return true;
            }
            if (errno != EEXIST)
                return false;
        }
        return false;
    }

    void CleanTempFolder()
    {
        std::set<std::string> paths;
        {
            IoSystemDetail::eCreatedTempFiles& files = IoSystemDetail::CreatedTempFiles();
            std::lock_guard guard(files.lock);
            paths.swap(files.paths);
        }
        // unlink removes a link that replaced one of our files, never what it points to.
        for (const std::string& path : paths)
        {
            struct stat info;
            if (::lstat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode))
                ::unlink(path.c_str());
        }
    }
}
