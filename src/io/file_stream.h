#pragma once
// Loose disk files: the stream on an open file (a 16 KiB window by default, refilled on reads and
// written back on flushes) and the repository storage of one disk file.
//
// Safe writes: with IO_TEMP the stream writes "<name>.temp" beside the target and replaces the target
// at Close, and only when every write succeeded; a failed write (disk full included) leaves the good
// target untouched, keeps nothing half-written in its place and reports "Failed to save file ...".
// Opening is tried five times 10 ms apart (other programs may hold a file briefly).

#include <cstdint>
#include <string>

#include "io/resource_name.h"
#include "io/storage.h"
#include "io/stream.h"
#include "platform/file.h"

namespace IO
{
    class eFileStream : public eStream
    {
    public:
        static constexpr int32_t kDefaultBuffer = 16384;

        eFileStream() = default;
        eFileStream(const eResourceName& name, uint16_t mode, int32_t bufferSize = 0);
        ~eFileStream() override;

        bool Open(const eResourceName& name, uint16_t mode, int32_t bufferSize = 0);
        // Flushes, closes and, for a stream written through a temporary file, moves it over the
        // target when every write succeeded. False when anything failed.
        bool Close();
        int64_t FileLength() const;
        // Up to n bytes from the position straight from the file in one read (no window), for
        // readers that take a whole file at once; the position moves past them. -1 when the stream
        // has unwritten changes or the read fails (the window path then reads and reports).
        int64_t ReadDirect(void* destination, int64_t n);
        int32_t LastError() const { return lastError; }
        bool IsOpen() const { return file.IsOpen(); }
        const eResourceName& Name() const { return name; }
        const eResourceName& OpenedPath() const { return path; }

        std::string Describe() const override { return name.Path(); }
        void Truncate() override;
        void Flush() override;
        void Fill() override;
        std::string Dump() const override;

    private:
        eResourceName name;
        eResourceName path;
        Platform::eFile file;
        int32_t lastError = 0;
        bool writeFailed = false;
    };

    class eFileStorage : public eStorage
    {
    public:
        eFileStorage() = default;
        eFileStorage(const eResourceName& path, int32_t size);

        std::unique_ptr<eStream> OpenStream(uint16_t mode) override;
        std::string Path() const override { return path.Path(); }
        std::unique_ptr<eStorage> CreateSame() const override { return std::make_unique<eFileStorage>(); }
        void CopyFrom(const eStorage& other) override;
        bool IsAbstract() const override { return false; }
        std::string Describe() const override;
        uint32_t Crc() override;

        eResourceName path;
        uint32_t crc = 0;
    };
}
