#pragma once
// One disk file mapped into the address space: an existing file read-only, or a new file of a given
// size read-write. The store's cloud and workshop services hand whole files to their upload calls
// and receive downloads through it. It works on disk paths, not on repository names; failures are
// reported only through a null Data().

#include <cstdint>
#include <string>

#include "io/resource_name.h"

namespace IO
{
    class eMemoryMappedFile
    {
    public:
        enum eMode : int32_t
        {
            MAP_READ = 0,
            MAP_WRITE = 1,
        };

        // For reading, size is the number of bytes to map (0: the whole file); for writing, the size
        // of the new file. Any other mode is the fatal "Invalid open mode".
        eMemoryMappedFile(const eResourceName& path, uint64_t size, int32_t mode);
        ~eMemoryMappedFile();
        eMemoryMappedFile(const eMemoryMappedFile&) = delete;
        eMemoryMappedFile& operator=(const eMemoryMappedFile&) = delete;

        void OpenRead();
        void OpenWrite();
        void* Data() const { return view; }
        uint64_t Size() const { return mapped; }
        bool IsOpen() const { return open; }
        int32_t LastError() const { return lastError; }
        void Close();

    private:
        std::string path;
        uint64_t size = 0;
        uint64_t mapped = 0;
        bool open = false;
        int file = -1;
        void* view = nullptr;
        int32_t lastError = 0;
    };
}
