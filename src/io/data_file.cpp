#include "io/data_file.h"

#include <cstring>

#include "base/console_writer.h"
#include "base/fatal_error.h"
#include "io/zip_file.h"
#include "io/zip_writer.h"
#include "text/format.h"

namespace DataFileDetail
{
    // No entry of a save, replay or download comes near this; a larger one is a forgery meant to
    // exhaust memory (its header is believed by nothing before this check).
    constexpr uint32_t kMaxEntryBytes = 1u << 30;

    // Decompresses an entry into a fresh memory stream; null (after a warning) when the entry
    // does not arrive whole and intact.
    std::shared_ptr<IO::eMemoryStream> LoadVerified(IO::Zip::eZipFileReader& reader, const IO::Zip::eZipEntry& entry,
                                                    uint64_t& claimedCompressedBytes)
    {
        if (entry.archiveSize != 0 && claimedCompressedBytes + entry.compressedSize > entry.archiveSize)
        {
            WarningString(eReportPlace{"eDataFile", 0},
                          eFormat("Damaged entry %1% in %2% skipped: its bytes overlap other entries")
                              .Arg(entry.name.Path())
                              .Arg(reader.Archive()->Path().Path())
                              .Text());
            return nullptr;
        }
        if (entry.size > kMaxEntryBytes || !IO::Zip::IsPlausibleSize(entry))
        {
            WarningString(eReportPlace{"eDataFile", 0},
                          eFormat("Damaged entry %1% in %2% skipped: it claims %3% bytes")
                              .Arg(entry.name.Path())
                              .Arg(reader.Archive()->Path().Path())
                              .Arg(entry.size)
                              .Text());
            return nullptr;
        }
        if (!reader.Archive()->TakeFromBudget(entry.size))
            return nullptr;
        auto stream = std::make_shared<IO::eMemoryStream>(256, 0);
        bool ok = true;
        if (entry.size > 0)
        {
            uint8_t* target = stream->Reserve(entry.size);
            ok = !stream->Failed() && reader.ReadEntryData(entry, target, entry.size);
            stream->Seek(0);
        }
        else
        {
            char none = 0;
            ok = reader.ReadEntryData(entry, &none, 0);
        }
        if (!ok)
        {
            // Nothing of the entry is kept: a later open may try again within the same budget.
            reader.Archive()->ReturnToBudget(entry.size);
            WarningString(eReportPlace{"eDataFile", 0},
                          eFormat("Damaged entry %1% in %2% skipped").Arg(entry.name.Path()).Arg(reader.Archive()->Path().Path()).Text());
            return nullptr;
        }
        claimedCompressedBytes += entry.compressedSize;
        return stream;
    }
}

namespace IO
{
    // ---- eDataFile ----

    eDataFile::eDataFile(std::shared_ptr<Zip::eZipFile> archive) : archive(std::move(archive)) {}

    eDataFile::~eDataFile()
    {
        if (archive)
            FatalError(eReportPlace{"eDataFile", 159}, "missed Close() call", APP_ERROR);
    }

    bool eDataFile::Close()
    {
        if (!archive)
            return true;
        bool ok = OnClose();
        archive.reset();
        return ok;
    }

    // ---- eReadableDataFile ----

    eReadableDataFile::eReadableDataFile(std::shared_ptr<Zip::eZipFile> archive, bool lazy)
        : eDataFile(std::move(archive)), lazy(lazy)
    {
    }

    eReadableDataFile::~eReadableDataFile()
    {
        entries.clear();
        mountPath = eResourceName();
    }

    void eReadableDataFile::ListEntries(std::vector<eResourceName>& out) const
    {
        for (const auto& [name, stream] : entries)
            out.push_back(name);
    }

    void eReadableDataFile::Load()
    {
        if (!archive)
            return;
        std::unique_ptr<Zip::eZipFileReader> reader = archive->CreateReader();
        if (!reader)
            return;
        reader->ForEachEntry(
            [&](const Zip::eZipEntry* entry)
            {
                if (entries.count(entry->name) != 0)
                    return;   // the first of names equal but for case wins
                if (lazy)
                {
                    entries.emplace(entry->name, nullptr);
                    return;
                }
                if (auto stream = DataFileDetail::LoadVerified(*reader, *entry, claimedCompressedBytes))
                    entries.emplace(entry->name, std::move(stream));
            },
            true);
    }

    void eReadableDataFile::LoadEntry(const eResourceName& name)
    {
        auto it = entries.find(name);
        if (it == entries.end() || it->second || !archive)
            return;
        std::unique_ptr<Zip::eZipFileReader> reader = archive->CreateReader();
        Zip::eZipEntry entry;
        // By the normalised name the entry is listed under: a stored name with '\\' separators
        // would not be found by its stored form.
        if (!reader || !reader->FindNormalisedEntry(name, entry))
            return;
        if (auto stream = DataFileDetail::LoadVerified(*reader, entry, claimedCompressedBytes))
        {
            it->second = stream;
            OnEntryLoaded(*stream);
        }
    }

    std::shared_ptr<eStream> eReadableDataFile::OpenEntry(const eResourceName& name)
    {
        auto it = entries.find(name);
        if (it == entries.end())
            return nullptr;
        LoadEntry(name);
        if (!it->second)
            return nullptr;
        // The view shares the loaded entry: it stays readable after the file is closed.
        const std::shared_ptr<eMemoryStream>& loaded = it->second;
        return std::make_shared<eBufferStream>(loaded, loaded->BufferStart(), static_cast<uint64_t>(loaded->Length()));
    }

    void eReadableDataFile::MountAs(const eResourceName& folder, bool writable)
    {
        if (folder.empty() || folder.Path().back() != '/' || !mountPath.empty())
            FatalError(eReportPlace{"eDataFile", 223}, "mount error", APP_ERROR);
        mountPath = folder;
        Repository::PushMountHandler(this);
        std::string key = Repository::MakeKey(folder);
        for (const auto& [name, stream] : entries)
        {
            auto* storage = new eDataFileStorage(this, name, eResourceName(key + name.Path()), writable);
            Repository::Insert(storage, key + name.Path());
        }
        Repository::PopMountHandler();
    }

    void eReadableDataFile::Mount(const eResourceName& folder)
    {
        MountAs(folder, false);
    }

    void eReadableDataFile::Unmount()
    {
        if (mountPath.empty())
            return;
        Repository::Remove(mountPath);
        mountPath = eResourceName();
    }

    void eReadableDataFile::CopyEntriesTo(eDataFile& target, const std::function<bool(const eResourceName&)>& filter)
    {
        for (const auto& [name, stream] : entries)
        {
            if (!stream || (filter && !filter(name)))
                continue;
            if (auto copy = target.CreateEntry(name))
                eMemoryStream::CopyContent(*copy, *stream, true);
        }
    }

    bool eReadableDataFile::OnClose()
    {
        Unmount();
        entries.clear();
        return true;
    }

    // ---- eWritableDataFile ----

    eWritableDataFile::eWritableDataFile(std::shared_ptr<Zip::eZipFile> archive)
        : eReadableDataFile(std::move(archive), false)
    {
    }

    std::shared_ptr<eStream> eWritableDataFile::OpenEntry(const eResourceName& name)
    {
        return CreateEntry(name);
    }

    std::shared_ptr<eMemoryStream> eWritableDataFile::CreateEntry(const eResourceName& name)
    {
        auto& slot = entries[name];
        if (!slot)
            slot = std::make_shared<eMemoryStream>(256, 0);
        return slot;
    }

    void eWritableDataFile::RemoveEntry(const eResourceName& name)
    {
        entries.erase(name);
    }

    void eWritableDataFile::Mount(const eResourceName& folder)
    {
        MountAs(folder, true);
    }

    bool eWritableDataFile::OnClose()
    {
        Unmount();
        bool saved = false;
        std::unique_ptr<Zip::eZipFileWriter> writer = archive->CreateWriter();
        if (!writer)
        {
            Console::eWriter(Console::e_message) << "Failed to save file " << archive->Path().Path() << " to disk: not writable";
        }
        else
        {
            writer->SetCompressionMethod(8);
            writer->SetCompressionLevel(9);
            for (const auto& [name, stream] : entries)
            {
                if (!stream || stream->Length() <= 0)
                    continue;
                OnEntrySaving(*stream);
                writer->BeginEntry(name.Path());
                writer->Write(stream->BufferStart(), static_cast<uint32_t>(stream->Length()));
                writer->EndEntry();
            }
            saved = writer->Close();
            if (!saved)
                Console::eWriter(Console::e_message) << "Failed to save file " << archive->Path().Path() << " to disk";
        }
        entries.clear();
        return saved;
    }

    // ---- storages ----

    void eAbstractStorage::CopyFrom(const eStorage& other)
    {
        eStorage::CopyFrom(other);
        if (const auto* abstract = dynamic_cast<const eAbstractStorage*>(&other))
            name = abstract->name;
    }

    eDataFileStorage::eDataFileStorage(eDataFile* dataFile, const eResourceName& entryName, const eResourceName& name,
                                       bool writable)
        : eAbstractStorage(name), dataFile(dataFile), entryName(entryName), writable(writable)
    {
    }

    std::unique_ptr<eStorage> eDataFileStorage::CreateSame() const
    {
        return std::make_unique<eDataFileStorage>(dataFile, entryName, name, writable);
    }

    std::unique_ptr<eStream> eDataFileStorage::OpenStream(uint16_t mode)
    {
        std::shared_ptr<eStream> entry = dataFile->OpenEntry(entryName);
        if (mode & IO_WRITE)
        {
            auto memory = std::dynamic_pointer_cast<eMemoryStream>(entry);
            if (!memory || !writable)
                FatalError(eReportPlace{"eDataFile", 47}, "must be writable", APP_ERROR);
            return std::make_unique<eSyncStream>(memory);
        }
        if (!entry)
            return nullptr;
        const uint64_t length = static_cast<uint64_t>(entry->Length());
        // A writable file hands out its entry itself, which later writes change and closing frees:
        // the reader gets the bytes as they are now. A readable file's entries never change once
        // loaded, so sharing the entry's view keeps them alive for the reader.
        if (dataFile->IsWritable())
        {
            std::shared_ptr<uint8_t[]> copy(new uint8_t[length + 1]);
            if (length > 0)
                std::memcpy(copy.get(), entry->BufferStart(), length);
            const uint8_t* start = copy.get();
            return std::make_unique<eBufferStream>(std::move(copy), start, length);
        }
        const void* start = entry->BufferStart();
        return std::make_unique<eBufferStream>(std::move(entry), start, length);
    }

    eDataFileStorage::eSyncStream::eSyncStream(std::weak_ptr<eMemoryStream> target)
        : eMemoryStream(256, 0), target(std::move(target))
    {
        AddFlags(IO_THREADSAFE);
    }

    eDataFileStorage::eSyncStream::~eSyncStream()
    {
        if (auto entry = target.lock())
            eMemoryStream::CopyContent(*entry, *this, true);
    }
}

std::unique_ptr<IO::eDataFile> OpenReadableDataFile(const eResourceName& path, bool lazy)
{
    auto file = std::make_unique<IO::eReadableDataFile>(IO::Zip::eZipFile::Create(path, 0), lazy);
    file->Load();
    return file;
}

std::unique_ptr<IO::eDataFile> OpenWritableDataFile(const eResourceName& path)
{
    return std::make_unique<IO::eWritableDataFile>(IO::Zip::eZipFile::Create(path, IO::Zip::eZipFile::ZIP_WRITE));
}
