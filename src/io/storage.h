#pragma once
// The storage behind one repository entry: a disk file, a zip package entry, a data-file entry.
// It opens streams on its data and caches the one resource object made from that data, so that a
// resource is loaded once and shared by reference. The repository owns every storage.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/referenced.h"

namespace IO
{
    class eStream;

    // What a storage caches: the object made from its data (a resource of the block-text layer,
    // data/resource.h), counted by its users and marked while the cache holds it.
    class eCached : public eReferenced
    {
    public:
        void SetCached(bool value) { cached.store(value, std::memory_order_release); }
        bool IsCached() const { return cached.load(std::memory_order_acquire); }

    private:
        std::atomic<bool> cached{false};
    };

    class eStorage
    {
    public:
        eStorage() = default;
        virtual ~eStorage();
        eStorage(const eStorage&) = delete;
        eStorage& operator=(const eStorage&) = delete;

        // A new stream owned by the caller, or null.
        virtual std::unique_ptr<eStream> OpenStream(uint16_t mode) = 0;
        virtual std::string Path() const = 0;
        virtual std::unique_ptr<eStorage> CreateSame() const = 0;
        virtual void CopyFrom(const eStorage& other);
        virtual bool IsAbstract() const = 0;
        virtual std::string Describe() const { return "storage:?"; }
        // Releases the cached resource when only the cache holds it; true when none is cached after.
        virtual bool ReleaseIfOnlyCached();
        virtual uint32_t Crc() { return 0; }

        // Clears the resource's cached flag and drops the cache's reference.
        void ReleaseResource();
        eCached* Resource() const { return resource; }
        void SetResource(eCached* value) { resource = value; }

        int32_t size = 0;
        int64_t time = 0;

    private:
        eCached* resource = nullptr;
    };
}
