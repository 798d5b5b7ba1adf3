#pragma once
// Included shader files served from a map of names to texts, counting the files left open: the
// compiler must close every file it opened.

#include <cstdint>
#include <map>
#include <string>

#include "zel/render/device/shader_types.h"

namespace KvTest
{
    class eMemoryIncludes : public Render::Shader::eIncludeHandler
    {
    public:
        std::map<std::string, std::string> files;
        int open = 0;

        bool Open(const char* name, const void** data, uint64_t* size) override
        {
            auto it = files.find(name);
            if (it == files.end())
                return false;
            *data = it->second.data();
            *size = it->second.size();
            ++open;
            return true;
        }
        void Close(const void*) override { --open; }
    };
}
