#pragma once
// The six shader loaders, one per pipeline stage. A loader takes a shader name (a resource name
// below "/shader/", without extension), an entry point and an ordered define list, and gives a
// device shader object with one reference for the caller. It answers from the stage cache when it
// can; otherwise it reads "/shader/" + name + ".hlsl", appends the stage define, compiles through
// the render device with the shared include handler (every include name is relative to
// "/shader/", whatever the including file), logs compile errors as two console lines and hands
// the new object to the stage cache.
//
// Loads take the stage cache's lock; the include handler keeps no state between calls.

#include "zel/render/device/shader_types.h"

#include <cstdint>
#include <string>
#include <vector>

class eResourceName;

namespace Render
{
    class eHwShaderVertex;
    class eHwShaderHull;
    class eHwShaderDomain;
    class eHwShaderGeometry;
    class eHwShaderPixel;
    class eHwShaderCompute;

    eHwShaderVertex* LoadVertexShader(const eResourceName& name, const std::string& entry, const Shader::eDefines& defines);
    eHwShaderHull* LoadHullShader(const eResourceName& name, const std::string& entry, const Shader::eDefines& defines);
    eHwShaderDomain* LoadDomainShader(const eResourceName& name, const std::string& entry, const Shader::eDefines& defines);
    eHwShaderGeometry* LoadGeometryShader(const eResourceName& name, const std::string& entry, const Shader::eDefines& defines);
    eHwShaderPixel* LoadPixelShader(const eResourceName& name, const std::string& entry, const Shader::eDefines& defines);
    eHwShaderCompute* LoadComputeShader(const eResourceName& name, const std::string& entry, const Shader::eDefines& defines);

    // The text of "/shader/" + name + ".hlsl"; false when it cannot be opened (with the file
    // layer's warning).
    bool ReadShaderSource(const eResourceName& name, std::string& text);

    namespace Shader
    {
        // Resolves include names below "/shader/". Names that would reach elsewhere (with "..", a
        // leading '/', '@', '!' or ':') are refused like missing files.
        class eShIncludeHandler : public eIncludeHandler
        {
        public:
            bool Open(const char* fileName, const void** data, uint64_t* size) override;
            void Close(const void* data) override;
        };
        eShIncludeHandler& IncludeHandler();
        // The include's resource name, or empty when the name is refused.
        std::string IncludeResourceName(const std::string& includeName);
    }
}
