#include "io/file_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "core/debug_print.h"
#include "base/fatal_error.h"
#include "io/system.h"
#include "platform/directory.h"
#include "platform/thread.h"
#include "text/hash.h"

namespace FileStreamDetail
{
    std::string Message(const char* format, const std::string& text, int code)
    {
        char buffer[2048];
        std::snprintf(buffer, sizeof buffer, format, text.c_str(), code);
        return buffer;
    }
}

namespace IO
{
    eFileStream::eFileStream(const eResourceName& fileName, uint16_t mode, int32_t bufferSize)
    {
        SetFlags(mode);
        if (!fileName.empty())
            Open(fileName, mode, bufferSize);
    }

    eFileStream::~eFileStream()
    {
        // A close that fails in a destructor has been reported through the stream's flags already.
        Close();
    }

    bool eFileStream::Open(const eResourceName& fileName, uint16_t mode, int32_t bufferSize)
    {
        Close();
        SetFlags(mode);
        name = fileName;
        path = fileName;
        writeFailed = false;
        bool writing = (mode & (IO_WRITE | IO_TRUNCATE)) != 0;
        if (writing)
        {
            eResourceName folder = path.Part(eResourceName::Folder);
            if (!folder.empty() && !Platform::CanAccess(folder.Path(), 0))
            {
                DebugPrint("Create folder '%s'", folder.c_str());
                System::CreatePath(folder);
            }
        }
        if ((mode & IO_TEMP) != 0 && writing)
            path = eResourceName(name.Path() + ".temp");
        uint32_t openMode = (mode & IO_WRITE) != 0 ? (Platform::eFile::Write | ((mode & IO_TRUNCATE) ? uint32_t(Platform::eFile::Truncate) : 0u))
                                                   : uint32_t(Platform::eFile::Read);
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            int error = file.Open(path.Path(), openMode);
            lastError = error;
            if (error == 0)
            {
                int64_t length = file.Length();
                int64_t size = bufferSize > 0 ? bufferSize : kDefaultBuffer;
                if ((mode & IO_WRITE) == 0 && length < size)
                    size = length;
                bufferOffset = 0;
                AllocateBuffer(static_cast<uint64_t>(size), static_cast<uint64_t>(length));
                Fill();
                return !Failed();
            }
            if (attempt < 4)
                Platform::SleepMs(10);
        }
        ReportError(FileStreamDetail::Message("Failed to open file %s (code %d)", name.Path(), lastError));
        flags |= IO_FAILED;
        return false;
    }

    int64_t eFileStream::FileLength() const
    {
        return file.IsOpen() ? file.Length() : -1;
    }

    void eFileStream::Fill()
    {
        eStream::Fill();
        if (!file.IsOpen() || buffer == nullptr || Failed())
            return;
        int error = 0;
        int64_t got = file.ReadAt(bufferOffset, buffer, static_cast<int64_t>(bufferSize), &error);
        if (got < 0)
        {
            lastError = error;
            ReportError(FileStreamDetail::Message("Failed to read file %s (code %d)", name.Path(), error));
        }
    }

    int64_t eFileStream::ReadDirect(void* destination, int64_t n)
    {
        eLockGuard guard(*this);
        if (!file.IsOpen() || Failed() || (flags & IO_CHANGED) != 0)
            return -1;
        const int64_t want = std::min<int64_t>(n, endOfStream - position);
        if (want <= 0)
            return 0;
        int error = 0;
        const int64_t got = file.ReadAt(bufferOffset + position, destination, want, &error);
        if (got < 0)
            return -1;
        position += got;
        return got;
    }

    void eFileStream::Flush()
    {
        if (file.IsOpen() && (flags & IO_WRITE) != 0 && (flags & IO_CHANGED) != 0)
        {
            int64_t upto = std::max<int64_t>(position, std::min<int64_t>(endOfStream, bufferEnd));
            if (upto > 0)
            {
                int error = file.WriteAt(bufferOffset, buffer, upto);
                if (error != 0)
                {
                    lastError = error;
                    writeFailed = true;
                    if (error == ENOSPC)
                    {
                        DebugPrint("File %s write failed! (code %d)", path.c_str(), error);
                        flags &= ~IO_WRITE;
                    }
                    else
                    {
                        ReportError(FileStreamDetail::Message("File %s write failed! (code %d)", path.Path(), error));
                    }
                }
            }
        }
        eStream::Flush();
    }

    void eFileStream::Truncate()
    {
        eStream::Truncate();
        if (file.IsOpen())
        {
            Flush();
            lastError = file.SetLength(Position());
        }
    }

    bool eFileStream::Close()
    {
        if (!file.IsOpen())
            return !writeFailed && !Failed();
        bool writing = (flags & (IO_WRITE | IO_CHANGED)) != 0;
        if (writing)
            Flush();
        if (path != name && !writeFailed)
        {
            // The new content must be on disk before it replaces the old.
            if (int error = file.Sync(); error != 0)
            {
                lastError = error;
                writeFailed = true;
            }
        }
        file.Close();
        FreeBuffer();
        bufferSize = 0;
        bufferEnd = 0;
        position = 0;
        endOfStream = 0;
        if (path == name)
            return !writeFailed;
        if (writeFailed)
        {
            // Nothing half-written replaces the target: the good file stays as it was.
            Platform::DeleteFile(path.Path());
            ReportError(FileStreamDetail::Message("Failed to save file %s (code %d)", name.Path(), lastError));
            flags |= IO_FAILED;
            return false;
        }
        int error = 0;
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            if (System::MoveFile(path, name, &error))
            {
                System::DeleteFile(path);
                return true;
            }
            Platform::SleepMs(10);
        }
        if (error != 0)
        {
            lastError = error;
            ReportError(FileStreamDetail::Message("Failed to save file %s (code %d)", name.Path(), error));
            flags |= IO_FAILED;
            return false;
        }
        System::DeleteFile(path);
        return true;
    }

    std::string eFileStream::Dump() const
    {
        return "FileStream '" + name.Path() + "'" + eStream::Dump();
    }

    // File storages

    eFileStorage::eFileStorage(const eResourceName& filePath, int32_t fileSize) : path(filePath)
    {
        size = fileSize;
    }

    std::unique_ptr<eStream> eFileStorage::OpenStream(uint16_t mode)
    {
        if ((mode & (IO_WRITE | IO_TRUNCATE)) != 0)
        {
            eResourceName folder = path.Part(eResourceName::Folder);
            if (int error = Platform::CreateFolders(folder.Path()); error != 0)
                WarningString(eReportPlace{"eIOStreamFile", 105},
                              "Failed to create folder " + folder.Path() + " (code " + std::to_string(error) + ")");
        }
        if ((mode & (IO_READ | IO_WRITE | IO_TRUNCATE)) != IO_READ)
            crc = 0;
        auto stream = std::make_unique<eFileStream>();
        stream->SetFlags(mode);
        if (!path.empty())
            stream->Open(path, mode);
        return stream;
    }

    void eFileStorage::CopyFrom(const eStorage& other)
    {
        eStorage::CopyFrom(other);
        if (const auto* file = dynamic_cast<const eFileStorage*>(&other))
        {
            path = file->path;
            crc = file->crc;
        }
    }

    std::string eFileStorage::Describe() const
    {
        return "file:" + path.Path() + " " + std::to_string(size) + " bytes";
    }

    uint32_t eFileStorage::Crc()
    {
        if (crc != 0 || size == 0)
            return crc;
        eFileStream stream(path, IO_READ);
        uint32_t running = 0;
        uint8_t chunk[512];
        int64_t got;
        while ((got = stream.ReadSome(chunk, sizeof chunk)) > 0)
            running = Crc32(chunk, static_cast<uint32_t>(got), running);
        crc = running;
        return crc;
    }
}
