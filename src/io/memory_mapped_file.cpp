#include "io/memory_mapped_file.h"

#include "core/report.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace IO
{
    eMemoryMappedFile::eMemoryMappedFile(const eResourceName& name, uint64_t bytes, int32_t mode)
        : path(name.Path()), size(bytes)
    {
        switch (mode)
        {
        case MAP_READ:
            OpenRead();
            break;
        case MAP_WRITE:
            OpenWrite();
            break;
        default:
            FatalError(eReportPlace{"eMemoryMappedFile", 0}, "Invalid open mode", APP_ERROR);
        }
    }

    eMemoryMappedFile::~eMemoryMappedFile()
    {
        Close();
    }

    void eMemoryMappedFile::OpenRead()
    {
        file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0)
        {
            lastError = errno;
            return;
        }
        struct stat info;
        if (::fstat(file, &info) != 0 || info.st_size <= 0)
        {
            // An empty file has no mapping.
            lastError = errno ? errno : EINVAL;
            ::close(file);
            file = -1;
            return;
        }
        const uint64_t length = uint64_t(info.st_size);
        mapped = size == 0 || size > length ? length : size;
        void* bytes = ::mmap(nullptr, size_t(mapped), PROT_READ, MAP_SHARED, file, 0);
        if (bytes == MAP_FAILED)
        {
            lastError = errno;
            mapped = 0;
        }
        else
            view = bytes;
        open = true;
    }

    void eMemoryMappedFile::OpenWrite()
    {
        file = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (file < 0)
        {
            lastError = errno;
            return;
        }
        // The mapping's maximum size is the low 32 bits of the size; an empty mapping is refused.
        const uint64_t length = size & 0xFFFFFFFFull;
        if (length == 0 || ::ftruncate(file, off_t(length)) != 0)
        {
            lastError = length == 0 ? EINVAL : errno;
            ::close(file);
            file = -1;
            return;
        }
        mapped = length;
        void* bytes = ::mmap(nullptr, size_t(mapped), PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        if (bytes == MAP_FAILED)
        {
            lastError = errno;
            mapped = 0;
        }
        else
            view = bytes;
        open = true;
    }

    void eMemoryMappedFile::Close()
    {
        if (view)
            ::munmap(view, size_t(mapped));
        view = nullptr;
        mapped = 0;
        if (file >= 0)
            ::close(file);
        file = -1;
        open = false;
    }
}
