#include "base/file_queries.h"

#include "text/unicode_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Core
{
    namespace
    {
        namespace FileQueriesDetail
        {
            constexpr uint64_t kEpochDifference = 116444736000000000ull;  // 1601 to 1970 in 100 ns

            // Opens a regular file only: a folder does not open (as with the system this mirrors), and
            // a named pipe or a device, which could block the open for ever, is never opened. The
            // kind is asked first without opening, then checked again on what was opened.
            int OpenFile(const std::string& path, int flags)
            {
                struct stat info{};
                if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
                    return -1;
                int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK);
                if (fd < 0)
                    return -1;
                if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
                {
                    ::close(fd);
                    return -1;
                }
                return fd;
            }

            enum class eWhich { e_creation, e_access, e_write };

            bool GetTime(const std::string& path, uint64_t* fileTime, eWhich which)
            {
                if (!fileTime)
                    return false;
                struct statx info{};
                unsigned mask = which == eWhich::e_creation ? STATX_BTIME : which == eWhich::e_access ? STATX_ATIME : STATX_MTIME;
                bool ok = statx(AT_FDCWD, path.c_str(), 0, mask | STATX_TYPE, &info) == 0 && (info.stx_mask & mask) &&
                          S_ISREG(info.stx_mode);
                if (!ok)
                    return false;
                const statx_timestamp& stamp = which == eWhich::e_creation ? info.stx_btime
                                               : which == eWhich::e_access ? info.stx_atime
                                                                           : info.stx_mtime;
                *fileTime = ToFileTime(stamp.tv_sec * 1000000000ll + stamp.tv_nsec);
                return true;
            }

            bool SetTime(const std::string& path, const uint64_t* fileTime, eWhich which)
            {
                if (!fileTime || which == eWhich::e_creation)
                    return false;
                int fd = OpenFile(path, O_WRONLY);
                if (fd < 0)
                    return false;
                int64_t ns = FromFileTime(*fileTime);
                timespec times[2];
                times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
                timespec& target = which == eWhich::e_access ? times[0] : times[1];
                target.tv_sec = ns / 1000000000;
                target.tv_nsec = ns % 1000000000;
                if (target.tv_nsec < 0)
                {
                    target.tv_nsec += 1000000000;
                    --target.tv_sec;
                }
                bool ok = futimens(fd, times) == 0;
                ::close(fd);
                return ok;
            }

            bool ForbiddenCharacter(char c, bool separatorsAllowed)
            {
                auto byte = static_cast<unsigned char>(c);
                if (byte < 0x20 || byte == 0x7F)
                    return true;
                switch (c)
                {
                case '<': case '>': case ':': case '"': case '|': case '?': case '*':
                    return true;
                case '/': case '\\':
                    return !separatorsAllowed;
                default:
                    return false;
                }
            }

            bool ValidComponent(std::string_view component)
            {
                return !component.empty() && component != "." && component != "..";
            }
        }
    }

    uint64_t ToFileTime(int64_t unixNanoseconds)
    {
        return static_cast<uint64_t>(unixNanoseconds / 100) + FileQueriesDetail::kEpochDifference;
    }

    int64_t FromFileTime(uint64_t fileTime)
    {
        return (static_cast<int64_t>(fileTime) - static_cast<int64_t>(FileQueriesDetail::kEpochDifference)) * 100;
    }

    int64_t FileSize(const std::string& path)
    {
        struct stat info{};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            return -1;
        return static_cast<int64_t>(info.st_size);
    }

    bool GetFileCreationTime(const std::string& path, uint64_t* fileTime)
    {
        return FileQueriesDetail::GetTime(path, fileTime, FileQueriesDetail::eWhich::e_creation);
    }
    bool GetFileAccessTime(const std::string& path, uint64_t* fileTime)
    {
        return FileQueriesDetail::GetTime(path, fileTime, FileQueriesDetail::eWhich::e_access);
    }
    bool GetFileWriteTime(const std::string& path, uint64_t* fileTime)
    {
        return FileQueriesDetail::GetTime(path, fileTime, FileQueriesDetail::eWhich::e_write);
    }
    bool SetFileCreationTime(const std::string& path, const uint64_t* fileTime)
    {
        return FileQueriesDetail::SetTime(path, fileTime, FileQueriesDetail::eWhich::e_creation);
    }
    bool SetFileAccessTime(const std::string& path, const uint64_t* fileTime)
    {
        return FileQueriesDetail::SetTime(path, fileTime, FileQueriesDetail::eWhich::e_access);
    }
    bool SetFileWriteTime(const std::string& path, const uint64_t* fileTime)
    {
        return FileQueriesDetail::SetTime(path, fileTime, FileQueriesDetail::eWhich::e_write);
    }

    bool FileExists(const std::string& path)
    {
        struct stat info{};
        return ::stat(path.c_str(), &info) == 0;
    }

    bool FileExists(std::u16string_view path)
    {
        return FileExists(WideToUtf8(std::u16string(path)));
    }

    bool DirectoryExists(const std::string& path)
    {
        struct stat info{};
        return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }

    bool IsValidFileName(std::string_view name)
    {
        for (char c : name)
            if (FileQueriesDetail::ForbiddenCharacter(c, false))
                return false;
        return FileQueriesDetail::ValidComponent(name);
    }

    bool IsValidPathName(std::string_view name)
    {
        for (char c : name)
            if (FileQueriesDetail::ForbiddenCharacter(c, true))
                return false;
        if (name.empty())
            return false;
        size_t start = 0;
        while (true)
        {
            size_t end = name.find_first_of("/\\", start);
            std::string_view component = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            if (!FileQueriesDetail::ValidComponent(component))
                return false;
            if (end == std::string_view::npos)
                return true;
            start = end + 1;
        }
    }
}
