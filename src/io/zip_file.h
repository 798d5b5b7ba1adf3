#pragma once
// The zip layer: zip archives on disk, their entry lists and the decompression of single entries,
// over minizip. Two kinds of archive go through it: the ".pak" packages the repository mounts (read
// by many threads at once through one reader with a handle per thread) and the archives of saves,
// campaigns and replays (read by one thread). An eZipFile is always held by shared ownership; every
// reader and writer made from it keeps it alive.
//
// Archives are outside input. A reader trusts nothing it decodes: an entry is delivered only when
// exactly its recorded size arrived and the archive's CRC matched, and entry names that could leave
// the folder they are mounted under (".." segments, a leading separator, ':' or NUL bytes, names
// longer than the name buffer) are skipped with a warning and never listed. A broken central
// directory ends the program for archives opened with ZIP_FATAL (the game's own packages) and
// leaves any other archive (saves, downloads) without entries.
//
// Every archive opened without ZIP_FATAL comes from outside and has a budget of uncompressed bytes
// (see InflateBudgetFor): each entry's recorded size is taken from it before a buffer is made for
// the entry, and an entry that would pass it is refused, so a small archive cannot claim gigabytes
// through many entries that each look plausible.
//
// The package index cache (eZipFileIndexer) keeps the entry list of every package read in this
// process by path, file size and write time, so that an unchanged package is not listed twice.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "io/resource_name.h"

namespace IO::Zip
{
    class eZipFileReader;
    class eZipFileWriter;

    // Stored names are read through a buffer of this size, so a name has at most 1023 bytes.
    constexpr uint32_t kNameBufferSize = 1024;

    // One entry as the reader hands it out.
    struct eZipEntry
    {
        eResourceName name;        // the stored name normalised (lower case, '/')
        uint64_t offset = 0;       // position token of the entry's central-directory record
        std::string storedName;    // exactly as stored
        uint32_t size = 0;         // uncompressed
        uint32_t crc = 0;          // CRC-32 recorded by the archive (0: none)
        int64_t time = 0;          // seconds since 1970
        uint64_t compressedSize = 0;
        uint32_t method = 0;       // 0 stored, 8 deflated
        uint64_t archiveSize = 0;  // bytes of the archive file holding it (0: not known)
    };

    // The central-directory information of one entry.
    struct eZipFileInfo
    {
        uint32_t versionMadeBy = 0;
        uint32_t versionNeeded = 0;
        uint32_t flag = 0;
        uint32_t compressionMethod = 0;
        uint32_t dosDate = 0;
        uint32_t crc = 0;
        uint64_t compressedSize = 0;
        uint64_t uncompressedSize = 0;
        uint32_t nameSize = 0;
        uint32_t extraSize = 0;
        uint32_t commentSize = 0;
        uint32_t diskNumberStart = 0;
        uint32_t internalAttributes = 0;
        uint32_t externalAttributes = 0;
    };

    struct eZipIndexRecord
    {
        uint64_t offset = 0;
        std::string storedName;
        int64_t time = 0;
        eZipFileInfo info;
    };

    class eZipFile : public std::enable_shared_from_this<eZipFile>
    {
    public:
        enum Flags : uint32_t
        {
            ZIP_WRITE = 0x001,
            ZIP_CREATE = 0x010,
            ZIP_CREATE_AFTER = 0x020,
            ZIP_ADD_IN_ZIP = 0x040,
            ZIP_MULTI_THREAD = 0x100,
            ZIP_INDEXED = 0x200,
            ZIP_FATAL = 0x400,
        };

        static std::shared_ptr<eZipFile> Create(const eResourceName& path, uint32_t flags);

        const eResourceName& Path() const { return path; }
        uint32_t GetFlags() const { return flags; }

        // A reader owned by the caller; returned opened, even when opening failed (entry count 0).
        std::unique_ptr<eZipFileReader> CreateReader();
        // A writer owned by the caller, or null when the archive cannot be written.
        std::unique_ptr<eZipFileWriter> CreateWriter();
        // One entry, whole and verified; false (vector unchanged) when missing or damaged.
        bool ReadEntry(const eResourceName& name, std::vector<uint8_t>& out);
        // "zip://./" + archive path + "!/" + entry name.
        std::string EntryUrl(const eZipEntry& entry) const;

        // Takes bytes from the archive's budget before they are allocated; false, with nothing
        // taken, when they would pass it. Always true for the game's own archives (ZIP_FATAL).
        bool TakeFromBudget(uint64_t bytes);
        // Gives back bytes taken for an entry that failed to read and was not kept.
        void ReturnToBudget(uint64_t bytes);
        // Replaces the budget that remains (for tests and callers that know better).
        void SetBudget(uint64_t bytes);

    private:
        eZipFile(const eResourceName& path, uint32_t flags) : path(path), flags(flags) {}

        eResourceName path;
        uint32_t flags = 0;
        std::mutex budgetLock;
        bool budgetSet = false;
        uint64_t budget = 0;
    };

    // The budget of an outside archive of the given size on disk: 64 times its bytes (more than
    // deflate reaches on real saves and mods), at least 64 MiB and at most 1 GiB.
    uint64_t InflateBudgetFor(uint64_t archiveBytes);

    class eZipFileReader
    {
    public:
        explicit eZipFileReader(std::shared_ptr<eZipFile> archive);
        virtual ~eZipFileReader();
        eZipFileReader(const eZipFileReader&) = delete;
        eZipFileReader& operator=(const eZipFileReader&) = delete;

        bool Open();
        virtual void ReadIndex();
        // The calling thread's minizip handle (opened on first use); null when the archive cannot
        // be opened.
        virtual void* Handle() = 0;
        void* OpenHandle();

        std::unique_ptr<eZipEntry> FindEntry(const std::string& name);
        bool FindEntry(const std::string& name, eZipEntry& entry);
        // The first entry whose normalised name is the given one (a stored "Maps\\A.set" is found as
        // "maps/a.set", which FindEntry's byte-wise rule misses); false when there is none.
        bool FindNormalisedEntry(const eResourceName& name, eZipEntry& entry);
        void ForEachEntry(std::function<void(const eZipEntry*)> function, bool skipFolders);
        // Decompresses the entry into the buffer (its raw bytes read at once and inflated in one
        // call): true only when exactly the entry's recorded size came out, the buffer held it and
        // the CRC matched.
        bool ReadEntryData(const eZipEntry& entry, void* buffer, uint32_t size);

        const std::shared_ptr<eZipFile>& Archive() const { return archive; }
        const std::vector<eZipIndexRecord>& Index() const { return index; }
        uint32_t EntryCount() const { return entryCount; }
        bool Indexed() const { return indexed; }

    protected:
        void BuildIndex();

        std::shared_ptr<eZipFile> archive;
        std::vector<eZipIndexRecord> index;
        uint32_t entryCount = 0;
        uint64_t archiveSize = 0;
        bool indexed = false;
    };

    // For one thread at a time.
    class eZipFileReader_ST : public eZipFileReader
    {
    public:
        using eZipFileReader::eZipFileReader;
        ~eZipFileReader_ST() override;
        void* Handle() override;

    private:
        void* handle = nullptr;
    };

    // For any number of threads: each decompresses through a handle of its own.
    class eZipFileReader_MT : public eZipFileReader
    {
    public:
        explicit eZipFileReader_MT(std::shared_ptr<eZipFile> archive);
        ~eZipFileReader_MT() override;
        void ReadIndex() override;
        void* Handle() override;
        size_t HandleCount();

    private:
        struct eHandles;
        std::unique_ptr<eHandles> handles;
        std::mutex indexLock;
    };

    // The process-wide cache of package entry lists, by path; an entry counts only while the file
    // has the same size, write time (to the nanosecond) and inode as when it was listed.
    class eZipFileIndexer
    {
    public:
        static eZipFileIndexer& Instance();
        bool Lookup(const eZipFileReader& reader, std::vector<eZipIndexRecord>& index);
        void Store(const eZipFileReader& reader, const std::vector<eZipIndexRecord>& index);

    private:
        struct eCached
        {
            int64_t fileSize = 0;
            int64_t fileTime = 0;   // nanoseconds
            uint64_t fileId = 0;    // device and inode
            std::vector<eZipIndexRecord> index;
        };
        std::mutex lock;
        std::map<std::string, eCached> cache;
    };

    // DOS date and time (date in the high 16 bits) as seconds since 1970, taken as written (no
    // time-zone conversion); an invalid date gives 0.
    int64_t DosDateToTime(uint32_t dosDate);
    // True when a normalised entry name may be registered below a folder: no ".." segment, no
    // leading '/', no ':' and no control byte (NUL among them).
    bool IsSafeEntryName(const std::string& normalisedName);
    // True when the recorded size can come out of the entry's compressed bytes: the same size for a
    // stored entry, at most deflate's greatest expansion (1032 to 1) for a deflated one (false for
    // any other method), and the compressed bytes no more than the archive holds. Sizes are checked before a buffer is made for
    // them, so a forged header cannot make us allocate.
    bool IsPlausibleSize(const eZipEntry& entry);
}
