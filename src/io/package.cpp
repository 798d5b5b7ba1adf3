#include "io/package.h"

#include <mutex>

#include "base/console_writer.h"
#include "core/debug_print.h"
#include "base/fatal_error.h"
#include "io/repository.h"
#include "text/format.h"
#include "text/hash.h"

namespace PackageDetail
{
    // Prefetch fills are rare (small text files, once each); one lock keeps a storage from being
    // filled twice when two threads open it at the same moment.
    std::mutex& PrefetchLock()
    {
        static std::mutex lock;
        return lock;
    }

    [[noreturn]] void FailedToRead(const eResourceName& name)
    {
        FatalErrorString(eReportPlace{"eZipStorage", 0},
                         eFormat("Failed to read file from pak %1%\nRepair the game files by installing the game data folder \"gamedata\" anew").Arg(name.Path()).Text(),
                         APP_ERROR);
    }

    class eZipStoragePool
    {
    public:
        static constexpr size_t kBlockObjects = 32768;

        void* Take()
        {
            std::lock_guard guard(lock);
            if (free.empty())
                AddBlock();
            void* object = free.back();
            free.pop_back();
            ++inUse;
            return object;
        }

        void Give(void* object)
        {
            std::lock_guard guard(lock);
            if (!Owns(object))
                FatalError(eReportPlace{"eHeap", 0}, "Attempting to release object that does not belong to this heap", APP_ERROR);
            free.push_back(object);
            --inUse;
        }

        size_t Blocks()
        {
            std::lock_guard guard(lock);
            return blocks.size();
        }

        size_t InUse()
        {
            std::lock_guard guard(lock);
            return inUse;
        }

    private:
        struct alignas(IO::eZipStorage) eSlot
        {
            unsigned char bytes[sizeof(IO::eZipStorage)];
        };

        void AddBlock()
        {
            // Pages of a block are touched only as its slots are used.
            blocks.emplace_back(new eSlot[kBlockObjects]);
            eSlot* block = blocks.back().get();
            free.reserve(free.size() + kBlockObjects);
            for (size_t i = kBlockObjects; i > 0; --i)
                free.push_back(&block[i - 1]);
        }

        bool Owns(void* object) const
        {
            auto* at = static_cast<eSlot*>(object);
            for (const auto& block : blocks)
                if (at >= block.get() && at < block.get() + kBlockObjects)
                    return true;
            return false;
        }

        std::mutex lock;
        std::vector<std::unique_ptr<eSlot[]>> blocks;
        std::vector<void*> free;
        size_t inUse = 0;
    };

    // Made once and never destroyed: storages may be deleted by static destructors after it.
    eZipStoragePool& Pool()
    {
        static eZipStoragePool* pool = new eZipStoragePool();
        return *pool;
    }

    const std::vector<std::unique_ptr<IO::Repository::ePrefetchRule>>& DefaultRules()
    {
        static const std::vector<std::unique_ptr<IO::Repository::ePrefetchRule>> rules = []
        {
            std::vector<std::unique_ptr<IO::Repository::ePrefetchRule>> list;
            list.push_back(std::make_unique<IO::Repository::eExtensionRule>(
                std::set<std::string>{".reg", ".def", ".inc", ".set", ".ext", ".tpl", ".info", ".presets", ".pattern",
                                      ".ammo", ".fsm", ".xml"}));
            list.push_back(std::make_unique<IO::Repository::eNameRule>(std::set<std::string>{"checker.dds"}));
            return list;
        }();
        return rules;
    }
}

namespace IO
{
    // ---- eZipStorage ----

    void* eZipStorage::operator new(size_t size)
    {
        if (size != sizeof(eZipStorage))
            return ::operator new(size);
        return PackageDetail::Pool().Take();
    }

    void eZipStorage::operator delete(void* object, size_t size)
    {
        if (object == nullptr)
            return;
        if (size != sizeof(eZipStorage))
        {
            ::operator delete(object);
            return;
        }
        PackageDetail::Pool().Give(object);
    }

    size_t eZipStorage::PoolBlocks() { return PackageDetail::Pool().Blocks(); }
    size_t eZipStorage::PoolInUse() { return PackageDetail::Pool().InUse(); }

    eZipStorage::~eZipStorage()
    {
        ReleaseResource();
        reader.reset();
    }

    void eZipStorage::SetEntry(std::shared_ptr<Zip::eZipFileReader> newReader, const Zip::eZipEntry& newEntry)
    {
        reader = std::move(newReader);
        if (!reader)
        {
            size = 0;
            time = 0;
            abstractPath.clear();
            return;
        }
        entry = newEntry;
        size = static_cast<int32_t>(entry.size);
        time = entry.time;
        std::string folder = reader->Archive()->Path().Part(eResourceName::Folder).Path();
        if (!folder.empty() && folder.back() != '/')
            folder.push_back('/');
        abstractPath = folder + entry.name.Path();
    }

    void eZipStorage::Prefetch()
    {
        if (prefetch.load() != nullptr || !reader)
            return;
        std::lock_guard guard(PackageDetail::PrefetchLock());
        if (prefetch.load() != nullptr)
            return;
        DebugPrint("Prefetching %s", entry.name.c_str());
        if (!Zip::IsPlausibleSize(entry))
            PackageDetail::FailedToRead(entry.name);
        // One extra byte so that an empty entry still has a buffer to point at.
        std::shared_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[static_cast<size_t>(entry.size) + 1]);
        if (bytes == nullptr)
            FatalError(eReportPlace{"eIOStream", 165}, "Not enough memory!", APP_ERROR);
        if (!reader->ReadEntryData(entry, bytes.get(), entry.size))
            PackageDetail::FailedToRead(entry.name);
        prefetch.store(std::move(bytes));
    }

    std::unique_ptr<eStream> eZipStorage::OpenStream(uint16_t mode)
    {
        if (mode & IO_WRITE)
            FatalError(eReportPlace{"eZipStorage", 0}, "impossible to write to zip", APP_ERROR);
        if (prefetch.load() == nullptr && Repository::DefaultPrefetchRules(entry, entry.size))
            Prefetch();
        if (std::shared_ptr<const uint8_t[]> bytes = prefetch.load())
        {
            const uint8_t* start = bytes.get();
            return std::make_unique<eBufferStream>(std::move(bytes), start, entry.size);
        }
        auto stream = std::make_unique<eZipStream>(reader, entry);
        if (!stream->Loaded())
        {
            stream.reset();
            PackageDetail::FailedToRead(entry.name);
        }
        return stream;
    }

    void eZipStorage::CopyFrom(const eStorage& other)
    {
        eStorage::CopyFrom(other);
        const auto* zip = dynamic_cast<const eZipStorage*>(&other);
        if (zip == nullptr)
            return;
        reader = zip->reader;
        entry = zip->entry;
        abstractPath = zip->abstractPath;
        if (entry.size != static_cast<uint32_t>(size))
            FatalError(eReportPlace{"eZipStorage", 0}, "incorrect", APP_ERROR);
        // The bytes never change once read: the copy shares them.
        prefetch.store(zip->prefetch.load());
    }

    std::string eZipStorage::Describe() const
    {
        std::string url = reader ? reader->Archive()->EntryUrl(entry) : std::string("zip://");
        return "zip:" + url.substr(url.size() >= 6 ? 6 : url.size()) + " " + std::to_string(entry.size) + " bytes" +
               " prefeth=" + (HasPrefetch() ? "yes" : "no") + " abstract_path=" + abstractPath +
               " crc=" + std::to_string(entry.crc);
    }

    uint32_t eZipStorage::Crc()
    {
        if (entry.crc != 0 || entry.size == 0)
            return entry.crc;
        std::unique_ptr<eStream> stream = OpenStream(IO_READ);
        entry.crc = Crc32(stream->BufferStart(), static_cast<uint32_t>(stream->Length()), 0);
        return entry.crc;
    }

    // ---- eZipStream ----

    eZipStream::eZipStream(std::shared_ptr<Zip::eZipFileReader> zipReader, const Zip::eZipEntry& zipEntry)
        : reader(std::move(zipReader)), entry(zipEntry)
    {
        SetFlags(IO_READ);
        if (!Zip::IsPlausibleSize(entry))
            return;
        AllocateBuffer(entry.size, entry.size);
        loaded = reader && reader->ReadEntryData(entry, buffer, entry.size);
    }

    std::string eZipStream::Dump() const
    {
        return "stream:" + (reader ? reader->Archive()->EntryUrl(entry) : entry.name.Path());
    }

    namespace Repository
    {
        bool eFileMatchRule::Matches(const Zip::eZipEntry& entry, uint32_t) const
        {
            eResourceName value = entry.name.Part(part);
            return !value.empty() && names.count(value.Path()) != 0;
        }

        bool DefaultPrefetchRules(const Zip::eZipEntry& entry, uint32_t size)
        {
            for (const auto& rule : PackageDetail::DefaultRules())
                if (rule->Matches(entry, size))
                    return true;
            return false;
        }

        void MountPackage(const eResourceName& packagePath, const std::string& key, bool outside)
        {
            std::string prefix = eResourceName(key).Part(eResourceName::Folder).Path();
            uint32_t flags = Zip::eZipFile::ZIP_MULTI_THREAD | Zip::eZipFile::ZIP_INDEXED;
            if (!outside)
                flags |= Zip::eZipFile::ZIP_FATAL;
            auto archive = Zip::eZipFile::Create(packagePath, flags);
            std::shared_ptr<Zip::eZipFileReader> reader(archive->CreateReader());
            DebugPrint("Mounting ZIP: %s (%d entries)", packagePath.c_str(), static_cast<int>(reader->EntryCount()));
            Console::eWriter(Console::e_system)
                << "Mount package " << packagePath.Path() << " with " << std::to_string(reader->EntryCount()) << " entries";
            reader->ForEachEntry(
                [&](const Zip::eZipEntry* entry)
                {
                    // Every open of an entry allocates its whole size: the sum of what is
                    // registered is what the package can make us allocate at once.
                    if (!archive->TakeFromBudget(entry->size))
                        return;
                    auto* storage = new eZipStorage();
                    storage->SetEntry(reader, *entry);
                    Insert(storage, prefix + entry->name.Path());
                },
                true);
        }
    }
}
