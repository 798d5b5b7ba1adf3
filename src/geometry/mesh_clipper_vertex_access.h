// Typed access to the elements of mesh vertices (position, normal, colour, texture coordinates)
// for the geometry routines that write meshes: the mesh clipper and the land cut. A layout tells,
// per stream, the vertex size and where each element sits; reading or writing an element the
// layout lacks, or one that would not fit the vertex, is a fatal "Invalid vertex element" rather
// than a write into a neighbouring vertex. The renderer describes its meshes with these layouts
// and, for meshes split over several buffers, supplies its own accessor.
#pragma once

#include <cstdint>
#include <cstring>

#include "geometry/vector.h"

namespace VertexAccess
{
    constexpr int kStreams = 4;
    constexpr int kElements = 8;
    constexpr int kUsages = 8;

    // Element ids in the order the renderer registers its vertex elements.
    constexpr int ElementPosition = 0;
    constexpr int ElementNormal = 1;
    constexpr int ElementColor = 2;
    constexpr int ElementTexCoord = 3;

    struct eStreamLayout
    {
        int32_t vertexSize = 0;
        int32_t count[kElements] = {};
        int32_t offset[kElements][kUsages];

        eStreamLayout()
        {
            for (auto& row : offset)
                for (int32_t& o : row)
                    o = -1;
        }
    };

    struct eLayout
    {
        eStreamLayout streams[kStreams];

        // Summed over the streams: a layout has an element when this is not 0.
        int32_t Count(int element) const;
        // Appends an element at the end of a stream's vertex, at its next usage index.
        eLayout& Add(int element, int32_t size, int stream = 0);
    };

    struct eVertexRef
    {
        uint8_t* data = nullptr;
        const eLayout* layout = nullptr;
        int stream = 0;
    };

    class eAccessor
    {
    public:
        // One buffer of vertices with a fixed stride, layout and stream.
        eAccessor(void* base, int32_t stride, const eLayout& layout, int stream = 0)
            : base(static_cast<uint8_t*>(base)), stride(stride), layout(&layout), stream(stream)
        {
        }
        virtual ~eAccessor() = default;

        // {null, null, 0} when no vertex has that index.
        virtual eVertexRef VertexAt(int32_t index) const;

        bool Has(int element) const { return layout && layout->Count(element) != 0; }
        const eLayout* Layout() const { return layout; }

        GenericVec3 ReadVec3(int32_t index, int element, int usage = 0) const;
        void WriteVec3(int32_t index, int element, const GenericVec3& v, int usage = 0) const;
        GenericVec2 ReadVec2(int32_t index, int element, int usage = 0) const;
        void WriteVec2(int32_t index, int element, const GenericVec2& v, int usage = 0) const;
        uint32_t ReadU32(int32_t index, int element, int usage = 0) const;
        void WriteU32(int32_t index, int element, uint32_t v, int usage = 0) const;

    protected:
        eAccessor() = default;

    private:
        // Checks the element against the vertex's layout; fatal when it is not there or does not fit.
        uint8_t* Element(int32_t index, int element, int usage, int32_t size) const;

        uint8_t* base = nullptr;
        int32_t stride = 0;
        const eLayout* layout = nullptr;
        int stream = 0;
    };
}
