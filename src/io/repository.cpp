#include "io/repository.h"

#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "base/fatal_error.h"
#include "io/file_stream.h"
#include "io/storage.h"
#include "io/stream.h"
#include "io/system.h"
#include "text/hash.h"

namespace RepositoryDetail
{
    struct eState
    {
        std::shared_mutex mapLock;
        std::recursive_mutex resourceLock;
        std::map<std::string, std::shared_ptr<IO::eStorage>> entries;
        std::mutex handlerLock;
        std::vector<IO::Repository::eMountHandler*> handlers;
    };

    eState& State()
    {
        static eState state;
        return state;
    }

    const std::shared_ptr<IO::eStorage>& FindLocked(eState& s, const std::string& key)
    {
        static const std::shared_ptr<IO::eStorage> none;
        auto it = s.entries.find(key);
        return it == s.entries.end() ? none : it->second;
    }

    bool StartsWith(const std::string& text, const std::string& prefix)
    {
        return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
    }

    IO::eFileStorage* DiskStorage(const std::string& path)
    {
        int64_t size = IO::System::FileSize(eResourceName(path));
        auto* storage = new IO::eFileStorage(eResourceName(path), static_cast<int32_t>(size < 0 ? 0 : size));
        storage->time = IO::System::FileTime(eResourceName(path));
        return storage;
    }

    // Registers a storage already held by shared ownership (see Insert).
    void InsertShared(std::shared_ptr<IO::eStorage> storage, const std::string& key)
    {
        auto& s = State();
        std::shared_ptr<IO::eStorage> replaced;
        {
            std::unique_lock lock(s.mapLock);
            auto& slot = s.entries[key];
            replaced = std::move(slot);
            slot = std::move(storage);
        }
        // The old storage (and its cached resource) goes outside the lock: a resource's
        // destructor may ask the repository for other things.
        replaced.reset();
        IO::Repository::eMountHandler* handler = nullptr;
        {
            std::lock_guard guard(s.handlerLock);
            if (!s.handlers.empty())
                handler = s.handlers.back();
        }
        if (handler != nullptr)
            handler->OnMounted(key);
    }
}

namespace IO
{
    eStorage::~eStorage()
    {
        ReleaseResource();
    }

    void eStorage::CopyFrom(const eStorage& other)
    {
        size = other.size;
        time = other.time;
    }

    bool eStorage::ReleaseIfOnlyCached()
    {
        if (resource != nullptr && resource->RefCount() <= 1)
            ReleaseResource();
        return resource == nullptr;
    }

    void eStorage::ReleaseResource()
    {
        if (resource == nullptr)
            return;
        eCached* held = resource;
        resource = nullptr;
        held->SetCached(false);
        held->Release();
    }

    namespace Repository
    {
        void Insert(eStorage* storage, const std::string& key)
        {
            RepositoryDetail::InsertShared(std::shared_ptr<eStorage>(storage), key);
        }

        bool Exists(const eResourceName& name)
        {
            std::string key = MakeKey(name);
            if (key.empty())
                return false;
            auto& s = RepositoryDetail::State();
            std::shared_lock lock(s.mapLock);
            return s.entries.count(key) != 0;
        }

        std::shared_ptr<eStorage> GetStorage(const eResourceName& name)
        {
            std::string key = MakeKey(name);
            auto& s = RepositoryDetail::State();
            std::shared_lock lock(s.mapLock);
            std::shared_ptr<eStorage> storage = RepositoryDetail::FindLocked(s, key);
            if (storage == nullptr)
            {
                lock.unlock();
                FatalErrorString(eReportPlace{"eRepository", 0}, "Resource not found - " + key, APP_ERROR);
            }
            return storage;
        }

        int32_t GetSize(const eResourceName& name)
        {
            std::string key = MakeKey(name);
            auto& s = RepositoryDetail::State();
            std::shared_lock lock(s.mapLock);
            eStorage* storage = RepositoryDetail::FindLocked(s, key).get();
            if (storage == nullptr)
            {
                lock.unlock();
                FatalErrorString(eReportPlace{"eRepository", 0}, "Resource not found - " + key, APP_ERROR);
            }
            return storage->size;
        }

        eCached* GetCached(const eResourceName& name, eCached* (*create)(const eResourceName& name))
        {
            if (name.empty())
                FatalError(eReportPlace{"eRepository", 0}, "Can't get resource with empty name", APP_ERROR);
            std::string key = MakeKey(name);
            auto& s = RepositoryDetail::State();
            {
                std::shared_lock lock(s.mapLock);
                eStorage* storage = RepositoryDetail::FindLocked(s, key).get();
                if (storage == nullptr)
                {
                    lock.unlock();
                    FatalErrorString(eReportPlace{"eRepository", 0}, "Resource not found - " + key, APP_ERROR);
                }
                if (eCached* cached = storage->Resource())
                {
                    cached->AddRef();
                    return cached;
                }
            }
            // Creation runs without the map lock (it opens streams and may ask for other
            // resources) but under the resource lock, so one storage gets exactly one object.
            std::lock_guard creating(s.resourceLock);
            {
                std::shared_lock lock(s.mapLock);
                eStorage* storage = RepositoryDetail::FindLocked(s, key).get();
                if (storage != nullptr && storage->Resource() != nullptr)
                {
                    storage->Resource()->AddRef();
                    return storage->Resource();
                }
            }
            eCached* created = create(name);
            std::unique_lock lock(s.mapLock);
            eStorage* storage = RepositoryDetail::FindLocked(s, key).get();
            if (storage == nullptr)
            {
                // The entry went away while the object was made: the caller gets it uncached.
                return created;
            }
            created->SetCached(true);
            storage->SetResource(created);
            created->AddRef();
            return created;
        }

        std::unique_ptr<eStream> Open(const eResourceName& name, uint16_t mode)
        {
            auto& s = RepositoryDetail::State();
            std::string key = MakeKey(name);
            bool writing = (mode & (IO_WRITE | IO_TRUNCATE)) != 0;
            if (!key.empty())
            {
                std::shared_lock lock(s.mapLock);
                eStorage* storage = RepositoryDetail::FindLocked(s, key).get();
                if (storage != nullptr && !writing)
                    return storage->OpenStream(mode);
                // The new storage is opened through the caller's own share of it: another thread
                // may replace the entry as soon as it is registered.
                if (storage != nullptr)
                {
                    if (storage->IsAbstract())
                    {
                        if (std::shared_ptr<eStorage> copy = storage->CreateSame())
                        {
                            copy->CopyFrom(*storage);
                            std::string at = storage->Path();
                            lock.unlock();
                            RepositoryDetail::InsertShared(copy, at);
                            return copy->OpenStream(mode);
                        }
                    }
                    std::string path = storage->Path();
                    lock.unlock();
                    std::shared_ptr<eStorage> disk{RepositoryDetail::DiskStorage(path)};
                    RepositoryDetail::InsertShared(disk, key);
                    return disk->OpenStream(mode);
                }
            }
            if (!key.empty() && (mode & (IO_WRITE | IO_TRUNCATE | IO_CREATE)) != 0)
            {
                eResourceName path = System::ResolvePath(name);
                if (!path.empty())
                {
                    std::shared_ptr<eStorage> disk{RepositoryDetail::DiskStorage(path.Path())};
                    RepositoryDetail::InsertShared(disk, key);
                    return disk->OpenStream(mode);
                }
            }
            std::string message = "File not found - " + (key.empty() ? name.Path() : key);
            if ((mode & IO_QUIET) != 0)
                WarningString(eReportPlace{"eRepository", 0}, message);
            else
                FatalErrorString(eReportPlace{"eRepository", 0}, message, APP_ERROR);
            return nullptr;
        }

        void Remove(const eResourceName& name)
        {
            auto& s = RepositoryDetail::State();
            std::string key = MakeKey(name);
            if (key.empty())
                return;
            std::vector<std::shared_ptr<eStorage>> removed;
            {
                std::unique_lock lock(s.mapLock);
                if (!name.empty() && name.Path().back() == '/')
                {
                    auto it = s.entries.lower_bound(key);
                    while (it != s.entries.end() && RepositoryDetail::StartsWith(it->first, key))
                    {
                        removed.push_back(std::move(it->second));
                        it = s.entries.erase(it);
                    }
                }
                else
                {
                    auto it = s.entries.find(key);
                    if (it != s.entries.end())
                    {
                        removed.push_back(std::move(it->second));
                        s.entries.erase(it);
                    }
                }
            }
        }

        void Delete(const eResourceName& name)
        {
            eResourceName path = DiskPath(name);
            if (path.empty())
                return;   // refused: the name leaves its root
            if (!name.empty() && name.Path().back() == '/')
                System::DeleteFolder(path, true, true);
            else
                System::DeleteFile(path);
            Remove(name);
        }

        void Remap(const std::string& sourceKey, const std::string& destinationKey)
        {
            auto& s = RepositoryDetail::State();
            std::unique_ptr<eStorage> copy;
            {
                std::shared_lock lock(s.mapLock);
                eStorage* source = RepositoryDetail::FindLocked(s, sourceKey).get();
                if (source == nullptr)
                {
                    lock.unlock();
                    FatalErrorString(eReportPlace{"eRepository", 0}, "File is not found - " + sourceKey, APP_ERROR);
                }
                copy = source->CreateSame();
                // A storage that cannot copy itself (an abstract one) is not remapped.
                if (!copy)
                {
                    lock.unlock();
                    WarningString(eReportPlace{"eRepository", 0}, "File can't be remapped - " + sourceKey);
                    return;
                }
                copy->CopyFrom(*source);
            }
            Insert(copy.release(), destinationKey);
            std::shared_ptr<eStorage> removed;
            {
                std::unique_lock lock(s.mapLock);
                auto it = s.entries.find(sourceKey);
                if (it != s.entries.end())
                {
                    removed = std::move(it->second);
                    s.entries.erase(it);
                }
            }
        }

        std::string StoragePath(const eResourceName& name)
        {
            auto& s = RepositoryDetail::State();
            std::string key = MakeKey(name);
            std::shared_lock lock(s.mapLock);
            eStorage* storage = RepositoryDetail::FindLocked(s, key).get();
            if (storage == nullptr || storage->IsAbstract())
                return {};
            return storage->Path();
        }

        eResourceName DiskPath(const eResourceName& name)
        {
            std::string stored = StoragePath(name);
            if (!stored.empty())
                return eResourceName(stored);
            return System::ResolvePath(name);
        }

        void PushMountHandler(eMountHandler* handler)
        {
            auto& s = RepositoryDetail::State();
            std::lock_guard guard(s.handlerLock);
            s.handlers.push_back(handler);
        }

        void PopMountHandler()
        {
            auto& s = RepositoryDetail::State();
            std::lock_guard guard(s.handlerLock);
            if (!s.handlers.empty())
                s.handlers.pop_back();
        }

        void TrimCache()
        {
            auto& s = RepositoryDetail::State();
            std::vector<std::shared_ptr<eStorage>> removed;
            std::unique_lock lock(s.mapLock);
            for (auto it = s.entries.begin(); it != s.entries.end();)
            {
                if (it->second->ReleaseIfOnlyCached() && it->second->IsAbstract())
                {
                    removed.push_back(std::move(it->second));
                    it = s.entries.erase(it);
                }
                else
                    ++it;
            }
        }

        void ReleaseAllResources()
        {
            auto& s = RepositoryDetail::State();
            std::unique_lock lock(s.mapLock);
            for (auto& [key, storage] : s.entries)
                storage->ReleaseResource();
        }

        void Clear()
        {
            auto& s = RepositoryDetail::State();
            std::map<std::string, std::shared_ptr<eStorage>> removed;
            {
                std::unique_lock lock(s.mapLock);
                removed.swap(s.entries);
            }
        }

        size_t Count()
        {
            auto& s = RepositoryDetail::State();
            std::shared_lock lock(s.mapLock);
            return s.entries.size();
        }

        bool CopyResource(const eResourceName& source, const eResourceName& destination)
        {
            if (!Exists(source))
                return false;
            std::unique_ptr<eStream> in(Open(source, IO_READ));
            std::unique_ptr<eStream> out(Open(destination, IO_WRITE | IO_TRUNCATE));
            if (!in || !out)
                return false;
            out->CopyFrom(*in);
            if (auto* file = dynamic_cast<eFileStream*>(out.get()))
                return file->Close();
            return true;
        }

        bool ExtractToTemp(const eResourceName& name, eResourceName& outPath)
        {
            std::unique_ptr<eStream> in(Open(name, IO_READ | IO_QUIET));
            if (!in)
                return false;
            // The data goes into exactly the file created for it, under the whole hash of the name
            // and with the resource's extension, so that nobody can have placed a file or link there.
            eResourceName target;
            eResourceName extension = name.Part(eResourceName::Extension);
            if (!System::CreateTempFile(target, "PEK", MurmurHash2(name.c_str(), name.size()), extension.Path()))
                return false;
            eFileStream out(target, IO_WRITE | IO_TRUNCATE);
            out.CopyFrom(*in);
            if (!out.Close())
                return false;
            outPath = target;
            return true;
        }

        void Touch(const eResourceName&) {}

        bool FolderHasFiles(const eResourceName& folder)
        {
            eResourceName asFolder = folder.AsFolder();
            eEnumerator e(asFolder, std::string());
            for (; e.Found(); e.Next())
                if (e.Name().Part(eResourceName::Folder) == asFolder)
                    return true;
            return false;
        }

        void MountFolder(const eResourceName& diskFolder, const std::string& keyPrefix)
        {
            std::string base = diskFolder.Path();
            if (!base.empty() && base.back() != '/')
                base.push_back('/');
            for (const System::eFileItem& item : System::ListFolder(eResourceName(base)))
            {
                // Keys are lower case; the storage keeps the file's real path.
                if (item.isFolder)
                {
                    MountFolder(eResourceName(base + item.diskName + "/"), keyPrefix + item.name + "/");
                    continue;
                }
                auto* storage = new eFileStorage(eResourceName(base + item.diskName), static_cast<int32_t>(item.size));
                storage->time = item.time;
                Insert(storage, keyPrefix + item.name);
            }
        }

        eEnumerator::eEnumerator(const eResourceName& folder, const std::string& mask)
        {
            std::string folderKey = MakeKey(folder);
            std::string normalisedMask = eResourceName::Normalized(mask).Path();
            folderName = System::MakeRelativePath(folderKey);
            auto& s = RepositoryDetail::State();
            std::shared_lock lock(s.mapLock);
            for (auto it = s.entries.lower_bound(folderKey);
                 it != s.entries.end() && RepositoryDetail::StartsWith(it->first, folderKey); ++it)
            {
                const std::string& key = it->first;
                if (normalisedMask.empty() ||
                    (key.size() > normalisedMask.size() &&
                     key.compare(key.size() - normalisedMask.size(), normalisedMask.size(), normalisedMask) == 0))
                    keys.push_back(key);
            }
        }

        eResourceName eEnumerator::Name() const
        {
            return Found() ? System::MakeRelativePath(keys[index]) : eResourceName();
        }
    }
}

std::unique_ptr<IO::eStream> OpenResourceStream(const eResourceName& name, uint16_t mode)
{
    return IO::Repository::Open(name, mode);
}
