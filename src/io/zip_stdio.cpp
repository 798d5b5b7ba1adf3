#include "io/zip_stdio.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <minizip/ioapi.h>

namespace ZipStdioDetail
{
    voidpf ZCALLBACK OpenFile(voidpf, const void* filename, int mode)
    {
        const char* how = nullptr;
        if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) == ZLIB_FILEFUNC_MODE_READ)
            how = "rb";
        else if (mode & ZLIB_FILEFUNC_MODE_EXISTING)
            how = "r+b";
        else if (mode & ZLIB_FILEFUNC_MODE_CREATE)
            how = "wb";
        if (how == nullptr || filename == nullptr)
            return nullptr;
        FILE* file = std::fopen(static_cast<const char*>(filename), how);
        return file;
    }

    // Reading maps the whole archive: minizip goes back to the central directory and the local
    // header for every entry it opens, which through a stdio buffer costs two seeks and two
    // buffer refills per entry; from a mapping it costs two small copies.
    struct eMappedArchive
    {
        const uint8_t* data = nullptr;
        size_t size = 0;
        size_t position = 0;
    };

    voidpf ZCALLBACK OpenMapped(voidpf, const void* filename, int mode)
    {
        if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ || filename == nullptr)
            return nullptr;
        int fd = ::open(static_cast<const char*>(filename), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return nullptr;
        struct stat info;
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        {
            ::close(fd);
            return nullptr;
        }
        auto* archive = new eMappedArchive();
        archive->size = static_cast<size_t>(info.st_size);
        if (archive->size > 0)
        {
            void* view = ::mmap(nullptr, archive->size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (view == MAP_FAILED)
            {
                ::close(fd);
                delete archive;
                return nullptr;
            }
            archive->data = static_cast<const uint8_t*>(view);
        }
        ::close(fd);
        return archive;
    }

    uLong ZCALLBACK ReadMapped(voidpf, voidpf stream, void* buffer, uLong size)
    {
        auto* archive = static_cast<eMappedArchive*>(stream);
        if (archive->position >= archive->size)
            return 0;
        size_t n = std::min<size_t>(size, archive->size - archive->position);
        std::memcpy(buffer, archive->data + archive->position, n);
        archive->position += n;
        return static_cast<uLong>(n);
    }

    ZPOS64_T ZCALLBACK TellMapped(voidpf, voidpf stream)
    {
        return static_cast<eMappedArchive*>(stream)->position;
    }

    long ZCALLBACK SeekMapped(voidpf, voidpf stream, ZPOS64_T offset, int origin)
    {
        auto* archive = static_cast<eMappedArchive*>(stream);
        uint64_t base = 0;
        if (origin == ZLIB_FILEFUNC_SEEK_CUR)
            base = archive->position;
        else if (origin == ZLIB_FILEFUNC_SEEK_END)
            base = archive->size;
        else if (origin != ZLIB_FILEFUNC_SEEK_SET)
            return -1;
        uint64_t target = base + offset;
        if (target < base || target > archive->size)
            return -1;
        archive->position = static_cast<size_t>(target);
        return 0;
    }

    int ZCALLBACK CloseMapped(voidpf, voidpf stream)
    {
        auto* archive = static_cast<eMappedArchive*>(stream);
        if (archive->data != nullptr)
            ::munmap(const_cast<uint8_t*>(archive->data), archive->size);
        delete archive;
        return 0;
    }

    uLong ZCALLBACK ReadFile(voidpf, voidpf stream, void* buffer, uLong size)
    {
        return static_cast<uLong>(std::fread(buffer, 1, size, static_cast<FILE*>(stream)));
    }

    uLong ZCALLBACK WriteFile(voidpf, voidpf stream, const void* buffer, uLong size)
    {
        return static_cast<uLong>(std::fwrite(buffer, 1, size, static_cast<FILE*>(stream)));
    }

    uLong ZCALLBACK WriteNothing(voidpf, voidpf, const void*, uLong)
    {
        return 0;
    }

    ZPOS64_T ZCALLBACK TellFile(voidpf, voidpf stream)
    {
        off_t at = ::ftello(static_cast<FILE*>(stream));
        return at < 0 ? static_cast<ZPOS64_T>(-1) : static_cast<ZPOS64_T>(at);
    }

    long ZCALLBACK SeekFile(voidpf, voidpf stream, ZPOS64_T offset, int origin)
    {
        int whence = SEEK_SET;
        if (origin == ZLIB_FILEFUNC_SEEK_CUR)
            whence = SEEK_CUR;
        else if (origin == ZLIB_FILEFUNC_SEEK_END)
            whence = SEEK_END;
        else if (origin != ZLIB_FILEFUNC_SEEK_SET)
            return -1;
        return ::fseeko(static_cast<FILE*>(stream), static_cast<off_t>(offset), whence) == 0 ? 0 : -1;
    }

    int ZCALLBACK CloseFile(voidpf, voidpf stream)
    {
        return std::fclose(static_cast<FILE*>(stream));
    }

    int ZCALLBACK CloseWrittenFile(voidpf, voidpf stream)
    {
        FILE* file = static_cast<FILE*>(stream);
        int result = std::fflush(file) == 0 && !std::ferror(file) && ::fsync(::fileno(file)) == 0 ? 0 : -1;
        if (std::fclose(file) != 0)
            result = -1;
        return result;
    }

    int ZCALLBACK NoError(voidpf, voidpf)
    {
        return 0;
    }

    int ZCALLBACK StreamError(voidpf, voidpf stream)
    {
        return std::ferror(static_cast<FILE*>(stream));
    }
}

namespace IO::Zip
{
    void FillFileFunctions(zlib_filefunc64_def_s& functions, bool forWriting)
    {
        functions.opaque = nullptr;
        if (!forWriting)
        {
            functions.zopen64_file = &ZipStdioDetail::OpenMapped;
            functions.zread_file = &ZipStdioDetail::ReadMapped;
            functions.zwrite_file = &ZipStdioDetail::WriteNothing;
            functions.ztell64_file = &ZipStdioDetail::TellMapped;
            functions.zseek64_file = &ZipStdioDetail::SeekMapped;
            functions.zclose_file = &ZipStdioDetail::CloseMapped;
            functions.zerror_file = &ZipStdioDetail::NoError;
            return;
        }
        functions.zopen64_file = &ZipStdioDetail::OpenFile;
        functions.zread_file = &ZipStdioDetail::ReadFile;
        functions.zwrite_file = &ZipStdioDetail::WriteFile;
        functions.ztell64_file = &ZipStdioDetail::TellFile;
        functions.zseek64_file = &ZipStdioDetail::SeekFile;
        functions.zclose_file = &ZipStdioDetail::CloseWrittenFile;
        functions.zerror_file = &ZipStdioDetail::StreamError;
    }
}
