#pragma once
// The repository: the engine's single index of everything it can load. One process-wide ordered map
// from a repository key (IO::Repository::MakeKey of a resource name) to the storage holding the data
// (a disk file, a zip package entry, a data-file entry). Every read, write, existence test and
// resource lookup goes through it; each storage caches the one resource object made from its data.
//
// Threads: lookups run on any thread. The map is guarded by a shared lock - lookups, opens and
// enumerations share it, registrations and removals take it alone - so a registration on another
// thread can never pull a storage from under a reader. Storages are held by shared ownership, so a
// storage handed out stays alive after its entry is replaced or removed. Resource creation is serialised by a lock of
// its own, so that one storage gets exactly one resource object.
//
// Missing names: opening a name that is not registered for reading is fatal ("File not found - %1%")
// unless IO_QUIET makes it a warning and a null stream.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "io/resource_name.h"

namespace IO
{
    class eCached;
    class eStream;
    class eStorage;

    namespace Repository
    {
        class eMountHandler
        {
        public:
            virtual ~eMountHandler() = default;
            virtual void OnMounted(const std::string& key) {}
        };

        // Registers a storage under a key (ownership passes; an existing entry's storage is replaced
        // in place and deleted).
        void Insert(eStorage* storage, const std::string& key);
        bool Exists(const eResourceName& name);
        // The storage under a name, shared with the repository: it stays valid for the caller when
        // another thread replaces or removes the entry meanwhile. Fatal when there is none.
        std::shared_ptr<eStorage> GetStorage(const eResourceName& name);
        // The entry's cached object with one more reference for the caller; made by `create` (a new
        // object with count 1) when none is cached. Fatal for an empty or unknown name.
        eCached* GetCached(const eResourceName& name, eCached* (*create)(const eResourceName& name));
        int32_t GetSize(const eResourceName& name);
        // A new stream, or null.
        std::unique_ptr<eStream> Open(const eResourceName& name, uint16_t mode);
        void Remove(const eResourceName& name);
        void Delete(const eResourceName& name);
        void Remap(const std::string& sourceKey, const std::string& destinationKey);
        std::string StoragePath(const eResourceName& name);
        eResourceName DiskPath(const eResourceName& name);
        void PushMountHandler(eMountHandler* handler);
        void PopMountHandler();
        void TrimCache();
        void ReleaseAllResources();
        void Clear();
        bool CopyResource(const eResourceName& source, const eResourceName& destination);
        bool ExtractToTemp(const eResourceName& name, eResourceName& outPath);
        void Touch(const eResourceName& name);
        bool FolderHasFiles(const eResourceName& folder);
        size_t Count();

        // Registers every file below a disk folder under prefix + relative path (lower case), in
        // sorted order. Used by mounting and by tests.
        void MountFolder(const eResourceName& diskFolder, const std::string& keyPrefix);

        // The entries below a folder whose keys end with a mask. The enumerator takes a snapshot of
        // the matching keys when it is made, so that entries may be removed while it walks.
        class eEnumerator
        {
        public:
            eEnumerator(const eResourceName& folder, const std::string& mask);
            bool Found() const { return index < keys.size(); }
            bool Empty() const { return keys.empty(); }
            void Next() { ++index; }
            void Stop() { index = keys.size(); }
            // The resource name of the current entry.
            eResourceName Name() const;
            const std::string& Key() const { return keys[index]; }
            const eResourceName& FolderName() const { return folderName; }

        private:
            std::vector<std::string> keys;
            size_t index = 0;
            eResourceName folderName;
        };
    }
}

// The same as IO::Repository::Open.
std::unique_ptr<IO::eStream> OpenResourceStream(const eResourceName& name, uint16_t mode);
