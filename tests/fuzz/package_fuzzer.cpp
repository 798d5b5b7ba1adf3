// Zip packages on hostile bytes, as mods and workshop items bring them: the archive lives in an
// anonymous memory file, is mounted the way the repository mounts a ".pak" (its entries
// registered under the package's folder), and every registered entry is opened and read whole
// through the repository; then the same archive is read the way saves and replays are read
// (single-thread reader, ReadEntry of every listed name).
//
// Packages count as the game's own data: a damaged archive or entry ends with the package
// layer's fatal report ("Corrupted entry found ...", "Failed to read file from pak ...") - that
// ending is accepted here. A crash, an out-of-bounds read, an allocation beyond what the archive
// can hold, a hang, or an entry delivered with other than its recorded size is a finding.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "io/package.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "io/stream.h"
#include "io/zip_file.h"

namespace
{
    // The archive's bytes in a memory file of their own for every input: the package index cache
    // knows a file by inode, so no input can see another input's entry list.
    class eMemoryArchive
    {
    public:
        eMemoryArchive(const uint8_t* data, size_t size)
        {
            fd = memfd_create("fuzz.pak", MFD_CLOEXEC);
            KV_FUZZ_CHECK(fd >= 0);
            size_t done = 0;
            while (done < size)
            {
                ssize_t n = write(fd, data + done, size - done);
                KV_FUZZ_CHECK(n > 0);
                done += static_cast<size_t>(n);
            }
            path = "/proc/self/fd/" + std::to_string(fd);
        }
        ~eMemoryArchive() { close(fd); }
        const std::string& Path() const { return path; }

    private:
        int fd = -1;
        std::string path;
    };

    void ReadMountedEntries()
    {
        for (IO::Repository::eEnumerator it(eResourceName("/fuzz/"), ""); it.Found(); it.Next())
        {
            eResourceName name = it.Name();
            int32_t size = IO::Repository::GetSize(name);
            std::unique_ptr<IO::eStream> stream(IO::Repository::Open(name, IO_READ));
            KV_FUZZ_CHECK(stream != nullptr);
            // An entry arrives whole or not at all.
            KV_FUZZ_CHECK(stream->Length() == size);
            if (size > 0)
            {
                volatile uint8_t sink = stream->BufferStart()[0] ^ stream->BufferStart()[size - 1];
                (void)sink;
            }
            (void)IO::Repository::GetStorage(name)->Crc();
        }
    }

    void ReadAsSave(const std::string& path)
    {
        auto archive = IO::Zip::eZipFile::Create(eResourceName(path), 0);
        auto reader = archive->CreateReader();
        std::vector<std::string> names;
        reader->ForEachEntry([&](const IO::Zip::eZipEntry* entry) { names.push_back(entry->storedName); }, false);
        for (const std::string& name : names)
        {
            std::vector<uint8_t> bytes;
            if (archive->ReadEntry(eResourceName(name), bytes))
            {
                auto entry = reader->FindEntry(name);
                KV_FUZZ_CHECK(entry != nullptr);
            }
        }
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        eMemoryArchive archive(data, size);
        size_t poolBefore = IO::eZipStorage::PoolInUse();
        try
        {
            IO::Repository::MountPackage(eResourceName(archive.Path()), IO::Repository::MakeKey(eResourceName("/fuzz/fuzz.pak")));
            ReadMountedEntries();
        }
        catch (const KvFuzz::eFatal&)
        {
        }
        IO::Repository::Clear();
        // Every entry storage went back to the pool with its registration.
        KV_FUZZ_CHECK(IO::eZipStorage::PoolInUse() == poolBefore);
        try
        {
            ReadAsSave(archive.Path());
        }
        catch (const KvFuzz::eFatal&)
        {
        }
    }
}

const KvFuzz::eProgram KvFuzz::program = {.fatalEndsInput = true, .run = &FuzzInput};
