#include "zel/render/shader_cache.h"

#include "base/console_writer.h"
#include "core/report.h"
#include "data/registry.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "io/storage.h"
#include "io/system.h"
#include "io/stream.h"
#include "text/hash.h"
#include "text/md5.h"
#include "text/stream_text.h"
#include "zel/render/device/hlsl_compiler.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/device/shader_container.h"
#include "zel/render/shader_loader.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

namespace Render
{
    const char* const kShaderCacheFolder = "@/shader_cache/";
    Core::eConsoleBool r_cacheGeneratedShaders("r_cacheGeneratedShaders", true);

    namespace
    {
        const char* const kShippedCacheFolder = "//resource/shader/cache/";
        const char* const kSourceFolder = "//resource/shader/";
        // A cache file holds one compiled shader: anything larger is not one of ours.
        constexpr int64_t kMaxCacheFile = 64 * 1024 * 1024;

        bool rebuildDone = false;

        bool ReadBytes(const eResourceName& name, std::vector<uint8_t>& bytes, int64_t limit)
        {
            std::unique_ptr<IO::eStream> stream = OpenResourceStream(name, IO_READ | IO_QUIET);
            if (!stream)
                return false;
            const int64_t length = stream->Length();
            if (length < 0 || length > limit)
                return false;
            bytes.resize(size_t(length));
            if (length > 0)
                stream->Read(bytes.data(), uint32_t(length));
            return !stream->Failed();
        }

        std::filesystem::path UserCacheFolder()
        {
            const eResourceName disk = IO::System::ResolvePath(eResourceName(kShaderCacheFolder));
            return disk.empty() ? std::filesystem::path() : std::filesystem::path(disk.Path());
        }

        // Deletes what lies in the user cache folder and nothing else: links are removed as links,
        // never followed, and only real folders are entered.
        void EmptyUserCacheFolder()
        {
            const std::filesystem::path folder = UserCacheFolder();
            std::error_code error;
            if (folder.empty() || std::filesystem::is_symlink(folder, error))
                return;
            for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
            {
                const std::filesystem::path entry = it->path();
                std::error_code removed;
                const std::filesystem::file_status status = std::filesystem::symlink_status(entry, removed);
                if (std::filesystem::is_directory(status))
                    std::filesystem::remove_all(entry, removed);  // remove_all does not follow links below
                else
                    std::filesystem::remove(entry, removed);
                if (removed)
                    WarningString(eReportPlace{"eShaderCache", 0}, "Failed to delete " + entry.string() + ": " + removed.message());
            }
            IO::Repository::Remove(eResourceName(kShaderCacheFolder));
        }

        // A bad cache file of the user folder goes; a shipped one is only passed over.
        void DropCacheFile(const eResourceName& name, const char* why)
        {
            WarningString(eReportPlace{"eShaderCache", 0}, "Shader cache file " + name.Path() + " " + why + ": rebuilt");
            const eResourceName disk = IO::Repository::DiskPath(name);
            const std::filesystem::path folder = UserCacheFolder();
            std::error_code error;
            const auto asFolder = [](const std::filesystem::path& p) { return (p / "").lexically_normal(); };
            if (!disk.empty() && !folder.empty() &&
                asFolder(std::filesystem::path(disk.Path()).parent_path()) == asFolder(folder))
                std::filesystem::remove(disk.Path(), error);
            IO::Repository::Remove(name);
        }

        bool WriteFile(const eResourceName& name, const std::vector<uint8_t>& bytes)
        {
            // A linked shipped entry of that name must not take the write: the user folder does.
            IO::Repository::Remove(name);
            std::unique_ptr<IO::eStream> stream =
                IO::Repository::Open(name, IO_WRITE | IO_CREATE | IO_TRUNCATE | IO_TEMP | IO_QUIET);
            if (!stream)
                return false;
            if (!bytes.empty())
                stream->Write(bytes.data(), uint32_t(bytes.size()));
            const bool ok = !stream->Failed();
            stream.reset();
            return ok;
        }

        uint32_t StoredChecksum(const char* folder)
        {
            const eResourceName name(std::string(folder) + "$crc$");
            std::vector<uint8_t> bytes;
            if (!IO::Repository::Exists(name) || !ReadBytes(name, bytes, 64) || bytes.size() != 4)
                return 0xFFFFFFFFu;
            uint32_t value = 0;
            std::memcpy(&value, bytes.data(), 4);
            return value;
        }

        void LinkShippedCache()
        {
            const std::string from = IO::Repository::MakeKey(eResourceName(kShippedCacheFolder));
            const std::string to = IO::Repository::MakeKey(eResourceName(kShaderCacheFolder));
            if (from.empty() || to.empty())
                return;
            for (IO::Repository::eEnumerator e(eResourceName(kShippedCacheFolder), std::string{}); e.Found(); e.Next())
            {
                const std::string& key = e.Key();
                if (key.compare(0, from.size(), from) != 0 || key.size() == from.size())
                    continue;
                std::shared_ptr<IO::eStorage> storage = IO::Repository::GetStorage(e.Name());
                std::unique_ptr<IO::eStorage> copy = storage ? storage->CreateSame() : nullptr;
                if (!copy)
                    continue;
                copy->CopyFrom(*storage);
                IO::Repository::Insert(copy.release(), to + key.substr(from.size()));
            }
        }

        void MountUserCache()
        {
            const std::filesystem::path folder = UserCacheFolder();
            std::error_code error;
            if (folder.empty() || !std::filesystem::is_directory(folder, error) || std::filesystem::is_symlink(folder, error))
                return;
            IO::Repository::MountFolder(eResourceName(folder.string() + "/"), IO::Repository::MakeKey(eResourceName(kShaderCacheFolder)));
        }

        Shader::eStage StageOfExtension(const char* extension)
        {
            static const char* const kExtensions[] = {".vso", ".hso", ".dso", ".gso", ".pso", ".cso"};
            for (uint32_t i = 0; i < 6; ++i)
                if (std::strcmp(extension, kExtensions[i]) == 0)
                    return Shader::eStage(i);
            return Shader::STAGE_COUNT;
        }

        eHwResource* CreateVertex(const void* c, uint64_t n) { return RenderDevice ? RenderDevice->CreateShaderVertex(c, n) : nullptr; }
        eHwResource* CreatePixel(const void* c, uint64_t n) { return RenderDevice ? RenderDevice->CreateShaderPixel(c, n) : nullptr; }
        eHwResource* CreateHull(const void* c, uint64_t n) { return RenderDevice ? RenderDevice->CreateShaderHull(c, n) : nullptr; }
        eHwResource* CreateDomain(const void* c, uint64_t n) { return RenderDevice ? RenderDevice->CreateShaderDomain(c, n) : nullptr; }
        eHwResource* CreateGeometry(const void* c, uint64_t n) { return RenderDevice ? RenderDevice->CreateShaderGeometry(c, n) : nullptr; }
        eHwResource* CreateCompute(const void* c, uint64_t n) { return RenderDevice ? RenderDevice->CreateShaderCompute(c, n) : nullptr; }

        template <class T, T* (*F)(const eResourceName&, const std::string&, const Shader::eDefines&)>
        eHwResource* LoadAs(const eResourceName& name, const std::string& entry, const Shader::eDefines& defines)
        {
            return F(name, entry, defines);
        }
    }

    eShaderCacheKey MakeShaderCacheKey(const eResourceName& name, const std::string& entry, const Shader::eDefines& defines,
                                       const char* extension)
    {
        eShaderCacheKey out;
        out.key = eResourceName::Normalized(name.Path()).Part(eResourceName::WithoutExtension).Path();
        out.key += "[" + entry + "]";
        for (const Shader::eDefine& define : defines)
        {
            out.key += "$" + define.name;
            if (!define.value.empty())
                out.key += "#" + define.value;
        }
        out.fileName = std::string(kShaderCacheFolder) + Md5Hex(eResourceName::Normalized(out.key).Path()) + extension;
        return out;
    }

    bool ParseShaderCacheKey(const std::string& key, std::string& name, std::string& entry, Shader::eDefines& defines)
    {
        const size_t open = key.find('[');
        if (open == std::string::npos)
            return false;
        const size_t close = key.find(']', open + 1);
        if (close == std::string::npos)
            return false;
        name = eResourceName::Normalized(key.substr(0, open)).Path();
        entry = key.substr(open + 1, close - open - 1);
        defines.clear();
        size_t at = close + 1;
        while (at < key.size() && key[at] == '$')
        {
            const size_t nameEnd = key.find_first_of("$#", at + 1);
            Shader::eDefine define;
            define.name = key.substr(at + 1, (nameEnd == std::string::npos ? key.size() : nameEnd) - at - 1);
            at = nameEnd == std::string::npos ? key.size() : nameEnd;
            if (at < key.size() && key[at] == '#')
            {
                const size_t valueEnd = key.find('$', at + 1);
                define.value = key.substr(at + 1, (valueEnd == std::string::npos ? key.size() : valueEnd) - at - 1);
                at = valueEnd == std::string::npos ? key.size() : valueEnd;
            }
            defines.push_back(std::move(define));
        }
        return true;
    }

    bool ParseShaderCacheFile(const void* data, size_t size, eShaderCacheFile& out)
    {
        out = {};
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        if (!bytes || size == 0)
            return false;
        if (size <= 4 || Shader::IsContainer(bytes, size))
        {
            out.code.assign(bytes, bytes + size);
            return true;
        }
        size_t length = bytes[0];
        size_t at = 1;
        if (length == 255)
        {
            length = size_t(bytes[1]) | size_t(bytes[2]) << 8 | size_t(bytes[3]) << 16;
            at = 4;
        }
        if (length > kMaxShaderKey || length >= size - at)
            return false;  // no room for the key and at least one byte of code
        out.hasKey = true;
        out.key.assign(reinterpret_cast<const char*>(bytes + at), length);
        out.code.assign(bytes + at + length, bytes + size);
        return true;
    }

    std::vector<uint8_t> ShaderCacheFileBytes(const std::string& key, const void* code, size_t size)
    {
        std::vector<uint8_t> bytes;
        const size_t length = std::min(key.size(), size_t(0xFFFFFF));
        if (length < 255)
            bytes.push_back(uint8_t(length));
        else
        {
            bytes.push_back(255);
            bytes.push_back(uint8_t(length));
            bytes.push_back(uint8_t(length >> 8));
            bytes.push_back(uint8_t(length >> 16));
        }
        bytes.insert(bytes.end(), key.begin(), key.begin() + std::ptrdiff_t(length));
        const uint8_t* c = static_cast<const uint8_t*>(code);
        if (c && size)
            bytes.insert(bytes.end(), c, c + size);
        return bytes;
    }

    bool ReadShaderCacheFile(const eResourceName& name, eShaderCacheFile& out)
    {
        eResourceName resolved = name;
        if (!name.StartsWith("/") && !name.StartsWith("@"))
            resolved = eResourceName("/shader/" + name.Path());
        std::vector<uint8_t> bytes;
        if (!ReadBytes(resolved, bytes, kMaxCacheFile))
            return false;
        return ParseShaderCacheFile(bytes.data(), bytes.size(), out);
    }

    // ---- stage caches

    ShaderStageCache::ShaderStageCache(const char* ext, eLoad loader, eCreate creator) : extension(ext), load(loader), create(creator) {}

    ShaderStageCache::~ShaderStageCache()
    {
        Clear();
    }

    eHwResource* ShaderStageCache::Find(const std::string& fileName, const std::string& key)
    {
        std::lock_guard guard(lock);
        auto it = entries.find(eResourceName::Normalized(fileName).Path());
        if (it == entries.end() || it->second.key.empty() || it->second.key != key)
            return nullptr;
        it->second.shader->AddRef();
        return it->second.shader;
    }

    void ShaderStageCache::Store(const std::string& fileName, eHwResource* shader, const std::string& key, const void* code, uint64_t size)
    {
        if (!shader)
            return;
        const std::string mapKey = eResourceName::Normalized(fileName).Path();
        {
            std::lock_guard guard(lock);
            auto it = entries.find(mapKey);
            if (it != entries.end())
            {
                if (it->second.key == key)
                    return;
                // Another key's file under this name (a collision or a planted file): replaced.
                it->second.shader->Release();
                entries.erase(it);
            }
            shader->AddRef();
            entries.emplace(mapKey, eEntry{shader, key});
        }
        WriteFile(eResourceName(fileName), ShaderCacheFileBytes(key, code, size_t(size)));
    }

    void ShaderStageCache::Preload(bool rebuild)
    {
        const Shader::eStage stage = StageOfExtension(extension);
        for (IO::Repository::eEnumerator e(eResourceName(kShaderCacheFolder), extension); e.Found(); e.Next())
        {
            const eResourceName name = e.Name();
            eShaderCacheFile file;
            const bool readable = ReadShaderCacheFile(name, file);
            if (rebuild && readable && file.hasKey)
            {
                std::string shaderName, entry;
                Shader::eDefines defines;
                if (ParseShaderCacheKey(file.key, shaderName, entry, defines))
                    if (eHwResource* shader = load(eResourceName(shaderName), entry, defines))
                    {
                        shader->Release();
                        continue;
                    }
            }
            if (!readable)
            {
                DropCacheFile(name, "is unusable");
                continue;
            }
            // The device ends the program on byte code that is no container of this stage.
            auto container = Shader::eShaderContainer::Parse(file.code.data(), file.code.size());
            if (!container || container->stage != stage)
            {
                DropCacheFile(name, "holds no shader of its stage");
                continue;
            }
            eHwResource* shader = create(file.code.data(), file.code.size());
            if (!shader)
                continue;
            const std::string mapKey = std::string(kShaderCacheFolder) + name.Part(eResourceName::FileName).Path();
            std::lock_guard guard(lock);
            if (entries.count(mapKey))
            {
                shader->Release();
                continue;
            }
            entries.emplace(mapKey, eEntry{shader, file.hasKey ? file.key : std::string()});
        }
    }

    void ShaderStageCache::Clear()
    {
        std::map<std::string, eEntry> doomed;
        {
            std::lock_guard guard(lock);
            doomed.swap(entries);
        }
        for (auto& [name, entry] : doomed)
            entry.shader->Release();
    }

    size_t ShaderStageCache::Size()
    {
        std::lock_guard guard(lock);
        return entries.size();
    }

    ShaderStageCache& VertexShaderCache()
    {
        static ShaderStageCache cache(".vso", &LoadAs<eHwShaderVertex, &LoadVertexShader>, &CreateVertex);
        return cache;
    }
    ShaderStageCache& HullShaderCache()
    {
        static ShaderStageCache cache(".hso", &LoadAs<eHwShaderHull, &LoadHullShader>, &CreateHull);
        return cache;
    }
    ShaderStageCache& DomainShaderCache()
    {
        static ShaderStageCache cache(".dso", &LoadAs<eHwShaderDomain, &LoadDomainShader>, &CreateDomain);
        return cache;
    }
    ShaderStageCache& GeometryShaderCache()
    {
        static ShaderStageCache cache(".gso", &LoadAs<eHwShaderGeometry, &LoadGeometryShader>, &CreateGeometry);
        return cache;
    }
    ShaderStageCache& PixelShaderCache()
    {
        static ShaderStageCache cache(".pso", &LoadAs<eHwShaderPixel, &LoadPixelShader>, &CreatePixel);
        return cache;
    }
    ShaderStageCache& ComputeShaderCache()
    {
        static ShaderStageCache cache(".cso", &LoadAs<eHwShaderCompute, &LoadComputeShader>, &CreateCompute);
        return cache;
    }

    uint32_t ShaderSourceChecksum()
    {
        uint32_t crc = 0xFFFFFFFFu;
        const std::string shipped = IO::Repository::MakeKey(eResourceName(kShippedCacheFolder));
        for (IO::Repository::eEnumerator e(eResourceName(kSourceFolder), std::string{}); e.Found(); e.Next())
        {
            if (!shipped.empty() && e.Key().compare(0, shipped.size(), shipped) == 0)
                continue;
            std::unique_ptr<IO::eStream> stream = OpenResourceStream(e.Name(), IO_READ | IO_QUIET);
            if (stream)
                crc = StreamChecksum(*stream, crc);
        }
        std::string route = Shader::CompilerVersion();
        if (RenderDevice)
            route += "|" + RenderDevice->GetDescription() + "|" + RenderDevice->GetAdapterName() + "|" +
                     RenderDevice->GetFeatureLevelName();
        return Crc32(route.data(), uint32_t(route.size()), crc);
    }

    void InitShaderCache()
    {
        IO::Repository::Remove(eResourceName(kShaderCacheFolder));
        MountUserCache();
        const uint32_t checksum = ShaderSourceChecksum();
        if (checksum != StoredChecksum(kShaderCacheFolder))
        {
            Console::eWriter(Console::e_debug) << "Invalidating shader cache";
            EmptyUserCacheFolder();
            IO::System::CreatePath(IO::System::ResolvePath(eResourceName(kShaderCacheFolder)));
            std::vector<uint8_t> bytes(4);
            std::memcpy(bytes.data(), &checksum, 4);
            if (!WriteFile(eResourceName(std::string(kShaderCacheFolder) + "$crc$"), bytes))
                Warning(eReportPlace{"eShaderCache", 0}, "Failed to write the shader cache checksum");
        }
        // The shipped cache counts only when it was built from these very sources by this route.
        if (StoredChecksum(kShippedCacheFolder) == checksum)
            LinkShippedCache();
        MountUserCache();
        bool rebuild = false;
        if (!rebuildDone)
        {
            eRegistryNode* node = eRegistry::Root().Find("cmdline/rebuildshadercache");
            rebuild = node != nullptr;
            rebuildDone = true;
        }
        VertexShaderCache().Preload(rebuild);
        PixelShaderCache().Preload(rebuild);
    }

    void ReleaseShaderCache()
    {
        VertexShaderCache().Clear();
        PixelShaderCache().Clear();
    }

    void ResetShaderCacheRebuild()
    {
        rebuildDone = false;
    }
}
