// The hardware render interface. The renderer, the meshes, the environment and every render layer
// draw through one abstract device: Render::eHwDevice creates resources, shaders and states and owns
// the back buffer; Render::eHwDeviceContext records pipeline settings and issues draws; every object
// either hands out derives from Render::eHwResource or Render::eHwState (counted, eReferenced).
//
// The interface keeps an older API's shape (primitive counts, a base vertex given with the index
// buffer, surfaces, a pixel bool-constant set) and numeric codes of its own; the codes in hw_types.h are what
// callers pass. Devices are created by name through the render-device registry (CreateRenderDevice):
// "gl45" draws with OpenGL 4.5 core through EGL on one device thread that owns the GL context and
// replays the command streams every context records; "null" draws nothing (servers, simulation tests).
//
// Threads: Init, Reset, OnWindowSize, Present and the destructor on the window thread; the immediate
// context on the composing render thread; deferred contexts on paint workers; resources from any
// thread. A context is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/referenced.h"
#include "zel/render/device/hw_types.h"
#include "zel/render/device/shader_types.h"

namespace Render
{
    class eHwDeclarationVertex;
    class eHwShaderVertex;

    // A number no object of the process had before. Contexts keep textures, samplers, states and vertex
    // formats without a reference and compare them with what they applied; the serial tells an object
    // made at the address of a freed one from the one that was applied.
    uint64_t NewBindingSerial();

    // The interface side of a vertex format (the mesh subsystem's description of a vertex layout
    // derives from it): its elements and the declaration cached for it, made on first use with the
    // vertex shader then bound.
    class eHwVertexFormat
    {
    public:
        eHwVertexFormat() = default;
        // A copy has the elements only: the declaration belongs to the original (one reference each),
        // and the copy is another binding.
        eHwVertexFormat(const eHwVertexFormat& other) : elements(other.elements) {}
        eHwVertexFormat& operator=(const eHwVertexFormat& other);
        virtual ~eHwVertexFormat();
        std::vector<eHwVertexElement> elements;
        uint64_t bindingSerial = NewBindingSerial();
        eHwDeclarationVertex* declaration = nullptr;  // counted reference, released by the destructor
    };

    class eHwDeviceContext;

    // ---- resources and states --------------------------------------------------------------

    class eHwResource : public eReferenced
    {
    public:
        virtual uint64_t GetSize() const { return 0; }
        virtual uint32_t GetType() const = 0;
        const uint64_t bindingSerial = NewBindingSerial();
    };

    class eHwSurface : public eHwResource
    {
    public:
        uint32_t GetType() const override { return HWRES_SURFACE; }
        virtual void GetDesc(eHwSurfaceDesc& desc) const = 0;
    };

    class eHwSwapChain : public eHwResource
    {
    public:
        uint32_t GetType() const override { return HWRES_SWAP_CHAIN; }
        virtual void* GetNative() const { return nullptr; }
    };

    class eHwBufferIndex : public eHwResource
    {
    public:
        uint32_t GetType() const override { return HWRES_BUFFER_INDEX; }
    };

    class eHwBufferVertex : public eHwResource
    {
    public:
        uint32_t GetType() const override { return HWRES_BUFFER_VERTEX; }
    };

    class eHwConstantBuffer : public eHwResource
    {
    public:
        uint32_t GetType() const override { return HWRES_CONSTANT_BUFFER; }
    };

    class eHwShaderPixel : public eHwResource
    {
    public:
        uint32_t GetType() const override { return HWRES_SHADER_PIXEL; }
    };
    class eHwShaderVertex : public eHwResource
    {
    public:
        uint32_t GetType() const override { return HWRES_SHADER_VERTEX; }
    };
    class eHwShaderHull : public eHwResource
    {
    public:
        uint32_t GetType() const override { return HWRES_SHADER_HULL; }
    };
    class eHwShaderDomain : public eHwResource
    {
    public:
        uint32_t GetType() const override { return HWRES_SHADER_DOMAIN; }
    };
    class eHwShaderGeometry : public eHwResource
    {
    public:
        uint32_t GetType() const override { return HWRES_SHADER_GEOMETRY; }
    };
    class eHwShaderCompute : public eHwResource
    {
    public:
        uint32_t GetType() const override { return HWRES_SHADER_COMPUTE; }
    };

    class eHwDeclarationVertex : public eHwResource
    {
    public:
        uint32_t GetType() const override { return HWRES_DECLARATION_VERTEX; }
    };

    class eHwQuery : public eHwResource
    {
    public:
        uint32_t GetType() const override { return HWRES_QUERY; }
        virtual void Issue(eHwDeviceContext* context, bool end) = 0;
        virtual uint32_t GetDataSize() const = 0;
        // 0 ready, 1 not yet, 2 failed.
        virtual uint32_t GetData(eHwDeviceContext* context, void* data, uint32_t size, bool doNotFlush) = 0;
    };

    class eHwCommandList : public eHwResource
    {
    public:
        uint32_t GetType() const override { return HWRES_COMMAND_LIST; }
    };

    class eHwTexture : public eHwResource
    {
    public:
        uint32_t GetType() const override = 0;
        virtual uint32_t GetLevelCount() const = 0;
        virtual uint32_t GetDepth() const = 0;
        virtual eHwSurface* GetSurface(uint32_t level, uint32_t slice) = 0;
        virtual void GetLevelDesc(uint32_t level, eHwSurfaceDesc& desc) const = 0;
    };

    class eHwTexturePlain : public eHwTexture
    {
    public:
        uint32_t GetType() const override { return HWRES_TEXTURE_PLAIN; }
        uint32_t GetDepth() const override { return 1; }
    };

    class eHwTextureCube : public eHwTexture
    {
    public:
        uint32_t GetType() const override { return HWRES_TEXTURE_CUBE; }
        uint32_t GetDepth() const override { return 6; }
    };

    class eHwTextureVolume : public eHwTexture
    {
    public:
        uint32_t GetType() const override { return HWRES_TEXTURE_VOLUME; }
        uint32_t GetDepth() const override { return depth; }

    protected:
        uint32_t depth = 1;
    };

    class eHwState : public eReferenced
    {
    public:
        const uint64_t bindingSerial = NewBindingSerial();
    };
    class eHwStateBlend : public eHwState
    {
    };
    class eHwStateDepthStencil : public eHwState
    {
    };
    class eHwStateRasterizer : public eHwState
    {
    };
    class eHwStateSampler : public eHwState
    {
    };

    // ---- the context ------------------------------------------------------------------------

    class eHwDeviceContext : public eReferenced
    {
    public:
        virtual bool IsImmediate() const = 0;
        virtual void Reserved0() {}
        virtual eHwCommandList* FinishCommandList() { return nullptr; }
        virtual void ExecuteCommandList(eHwCommandList* list) {}
        virtual void SetVertexFormat(eHwVertexFormat* format) = 0;
        virtual void SetShaderVertex(eHwShaderVertex* shader) = 0;
        virtual void SetShaderGeometry(eHwShaderGeometry* shader) = 0;
        virtual void SetShaderHull(eHwShaderHull* shader) = 0;
        virtual void SetShaderDomain(eHwShaderDomain* shader) = 0;
        virtual void SetShaderPixel(eHwShaderPixel* shader) = 0;
        virtual void SetShaderCompute(eHwShaderCompute* shader) = 0;
        virtual void SetSampler(uint32_t slot, eHwStateSampler* sampler) = 0;
        virtual void SetStateRasterizer(eHwStateRasterizer* state) = 0;
        virtual void SetStateDepthStencil(eHwStateDepthStencil* state) = 0;
        virtual void SetStateBlend(eHwStateBlend* state) = 0;
        virtual void SetPrimitiveType(uint32_t type) = 0;
        virtual void SetConstantsVertex(const eHwConstantHandle& handle, const float* values, uint32_t count) = 0;
        virtual void SetConstantsGeometry(const eHwConstantHandle& handle, const float* values, uint32_t count) = 0;
        virtual void SetConstantsHull(const eHwConstantHandle& handle, const float* values, uint32_t count) = 0;
        virtual void SetConstantsDomain(const eHwConstantHandle& handle, const float* values, uint32_t count) = 0;
        virtual void SetConstantsPixel(const eHwConstantHandle& handle, const float* values, uint32_t count) = 0;
        virtual void SetConstantPixelBool(const eHwConstantHandle& handle, bool value) = 0;
        virtual void SetConstantsCompute(const eHwConstantHandle& handle, const float* values, uint32_t count) = 0;
        virtual void BindConstantBufferVertex(uint32_t slot, eHwConstantBuffer* buffer) = 0;
        virtual void BindConstantBufferGeometry(uint32_t slot, eHwConstantBuffer* buffer) = 0;
        virtual void BindConstantBufferHull(uint32_t slot, eHwConstantBuffer* buffer) = 0;
        virtual void BindConstantBufferDomain(uint32_t slot, eHwConstantBuffer* buffer) = 0;
        virtual void BindConstantBufferPixel(uint32_t slot, eHwConstantBuffer* buffer) = 0;
        virtual void BindConstantBufferCompute(uint32_t slot, eHwConstantBuffer* buffer) = 0;
        virtual void RebindConstants(uint32_t stage, const eHwConstantHandle& handle) = 0;
        virtual void SetIndexBuffer(eHwBufferIndex* buffer, int32_t baseVertex) = 0;
        virtual void SetVertexBuffer(eHwBufferVertex* buffer, uint32_t stride, uint32_t stream) = 0;
        virtual void SetTexture(uint32_t slot, eHwResource* texture, uint32_t stage) = 0;
        virtual void SetUnorderedAccess(uint32_t slot, eHwResource* texture) = 0;
        virtual void SetRenderTarget(uint32_t index, eHwSurface* surface) = 0;
        virtual void SetDepthStencil(eHwSurface* surface) = 0;
        virtual void SetViewport(const eHwViewport& viewport) = 0;
        virtual void DrawIndexed(uint32_t type, uint32_t minVertex, uint32_t vertexCount, uint32_t startIndex,
                                 uint32_t primitiveCount) = 0;
        virtual void Dispatch(uint32_t groupsX, uint32_t groupsY) = 0;
        virtual void Draw(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) = 0;
        virtual void DrawIndexedInstanced(uint32_t type, uint32_t instanceCount, uint32_t startInstance,
                                          uint32_t minVertex, uint32_t vertexCount, uint32_t startIndex,
                                          uint32_t primitiveCount) = 0;
        virtual void Clear(uint32_t flags, const float colour[4], float depth, uint8_t stencil) = 0;
        virtual void ClearUnorderedAccess(eHwResource* texture, bool asFloat, const float value[4]) = 0;
        virtual void ResolveSurface(eHwResource* source, eHwResource* destination, uint32_t format) = 0;
        virtual void CopySurfaceRegion(eHwResource* source, const eHwRect* rect, eHwResource* destination,
                                       const eHwPoint* point) = 0;
        virtual void CopyResource(eHwResource* source, eHwResource* destination) = 0;
        virtual void UpdateSurface(const void* pixels, eHwResource* resource, const eHwUpdateRegion& region) = 0;
        virtual void UpdateBuffer(const void* data, eHwResource* resource, uint32_t offset, uint32_t size) = 0;
        virtual void* Map(eHwResource* resource, uint64_t offset, uint32_t ignored, uint32_t mode) = 0;
        virtual bool MapSurface(eHwResource* resource, eHwMappedSurface& out, const eHwPoint* point, uint32_t mode) = 0;
        virtual void Unmap(eHwResource* resource) = 0;
        virtual bool ReadBack(eHwResource* resource, eHwMappedSurface& out) = 0;
        virtual void FreeReadBack(eHwMappedSurface& mapped) = 0;
        virtual bool UpdateTextureFromDDS(const void* data, uint64_t size, eHwSurface* surface, const eHwRect& rect,
                                          uint32_t filter) = 0;
        virtual bool SaveSurfaceToImage(void** data, uint64_t* size, eHwSurface* surface, uint32_t ignored,
                                        uint32_t container, uint32_t flags) = 0;
        virtual void Reserved1(eHwResource* resource, uint32_t value) {}
        virtual bool CopySurface(eHwResource* source, eHwResource* destination) = 0;
        virtual void Reserved2(eHwResource* resource) {}
        virtual void BeginEvent(const char* name) = 0;
        virtual void EndEvent() = 0;
    };

    // ---- the device ---------------------------------------------------------------------------

    class eHwDevice
    {
    public:
        virtual ~eHwDevice();
        virtual void Init(const eHwDeviceSettings& settings) = 0;
        virtual void Done() {}
        virtual void Reset(const eHwDeviceSettings& settings) = 0;
        virtual void OnWindowSize(const void* newSize) = 0;
        virtual bool IsReady(bool* lost) = 0;
        virtual void Present(int ignored) = 0;
        virtual void* GetSurface(uint32_t kind) = 0;
        virtual void ReleaseSurface(uint32_t kind, void* object) = 0;
        virtual eHwDeviceContext* CreateDeferredContext() { return nullptr; }
        virtual eHwDeviceContext* GetImmediateContext() = 0;
        virtual void GetDesktopMode(eHwDisplayMode& mode) = 0;
        virtual void EnumDisplayModes(uint32_t format, uint32_t minWidth, uint32_t minHeight,
                                      std::vector<eHwDisplayMode>& modes) = 0;
        virtual void* GetMonitor() = 0;
        virtual std::string GetAdapterName() = 0;
        virtual std::string GetDescription() = 0;
        virtual std::string GetFeatureLevelName() = 0;
        virtual void GetCaps(eAdapterInfo& caps) = 0;
        virtual bool CheckMultisample(uint32_t ignored, uint32_t kind, uint32_t* qualityLevels, bool floatTarget) = 0;
        virtual void DeclareConstantsVertex(const eHwConstantHandle& handle) = 0;
        virtual void DeclareConstantsDomain(const eHwConstantHandle& handle) = 0;
        virtual void DeclareConstantsPixel(const eHwConstantHandle& handle) = 0;
        virtual void DeclareConstantsPixelBool(const eHwConstantHandle& handle) = 0;
        virtual void DeclareConstantsCompute(const eHwConstantHandle& handle) = 0;
        virtual void RemoveConstantsVertex(const eHwConstantHandle& handle) = 0;
        virtual void RemoveConstantsDomain(const eHwConstantHandle& handle) = 0;
        virtual void RemoveConstantsPixel(const eHwConstantHandle& handle) = 0;
        virtual void RemoveConstantsPixelBool(const eHwConstantHandle& handle) = 0;
        virtual void RemoveConstantsCompute(const eHwConstantHandle& handle) = 0;
        virtual eHwConstantBuffer* CreateConstantBuffer(uint32_t size) = 0;
        virtual uint64_t GetVideoMemory() = 0;
        virtual void CreateIndexBuffer(uint32_t size, uint32_t flags, uint32_t ignored, uint32_t usage,
                                       eHwBufferIndex** out) = 0;
        virtual void CreateVertexBuffer(uint32_t size, uint32_t flags, uint32_t usage, eHwBufferVertex** out) = 0;
        virtual void CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format,
                                               uint32_t multisampleKind, eHwSurface** out) = 0;
        virtual void CreateImageSurface(uint32_t width, uint32_t height, uint32_t format, eHwSurface** out) = 0;
        virtual void CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multisampleKind,
                                        bool lockable, eHwSurface** out) = 0;
        virtual bool CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t flags, uint32_t format,
                                   uint32_t usage, eHwTexture** out, bool quiet, bool unorderedAccess) = 0;
        virtual bool CreateTextureArray(uint32_t width, uint32_t height, uint32_t levels, uint32_t arraySize,
                                        uint32_t flags, uint32_t format, uint32_t usage, eHwTexture** out, bool quiet,
                                        bool unorderedAccess) = 0;
        virtual bool CreateTextureEx(uint32_t width, uint32_t height, uint32_t levels, uint32_t arraySize,
                                     const eHwSubresourceData* data, uint32_t flags, uint32_t format, uint32_t usage,
                                     eHwTexture** out, bool quiet, uint32_t kind, bool unorderedAccess) = 0;
        virtual bool GetImageInfo(const void* data, uint64_t size, eHwImageInfo& info) = 0;
        virtual eHwTexture* CreateTextureFromMemory(const void* data, uint64_t size) = 0;
        virtual const Shader::eCompileData* CompileShader(const char* sourceName, const char* entry,
                                                          const char* profile, const char* text, uint64_t length,
                                                          const Shader::eDefines& defines,
                                                          Shader::eIncludeHandler* includes) = 0;
        virtual void FreeCompileData(const Shader::eCompileData* data) = 0;
        virtual eHwShaderVertex* CreateShaderVertex(const void* code, uint64_t size) = 0;
        virtual eHwShaderHull* CreateShaderHull(const void* code, uint64_t size) = 0;
        virtual eHwShaderDomain* CreateShaderDomain(const void* code, uint64_t size) = 0;
        virtual eHwShaderGeometry* CreateShaderGeometry(const void* code, uint64_t size) = 0;
        virtual eHwShaderPixel* CreateShaderPixel(const void* code, uint64_t size) = 0;
        virtual eHwShaderCompute* CreateShaderCompute(const void* code, uint64_t size) = 0;
        virtual const char* GetProfileVertex() = 0;
        virtual const char* GetProfileHull() = 0;
        virtual const char* GetProfileDomain() = 0;
        virtual const char* GetProfileGeometry() = 0;
        virtual const char* GetProfilePixel() = 0;
        virtual const char* GetProfileCompute() = 0;
        virtual eHwStateBlend* CreateStateBlend(const eHwBlendDesc& desc, uint32_t writeMask) = 0;
        virtual eHwStateSampler* CreateStateSampler(const eHwSamplerDesc& desc) = 0;
        virtual eHwStateRasterizer* CreateStateRasterizer(const eHwRasterizerDesc& desc) = 0;
        virtual eHwStateDepthStencil* CreateStateDepthStencil(const eHwDepthStencilDesc& desc) = 0;
        virtual eHwDeclarationVertex* CreateDeclarationVertex(const std::vector<eHwVertexElement>& elements,
                                                              eHwShaderVertex* shader) = 0;
        virtual eHwQuery* CreateQuery(uint32_t kind) = 0;
        virtual std::string GetDeviceRemovedReason() { return {}; }
    };

    // ---- the render-device registry ------------------------------------------------------------

    using eHwDeviceFactory = std::unique_ptr<eHwDevice> (*)(int32_t adapterIndex, int32_t driverKind);
    // Pushes a {name, factory} record on the front of the registry (static initialisation).
    void RegisterRenderDevice(const char* name, eHwDeviceFactory factory);
    // The device of that name (compared without regard to case), or null when none is registered.
    std::unique_ptr<eHwDevice> CreateRenderDevice(const char* name, int32_t adapterIndex, int32_t driverKind);

    // The global render device the window code keeps (the error report asks it for a removal reason).
    extern eHwDevice* RenderDevice;

    // The device context the calling thread draws with: the one the renderer bound to the thread (a
    // deferred context on a paint worker), else the global device's immediate context; null without a
    // device. Command lists are executed on it when their owner does not record in parallel.
    eHwDeviceContext* CurrentDeviceContext();
    // Binds a context to the calling thread (no reference is taken); null returns to the immediate one.
    void BindDeviceContextToThread(eHwDeviceContext* context);
}
