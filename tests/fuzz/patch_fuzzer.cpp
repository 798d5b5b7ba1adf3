// Patch descriptors on hostile text, as a mod folder's numbered patches bring them: one or two
// packages "1.pat", "2.pat" (each with a few replacement files and the input's descriptor) laid
// beside a small resource folder and applied the way mounting applies them, then every remaining
// entry opened. Descriptors are read as the game's own data: a malformed one ends with the
// reader's or the patch layer's fatal report, which is accepted here; a crash, a hang, undefined
// behaviour or a descriptor left registered after a clean apply is a finding.
//
// Input: the descriptor of patch 1, and after a NUL byte the descriptor of patch 2 (none when
// there is no NUL).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "io/mount.h"
#include "data/patch.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "io/stream.h"
#include "text/hash.h"

namespace
{
    std::filesystem::path patchBase;

    void PutU16(std::string& out, uint32_t value)
    {
        out.push_back(static_cast<char>(value & 0xFF));
        out.push_back(static_cast<char>((value >> 8) & 0xFF));
    }

    void PutU32(std::string& out, uint32_t value)
    {
        PutU16(out, value & 0xFFFF);
        PutU16(out, value >> 16);
    }

    // A zip archive of stored entries: the patch layer is under test here, not the archive reader.
    std::string StoredZip(const std::vector<std::pair<std::string, std::string>>& entries)
    {
        std::string out, directory;
        const uint32_t kDosTime = 0x6000, kDosDate = 0x58CF;   // 2024-06-15 12:00
        for (const auto& [name, content] : entries)
        {
            uint32_t offset = static_cast<uint32_t>(out.size());
            uint32_t crc = Crc32(content.data(), static_cast<uint32_t>(content.size()), 0);
            uint32_t size = static_cast<uint32_t>(content.size());
            PutU32(out, 0x04034B50);
            PutU16(out, 10), PutU16(out, 0), PutU16(out, 0), PutU16(out, kDosTime), PutU16(out, kDosDate);
            PutU32(out, crc), PutU32(out, size), PutU32(out, size);
            PutU16(out, static_cast<uint32_t>(name.size())), PutU16(out, 0);
            out += name;
            out += content;
            PutU32(directory, 0x02014B50);
            PutU16(directory, 20), PutU16(directory, 10), PutU16(directory, 0), PutU16(directory, 0);
            PutU16(directory, kDosTime), PutU16(directory, kDosDate);
            PutU32(directory, crc), PutU32(directory, size), PutU32(directory, size);
            PutU16(directory, static_cast<uint32_t>(name.size())), PutU16(directory, 0), PutU16(directory, 0);
            PutU16(directory, 0), PutU16(directory, 0), PutU32(directory, 0), PutU32(directory, offset);
            directory += name;
        }
        uint32_t directoryOffset = static_cast<uint32_t>(out.size());
        out += directory;
        PutU32(out, 0x06054B50);
        PutU16(out, 0), PutU16(out, 0);
        PutU16(out, static_cast<uint32_t>(entries.size())), PutU16(out, static_cast<uint32_t>(entries.size()));
        PutU32(out, static_cast<uint32_t>(directory.size())), PutU32(out, directoryOffset);
        PutU16(out, 0);
        return out;
    }

    void WriteFile(const std::filesystem::path& path, std::string_view bytes)
    {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        KV_FUZZ_CHECK(file.good());
    }

    void WritePatch(int number, std::string_view descriptor)
    {
        std::string n = std::to_string(number);
        WriteFile(patchBase / (n + ".pat"), StoredZip({{"a.set", "patched a " + n},
                                                       {"dir/new" + n + ".set", "new " + n},
                                                       {"patch.patch", std::string(descriptor)}}));
    }

    void ReadEverything()
    {
        for (IO::Repository::eEnumerator it(eResourceName("/"), ""); it.Found(); it.Next())
        {
            std::unique_ptr<IO::eStream> stream(IO::Repository::Open(it.Name(), IO_READ));
            KV_FUZZ_CHECK(stream != nullptr);
        }
    }

    void SetUp()
    {
        patchBase = std::filesystem::path(std::getenv("TMPDIR")) / "patched";
        WriteFile(patchBase / "resource/a.set", "base a");
        WriteFile(patchBase / "resource/b.set", "base b");
        WriteFile(patchBase / "resource/dir/old.set", "old");
        WriteFile(patchBase / "resource/textures/unused/t.dds", "dds");
    }

    void FuzzInput(const uint8_t* data, size_t size)
    {
        auto parts = KvFuzz::SplitParts(data, size, 2);
        WritePatch(1, parts[0]);
        if (parts.size() > 1)
            WritePatch(2, parts[1]);
        else
            std::filesystem::remove(patchBase / "2.pat");

        std::string base = patchBase.string() + "/";
        IO::Repository::Clear();
        IO::Repository::AddPath(eResourceName(base + "resource/"), "resource/");
        try
        {
            int applied = IO::Repository::ApplyPatches(eResourceName(base), "resource/", 2);
            KV_FUZZ_CHECK(applied == static_cast<int>(parts.size()));
            // Applied descriptors are unregistered.
            KV_FUZZ_CHECK(!IO::Repository::Exists(eResourceName("/patch.patch")));
            ReadEverything();
        }
        catch (const KvFuzz::eFatal&)
        {
        }
        IO::Repository::Clear();
    }
}

const KvFuzz::eProgram KvFuzz::program = {.fatalEndsInput = true, .setUp = &SetUp, .run = &FuzzInput};
