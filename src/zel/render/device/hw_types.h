// The value types of the hardware render interface: the engine's own codes (formats, primitives, usage kinds
// and flags, map modes, query kinds, resource types, binding stages) and the plain descriptions callers fill
// (device settings, display modes, capabilities, surface and image descriptions, rectangles and boxes, state
// descriptions, vertex elements). The interfaces that take them are in hw_device.h.
#pragma once

#include <cstdint>
#include <string>

namespace Render
{
    // Surface formats (the engine's own codes).
    enum eHwFormat : uint32_t
    {
        HWFMT_UNKNOWN = 0,
        HWFMT_A8R8G8B8 = 1,
        HWFMT_X8R8G8B8 = 2,
        HWFMT_A8B8G8R8 = 3,
        HWFMT_R32F = 4,
        HWFMT_R32U = 5,
        HWFMT_R32T = 6,
        HWFMT_DXT1 = 7,
        HWFMT_DXT2 = 8,
        HWFMT_DXT3 = 9,
        HWFMT_DXT4 = 10,
        HWFMT_DXT5 = 11,
        HWFMT_BC5 = 12,
        HWFMT_BC5S = 13,
        HWFMT_D32F = 14,
        HWFMT_D24S8 = 15,
        HWFMT_R24G8T = 16,
        HWFMT_R24X8 = 17,
        HWFMT_A16B16G16R16F = 18,
        HWFMT_COUNT = 19
    };
    // The engine's names of the formats ("A8R8G8B8", ...); "UNKNOWN" outside the table.
    const char* FormatName(uint32_t format);

    enum eHwPrimitive : uint32_t
    {
        HWPRIM_POINTLIST = 0,
        HWPRIM_LINELIST = 1,
        HWPRIM_LINESTRIP = 2,
        HWPRIM_TRIANGLELIST = 3,
        HWPRIM_TRIANGLESTRIP = 4,
        HWPRIM_PATCHLIST1 = 5,
        HWPRIM_PATCHLIST2 = 6,
        HWPRIM_PATCHLIST3 = 7
    };
    // Vertices drawn by Draw for a primitive count (patch lists: 0).
    uint32_t VertexCountForPrimitives(uint32_t primitiveType, uint32_t primitiveCount);

    // Usage kinds; CPU-access bits and texture flags of the flags word.
    enum : uint32_t
    {
        HWUSAGE_DEFAULT_DYNAMIC = 0,
        HWUSAGE_DEFAULT = 1,
        HWUSAGE_STAGING = 2,
        HWFLAG_CPU_ACCESS = 0x3,
        HWFLAG_RENDER_TARGET = 0x100,
        HWFLAG_DEPTH_STENCIL = 0x200,
        HWFLAG_MULTISAMPLED = 0x1000
    };

    enum eHwMapMode : uint32_t
    {
        HWMAP_READ = 0,
        HWMAP_WRITE = 1,
        HWMAP_READ_WRITE = 2,
        HWMAP_WRITE_NO_OVERWRITE = 3,
        HWMAP_WRITE_DISCARD = 4
    };

    enum eHwQueryKind : uint32_t
    {
        HWQUERY_EVENT = 0,
        HWQUERY_OCCLUSION = 1,
        HWQUERY_TIMESTAMP = 2,
        HWQUERY_TIMESTAMP_DISJOINT = 3,
        HWQUERY_TIMESTAMP_DISJOINT2 = 4
    };

    // Resource type codes returned by GetType.
    enum eHwResourceType : uint32_t
    {
        HWRES_SURFACE = 1,
        HWRES_TEXTURE_PLAIN = 3,
        HWRES_TEXTURE_CUBE = 4,
        HWRES_TEXTURE_VOLUME = 5,
        HWRES_BUFFER_INDEX = 6,
        HWRES_BUFFER_VERTEX = 7,
        HWRES_SHADER_PIXEL = 8,
        HWRES_SHADER_VERTEX = 9,
        HWRES_SHADER_HULL = 10,
        HWRES_SHADER_DOMAIN = 11,
        HWRES_SHADER_GEOMETRY = 12,
        HWRES_SHADER_COMPUTE = 13,
        HWRES_SWAP_CHAIN = 14,
        HWRES_DECLARATION_VERTEX = 15,
        HWRES_QUERY = 16,
        HWRES_CONSTANT_BUFFER = 17,
        HWRES_COMMAND_LIST = 18
    };

    // Texture binding stages (SetTexture), sampler stages (eHwSamplerDesc), constant rebinding stages.
    enum : uint32_t
    {
        HWTEXSTAGE_PIXEL = 0,
        HWTEXSTAGE_VERTEX = 1,
        HWTEXSTAGE_DOMAIN = 2,
        HWTEXSTAGE_COMPUTE = 3,
        HWSAMPSTAGE_PIXEL = 0,
        HWSAMPSTAGE_VERTEX = 1,
        HWSAMPSTAGE_DOMAIN = 2,
        HWSAMPSTAGE_GEOMETRY = 5,
        HWSAMPSTAGE_HULL = 6,
        HWCONST_VERTEX = 0,
        HWCONST_DOMAIN = 1,
        HWCONST_HULL = 2,
        HWCONST_GEOMETRY = 3,
        HWCONST_PIXEL = 4,
        HWCONST_COMPUTE = 5,
        HWCONST_PIXEL_BOOL = 6
    };

    struct eHwDeviceSettings
    {
        uint32_t width = 0;
        uint32_t height = 0;
        bool verticalSync = false;
        bool windowed = true;
        uint32_t multisampleKind = 0;
        uint32_t multisampleQuality = 0;
        uint32_t backBufferFormat = HWFMT_A8R8G8B8;
        uint32_t depthBufferFormat = HWFMT_R24G8T;
        void* window = nullptr;
    };

    struct eHwDisplayMode
    {
        uint32_t width = 0;
        uint32_t height = 0;
        float refreshRate = 0;
    };

    struct eAdapterInfo
    {
        int32_t firstValue = 0;
        int32_t secondValue = 1;
        std::string shaderFamily = "unknown";
        std::string featureLevelName = "unknown";
        bool flags[9] = {};
        int32_t featureLevelIndex = 0;
    };

    struct eHwSurfaceDesc
    {
        uint32_t format = 0;
        uint32_t targetFlags = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t resourceType = 0;
        uint32_t cpuUsage = 0;
        uint32_t multisampleKind = 0;
        uint32_t multisampleQuality = 0;
        uint32_t size = 0;
    };

    struct eHwImageInfo
    {
        uint32_t format = 0;
        uint32_t targetFlags = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t resourceType = 0;
        uint32_t cpuUsage = 0;
        uint32_t multisampleKind = 0;
        uint32_t multisampleQuality = 0;
        uint32_t size = 0;
        uint32_t reserved = 0;
        uint32_t levelCount = 0;
    };

    struct eHwSubresourceData
    {
        uint32_t rowPitch = 0;
        const void* pixels = nullptr;
    };

    struct eHwConstantHandle
    {
        uint16_t slot = 0;
        uint16_t reg = 0;  // register offset for setters, register count for declarations
    };

    struct eHwViewport
    {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
        float minDepth = 0, maxDepth = 1;
    };

    struct eHwRect
    {
        int32_t left = 0, top = 0, right = 0, bottom = 0;
    };

    struct eHwPoint
    {
        int32_t x = 0, y = 0;
    };

    struct eHwBox
    {
        uint32_t left = 0, top = 0, front = 0, right = 0, bottom = 0, back = 0;
    };

    struct eHwUpdateRegion
    {
        uint32_t arraySlice = 0;
        uint32_t mipSlice = 0;
        uint32_t mipLevelCount = 1;
        const eHwBox* box = nullptr;
        uint32_t rowPitch = 0;
        uint32_t depthPitch = 0;
    };

    struct eHwMappedSurface
    {
        uint64_t rowPitch = 0;
        void* data = nullptr;
    };

    struct eHwBlendDesc
    {
        uint32_t operation = 0;
        uint32_t sourceFactor = 1;
        uint32_t destinationFactor = 0;
        bool alphaToCoverage = false;
    };

    struct eHwSamplerDesc
    {
        uint32_t filter = 0;
        uint32_t addressU = 0;
        uint32_t addressV = 0;
        uint32_t addressW = 0;
        uint32_t comparison = 1;  // 1 = no comparison
        uint32_t stage = HWSAMPSTAGE_PIXEL;
        uint32_t maxAnisotropy = 1;
        float lodBias = 0;
    };

    struct eHwRasterizerDesc
    {
        uint32_t cullMode = 0;
        uint32_t solid = 1;  // 0 = wireframe
        float depthBias = 0;
        float slopeScaledDepthBias = 0;
        bool multisample = false;
    };

    struct eHwDepthStencilDesc
    {
        uint32_t depthFunction = 0;  // 0 = no depth test
        bool depthWrite = false;
        bool reserved = false;
        uint32_t stencil[8] = {};
        uint8_t stencilMasks[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        uint32_t stencilReference = 0;
    };

    struct eHwVertexElement
    {
        uint8_t type = 0;
        uint8_t usage = 0;
        uint8_t stream = 0;
        uint8_t offset = 0;
        uint8_t usageIndex = 0;
        uint8_t perInstance = 0;
    };
    static_assert(sizeof(eHwVertexElement) == 6);
}
