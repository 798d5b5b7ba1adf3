#pragma once
// Data files: zip archives handled as sets of named in-memory entries - saved games and their save
// information, campaign saves, replays, downloaded session data. A readable data file loads an
// archive's entries (all at once, or each on its first open); a writable one collects entries in
// memory and writes them into a new archive when it is closed. Either can be mounted under a folder
// name, so that the engine reads and writes the entries with ordinary resource names.
//
//     std::unique_ptr<IO::eDataFile> save = OpenWritableDataFile(path);
//     save->CreateEntry("scene.bin")->Write(bytes, n);
//     bool saved = save->Close();     // entries of at least one byte, in name order, deflate 9
//
// Data files are outside input: an entry that does not decompress to exactly its recorded size
// and CRC is reported and left out (never half-filled). Saving goes through the zip writer's
// temporary file, so an interrupted or failed save leaves the previous archive untouched, and
// Close tells the caller whether the archive was written.
//
// One thread at a time uses a data file. Streams handed out for its entries must be destroyed
// before the data file is closed. Every data file must be closed before it is destroyed.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "io/repository.h"
#include "io/storage.h"
#include "io/stream.h"

namespace IO
{
    namespace Zip
    {
        class eZipFile;
    }

    class eDataFile
    {
    public:
        explicit eDataFile(std::shared_ptr<Zip::eZipFile> archive);
        virtual ~eDataFile();
        eDataFile(const eDataFile&) = delete;
        eDataFile& operator=(const eDataFile&) = delete;

        virtual bool IsReadable() const { return false; }
        virtual bool IsWritable() const { return false; }
        virtual void ListEntries(std::vector<eResourceName>& out) const = 0;
        virtual std::shared_ptr<eStream> OpenEntry(const eResourceName&) { return nullptr; }
        virtual std::shared_ptr<eMemoryStream> CreateEntry(const eResourceName&) { return nullptr; }
        virtual void RemoveEntry(const eResourceName&) {}
        virtual void Mount(const eResourceName& folder) = 0;
        virtual void Unmount() = 0;
        virtual const eResourceName& MountPath() const = 0;
        virtual void Load() {}
        virtual void OnEntryLoaded(eStream&) {}
        virtual void OnEntrySaving(eStream&) {}

        // Unmounts and (writable) saves; false when a save was due and failed. A second Close does
        // nothing and gives true.
        bool Close();
        const std::shared_ptr<Zip::eZipFile>& Archive() const { return archive; }

    protected:
        virtual bool OnClose() { return true; }

        std::shared_ptr<Zip::eZipFile> archive;
    };

    class eReadableDataFile : public eDataFile, public Repository::eMountHandler
    {
    public:
        eReadableDataFile(std::shared_ptr<Zip::eZipFile> archive, bool lazy);
        ~eReadableDataFile() override;

        bool IsReadable() const override { return true; }
        void ListEntries(std::vector<eResourceName>& out) const override;
        std::shared_ptr<eStream> OpenEntry(const eResourceName& name) override;
        void Mount(const eResourceName& folder) override;
        void Unmount() override;
        const eResourceName& MountPath() const override { return mountPath; }
        void Load() override;

        void LoadEntry(const eResourceName& name);
        // Carries entries into another data file (all, or those the filter accepts); needs every
        // entry loaded (lazy false).
        void CopyEntriesTo(eDataFile& target, const std::function<bool(const eResourceName&)>& filter = nullptr);

    protected:
        bool OnClose() override;
        void MountAs(const eResourceName& folder, bool writable);

        std::map<eResourceName, std::shared_ptr<eMemoryStream>> entries;
        eResourceName mountPath;
        bool lazy = false;
        // Compressed bytes of the entries loaded so far. Entries of an honest archive never share
        // bytes, so together they cannot claim more than the file holds; a forged archive whose
        // directory points many entries at one bomb would otherwise inflate it once per entry.
        uint64_t claimedCompressedBytes = 0;
    };

    class eWritableDataFile : public eReadableDataFile
    {
    public:
        explicit eWritableDataFile(std::shared_ptr<Zip::eZipFile> archive);

        bool IsReadable() const override { return false; }
        bool IsWritable() const override { return true; }
        std::shared_ptr<eStream> OpenEntry(const eResourceName& name) override;
        std::shared_ptr<eMemoryStream> CreateEntry(const eResourceName& name) override;
        void RemoveEntry(const eResourceName& name) override;
        void Mount(const eResourceName& folder) override;
        void Load() override {}

    protected:
        bool OnClose() override;
    };

    // A storage with a name and no data of its own.
    class eAbstractStorage : public eStorage
    {
    public:
        eAbstractStorage() = default;
        explicit eAbstractStorage(const eResourceName& name) : name(name) {}
        std::unique_ptr<eStream> OpenStream(uint16_t) override { return nullptr; }
        std::string Path() const override { return name.Path(); }
        std::unique_ptr<eStorage> CreateSame() const override { return nullptr; }
        void CopyFrom(const eStorage& other) override;
        bool IsAbstract() const override { return true; }

        eResourceName name;
    };

    // One entry of a mounted data file; never dropped by cache trimming.
    class eDataFileStorage : public eAbstractStorage
    {
    public:
        // Written back into the entry when destroyed, while the entry still exists.
        class eSyncStream : public eMemoryStream
        {
        public:
            explicit eSyncStream(std::weak_ptr<eMemoryStream> target);
            ~eSyncStream() override;

        private:
            std::weak_ptr<eMemoryStream> target;
        };

        eDataFileStorage(eDataFile* dataFile, const eResourceName& entryName, const eResourceName& name, bool writable);
        std::unique_ptr<eStream> OpenStream(uint16_t mode) override;
        std::unique_ptr<eStorage> CreateSame() const override;
        std::string Describe() const override { return "data-rw"; }
        bool ReleaseIfOnlyCached() override { return false; }

    private:
        eDataFile* dataFile = nullptr;
        eResourceName entryName;
        bool writable = false;
    };
}

// A readable data file on an archive, its entries loaded or listed.
std::unique_ptr<IO::eDataFile> OpenReadableDataFile(const eResourceName& path, bool lazy);
// A writable data file that replaces the archive at the path when it is closed.
std::unique_ptr<IO::eDataFile> OpenWritableDataFile(const eResourceName& path);
