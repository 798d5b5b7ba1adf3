// The engine objects behind the interface classes, shared by the "gl45" and "null" devices. Each keeps
// its description on the CPU (so the interface answers without asking the device thread) and one
// counted native block (`native`) that the GL device fills and the null device leaves empty. Closures
// replayed on the GL device thread hold the native blocks, never the engine objects, so an object
// released while a recorded list is pending does not pull its GL name from under the list.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "zel/render/device/hw_device.h"
#include "zel/render/device/shader_container.h"

namespace Render
{
    namespace Gl
    {
        struct eObject;  // a GL name (buffer, texture, program, VAO, query, sampler) owned by the device
    }
    using eNativeRef = std::shared_ptr<Gl::eObject>;

    template <class T>
    inline void AssignRef(T*& slot, T* object)
    {
        if (object)
            object->AddRef();
        if (slot)
            slot->Release();
        slot = object;
    }

    // ---- buffers --------------------------------------------------------------------------------

    struct eBufferCore
    {
        uint32_t size = 0;
        uint32_t flags = 0;
        uint32_t usage = 0;
        uint32_t kind = 0;  // HWRES_BUFFER_INDEX, HWRES_BUFFER_VERTEX, HWRES_CONSTANT_BUFFER
        bool dynamic = false;  // usage 0 with a CPU-access bit: writable by the CPU, discarded on each map
        bool staging = false;  // usage 2 with a CPU-access bit: CPU memory only, readable
        std::vector<uint8_t> cpu;  // shadow of dynamic buffers, the contents of staging buffers
        eNativeRef native;
        std::shared_ptr<std::vector<uint8_t>> pendingRead;  // staging: filled by the device thread
        uint8_t* mapped = nullptr;
        uint32_t mapMode = 0;
        uint64_t mapFence = 0;
    };

    template <class Base>
    class eBufferObject : public Base
    {
    public:
        uint64_t GetSize() const override { return core.size; }
        eBufferCore core;
    };
    using eIndexBufferObject = eBufferObject<eHwBufferIndex>;
    using eVertexBufferObject = eBufferObject<eHwBufferVertex>;
    using eConstantBufferObject = eBufferObject<eHwConstantBuffer>;
    // The core of any buffer object, or null.
    eBufferCore* BufferCoreOf(eHwResource* resource);

    // ---- textures and surfaces -----------------------------------------------------------------

    struct eTextureCore
    {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t depth = 1;       // true depth of three-dimensional textures (from DDS data)
        uint32_t levels = 1;
        uint32_t arraySize = 1;
        uint32_t format = 0;
        uint32_t flags = 0;
        uint32_t usage = 1;
        uint32_t samples = 1;
        uint32_t kind = HWRES_TEXTURE_PLAIN;  // 3 plain, 4 cube, 5 volume
        bool volume3d = false;
        bool shaderView = true;
        bool renderTarget = false;
        bool depthStencil = false;
        bool unorderedAccess = false;
        bool staging = false;
        eNativeRef native;
        // Staging textures: the image the device thread copies into, read by Map.
        std::shared_ptr<std::vector<uint8_t>> stagingImage;
        uint64_t stagingFence = 0;
        // Dynamic textures: the image Map hands out for writing subresource 0, uploaded by Unmap.
        std::vector<uint8_t> writeImage;
        bool mapped = false;

        uint32_t LevelWidth(uint32_t level) const;
        uint32_t LevelHeight(uint32_t level) const;
        uint32_t BitsPerPixel() const;
        uint32_t MultisampleKind() const;
        // The CPU usage of descriptions: 2 when the usage kind and a CPU-access bit made the texture
        // dynamic or staging, else 0.
        uint32_t CpuUsage() const;
        // Usage kind 0 with a CPU-access bit: written by the CPU through maps with discard.
        bool Dynamic() const;
    };
    using eTextureCoreRef = std::shared_ptr<eTextureCore>;
    // Maps subresource 0 of a dynamic texture for writing (discard or no-overwrite); false for any other
    // texture or mode. The device's Unmap uploads the image.
    bool MapDynamicTexture(eTextureCore& texture, eHwMappedSurface& out, uint32_t mode);

    class eSurfaceObject : public eHwSurface
    {
    public:
        void GetDesc(eHwSurfaceDesc& desc) const override;
        eTextureCoreRef texture;
        uint32_t level = 0;    // the level the surface shows (its view's most detailed level)
        uint32_t slice = 0;
        bool renderTargetView = false;
        bool depthView = false;
        bool shaderViewOnly = false;
    };

    // Plain, cube and volume textures.
    template <class Base>
    class eTextureObject : public Base
    {
    public:
        uint32_t GetLevelCount() const override { return core->levels; }
        eHwSurface* GetSurface(uint32_t level, uint32_t slice) override;
        void GetLevelDesc(uint32_t level, eHwSurfaceDesc& desc) const override;
        eTextureCoreRef core = std::make_shared<eTextureCore>();
    };
    class eTexturePlainObject : public eTextureObject<eHwTexturePlain>
    {
    };
    class eTextureCubeObject : public eTextureObject<eHwTextureCube>
    {
    };
    class eTextureVolumeObject : public eTextureObject<eHwTextureVolume>
    {
    public:
        void SetDepth(uint32_t d) { depth = d; }
    };
    // The texture core of a surface or texture, or null for other objects.
    eTextureCore* TextureCoreOf(eHwResource* resource);
    eTextureCoreRef TextureCoreRefOf(eHwResource* resource);

    // ---- shaders, declarations, queries, states, lists -------------------------------------------

    struct eShaderCore
    {
        Shader::eShaderContainer container;
        std::vector<uint8_t> code;  // private copy of the byte code
        eNativeRef native;          // separable GL program
    };

    // The core is shared, so that a bound shader reaches the device thread by reference, not as a copy
    // of its code, text and reflection at every change of shader.
    template <class Base>
    class eShaderObject : public Base
    {
    public:
        std::shared_ptr<eShaderCore> shared = std::make_shared<eShaderCore>();
        eShaderCore& core = *shared;
    };
    eShaderCore* ShaderCoreOf(eHwResource* resource);
    std::shared_ptr<const eShaderCore> ShaderCoreRefOf(eHwResource* resource);

    class eDeclarationObject : public eHwDeclarationVertex
    {
    public:
        std::vector<eHwVertexElement> elements;
        // Location of each element in the shader it was matched against; -1 when the shader has no
        // input of that semantic (the element is then not fetched).
        std::vector<int> locations;
        bool valid = true;  // false: the device refused the layout; it binds nothing
        eNativeRef native;  // vertex array object
    };

    class eQueryObject;

    class eStateBlendObject : public eHwStateBlend
    {
    public:
        eHwBlendDesc desc;
        uint32_t writeMask = 0xF;
    };
    class eStateDepthStencilObject : public eHwStateDepthStencil
    {
    public:
        eHwDepthStencilDesc desc;
        uint32_t stencilReference = 0;
    };
    class eStateRasterizerObject : public eHwStateRasterizer
    {
    public:
        eHwRasterizerDesc desc;
    };
    class eStateSamplerObject : public eHwStateSampler
    {
    public:
        eHwSamplerDesc desc;
        uint32_t stage = 0;
        eNativeRef native;
    };

    // Semantic names by element usage ("POSITION", ..., "" for an unknown usage).
    const char* ElementSemantic(uint32_t usage);
}
