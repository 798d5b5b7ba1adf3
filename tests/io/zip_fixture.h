#pragma once
// Zip archives for the file-system tests, written straight through minizip (not through the
// engine's writer, which is itself under test): deflated entries, stored entries with any CRC and
// size the test wants recorded, names that are unsafe, and byte-level damage.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <minizip/zip.h>
#include <zlib.h>

#include "io/repository.h"
#include "io/resource_name.h"
#include "io/stream.h"
#include "io/system.h"

namespace KvZipFixture
{
    struct eEntrySpec
    {
        std::string name;
        std::string content;
        // Raw (stored) entries record what the test says instead of the truth.
        bool raw = false;
        uint32_t recordedCrc = 0;
        int64_t recordedSize = -1;   // -1: the content's size
        int rawMethod = 0;           // what a raw entry says its content is (0 stored, 8 deflated)
    };

    inline uint32_t CrcOf(const std::string& content)
    {
        return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
    }

    inline void WriteZip(const std::filesystem::path& path, const std::vector<eEntrySpec>& entries,
                         const char* comment = nullptr)
    {
        std::filesystem::create_directories(path.parent_path());
        zipFile zip = zipOpen64(path.string().c_str(), APPEND_STATUS_CREATE);
        if (zip == nullptr)
            throw std::runtime_error("zipOpen64 failed: " + path.string());
        for (const eEntrySpec& e : entries)
        {
            zip_fileinfo info{};
            info.tmz_date = {0, 30, 12, 15, 5, 2024};   // 2024-06-15 12:30:00
            if (!e.raw)
            {
                zipOpenNewFileInZip64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
                zipWriteInFileInZip(zip, e.content.data(), static_cast<unsigned>(e.content.size()));
                zipCloseFileInZip(zip);
            }
            else
            {
                zipOpenNewFileInZip2_64(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, e.rawMethod, 0, 1, 0);
                zipWriteInFileInZip(zip, e.content.data(), static_cast<unsigned>(e.content.size()));
                uint64_t size = e.recordedSize < 0 ? e.content.size() : static_cast<uint64_t>(e.recordedSize);
                zipCloseFileInZipRaw64(zip, size, e.recordedCrc);
            }
        }
        zipClose(zip, comment);
    }

    inline std::string ReadFile(const std::filesystem::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    inline void WriteFile(const std::filesystem::path& path, const std::string& bytes)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }

    // Flips a byte inside the first occurrence of a marker in the file.
    inline void DamageAt(const std::filesystem::path& path, const std::string& marker)
    {
        std::string bytes = ReadFile(path);
        size_t at = bytes.find(marker);
        if (at == std::string::npos)
            throw std::runtime_error("marker not found");
        bytes[at + marker.size() / 2] ^= 0x5A;
        WriteFile(path, bytes);
    }

    // Text that deflates well but not to nothing.
    inline std::string Filler(size_t size, uint32_t seed)
    {
        std::string out;
        out.reserve(size);
        uint32_t x = seed * 2654435761u + 1;
        while (out.size() < size)
        {
            x = x * 1103515245u + 12345u;
            out += "line " + std::to_string(x % 1000) + " of the text;\n";
        }
        out.resize(size);
        return out;
    }

    inline std::string ReadResource(const eResourceName& name)
    {
        std::unique_ptr<IO::eStream> s(IO::Repository::Open(name, IO_READ | IO_QUIET));
        if (!s)
            return "<missing>";
        std::string text(static_cast<size_t>(s->Length()), '\0');
        s->Read(text.data(), static_cast<uint32_t>(text.size()));
        return text;
    }
}
