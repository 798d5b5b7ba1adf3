#include "geometry/mesh_clipper_vertex_access.h"

#include "base/fatal_error.h"

namespace VertexAccess
{
    int32_t eLayout::Count(int element) const
    {
        if (element < 0 || element >= kElements)
            return 0;
        int32_t total = 0;
        for (const eStreamLayout& s : streams)
            total += s.count[element];
        return total;
    }

    eLayout& eLayout::Add(int element, int32_t size, int stream)
    {
        eStreamLayout& s = streams[stream];
        const int usage = s.count[element];
        s.offset[element][usage] = s.vertexSize;
        s.count[element] = usage + 1;
        s.vertexSize += size;
        return *this;
    }

    eVertexRef eAccessor::VertexAt(int32_t index) const
    {
        if (!base || index < 0)
            return {};
        return eVertexRef{base + static_cast<size_t>(index) * static_cast<size_t>(stride), layout, stream};
    }

    uint8_t* eAccessor::Element(int32_t index, int element, int usage, int32_t size) const
    {
        const eVertexRef v = VertexAt(index);
        if (!v.data || !v.layout || element < 0 || element >= kElements || usage < 0 || usage >= kUsages ||
            v.stream < 0 || v.stream >= kStreams)
            KV_FATAL("Invalid vertex element");
        const eStreamLayout& s = v.layout->streams[v.stream];
        const int32_t offset = s.offset[element][usage];
        if (offset < 0 || offset + size > s.vertexSize)
            KV_FATAL("Invalid vertex element");
        return v.data + offset;
    }

    GenericVec3 eAccessor::ReadVec3(int32_t index, int element, int usage) const
    {
        GenericVec3 v;
        std::memcpy(&v.x, Element(index, element, usage, 12), 12);
        return v;
    }

    void eAccessor::WriteVec3(int32_t index, int element, const GenericVec3& v, int usage) const
    {
        std::memcpy(Element(index, element, usage, 12), &v.x, 12);
    }

    GenericVec2 eAccessor::ReadVec2(int32_t index, int element, int usage) const
    {
        GenericVec2 v;
        std::memcpy(&v.x, Element(index, element, usage, 8), 8);
        return v;
    }

    void eAccessor::WriteVec2(int32_t index, int element, const GenericVec2& v, int usage) const
    {
        std::memcpy(Element(index, element, usage, 8), &v.x, 8);
    }

    uint32_t eAccessor::ReadU32(int32_t index, int element, int usage) const
    {
        uint32_t v;
        std::memcpy(&v, Element(index, element, usage, 4), 4);
        return v;
    }

    void eAccessor::WriteU32(int32_t index, int element, uint32_t v, int usage) const
    {
        std::memcpy(Element(index, element, usage, 4), &v, 4);
    }
}
