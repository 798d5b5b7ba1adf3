#pragma once
// Vertex layouts of meshes. A description is built element by element (AddVertexElement puts each
// element at the running size of its stream) and looked up in the process-wide cache, which keeps
// one shared eVertexDeclaration per distinct element list for the life of the program. Each
// declaration carries, per stream, the access records of the registered element kinds
// (zel/render/vertex_access.h), and the device's input layout, made on its first draw and dropped
// when the device is released (ReleaseVertexDeclarationLayouts).
//
// The cache is guarded by a lock: meshes load on the loading thread while the renderer makes its
// own layouts. Declarations are only read once made.

#include "zel/render/device/hw_device.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Render
{
    using eVertexElement = eHwVertexElement;

    // Element types: 0 float ... 3 float4, 4 short2, 5 ubyte4, 6 colour; 7 and above have no size.
    uint32_t VertexTypeSize(uint8_t type);
    // "POSITION", "NORMAL", "COLOR", "TEXCOORD", "BLENDWEIGHT", "BLENDINDICES", "TANGENT", "PSIZE",
    // "TEXCOORD" (wind, index 7); "" beyond.
    const char* VertexUsageName(uint8_t usage);

    constexpr int32_t kVertexStreams = 4;
    constexpr int32_t kUsageIndices = 8;

    // Where one element kind lies in one stream's vertex.
    struct eVertexElementAccess
    {
        int32_t count = 0;
        int64_t offsets[kUsageIndices] = {-1, -1, -1, -1, -1, -1, -1, -1};
    };

    struct eVertexDeclarationDesc
    {
        std::vector<eVertexElement> elements;
        std::array<uint64_t, kVertexStreams> streamSizes{};
    };

    // Appends an element at the running size of its stream (low 8 bits); usage 8 forces index 7.
    // False, and nothing appended, for a stream above 3.
    bool AddVertexElement(eVertexDeclarationDesc& desc, uint8_t type, uint8_t usage, uint8_t usageIndex,
                          uint8_t stream, uint8_t perInstance);
    bool AppendVertexElements(eVertexDeclarationDesc& desc, const std::vector<eVertexElement>& elements);

    class eVertexDeclaration : public eHwVertexFormat
    {
    public:
        std::array<uint64_t, kVertexStreams> streamSizes{};
        std::array<std::vector<eVertexElementAccess>, kVertexStreams> access;

        void BuildAccessTables();
        // The device's input layout for this declaration with the vertex shader.
        void CreateHardwareLayout(eHwShaderVertex* shader);
        uint64_t VertexSize() const { return streamSizes[0]; }
    };

    // The shared declaration of the element list (made on a miss); never null.
    eVertexDeclaration* GetVertexDeclaration(const eVertexDeclarationDesc& desc);
    void ReleaseVertexDeclarationLayouts();
    size_t VertexDeclarationCount();
}
