#pragma once
// The shader cache keeps compiled shaders so that HLSL is compiled as rarely as possible: in memory
// one stage cache per stage (cache file name -> device shader object), on disk one file per compiled
// shader in "@/shader_cache/" holding its key and its byte code, and a "$crc$" file with the
// checksum the user cache was built from. A shipped folder "//resource/shader/cache/" of the same
// form is seen through the user folder's names where the user has no file of that name.
//
// The cache folders are outside input: a cache file counts only when it is whole and its stored key
// is the request's key byte for byte. A truncated file, a length prefix beyond the file, a key that
// is another request's or byte code the device refuses is a miss: the file is deleted, logged and
// compiled again, never fatal. Files are written to a temporary file and renamed into place. The
// checksum covers every shader source (the shipped cache folder excepted), the device and the
// compiler and container versions; a change empties the user cache folder, which the delete never
// leaves. The shipped cache is linked only when its own "$crc$" equals that checksum.
//
// InitShaderCache and ReleaseShaderCache run in the device acquire and release sequence. Each stage
// cache has a lock of its own.

#include "core/console_variable.h"
#include "zel/render/device/shader_types.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class eResourceName;

namespace Render
{
    class eHwResource;

    extern const char* const kShaderCacheFolder;  // "@/shader_cache/"
    // When false, new shaders are neither kept nor written: every request compiles.
    extern Core::eConsoleBool r_cacheGeneratedShaders;

    struct eShaderCacheKey
    {
        std::string fileName;  // "@/shader_cache/" + md5 of the lower-cased key + extension
        std::string key;       // name[entry]$NAME#value...
    };
    eShaderCacheKey MakeShaderCacheKey(const eResourceName& name, const std::string& entry,
                                       const Shader::eDefines& defines, const char* extension);

    // The name, entry point and defines of a key; false without '[' or a ']' after it.
    bool ParseShaderCacheKey(const std::string& key, std::string& name, std::string& entry, Shader::eDefines& defines);

    // The parts of a cache file's bytes: a length-prefixed key then byte code, or bare byte code
    // (our container's magic, or 4 bytes and less). False for a file that cannot be one: a length
    // prefix past the end, a key longer than kMaxShaderKey, or no byte code after the key.
    constexpr size_t kMaxShaderKey = 64 * 1024;
    struct eShaderCacheFile
    {
        bool hasKey = false;
        std::string key;
        std::vector<uint8_t> code;
    };
    bool ParseShaderCacheFile(const void* data, size_t size, eShaderCacheFile& out);
    std::vector<uint8_t> ShaderCacheFileBytes(const std::string& key, const void* code, size_t size);

    // Reads a cache file ("/shader/" + name unless it starts with '/' or '@'); false when it is
    // missing or unusable.
    bool ReadShaderCacheFile(const eResourceName& name, eShaderCacheFile& out);

    class ShaderStageCache
    {
    public:
        using eCreate = eHwResource* (*)(const void* code, uint64_t size);
        using eLoad = eHwResource* (*)(const eResourceName& name, const std::string& entry, const Shader::eDefines& defines);

        ShaderStageCache(const char* extension, eLoad load, eCreate create);
        ~ShaderStageCache();

        // The cached shader with one more reference, when its stored key is the request's key.
        eHwResource* Find(const std::string& fileName, const std::string& key);
        // Keeps the shader (one reference) and writes its file; an entry already there stays.
        void Store(const std::string& fileName, eHwResource* shader, const std::string& key, const void* code, uint64_t size);
        void Preload(bool rebuild);
        void Clear();
        size_t Size();
        const char* Extension() const { return extension; }

    private:
        struct eEntry
        {
            eHwResource* shader = nullptr;
            std::string key;
        };
        const char* extension;
        eLoad load;
        eCreate create;
        std::mutex lock;
        std::map<std::string, eEntry> entries;
    };

    ShaderStageCache& VertexShaderCache();
    ShaderStageCache& HullShaderCache();
    ShaderStageCache& DomainShaderCache();
    ShaderStageCache& GeometryShaderCache();
    ShaderStageCache& PixelShaderCache();
    ShaderStageCache& ComputeShaderCache();

    // The checksum of the sources, the device and the compiler route.
    uint32_t ShaderSourceChecksum();
    void InitShaderCache();
    void ReleaseShaderCache();
    // Forgets that the rebuild switch already acted (tests of a fresh process).
    void ResetShaderCacheRebuild();
}
