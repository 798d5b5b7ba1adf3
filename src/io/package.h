#pragma once
// Zip packages in the resource tree. MountPackage registers every entry of a ".pak" (or numbered
// ".pat" patch) archive under the folder of the package's key; each entry's storage reads through
// one multi-thread reader shared by the whole package, so the archive stays open while any of its
// entries is registered and is closed when the last one is replaced or removed.
//
// Opening an entry decompresses it whole into a buffer of its own. Entries of the small text kinds
// that are read again and again (the default prefetch rules: settings, definitions, includes,
// templates, state machines, XML layouts and "checker.dds") are decompressed once, on their first
// open, and kept by their storage; streams and copies of the storage share that buffer. Entries are read-only. Packages are the game's own data: an
// entry that does not decompress to exactly its recorded size and CRC ends the process with
// "Failed to read file from pak ...".

#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "io/storage.h"
#include "io/stream.h"
#include "io/zip_file.h"

namespace IO
{
    class eZipStorage : public eStorage
    {
    public:
        eZipStorage() = default;
        ~eZipStorage() override;

        // A game registers hundreds of thousands of package entries: their storages come from a
        // block pool (blocks of 32768, never returned while the process runs).
        static void* operator new(size_t size);
        static void operator delete(void* object, size_t size);
        // Pool figures for diagnostics: blocks made, objects handed out.
        static size_t PoolBlocks();
        static size_t PoolInUse();

        void SetEntry(std::shared_ptr<Zip::eZipFileReader> reader, const Zip::eZipEntry& entry);
        // Decompresses the whole entry into the storage's buffer (once).
        void Prefetch();

        std::unique_ptr<eStream> OpenStream(uint16_t mode) override;
        std::string Path() const override { return abstractPath; }
        std::unique_ptr<eStorage> CreateSame() const override { return std::make_unique<eZipStorage>(); }
        void CopyFrom(const eStorage& other) override;
        bool IsAbstract() const override { return false; }
        std::string Describe() const override;
        uint32_t Crc() override;

        const Zip::eZipEntry& Entry() const { return entry; }
        bool HasPrefetch() const { return prefetch.load() != nullptr; }
        const std::shared_ptr<Zip::eZipFileReader>& Reader() const { return reader; }

    private:
        std::shared_ptr<Zip::eZipFileReader> reader;
        std::string abstractPath;
        Zip::eZipEntry entry;
        // Shared with every stream opened on it and with copies of the storage: a stream stays
        // readable when its key is replaced, removed or remounted.
        std::atomic<std::shared_ptr<const uint8_t[]>> prefetch;
    };

    // A stream over one package entry, decompressed whole when the stream is made.
    class eZipStream : public eBufferStream
    {
    public:
        eZipStream(std::shared_ptr<Zip::eZipFileReader> reader, const Zip::eZipEntry& entry);
        // False when the entry did not decompress whole.
        bool Loaded() const { return loaded; }
        std::string Describe() const override { return entry.name.Path(); }
        std::string Dump() const override;

    private:
        std::shared_ptr<Zip::eZipFileReader> reader;
        Zip::eZipEntry entry;
        bool loaded = false;
    };

    namespace Repository
    {
        class ePrefetchRule
        {
        public:
            virtual ~ePrefetchRule() = default;
            virtual bool Matches(const Zip::eZipEntry& entry, uint32_t size) const = 0;
        };

        // True when a part of the entry's normalised name (eResourceName::ePart) is in the set.
        class eFileMatchRule : public ePrefetchRule
        {
        public:
            eFileMatchRule(int part, std::set<std::string> names) : part(part), names(std::move(names)) {}
            bool Matches(const Zip::eZipEntry& entry, uint32_t size) const override;

        private:
            int part;
            std::set<std::string> names;
        };

        class eExtensionRule : public eFileMatchRule
        {
        public:
            explicit eExtensionRule(std::set<std::string> extensions)
                : eFileMatchRule(eResourceName::Extension, std::move(extensions))
            {
            }
        };

        class eNameRule : public eFileMatchRule
        {
        public:
            explicit eNameRule(std::set<std::string> fileNames)
                : eFileMatchRule(eResourceName::FileName, std::move(fileNames))
            {
            }
        };

        bool DefaultPrefetchRules(const Zip::eZipEntry& entry, uint32_t size);

        // Registers every entry of the package at a disk path under the folder part of the key. A
        // package from outside (a mod's, a download's) is no reason to end the program when its
        // directory is broken, and registers its entries only within its archive's budget of
        // uncompressed bytes.
        void MountPackage(const eResourceName& packagePath, const std::string& key, bool outside = false);
    }
}
