// What the "gl45" and "null" devices share: settings and capabilities, the constant-set registry,
// profiles and shader compilation, state objects, the CPU-side checks of resource creation (format
// table, sizes, block-compressed sizes, sample counts) and DDS reading. A device only adds its native
// side through the On* hooks and the presentation operations.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "platform/critical_section.h"
#include "zel/render/device/recording_context.h"

namespace Render
{
    // The shared error report of every device object: console block and crash note; FatalDxError
    // ends the program with APP_DX_ERROR. `result` is the native error name ("GL_OUT_OF_MEMORY").
    void ReportDxError(const char* message, const char* file, uint32_t line, const std::string& result);
    [[noreturn]] void FatalDxError(const char* message, const char* file, uint32_t line, const std::string& result);

    // Sample count of a multisample kind (0 -> 1, 1 -> 2, 2 -> 4, 3 -> 8, 4 -> 16, else 1) and back.
    uint32_t SampleCountOfKind(uint32_t kind);
    uint32_t KindOfSampleCount(uint32_t samples);
    bool IsBlockCompressed(uint32_t format);
    bool IsDepthFormat(uint32_t format);
    // Bits per pixel of an engine format (0 for formats the device cannot make).
    uint32_t FormatBitsPerPixel(uint32_t format);
    // Bytes of one row (block row for compressed formats) and the number of rows of a level.
    uint32_t FormatRowPitch(uint32_t format, uint32_t width);
    uint32_t FormatRowCount(uint32_t format, uint32_t height);
    // The byte-size text of the console lines: "%llub", "%.2fk", "%.2fM".
    std::string ByteSizeText(uint64_t bytes);
    // An error name of the report ("GL_OUT_OF_MEMORY", or a driver's message) on one trimmed line; with
    // the description, followed by " (" what the error means ")" when the name is a known one.
    std::string ResultText(const std::string& result, bool withDescription);

    // Whether a DDS image of that format may be written into the rectangle of the surface: the rectangle
    // lies inside the surface and the image's pixels have the surface's size (the rows are copied as they
    // are, and rows of another size would be read past their end).
    bool DdsFitsSurface(uint32_t ddsFormat, const eTextureCore& surface, const eHwRect& rect);

    // Feature levels as the capability numbers give them (10.0, 10.1, 11.0).
    enum : uint32_t
    {
        FEATURE_LEVEL_10_0 = 0xA000,
        FEATURE_LEVEL_10_1 = 0xA100,
        FEATURE_LEVEL_11_0 = 0xB000
    };
    // The levels a device may be asked for, best first, as the "cmdline/dx" switch leaves them: "10.0"
    // leaves 10.0; "10.1" and "10" leave 10.1 and 10.0; any other text, or no switch (null), all three.
    std::vector<uint32_t> RequestedFeatureLevels(const std::string* switchText);

    class eDeviceCommon : public eHwDevice
    {
    public:
        eDeviceCommon();
        ~eDeviceCommon() override;

        void GetDesktopMode(eHwDisplayMode& mode) override;
        void EnumDisplayModes(uint32_t format, uint32_t minWidth, uint32_t minHeight,
                              std::vector<eHwDisplayMode>& modes) override;
        void* GetMonitor() override { return nullptr; }
        std::string GetFeatureLevelName() override;
        void GetCaps(eAdapterInfo& out) override { out = caps; }
        bool IsReady(bool* lostOut) override;
        void DeclareConstantsVertex(const eHwConstantHandle& h) override { Declare(CSET_VERTEX, h, h.reg * 16u); }
        void DeclareConstantsDomain(const eHwConstantHandle& h) override { Declare(CSET_DOMAIN, h, h.reg * 16u); }
        void DeclareConstantsPixel(const eHwConstantHandle& h) override { Declare(CSET_PIXEL, h, h.reg * 16u); }
        void DeclareConstantsPixelBool(const eHwConstantHandle& h) override
        {
            Declare(CSET_PIXEL_BOOL, h, (h.reg * 4u + 15u) / 16u * 16u);
        }
        void DeclareConstantsCompute(const eHwConstantHandle& h) override { Declare(CSET_COMPUTE, h, h.reg * 16u); }
        void RemoveConstantsVertex(const eHwConstantHandle& h) override { Remove(CSET_VERTEX, h); }
        void RemoveConstantsDomain(const eHwConstantHandle& h) override { Remove(CSET_DOMAIN, h); }
        void RemoveConstantsPixel(const eHwConstantHandle& h) override { Remove(CSET_PIXEL, h); }
        void RemoveConstantsPixelBool(const eHwConstantHandle& h) override { Remove(CSET_PIXEL_BOOL, h); }
        void RemoveConstantsCompute(const eHwConstantHandle& h) override { Remove(CSET_COMPUTE, h); }
        eHwConstantBuffer* CreateConstantBuffer(uint32_t size) override;
        void CreateIndexBuffer(uint32_t size, uint32_t flags, uint32_t, uint32_t usage, eHwBufferIndex** out) override;
        void CreateVertexBuffer(uint32_t size, uint32_t flags, uint32_t usage, eHwBufferVertex** out) override;
        void CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t multisampleKind,
                                       eHwSurface** out) override;
        void CreateImageSurface(uint32_t width, uint32_t height, uint32_t format, eHwSurface** out) override;
        void CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t multisampleKind,
                                bool lockable, eHwSurface** out) override;
        bool CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t flags, uint32_t format,
                           uint32_t usage, eHwTexture** out, bool quiet, bool unorderedAccess) override;
        bool CreateTextureArray(uint32_t width, uint32_t height, uint32_t levels, uint32_t arraySize, uint32_t flags,
                                uint32_t format, uint32_t usage, eHwTexture** out, bool quiet,
                                bool unorderedAccess) override;
        bool CreateTextureEx(uint32_t width, uint32_t height, uint32_t levels, uint32_t arraySize,
                             const eHwSubresourceData* data, uint32_t flags, uint32_t format, uint32_t usage,
                             eHwTexture** out, bool quiet, uint32_t kind, bool unorderedAccess) override;
        bool GetImageInfo(const void* data, uint64_t size, eHwImageInfo& info) override;
        eHwTexture* CreateTextureFromMemory(const void* data, uint64_t size) override;
        const Shader::eCompileData* CompileShader(const char* sourceName, const char* entry, const char* profile,
                                                  const char* text, uint64_t length, const Shader::eDefines& defines,
                                                  Shader::eIncludeHandler* includes) override;
        void FreeCompileData(const Shader::eCompileData* data) override;
        eHwShaderVertex* CreateShaderVertex(const void* code, uint64_t size) override;
        eHwShaderHull* CreateShaderHull(const void* code, uint64_t size) override;
        eHwShaderDomain* CreateShaderDomain(const void* code, uint64_t size) override;
        eHwShaderGeometry* CreateShaderGeometry(const void* code, uint64_t size) override;
        eHwShaderPixel* CreateShaderPixel(const void* code, uint64_t size) override;
        eHwShaderCompute* CreateShaderCompute(const void* code, uint64_t size) override;
        const char* GetProfileVertex() override;
        const char* GetProfileHull() override;
        const char* GetProfileDomain() override;
        const char* GetProfileGeometry() override;
        const char* GetProfilePixel() override;
        const char* GetProfileCompute() override;
        eHwStateBlend* CreateStateBlend(const eHwBlendDesc& desc, uint32_t writeMask) override;
        eHwStateSampler* CreateStateSampler(const eHwSamplerDesc& desc) override;
        eHwStateRasterizer* CreateStateRasterizer(const eHwRasterizerDesc& desc) override;
        eHwStateDepthStencil* CreateStateDepthStencil(const eHwDepthStencilDesc& desc) override;
        eHwDeclarationVertex* CreateDeclarationVertex(const std::vector<eHwVertexElement>& elements,
                                                      eHwShaderVertex* shader) override;

        eConstantRegistry& Registry() { return registry; }
        const eHwDeviceSettings& Settings() const { return settings; }
        // Largest sample count the device renders (GL_MAX_SAMPLES on gl45).
        uint32_t MaxSamples() const { return maxSamples; }
        // The virtual display of headless runs (width x height, at least 1360 x 768).
        void SetVirtualDisplay(uint32_t width, uint32_t height);
        // Declarations refused for their slot or size.
        const eRefusals& Refused() const { return refusals; }

    protected:
        // Whether new settings make Reset rebuild the back and depth buffers: a full-screen request or a
        // change of windowing, size, colour format, multisampling or depth format, a lost device, or no
        // back buffer yet.
        bool ResetRebuilds(const eHwDeviceSettings& next, bool haveBackBuffer) const;

        // Takes the best level the "cmdline/dx" switch allows (every device here renders all three) and
        // fills the capabilities that follow from it; `topName` names level 11.0 on this device.
        void ChooseFeatureLevel(const char* topName);

        // Native sides; a false return from a creation hook is a refusal by the device.
        virtual bool OnCreateBuffer(eBufferCore& core) { return true; }
        virtual bool OnCreateTexture(eTextureCore& core, const eHwSubresourceData* data) { return true; }
        virtual bool OnCreateShader(eShaderCore& core, std::string& error) { return true; }
        virtual void OnCreateSampler(eStateSamplerObject& sampler) {}
        virtual void OnCreateDeclaration(eDeclarationObject& declaration) {}
        // Format the device can make for this use (the format table), false for "unknown".
        virtual bool FormatSupported(uint32_t format) const;

        void ClearRegistry();
        // A one-level surface (render target, depth target or plain image), or null when the device
        // cannot make it; the public creators end the program instead.
        eSurfaceObject* TrySurface(uint32_t width, uint32_t height, uint32_t format, uint32_t samples, bool rt,
                                   bool ds);
        template <class T, class Base>
        T* MakeShader(const void* code, uint64_t size, uint32_t stage, const char* failure);

        eHwDeviceSettings settings;
        eAdapterInfo caps;
        uint32_t featureLevel = FEATURE_LEVEL_10_1;  // until Init chose one
        std::string topLevelName = "dx11.0";
        eConstantRegistry registry;
        Platform::eCriticalSection lock;
        std::atomic<bool> resetting{false};
        bool occluded = false;
        bool lost = false;
        uint32_t maxSamples = 4;
        uint32_t maxTextureSize = 16384;
        uint32_t displayWidth = 1920;
        uint32_t displayHeight = 1080;
        eRefusals refusals;

    private:
        eSurfaceObject* MakeSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t samples, bool rt,
                                    bool ds, bool staging, const char* failure);
        void Declare(uint32_t set, const eHwConstantHandle& handle, uint32_t bytes);
        void Remove(uint32_t set, const eHwConstantHandle& handle);

    };
}
