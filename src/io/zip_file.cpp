#include "io/zip_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

#include <libdeflate.h>
#include <minizip/unzip.h>

#include "base/fatal_error.h"
#include "core/thread_storage.h"
#include "io/system.h"
#include "io/zip_stdio.h"
#include "io/zip_writer.h"
#include "text/format.h"
#include "text/hash.h"

namespace ZipFileDetail
{
    void FillEntry(const IO::Zip::eZipIndexRecord& record, uint64_t archiveSize, IO::Zip::eZipEntry& entry)
    {
        entry.archiveSize = archiveSize;
        entry.offset = record.offset;
        entry.size = static_cast<uint32_t>(record.info.uncompressedSize);
        entry.time = record.time;
        entry.crc = record.info.crc;
        entry.storedName = record.storedName;
        entry.name = eResourceName::Normalized(record.storedName);
        entry.compressedSize = record.info.compressedSize;
        entry.method = record.info.compressionMethod;
    }

    bool IsFolderName(const eResourceName& name)
    {
        return !name.empty() && name.Path().back() == '/';
    }

    // minizip's case-insensitive name comparison: a-z as A-Z, every other byte exactly.
    bool SameNameIgnoringAsciiCase(const std::string& a, const std::string& b)
    {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
        {
            unsigned char x = static_cast<unsigned char>(a[i]);
            unsigned char y = static_cast<unsigned char>(b[i]);
            if (x >= 'a' && x <= 'z')
                x = static_cast<unsigned char>(x - 'a' + 'A');
            if (y >= 'a' && y <= 'z')
                y = static_cast<unsigned char>(y - 'a' + 'A');
            if (x != y)
                return false;
        }
        return true;
    }

    // What identifies a version of a file on disk: size, write time to the nanosecond and the
    // file itself (a package replaced by rename within one second keeps neither its inode).
    struct eFileStamp
    {
        int64_t size = -1;
        int64_t time = 0;
        uint64_t id = 0;
        bool operator==(const eFileStamp&) const = default;
    };

    eFileStamp StampOf(const std::string& path)
    {
        eFileStamp stamp;
        struct stat info;
        if (::stat(path.c_str(), &info) != 0)
            return stamp;
        stamp.size = static_cast<int64_t>(info.st_size);
        stamp.time = static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        stamp.id = static_cast<uint64_t>(info.st_ino) ^ (static_cast<uint64_t>(info.st_dev) << 40);
        return stamp;
    }

    struct eHandleBox
    {
        unzFile handle = nullptr;
    };

    // One decompressor and one buffer of compressed bytes per thread: entries are read by many
    // threads at once, each through a handle of its own.
    struct eInflateScratch
    {
        struct eFree
        {
            void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
        };
        std::unique_ptr<libdeflate_decompressor, eFree> decompressor{libdeflate_alloc_decompressor()};
        std::vector<unsigned char> compressed;
    };

    eInflateScratch& InflateScratch()
    {
        thread_local eInflateScratch scratch;
        return scratch;
    }

    // Reads the entry's compressed bytes (the handle stands on it, opened raw) whole into the
    // buffer: exactly the recorded count must arrive.
    bool ReadRaw(unzFile handle, unsigned char* buffer, uint64_t count)
    {
        uint64_t done = 0;
        while (done < count)
        {
            uint64_t step = std::min<uint64_t>(count - done, 1u << 30);
            int got = unzReadCurrentFile(handle, buffer + done, static_cast<unsigned>(step));
            if (got <= 0)
                return false;
            done += static_cast<uint64_t>(got);
        }
        return true;
    }
}

namespace IO::Zip
{
    int64_t DosDateToTime(uint32_t dosDate)
    {
        uint32_t date = dosDate >> 16;
        uint32_t clock = dosDate & 0xFFFF;
        int day = static_cast<int>(date & 0x1F);
        int month = static_cast<int>((date >> 5) & 0x0F);
        int year = static_cast<int>(date >> 9) + 1980;
        int hours = static_cast<int>(clock >> 11);
        int minutes = static_cast<int>((clock >> 5) & 0x3F);
        int seconds = static_cast<int>(clock & 0x1F) * 2;
        if (day < 1 || day > 31 || month < 1 || month > 12 || hours > 23 || minutes > 59 || seconds > 59)
            return 0;
        // Days from the civil date (proleptic Gregorian), taken as UTC: the archive's time is kept
        // as written.
        int y = month <= 2 ? year - 1 : year;
        int era = y / 400;
        int yoe = y - era * 400;
        int mp = (month + 9) % 12;
        int doy = (153 * mp + 2) / 5 + day - 1;
        int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        int64_t days = static_cast<int64_t>(era) * 146097 + doe - 719468;
        return days * 86400 + hours * 3600 + minutes * 60 + seconds;
    }

    bool IsSafeEntryName(const std::string& name)
    {
        if (name.empty() || name.front() == '/')
            return false;
        if (name.find(':') != std::string::npos)
            return false;
        // NUL would cut the name in every later use; other control bytes make names that print
        // as something else in reports and on disk.
        for (char c : name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                return false;
        size_t start = 0;
        while (start <= name.size())
        {
            size_t end = name.find('/', start);
            if (end == std::string::npos)
                end = name.size();
            if (name.compare(start, end - start, "..") == 0 && end - start == 2)
                return false;
            start = end + 1;
        }
        return true;
    }

    bool IsPlausibleSize(const eZipEntry& entry)
    {
        // Deflate codes at best a 258-byte match in about two bits; the slack covers a final block.
        constexpr uint64_t kGreatestExpansion = 1032;
        constexpr uint64_t kSlack = 1024;
        if (entry.archiveSize != 0 && entry.compressedSize > entry.archiveSize)
            return false;
        if (entry.method == 0)
            return entry.size == entry.compressedSize;
        if (entry.method == 8)
            return entry.size <= entry.compressedSize * kGreatestExpansion + kSlack;
        // No other method can be decompressed: its size is no reason to make a buffer.
        return false;
    }

    // ---- eZipFile ----

    std::shared_ptr<eZipFile> eZipFile::Create(const eResourceName& path, uint32_t flags)
    {
        return std::shared_ptr<eZipFile>(new eZipFile(path, flags));
    }

    std::unique_ptr<eZipFileReader> eZipFile::CreateReader()
    {
        std::unique_ptr<eZipFileReader> reader;
        if (flags & ZIP_MULTI_THREAD)
            reader = std::make_unique<eZipFileReader_MT>(shared_from_this());
        else
            reader = std::make_unique<eZipFileReader_ST>(shared_from_this());
        reader->Open();
        return reader;
    }

    std::unique_ptr<eZipFileWriter> eZipFile::CreateWriter()
    {
        auto writer = std::make_unique<eZipFileWriter>(shared_from_this());
        if (!writer->Open())
            return nullptr;
        return writer;
    }

    uint64_t InflateBudgetFor(uint64_t archiveBytes)
    {
        constexpr uint64_t kLeast = 64ull << 20;
        constexpr uint64_t kMost = 1ull << 30;
        return std::clamp(archiveBytes * 64, kLeast, kMost);
    }

    bool eZipFile::TakeFromBudget(uint64_t bytes)
    {
        if (flags & ZIP_FATAL)
            return true;
        std::lock_guard guard(budgetLock);
        if (!budgetSet)
        {
            int64_t fileSize = System::FileSize(path);
            budget = InflateBudgetFor(fileSize > 0 ? static_cast<uint64_t>(fileSize) : 0);
            budgetSet = true;
        }
        if (bytes > budget)
        {
            WarningString(eReportPlace{"eZipFile", 0},
                          eFormat("Archive %1% would unpack to more than its budget allows; entry of %2% bytes refused")
                              .Arg(path.Path())
                              .Arg(std::to_string(bytes))
                              .Text());
            return false;
        }
        budget -= bytes;
        return true;
    }

    void eZipFile::ReturnToBudget(uint64_t bytes)
    {
        if (flags & ZIP_FATAL)
            return;
        std::lock_guard guard(budgetLock);
        budget += bytes;
    }

    void eZipFile::SetBudget(uint64_t bytes)
    {
        std::lock_guard guard(budgetLock);
        budget = bytes;
        budgetSet = true;
    }

    bool eZipFile::ReadEntry(const eResourceName& name, std::vector<uint8_t>& out)
    {
        eZipFileReader_ST reader(shared_from_this());
        reader.Open();
        eZipEntry entry;
        if (!reader.FindEntry(name.Path(), entry) || !IsPlausibleSize(entry) || !TakeFromBudget(entry.size))
            return false;
        std::vector<uint8_t> bytes(entry.size, 0);
        if (!reader.ReadEntryData(entry, bytes.data(), entry.size))
        {
            ReturnToBudget(entry.size);
            return false;
        }
        out.swap(bytes);
        return true;
    }

    std::string eZipFile::EntryUrl(const eZipEntry& entry) const
    {
        return "zip://./" + path.Path() + "!/" + entry.name.Path();
    }

    // ---- eZipFileReader ----

    eZipFileReader::eZipFileReader(std::shared_ptr<eZipFile> archive) : archive(std::move(archive)) {}

    eZipFileReader::~eZipFileReader() = default;

    bool eZipFileReader::Open()
    {
        unzFile handle = Handle();
        unz_global_info64 info{};
        if (handle == nullptr || unzGetGlobalInfo64(handle, &info) != UNZ_OK)
        {
            entryCount = 0;
            return false;
        }
        entryCount = static_cast<uint32_t>(info.number_entry);
        return true;
    }

    void* eZipFileReader::OpenHandle()
    {
        zlib_filefunc64_def functions{};
        FillFileFunctions(functions, false);
        const std::string& path = archive->Path().Path();
        errno = 0;
        unzFile handle = unzOpen2_64(path.c_str(), &functions);
        if (handle != nullptr)
            return handle;
        int error = errno;
        uint64_t length = 0;
        uint32_t crc = FileChecksum(path, &length);
        char message[2048];
        std::snprintf(message, sizeof message, "Can not open file to read %s.\nError %d (%s). LE=%ld. CS=%08X L=%llu",
                      path.c_str(), error, std::strerror(error), static_cast<long>(error), crc,
                      static_cast<unsigned long long>(length));
        if (archive->GetFlags() & eZipFile::ZIP_FATAL)
            FatalError(eReportPlace{"eZipFileReader", 51}, message, APP_ERROR);
        Warning(eReportPlace{"eZipFileReader", 55}, message);
        return nullptr;
    }

    void eZipFileReader::ReadIndex()
    {
        if (!indexed)
            BuildIndex();
    }

    void eZipFileReader::BuildIndex()
    {
        uint32_t flags = archive->GetFlags();
        bool cached = (flags & eZipFile::ZIP_INDEXED) && !(flags & eZipFile::ZIP_WRITE);
        int64_t fileSize = System::FileSize(archive->Path());
        archiveSize = fileSize > 0 ? static_cast<uint64_t>(fileSize) : 0;
        if (cached && eZipFileIndexer::Instance().Lookup(*this, index))
        {
            indexed = true;
            return;
        }
        unzFile handle = Handle();
        index.clear();
        if (handle == nullptr)
        {
            indexed = true;
            return;
        }
        const std::string& path = archive->Path().Path();
        // The count comes from the archive: a forged one must not size the index beyond what the
        // file could hold (a central-directory record takes at least 46 bytes).
        index.reserve(std::min<uint64_t>(entryCount, fileSize > 0 ? static_cast<uint64_t>(fileSize) / 46 : 0));
        int result = unzGoToFirstFile(handle);
        while (result != UNZ_END_OF_LIST_OF_FILE)
        {
            eZipIndexRecord record;
            record.offset = unzGetOffset64(handle);
            unz_file_info64 info{};
            char name[kNameBufferSize];
            if (result != UNZ_OK ||
                unzGetCurrentFileInfo64(handle, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
            {
                std::string message = eFormat("Corrupted entry found in %s at offset %llu")
                                          .Arg(path)
                                          .Arg(static_cast<unsigned long long>(record.offset))
                                          .Text();
                if (flags & eZipFile::ZIP_FATAL)
                    FatalErrorString(eReportPlace{"eZipFileReader", 140}, message, APP_ERROR);
                // Saves and downloads come from outside: a broken directory makes the archive
                // unreadable, which its owner reports, instead of ending the program.
                WarningString(eReportPlace{"eZipFileReader", 140}, message);
                index.clear();
                break;
            }
            // A name that does not fit the buffer is cut by minizip and a name with a NUL byte
            // would be cut by every later use: neither may stand for a file of the archive.
            // minizip leaves the buffer unterminated when the name fills it.
            name[kNameBufferSize - 1] = '\0';
            size_t stored = ::strnlen(name, kNameBufferSize);
            bool keep = info.size_filename < kNameBufferSize && stored == info.size_filename;
            std::string normalised = eResourceName::Normalized(std::string(name, stored)).Path();
            if (keep && !IsSafeEntryName(normalised))
                keep = false;
            if (!keep)
            {
                WarningString(eReportPlace{"eZipFileReader", 0},
                              eFormat("Unsafe entry name in package %1% skipped: %2%").Arg(path).Arg(std::string(name, stored)).Text());
            }
            else
            {
                record.storedName.assign(name, stored);
                record.time = DosDateToTime(static_cast<uint32_t>(info.dosDate));
                record.info.versionMadeBy = static_cast<uint32_t>(info.version);
                record.info.versionNeeded = static_cast<uint32_t>(info.version_needed);
                record.info.flag = static_cast<uint32_t>(info.flag);
                record.info.compressionMethod = static_cast<uint32_t>(info.compression_method);
                record.info.dosDate = static_cast<uint32_t>(info.dosDate);
                record.info.crc = static_cast<uint32_t>(info.crc);
                record.info.compressedSize = info.compressed_size;
                record.info.uncompressedSize = info.uncompressed_size;
                record.info.nameSize = static_cast<uint32_t>(info.size_filename);
                record.info.extraSize = static_cast<uint32_t>(info.size_file_extra);
                record.info.commentSize = static_cast<uint32_t>(info.size_file_comment);
                record.info.diskNumberStart = static_cast<uint32_t>(info.disk_num_start);
                record.info.internalAttributes = static_cast<uint32_t>(info.internal_fa);
                record.info.externalAttributes = static_cast<uint32_t>(info.external_fa);
                index.push_back(std::move(record));
            }
            result = unzGoToNextFile(handle);
        }
        if (cached)
            eZipFileIndexer::Instance().Store(*this, index);
        indexed = true;
    }

    std::unique_ptr<eZipEntry> eZipFileReader::FindEntry(const std::string& name)
    {
        auto entry = std::make_unique<eZipEntry>();
        if (!FindEntry(name, *entry))
            return nullptr;
        return entry;
    }

    bool eZipFileReader::FindEntry(const std::string& name, eZipEntry& entry)
    {
        if (!indexed)
            ReadIndex();
        for (const eZipIndexRecord& record : index)
        {
            if (ZipFileDetail::SameNameIgnoringAsciiCase(record.storedName, name))
            {
                ZipFileDetail::FillEntry(record, archiveSize, entry);
                return true;
            }
        }
        return false;
    }

    bool eZipFileReader::FindNormalisedEntry(const eResourceName& name, eZipEntry& entry)
    {
        if (!indexed)
            ReadIndex();
        for (const eZipIndexRecord& record : index)
        {
            if (eResourceName::Normalized(record.storedName).Path() == name.Path())
            {
                ZipFileDetail::FillEntry(record, archiveSize, entry);
                return true;
            }
        }
        return false;
    }

    void eZipFileReader::ForEachEntry(std::function<void(const eZipEntry*)> function, bool skipFolders)
    {
        if (!indexed)
            ReadIndex();
        for (const eZipIndexRecord& record : index)
        {
            eZipEntry entry;
            ZipFileDetail::FillEntry(record, archiveSize, entry);
            bool folder = ZipFileDetail::IsFolderName(entry.name);
            if (folder && skipFolders)
                continue;
            if (!folder && entry.crc == 0 && entry.size > 0)
            {
                WarningString(eReportPlace{"eZipFileReader", 221},
                              eFormat("no crc for file in package %1% for file %2%. performance may be slowed")
                                  .Arg(archive->Path().Path())
                                  .Arg(entry.name.Path())
                                  .Text());
            }
            function(&entry);
        }
    }

    bool eZipFileReader::ReadEntryData(const eZipEntry& entry, void* buffer, uint32_t size)
    {
        // The caller sizes the buffer to the entry; anything else cannot hold the entry whole.
        if (size != entry.size)
            return false;
        unzFile handle = Handle();
        if (handle == nullptr || !IsPlausibleSize(entry))
            return false;
        if (unzGetOffset64(handle) != entry.offset && unzSetOffset64(handle, entry.offset) != UNZ_OK)
            return false;
        // Sizes are known, so the entry's raw bytes are read at once and inflated in one call,
        // which is several times faster than zlib's stream.
        int method = 0;
        int level = 0;
        if (unzOpenCurrentFile2(handle, &method, &level, 1) != UNZ_OK)
            return false;
        bool whole = false;
        if (static_cast<uint32_t>(method) != entry.method)
            whole = false;
        else if (method == 0)
            whole = entry.compressedSize == size && ZipFileDetail::ReadRaw(handle, static_cast<unsigned char*>(buffer), size);
        else if (method == 8)
        {
            ZipFileDetail::eInflateScratch& scratch = ZipFileDetail::InflateScratch();
            scratch.compressed.resize(entry.compressedSize);
            // With no count of output bytes asked for, the decompressor succeeds only when the
            // stream fills the buffer exactly: short and overlong entries both fail.
            whole = scratch.decompressor &&
                    ZipFileDetail::ReadRaw(handle, scratch.compressed.data(), entry.compressedSize) &&
                    libdeflate_deflate_decompress(scratch.decompressor.get(), scratch.compressed.data(),
                                                  entry.compressedSize, buffer, size, nullptr) == LIBDEFLATE_SUCCESS;
        }
        unzCloseCurrentFile(handle);
        // An entry whose archive records no CRC cannot be checked against one.
        return whole && (entry.crc == 0 || Crc32(buffer, size, 0) == entry.crc);
    }

    // ---- single-thread reader ----

    eZipFileReader_ST::~eZipFileReader_ST()
    {
        if (handle != nullptr)
            unzClose(handle);
    }

    void* eZipFileReader_ST::Handle()
    {
        if (handle == nullptr)
            handle = OpenHandle();
        return handle;
    }

    // ---- multi-thread reader ----

    struct eZipFileReader_MT::eHandles
    {
        explicit eHandles(eZipFileReader_MT& reader)
            : storage(
                  [&reader]() -> ZipFileDetail::eHandleBox*
                  {
                      void* handle = reader.OpenHandle();
                      return handle ? new ZipFileDetail::eHandleBox{handle} : nullptr;
                  },
                  [](ZipFileDetail::eHandleBox* box)
                  {
                      unzClose(box->handle);
                      delete box;
                  })
        {
        }
        eThreadStorage<ZipFileDetail::eHandleBox> storage;
    };

    eZipFileReader_MT::eZipFileReader_MT(std::shared_ptr<eZipFile> archive)
        : eZipFileReader(std::move(archive)), handles(std::make_unique<eHandles>(*this))
    {
    }

    eZipFileReader_MT::~eZipFileReader_MT() = default;

    void eZipFileReader_MT::ReadIndex()
    {
        std::lock_guard guard(indexLock);
        if (!indexed)
            BuildIndex();
    }

    void* eZipFileReader_MT::Handle()
    {
        ZipFileDetail::eHandleBox* box = handles->storage.Get();
        return box ? box->handle : nullptr;
    }

    size_t eZipFileReader_MT::HandleCount()
    {
        return handles->storage.InstanceCount();
    }

    // ---- index cache ----

    eZipFileIndexer& eZipFileIndexer::Instance()
    {
        static eZipFileIndexer instance;
        return instance;
    }

    bool eZipFileIndexer::Lookup(const eZipFileReader& reader, std::vector<eZipIndexRecord>& index)
    {
        const eResourceName& path = reader.Archive()->Path();
        std::lock_guard guard(lock);
        auto it = cache.find(path.Path());
        if (it == cache.end())
            return false;
        ZipFileDetail::eFileStamp now = ZipFileDetail::StampOf(path.Path());
        if (it->second.fileSize != now.size || it->second.fileTime != now.time || it->second.fileId != now.id)
        {
            cache.erase(it);
            return false;
        }
        index = it->second.index;
        return true;
    }

    void eZipFileIndexer::Store(const eZipFileReader& reader, const std::vector<eZipIndexRecord>& index)
    {
        const eResourceName& path = reader.Archive()->Path();
        std::lock_guard guard(lock);
        eCached& slot = cache[path.Path()];
        ZipFileDetail::eFileStamp now = ZipFileDetail::StampOf(path.Path());
        slot.fileSize = now.size;
        slot.fileTime = now.time;
        slot.fileId = now.id;
        slot.index = index;
    }
}
