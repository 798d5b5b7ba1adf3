#include "zel/render/shader_loader.h"

#include "base/console_writer.h"
#include "io/repository.h"
#include "io/resource_name.h"
#include "io/stream.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/shader_cache.h"

#include <cstring>
#include <memory>

namespace Render
{
    namespace
    {
        // Shader sources and includes are data of the resource tree: anything longer is refused.
        constexpr int64_t kMaxShaderFile = 16 * 1024 * 1024;

        bool ReadWhole(const eResourceName& name, std::string& text)
        {
            std::unique_ptr<IO::eStream> stream = OpenResourceStream(name, IO_READ | IO_QUIET);
            if (!stream)
                return false;
            const int64_t length = stream->Length();
            if (length < 0 || length > kMaxShaderFile)
                return false;
            text.assign(size_t(length), '\0');
            if (length > 0)
                stream->Read(text.data(), uint32_t(length));
            return !stream->Failed();
        }

        struct eStageRow
        {
            const char* extension;
            const char* define;
            const char* errorWords;
            const char* (*profile)(eHwDevice& device);
            eHwResource* (*create)(eHwDevice& device, const void* code, uint64_t size);
            ShaderStageCache& (*cache)();
        };

        const eStageRow kVertex{".vso", "VERTEX_SHADER", "Vertex Shader [",
                                [](eHwDevice& d) { return d.GetProfileVertex(); },
                                [](eHwDevice& d, const void* c, uint64_t n) -> eHwResource* { return d.CreateShaderVertex(c, n); },
                                &VertexShaderCache};
        const eStageRow kHull{".hso", "HULL_SHADER", "Hull Shader [",
                              [](eHwDevice& d) { return d.GetProfileHull(); },
                              [](eHwDevice& d, const void* c, uint64_t n) -> eHwResource* { return d.CreateShaderHull(c, n); },
                              &HullShaderCache};
        const eStageRow kDomain{".dso", "DOMAIN_SHADER", "Domain Shader [",
                                [](eHwDevice& d) { return d.GetProfileDomain(); },
                                [](eHwDevice& d, const void* c, uint64_t n) -> eHwResource* { return d.CreateShaderDomain(c, n); },
                                &DomainShaderCache};
        const eStageRow kGeometry{".gso", "GEOMETRY_SHADER", "Geometry Shader [",
                                  [](eHwDevice& d) { return d.GetProfileGeometry(); },
                                  [](eHwDevice& d, const void* c, uint64_t n) -> eHwResource* { return d.CreateShaderGeometry(c, n); },
                                  &GeometryShaderCache};
        const eStageRow kPixel{".pso", "PIXEL_SHADER", "Pixel Shader [",
                               [](eHwDevice& d) { return d.GetProfilePixel(); },
                               [](eHwDevice& d, const void* c, uint64_t n) -> eHwResource* { return d.CreateShaderPixel(c, n); },
                               &PixelShaderCache};
        const eStageRow kCompute{".cso", "COMPUTE_SHADER", "Compute Shader [",
                                 [](eHwDevice& d) { return d.GetProfileCompute(); },
                                 [](eHwDevice& d, const void* c, uint64_t n) -> eHwResource* { return d.CreateShaderCompute(c, n); },
                                 &ComputeShaderCache};

        eHwResource* Load(const eStageRow& row, const eResourceName& name, const std::string& entry, const Shader::eDefines& defines)
        {
            eHwDevice* device = RenderDevice;
            if (!device)
                return nullptr;
            const eShaderCacheKey key = MakeShaderCacheKey(name, entry, defines, row.extension);
            ShaderStageCache& cache = row.cache();
            if (eHwResource* cached = cache.Find(key.fileName, key.key))
                return cached;
            std::string text;
            ReadShaderSource(name, text);
            Shader::eDefines all = defines;
            all.push_back({row.define, std::string()});
            const Shader::eCompileData* result = device->CompileShader(name.c_str(), entry.c_str(), row.profile(*device), text.data(),
                                                                       text.size(), all, &Shader::IncludeHandler());
            if (!result)
                return nullptr;
            eHwResource* shader = nullptr;
            if (result->errorText)
            {
                Console::eWriter(Console::e_error) << row.errorWords << entry << "] from [" << name.Path() << "] compile error:";
                Console::eWriter(Console::e_error) << "   ***" << result->errorText;
            }
            else if (result->code && result->size > 0)
            {
                shader = row.create(*device, result->code, result->size);
                if (shader && r_cacheGeneratedShaders)
                    cache.Store(key.fileName, shader, key.key, result->code, result->size);
            }
            device->FreeCompileData(result);
            return shader;
        }
    }

    eHwShaderVertex* LoadVertexShader(const eResourceName& name, const std::string& entry, const Shader::eDefines& defines)
    {
        return static_cast<eHwShaderVertex*>(Load(kVertex, name, entry, defines));
    }
    eHwShaderHull* LoadHullShader(const eResourceName& name, const std::string& entry, const Shader::eDefines& defines)
    {
        return static_cast<eHwShaderHull*>(Load(kHull, name, entry, defines));
    }
    eHwShaderDomain* LoadDomainShader(const eResourceName& name, const std::string& entry, const Shader::eDefines& defines)
    {
        return static_cast<eHwShaderDomain*>(Load(kDomain, name, entry, defines));
    }
    eHwShaderGeometry* LoadGeometryShader(const eResourceName& name, const std::string& entry, const Shader::eDefines& defines)
    {
        return static_cast<eHwShaderGeometry*>(Load(kGeometry, name, entry, defines));
    }
    eHwShaderPixel* LoadPixelShader(const eResourceName& name, const std::string& entry, const Shader::eDefines& defines)
    {
        return static_cast<eHwShaderPixel*>(Load(kPixel, name, entry, defines));
    }
    eHwShaderCompute* LoadComputeShader(const eResourceName& name, const std::string& entry, const Shader::eDefines& defines)
    {
        return static_cast<eHwShaderCompute*>(Load(kCompute, name, entry, defines));
    }

    bool ReadShaderSource(const eResourceName& name, std::string& text)
    {
        text.clear();
        return ReadWhole(eResourceName::Normalized("/shader/" + name.Path() + ".hlsl"), text);
    }

    namespace Shader
    {
        std::string IncludeResourceName(const std::string& includeName)
        {
            std::string name = eResourceName::Normalized(includeName).Path();
            if (name.empty() || name[0] == '/' || name[0] == '@' || name[0] == '!' || name[0] == ':')
                return {};
            for (unsigned char c : name)
                if (c < 0x20 || c == ':')
                    return {};
            // Any ".." segment: the folder a name climbs into is never below "/shader/" for certain.
            size_t start = 0;
            while (start <= name.size())
            {
                size_t end = name.find('/', start);
                if (end == std::string::npos)
                    end = name.size();
                if (name.compare(start, end - start, "..") == 0)
                    return {};
                start = end + 1;
            }
            return "/shader/" + name;
        }

        bool eShIncludeHandler::Open(const char* fileName, const void** data, uint64_t* size)
        {
            *data = nullptr;
            *size = 0;
            const std::string name = IncludeResourceName(fileName ? fileName : "");
            if (name.empty())
                return false;
            std::string text;
            if (!ReadWhole(eResourceName(name), text))
                return false;
            char* bytes = new char[text.size() + 1];
            std::memcpy(bytes, text.data(), text.size());
            bytes[text.size()] = 0;
            *data = bytes;
            *size = text.size();
            return true;
        }

        void eShIncludeHandler::Close(const void* data)
        {
            delete[] static_cast<const char*>(data);
        }

        eShIncludeHandler& IncludeHandler()
        {
            static eShIncludeHandler handler;
            return handler;
        }
    }
}
