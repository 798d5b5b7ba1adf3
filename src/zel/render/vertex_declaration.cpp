#include "zel/render/vertex_declaration.h"

#include "zel/render/vertex_access.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace Render
{
    namespace
    {
        // Lists order by count first, then by their raw bytes.
        struct eElementListLess
        {
            bool operator()(const std::vector<eVertexElement>& a, const std::vector<eVertexElement>& b) const
            {
                if (a.size() != b.size())
                    return a.size() < b.size();
                if (a.empty())
                    return false;
                return std::memcmp(a.data(), b.data(), a.size() * sizeof(eVertexElement)) < 0;
            }
        };

        struct eDeclarationCache
        {
            std::mutex lock;
            std::map<std::vector<eVertexElement>, std::unique_ptr<eVertexDeclaration>, eElementListLess> entries;
        };
        eDeclarationCache& Cache()
        {
            static eDeclarationCache* cache = new eDeclarationCache;  // declarations outlive every mesh
            return *cache;
        }
    }

    uint32_t VertexTypeSize(uint8_t type)
    {
        static const uint32_t kSizes[] = {4, 8, 12, 16, 4, 4, 4};
        return type < 7 ? kSizes[type] : 0;
    }

    const char* VertexUsageName(uint8_t usage)
    {
        static const char* const kNames[] = {"POSITION", "NORMAL",  "COLOR", "TEXCOORD", "BLENDWEIGHT",
                                             "BLENDINDICES", "TANGENT", "PSIZE", "TEXCOORD"};
        return usage < 9 ? kNames[usage] : "";
    }

    bool AddVertexElement(eVertexDeclarationDesc& desc, uint8_t type, uint8_t usage, uint8_t usageIndex, uint8_t stream,
                          uint8_t perInstance)
    {
        if (stream >= kVertexStreams)
            return false;
        eVertexElement element;
        element.type = type;
        element.usage = usage;
        element.stream = stream;
        element.offset = uint8_t(desc.streamSizes[stream] & 0xFF);
        element.usageIndex = usage == 8 ? 7 : usageIndex;
        element.perInstance = perInstance;
        desc.elements.push_back(element);
        desc.streamSizes[stream] += VertexTypeSize(type);
        return true;
    }

    bool AppendVertexElements(eVertexDeclarationDesc& desc, const std::vector<eVertexElement>& elements)
    {
        for (const eVertexElement& e : elements)
            if (!AddVertexElement(desc, e.type, e.usage, e.usageIndex, e.stream, e.perInstance ? 1 : 0))
                return false;
        return true;
    }

    void eVertexDeclaration::BuildAccessTables()
    {
        const int32_t kinds = VertexElementKindCount();
        for (auto& table : access)
            table.assign(size_t(kinds), eVertexElementAccess{});
        for (const eVertexElement& element : elements)
        {
            if (element.stream >= kVertexStreams)
                continue;
            for (int32_t i = 0; i < kinds; ++i)
                if (const eVertexElementInfo* kind = VertexElementKind(i))
                    if (kind->Accept(element, access[element.stream][size_t(i)]))
                        break;
        }
    }

    void eVertexDeclaration::CreateHardwareLayout(eHwShaderVertex* shader)
    {
        if (declaration || !RenderDevice)
            return;
        declaration = RenderDevice->CreateDeclarationVertex(elements, shader);
    }

    eVertexDeclaration* GetVertexDeclaration(const eVertexDeclarationDesc& desc)
    {
        eDeclarationCache& cache = Cache();
        std::lock_guard guard(cache.lock);
        auto it = cache.entries.find(desc.elements);
        if (it != cache.entries.end())
            return it->second.get();
        auto made = std::make_unique<eVertexDeclaration>();
        made->elements = desc.elements;
        made->streamSizes = desc.streamSizes;
        made->BuildAccessTables();
        eVertexDeclaration* raw = made.get();
        cache.entries.emplace(desc.elements, std::move(made));
        return raw;
    }

    void ReleaseVertexDeclarationLayouts()
    {
        eDeclarationCache& cache = Cache();
        std::lock_guard guard(cache.lock);
        for (auto& [elements, declaration] : cache.entries)
            if (declaration->declaration)
            {
                declaration->declaration->Release();
                declaration->declaration = nullptr;
            }
    }

    size_t VertexDeclarationCount()
    {
        eDeclarationCache& cache = Cache();
        std::lock_guard guard(cache.lock);
        return cache.entries.size();
    }
}
