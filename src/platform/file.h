#pragma once
// Files on disk: the thin layer the engine's file streams and file operations stand on.
//
// Paths are UTF-8 disk paths. Every open denies writing to others, as the engine expects: a file
// open for writing cannot be opened a second time, for reading or writing, and a file open for
// reading cannot be opened for writing (in this process through a table of open files, across
// processes through open-file-description locks). Operations return the system error number
// (0 on success) and never end the process.

#include <cstdint>
#include <string>

namespace Platform
{
    class eFile
    {
    public:
        enum : uint32_t
        {
            Read = 1,
            Write = 2,      // read and write; created when missing
            Truncate = 4,   // with Write: emptied
        };

        eFile() = default;
        ~eFile();
        eFile(const eFile&) = delete;
        eFile& operator=(const eFile&) = delete;

        int Open(const std::string& path, uint32_t mode);
        void Close();
        bool IsOpen() const { return fd >= 0; }
        // Bytes read (short at the end of the file), or -1 with the error number in *error.
        int64_t ReadAt(int64_t offset, void* buffer, int64_t size, int* error);
        int WriteAt(int64_t offset, const void* buffer, int64_t size);
        int SetLength(int64_t length);
        int64_t Length() const;
        int Sync();

    private:
        int fd = -1;
        uint64_t device = 0;
        uint64_t inode = 0;
        bool writer = false;
    };

    // Moves a file over an existing target (copying across file systems); 0 or the error number.
    int MoveFile(const std::string& source, const std::string& target);
    int CopyFile(const std::string& source, const std::string& target);
    // 0 when deleted or already missing, else the error number.
    int DeleteFile(const std::string& path);
    int64_t FileSize(const std::string& path);   // -1 when it cannot be queried
    int64_t FileTime(const std::string& path);   // seconds since 1970, 0 when it cannot be queried
    bool CanAccess(const std::string& path, int mode);
    bool IsFolder(const std::string& path);
}
