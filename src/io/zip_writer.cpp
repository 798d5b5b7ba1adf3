#include "io/zip_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <minizip/zip.h>

#include "base/fatal_error.h"
#include "io/stream.h"
#include "io/system.h"
#include "io/zip_file.h"
#include "io/zip_stdio.h"
#include "text/format.h"

namespace IO::Zip
{
    eZipFileWriter::eZipFileWriter(std::shared_ptr<eZipFile> archive) : archive(std::move(archive)) {}

    eZipFileWriter::~eZipFileWriter()
    {
        Close();
    }

    std::string eZipFileWriter::TempPath() const
    {
        return archive->Path().Path() + ".temp";
    }

    uint32_t eZipFileWriter::PackDosDate(const eDate& d)
    {
        uint32_t year = d.year;
        if (year >= 1980)
            year -= 1980;
        else if (year >= 80)
            year -= 80;
        uint32_t date = d.day + 32 * (d.month + 1) + 512 * year;
        uint32_t time = d.seconds / 2 + 32 * d.minutes + 2048 * d.hours;
        return (date << 16) | time;
    }

    void* eZipFileWriter::OpenHandle(const std::string& path)
    {
        uint32_t flags = archive->GetFlags() & 0xFF;
        int append = APPEND_STATUS_CREATE;
        if (flags & eZipFile::ZIP_CREATE)
            append = APPEND_STATUS_CREATE;
        else if (flags & eZipFile::ZIP_CREATE_AFTER)
            append = APPEND_STATUS_CREATEAFTER;
        else if (flags & eZipFile::ZIP_ADD_IN_ZIP)
            append = APPEND_STATUS_ADDINZIP;

        zlib_filefunc64_def functions{};
        FillFileFunctions(functions, true);
        const char* comment = nullptr;
        errno = 0;
        zipFile zip = zipOpen2_64(path.c_str(), append, &comment, &functions);
        if (zip != nullptr)
        {
            if (comment != nullptr)
                globalComment = comment;
            return zip;
        }
        int error = errno;
        char message[2048];
        std::snprintf(message, sizeof message, "Can not open file for write %s.\nError %d (%s). LE=%ld",
                      archive->Path().c_str(), error, std::strerror(error), static_cast<long>(error));
        if (archive->GetFlags() & eZipFile::ZIP_FATAL)
            FatalError(eReportPlace{"eZipFileWriter", 93}, message, APP_ERROR);
        Warning(eReportPlace{"eZipFileWriter", 97}, message);
        return nullptr;
    }

    bool eZipFileWriter::Open()
    {
        std::string temp = TempPath();
        eResourceName target = archive->Path();
        uint32_t flags = archive->GetFlags() & 0xFF;
        bool extend = !(flags & eZipFile::ZIP_CREATE) &&
                      (flags & (eZipFile::ZIP_CREATE_AFTER | eZipFile::ZIP_ADD_IN_ZIP)) != 0;
        System::DeleteFile(eResourceName(temp));
        // Extending works on a copy, so that the archive on disk stays whole until the end.
        if (extend && System::CanAccess(target, 0) && !System::CopyFile(target, eResourceName(temp)))
        {
            Warning(eReportPlace{"eZipFileWriter", 0}, ("Can not copy " + target.Path() + " to " + temp).c_str());
            return false;
        }
        handle = OpenHandle(temp);
        if (handle == nullptr)
        {
            if (extend)
                System::DeleteFile(eResourceName(temp));
            return false;
        }
        closed = false;
        failed = false;
        return true;
    }

    void eZipFileWriter::SetGlobalComment(const std::string& text)
    {
        if (&text != &globalComment)
            globalComment = text;
    }

    void eZipFileWriter::Fail(const char* what, int code)
    {
        if (!failed)
        {
            WarningString(eReportPlace{"eZipFileWriter", 0},
                          eFormat("%s failed for %s (minizip %d)").Arg(what).Arg(archive->Path().Path()).Arg(code).Text());
        }
        failed = true;
    }

    bool eZipFileWriter::BeginEntry(const std::string& name)
    {
        eEntryInfo info;
        info.name = name;
        info.method = method;
        info.level = level;
        return BeginEntry(info) == ZIP_OK;
    }

    int eZipFileWriter::BeginEntry(const eEntryInfo& given)
    {
        if (entryOpen)
            EndEntry();
        if (handle == nullptr)
            return ZIP_PARAMERROR;
        eEntryInfo info = given;
        if (info.dosDate == 0 || info.date.year == 0)
        {
            std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            info.date.seconds = static_cast<uint32_t>(local.tm_sec);
            info.date.minutes = static_cast<uint32_t>(local.tm_min);
            info.date.hours = static_cast<uint32_t>(local.tm_hour);
            info.date.day = static_cast<uint32_t>(local.tm_mday);
            info.date.month = static_cast<uint32_t>(local.tm_mon);
            info.date.year = static_cast<uint32_t>(local.tm_year + 1900);
        }
        zip_fileinfo fileInfo{};
        fileInfo.tmz_date.tm_sec = info.date.seconds;
        fileInfo.tmz_date.tm_min = info.date.minutes;
        fileInfo.tmz_date.tm_hour = info.date.hours;
        fileInfo.tmz_date.tm_mday = info.date.day;
        fileInfo.tmz_date.tm_mon = info.date.month;
        fileInfo.tmz_date.tm_year = info.date.year;
        fileInfo.dosDate = info.dosDate;
        fileInfo.internal_fa = info.internalAttributes;
        fileInfo.external_fa = info.externalAttributes;
        int code = zipOpenNewFileInZip64(handle, info.name.c_str(), &fileInfo,
                                         info.localExtra.empty() ? nullptr : info.localExtra.data(),
                                         static_cast<uInt>(info.localExtra.size()), nullptr, 0,
                                         info.comment.empty() ? nullptr : info.comment.c_str(), info.method,
                                         info.level, 0);
        if (code != ZIP_OK)
            Fail("zipOpenNewFileInZip64", code);
        else
            entryOpen = true;
        return code;
    }

    bool eZipFileWriter::Write(const void* bytes, uint32_t size)
    {
        if (!entryOpen)
            return false;
        int code = zipWriteInFileInZip(handle, bytes, size);
        if (code != ZIP_OK)
        {
            Fail("zipWriteInFileInZip", code);
            return false;
        }
        return true;
    }

    bool eZipFileWriter::Write(eStream& stream)
    {
        if (!entryOpen)
            return false;
        if (dynamic_cast<eBufferStream*>(&stream) != nullptr)
            return Write(stream.BufferStart(), static_cast<uint32_t>(stream.Length()));
        eMemoryStream copy(static_cast<uint64_t>(stream.Length() > 0 ? stream.Length() : 256));
        copy.CopyFrom(stream, 0);
        return Write(copy.BufferStart(), static_cast<uint32_t>(copy.Length()));
    }

    bool eZipFileWriter::EndEntry()
    {
        if (!entryOpen)
            return false;
        entryOpen = false;
        int code = zipCloseFileInZip(handle);
        if (code != ZIP_OK)
        {
            Fail("zipCloseFileInZip", code);
            return false;
        }
        return true;
    }

    void eZipFileWriter::Discard()
    {
        System::DeleteFile(eResourceName(TempPath()));
    }

    bool eZipFileWriter::Close()
    {
        if (closed)
            return result;
        if (entryOpen)
            EndEntry();
        if (handle == nullptr)
            return result;
        int code = zipClose(handle, globalComment.empty() ? nullptr : globalComment.c_str());
        handle = nullptr;
        closed = true;
        if (code != ZIP_OK)
            Fail("zipClose", code);
        if (!failed)
        {
            int error = 0;
            if (!System::MoveFile(eResourceName(TempPath()), archive->Path(), &error))
                Fail("replacing the archive", error);
        }
        if (failed)
            Discard();
        result = !failed;
        return result;
    }

    bool eZipFileWriter::TestWrite()
    {
        std::string probe = TempPath() + ".test";
        void* test = OpenHandle(probe);
        if (test == nullptr)
            return false;
        zipClose(test, globalComment.empty() ? nullptr : globalComment.c_str());
        System::DeleteFile(eResourceName(probe));
        return true;
    }
}
