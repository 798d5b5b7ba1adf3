// ".ply" model images for the renderer's tests, written field by field.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace KvRenderTest
{
    // A ".ply" image built field by field.
    struct Ply
    {
        std::string bytes = "EPLY";

        Ply& Tag(const char* tag)
        {
            bytes.append(tag, 4);
            return *this;
        }
        Ply& U32(uint32_t v) { return Raw(&v, 4); }
        Ply& U16(uint16_t v) { return Raw(&v, 2); }
        Ply& U8(uint8_t v) { return Raw(&v, 1); }
        Ply& F32(float v) { return Raw(&v, 4); }
        Ply& Raw(const void* data, size_t size)
        {
            bytes.append(static_cast<const char*>(data), size);
            return *this;
        }
        Ply& Text(const std::string& s)
        {
            U8(uint8_t(s.size()));
            bytes += s;
            return *this;
        }
        // Positions only (12 bytes), x = the vertex number.
        Ply& PositionVertices(uint32_t count, uint16_t vertexFlags = 1)
        {
            Tag("VERT").U32(count).U16(12).U16(vertexFlags);
            for (uint32_t i = 0; i < count; ++i)
                F32(float(i)).F32(0).F32(0);
            return *this;
        }
        Ply& Indices(std::initializer_list<uint16_t> list)
        {
            Tag("INDX").U32(uint32_t(list.size()));
            for (uint16_t i : list)
                U16(i);
            return *this;
        }
        // A "SUBM" of the element codes (usage * 16 + type), no material.
        Ply& SubMesh(std::initializer_list<uint8_t> elements, uint32_t first, uint32_t count, uint32_t flags = 1,
                     uint32_t minVertex = 77, uint32_t vertexCount = 99)
        {
            Tag("SUBM");
            for (uint8_t e : elements)
                U8(e).U8(0).U8(0);
            U8(0xFF).U8(0xFF).U32(first).U32(count).U32(minVertex).U32(vertexCount).U32(flags);
            return *this;
        }
        const uint8_t* Data() const { return reinterpret_cast<const uint8_t*>(bytes.data()); }
    };
}
