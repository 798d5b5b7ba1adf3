// The compile records that cross the hardware render interface: the define list, the caller's
// include source and the result of CompileShader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Render::Shader
{
    struct eDefine
    {
        std::string name;
        std::string value;
    };
    using eDefines = std::vector<eDefine>;

    // The caller's source of included files. Open gives the bytes of the named file (and keeps
    // them alive until Close); false when it has no such file.
    class eIncludeHandler
    {
    public:
        virtual ~eIncludeHandler() = default;
        virtual bool Open(const char* fileName, const void** data, uint64_t* size) = 0;
        virtual void Close(const void* data) = 0;
    };

    // Allocated by CompileShader, freed only by FreeCompileData.
    struct eCompileData
    {
        uint64_t size = 0;
        const void* code = nullptr;         // null when compilation failed
        const char* errorText = nullptr;    // only when compilation failed with a message
    };
}
