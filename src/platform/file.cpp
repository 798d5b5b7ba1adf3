#include "platform/file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace PlatformFileDetail
{
    // (device, inode) -> open count; negative: open for writing.
    struct eOpenTable
    {
        std::mutex mutex;
        std::map<std::pair<uint64_t, uint64_t>, int> files;
    };

    eOpenTable& OpenTable()
    {
        static eOpenTable table;
        return table;
    }

    bool LockRange(int fd, bool write)
    {
        struct flock lock = {};
        lock.l_type = write ? F_WRLCK : F_RDLCK;
        lock.l_whence = SEEK_SET;
        lock.l_start = 0;
        lock.l_len = 0;
        return fcntl(fd, F_OFD_SETLK, &lock) == 0;
    }
}

namespace Platform
{
    eFile::~eFile()
    {
        Close();
    }

    int eFile::Open(const std::string& path, uint32_t mode)
    {
        Close();
        int flags = O_CLOEXEC;
        writer = (mode & Write) != 0;
        if (writer)
            flags |= O_RDWR | O_CREAT | ((mode & Truncate) ? O_TRUNC : 0);
        else
            flags |= O_RDONLY;
        // Truncation waits until the sharing checks have passed, so that a refused open never
        // empties a file another stream still uses.
        int opened = ::open(path.c_str(), flags & ~O_TRUNC, 0666);
        if (opened < 0)
            return errno;
        struct stat info;
        if (fstat(opened, &info) != 0 || S_ISDIR(info.st_mode))
        {
            int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
            ::close(opened);
            return error;
        }
        auto key = std::make_pair(static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino));
        {
            auto& table = PlatformFileDetail::OpenTable();
            std::lock_guard guard(table.mutex);
            auto it = table.files.find(key);
            if (it != table.files.end() && (writer || it->second < 0))
            {
                ::close(opened);
                return EBUSY;
            }
            if (!PlatformFileDetail::LockRange(opened, writer))
            {
                int error = errno == EACCES || errno == EAGAIN ? EBUSY : errno;
                ::close(opened);
                return error;
            }
            if (writer)
                table.files[key] = -1;
            else
                ++table.files[key];
        }
        fd = opened;
        device = key.first;
        inode = key.second;
        if ((flags & O_TRUNC) != 0 && ftruncate(fd, 0) != 0)
        {
            int error = errno;
            Close();
            return error;
        }
        return 0;
    }

    void eFile::Close()
    {
        if (fd < 0)
            return;
        {
            auto& table = PlatformFileDetail::OpenTable();
            std::lock_guard guard(table.mutex);
            auto it = table.files.find({device, inode});
            if (it != table.files.end())
            {
                if (it->second < 0 || --it->second == 0)
                    table.files.erase(it);
            }
        }
        ::close(fd);
        fd = -1;
    }

    int64_t eFile::ReadAt(int64_t offset, void* buffer, int64_t size, int* error)
    {
        int64_t done = 0;
        while (done < size)
        {
            ssize_t got = ::pread(fd, static_cast<char*>(buffer) + done, static_cast<size_t>(size - done), offset + done);
            if (got < 0)
            {
                if (errno == EINTR)
                    continue;
                if (error)
                    *error = errno;
                return -1;
            }
            if (got == 0)
                break;
            done += got;
        }
        return done;
    }

    int eFile::WriteAt(int64_t offset, const void* buffer, int64_t size)
    {
        int64_t done = 0;
        while (done < size)
        {
            ssize_t put = ::pwrite(fd, static_cast<const char*>(buffer) + done, static_cast<size_t>(size - done), offset + done);
            if (put < 0)
            {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            if (put == 0)
                return ENOSPC;
            done += put;
        }
        return 0;
    }

    int eFile::SetLength(int64_t length)
    {
        return ::ftruncate(fd, length) == 0 ? 0 : errno;
    }

    int64_t eFile::Length() const
    {
        if (fd < 0)
            return -1;
        struct stat info;
        if (fstat(fd, &info) != 0)
            return -1;
        return info.st_size;
    }

    int eFile::Sync()
    {
        return ::fsync(fd) == 0 ? 0 : errno;
    }

    int CopyFile(const std::string& source, const std::string& target)
    {
        int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (in < 0)
            return errno;
        std::string temporary = target + ".copy";
        int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (out < 0)
        {
            int error = errno;
            ::close(in);
            return error;
        }
        char chunk[65536];
        int error = 0;
        for (;;)
        {
            ssize_t got = ::read(in, chunk, sizeof chunk);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
            {
                error = errno;
                break;
            }
            if (got == 0)
                break;
            ssize_t done = 0;
            while (done < got)
            {
                ssize_t put = ::write(out, chunk + done, static_cast<size_t>(got - done));
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0)
                {
                    error = put < 0 ? errno : ENOSPC;
                    break;
                }
                done += put;
            }
            if (error)
                break;
        }
        if (!error && ::fsync(out) != 0)
            error = errno;
        if (::close(out) != 0 && !error)
            error = errno;
        ::close(in);
        if (!error && ::rename(temporary.c_str(), target.c_str()) != 0)
            error = errno;
        if (error)
            ::unlink(temporary.c_str());
        return error;
    }

    int MoveFile(const std::string& source, const std::string& target)
    {
        if (::rename(source.c_str(), target.c_str()) == 0)
            return 0;
        if (errno != EXDEV)
            return errno;
        if (int error = CopyFile(source, target); error != 0)
            return error;
        ::unlink(source.c_str());
        return 0;
    }

    int DeleteFile(const std::string& path)
    {
        if (::unlink(path.c_str()) == 0 || errno == ENOENT)
            return 0;
        return errno;
    }

    int64_t FileSize(const std::string& path)
    {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0)
            return -1;
        return info.st_size;
    }

    int64_t FileTime(const std::string& path)
    {
        struct stat info;
        if (::stat(path.c_str(), &info) != 0)
            return 0;
        return info.st_mtim.tv_sec;
    }

    bool CanAccess(const std::string& path, int mode)
    {
        int saved = errno;
        bool ok = ::access(path.c_str(), mode) == 0;
        errno = saved;
        return ok;
    }

    bool IsFolder(const std::string& path)
    {
        struct stat info;
        return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
}
