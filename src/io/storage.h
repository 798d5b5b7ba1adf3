#pragma once
// The storage behind one repository entry: a disk file, a zip package entry, a data-file entry.
// It opens streams on its data and caches the one resource object made from that data, so that a
// resource is loaded once and shared by reference. The repository owns every storage.

#include <cstdint>
#include <string>

class eResource;

namespace IO
{
    class eStream;

    class eStorage
    {
    public:
        eStorage() = default;
        virtual ~eStorage();
        eStorage(const eStorage&) = delete;
        eStorage& operator=(const eStorage&) = delete;

        // A new stream owned by the caller, or null.
        virtual eStream* OpenStream(uint16_t mode) = 0;
        virtual std::string Path() const = 0;
        virtual eStorage* CreateSame() const = 0;
        virtual void CopyFrom(const eStorage& other);
        virtual bool IsAbstract() const = 0;
        virtual std::string Describe() const { return "storage:?"; }
        // Releases the cached resource when only the cache holds it; true when none is cached after.
        virtual bool ReleaseIfOnlyCached();
        virtual uint32_t Crc() { return 0; }

        // Clears the resource's cached flag and drops the cache's reference.
        void ReleaseResource();
        eResource* Resource() const { return resource; }
        void SetResource(eResource* value) { resource = value; }

        int32_t size = 0;
        int64_t time = 0;

    private:
        eResource* resource = nullptr;
    };
}
