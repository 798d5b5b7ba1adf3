// Reading speed of zip packages: a generated package of a few thousand entries (tens of MB of
// model-like and text-like data, deflated) mounted into the repository, every entry opened through
// the repository, decompressed whole and its CRC checked, as the engine loads its data - next to
// zlib's raw inflate of exactly the same compressed streams into a reused buffer (no CRC, no file
// reads). MB/s counts uncompressed bytes in both; the ratio line gives the package reader's rate
// over zlib's (the goal is at least 1.5).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <minizip/unzip.h>
#include <minizip/zip.h>
#include <zlib.h>

#include "bench_ratio.h"
#include "io/package.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "io/stream.h"

namespace PackageReadBench
{
    constexpr int kEntries = 3000;

    struct eFixture
    {
        std::filesystem::path root;
        std::vector<eResourceName> names;
        std::vector<std::string> compressed;   // raw deflate streams
        std::vector<uint32_t> sizes;
        uint64_t totalBytes = 0;
        uint32_t largest = 0;

        eFixture()
        {
            char pattern[] = "/tmp/kv_bench_package_XXXXXX";
            root = mkdtemp(pattern);
            std::filesystem::create_directories(root / "base" / "resource");
            IO::SetRoots((root / "base").string() + "/", (root / "user").string() + "/");
            std::filesystem::path pak = root / "base" / "resource" / "bench.pak";
            Generate(pak);
            ReadCompressed(pak);
            IO::Repository::MountPackage(eResourceName(pak.string()), "resource/bench.pak");
        }

        ~eFixture()
        {
            IO::Repository::Clear();
            std::error_code ec;
            std::filesystem::remove_all(root, ec);
        }

        // Entries of 2-30 KB: word soup with numbers, about 3:1 under deflate, like the mix of
        // models, animations and text in the game's packages.
        void Generate(const std::filesystem::path& pak)
        {
            static const char* const kWords[] = {"vertex", "normal", "0.125", "bone", "weight", "-3.75", "frame",
                                                 "material", "{", "}", "tex", "uv", "12", "index", "mesh", "7.5"};
            zipFile zip = zipOpen64(pak.string().c_str(), APPEND_STATUS_CREATE);
            uint32_t x = 12345;
            std::string data;
            for (int i = 0; i < kEntries; ++i)
            {
                x = x * 1664525u + 1013904223u;
                size_t size = 2000 + (x >> 8) % 28000;
                data.clear();
                while (data.size() < size)
                {
                    x = x * 1664525u + 1013904223u;
                    data += kWords[x >> 28];
                    data += (x & 0x100) ? ' ' : '\n';
                    if ((x & 0x3000) == 0)
                        data += std::to_string(x & 0xFFFF);
                }
                data.resize(size);
                char name[64];
                std::snprintf(name, sizeof name, "models/m%04d.ply", i);
                zip_fileinfo info{};
                zipOpenNewFileInZip64(zip, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 0);
                zipWriteInFileInZip(zip, data.data(), static_cast<unsigned>(data.size()));
                zipCloseFileInZip(zip);
                names.emplace_back(std::string("/") + name);
            }
            zipClose(zip, nullptr);
        }

        void ReadCompressed(const std::filesystem::path& pak)
        {
            unzFile zip = unzOpen64(pak.string().c_str());
            for (int r = unzGoToFirstFile(zip); r == UNZ_OK; r = unzGoToNextFile(zip))
            {
                unz_file_info64 info{};
                unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0);
                int method = 0, level = 0;
                unzOpenCurrentFile2(zip, &method, &level, 1);
                std::string bytes(info.compressed_size, '\0');
                unzReadCurrentFile(zip, bytes.data(), static_cast<unsigned>(bytes.size()));
                unzCloseCurrentFile(zip);
                compressed.push_back(std::move(bytes));
                sizes.push_back(static_cast<uint32_t>(info.uncompressed_size));
                totalBytes += info.uncompressed_size;
                if (info.uncompressed_size > largest)
                    largest = static_cast<uint32_t>(info.uncompressed_size);
            }
            unzClose(zip);
        }
    };

    eFixture& Fixture()
    {
        static eFixture fixture;
        return fixture;
    }

    void BM_PackageReadAllEntries(benchmark::State& state)
    {
        eFixture& f = Fixture();
        uint64_t checksum = 0;
        for (auto _ : state)
        {
            for (const eResourceName& name : f.names)
            {
                std::unique_ptr<IO::eStream> stream(IO::Repository::Open(name, IO_READ));
                checksum += stream->BufferStart()[stream->Length() / 2];
            }
        }
        benchmark::DoNotOptimize(checksum);
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.totalBytes));
        state.counters["entries"] = static_cast<double>(f.names.size());
        state.counters["MB"] = static_cast<double>(f.totalBytes) / 1e6;
    }
    BENCHMARK(BM_PackageReadAllEntries)->Unit(benchmark::kMillisecond)->UseRealTime();

    void BM_ZlibRawInflateSameData(benchmark::State& state)
    {
        eFixture& f = Fixture();
        std::vector<unsigned char> out(f.largest);
        uint64_t checksum = 0;
        for (auto _ : state)
        {
            for (size_t i = 0; i < f.compressed.size(); ++i)
            {
                z_stream z{};
                inflateInit2(&z, -MAX_WBITS);
                z.next_in = reinterpret_cast<Bytef*>(f.compressed[i].data());
                z.avail_in = static_cast<uInt>(f.compressed[i].size());
                z.next_out = out.data();
                z.avail_out = f.sizes[i];
                inflate(&z, Z_FINISH);
                inflateEnd(&z);
                checksum += out[f.sizes[i] / 2];
            }
        }
        benchmark::DoNotOptimize(checksum);
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.totalBytes));
    }
    BENCHMARK(BM_ZlibRawInflateSameData)->Unit(benchmark::kMillisecond)->UseRealTime();
}

KV_BENCHMARK_MAIN_WITH_RATIOS({{"BM_PackageReadAllEntries", "BM_ZlibRawInflateSameData"}})
