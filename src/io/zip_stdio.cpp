#include "io/zip_stdio.h"

#include <cstdio>
#include <unistd.h>

#include <minizip/ioapi.h>

namespace ZipStdioDetail
{
    constexpr size_t kReadBuffer = 16 * 1024;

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
        if (file != nullptr && how[0] == 'r' && how[1] == 'b')
            std::setvbuf(file, nullptr, _IOFBF, kReadBuffer);
        return file;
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
        functions.zopen64_file = &ZipStdioDetail::OpenFile;
        functions.zread_file = &ZipStdioDetail::ReadFile;
        functions.zwrite_file = forWriting ? &ZipStdioDetail::WriteFile : &ZipStdioDetail::WriteNothing;
        functions.ztell64_file = &ZipStdioDetail::TellFile;
        functions.zseek64_file = &ZipStdioDetail::SeekFile;
        functions.zclose_file = forWriting ? &ZipStdioDetail::CloseWrittenFile : &ZipStdioDetail::CloseFile;
        functions.zerror_file = forWriting ? &ZipStdioDetail::StreamError : &ZipStdioDetail::NoError;
        functions.opaque = nullptr;
    }
}
