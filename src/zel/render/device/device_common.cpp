#include "zel/render/device/device_common.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/console_writer.h"
#include "base/crash_dump.h"
#include "base/debug_stack.h"
#include "base/fatal_error.h"
#include "data/registry.h"
#include "zel/render/device/hlsl_compiler.h"
#include "zel/render/device/image_codecs.h"

namespace Render
{
    namespace DeviceCommonDetail
    {
        constexpr const char* kSourceShaders = "zel/render/dx11/dx11_shaders";
        constexpr const char* kSourceState = "zel/render/dx11/dx11_state";
        constexpr const char* kSourceBuffers = "zel/render/dx11/dx11_ivbuffers";
        constexpr const char* kSourceSurfaces = "zel/render/dx11/dx11_surfaces";
        constexpr uint32_t kMaxConstantBytes = 64 * 1024;
    }
    using namespace DeviceCommonDetail;

    // ---- error report ------------------------------------------------------------------------------

    std::string ResultText(const std::string& result, bool withDescription)
    {
        // What each error means, in the words of the GL reference; driver messages pass unchanged.
        static const char* const kDescriptions[][2] = {
            {"GL_INVALID_ENUM", "An unacceptable value is specified for an enumerated argument."},
            {"GL_INVALID_VALUE", "A numeric argument is out of range."},
            {"GL_INVALID_OPERATION", "The specified operation is not allowed in the current state."},
            {"GL_INVALID_FRAMEBUFFER_OPERATION", "The framebuffer object is not complete."},
            {"GL_OUT_OF_MEMORY", "There is not enough memory left to execute the command."},
            {"GL_STACK_UNDERFLOW", "An operation would cause an internal stack to underflow."},
            {"GL_STACK_OVERFLOW", "An operation would cause an internal stack to overflow."},
            {"GL_CONTEXT_LOST", "The context has been lost due to a graphics card reset."},
            {"GL_GUILTY_CONTEXT_RESET", "A graphics reset was caused by this context."},
            {"GL_INNOCENT_CONTEXT_RESET", "A graphics reset was caused by another context."},
            {"GL_UNKNOWN_CONTEXT_RESET", "A graphics reset of unknown cause happened."},
        };
        // Shader logs and driver messages span lines; the report keeps one.
        std::string text = result;
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::replace(text.begin(), text.end(), '\r', ' ');
        size_t first = text.find_first_not_of(" \t");
        size_t last = text.find_last_not_of(" \t");
        text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
        if (withDescription)
            for (auto& d : kDescriptions)
                if (text == d[0])
                    return text + " (" + d[1] + ")";
        return text;
    }

    void ReportDxError(const char* message, const char* file, uint32_t line, const std::string& result)
    {
        std::string text = std::string(message ? message : "") + "\n";
        if (result == "GL_CONTEXT_LOST" && RenderDevice)
        {
            text += "DirectX call failed with error " + result;
            std::string reason = RenderDevice->GetDeviceRemovedReason();
            if (!reason.empty())
                text += ". Caused by: " + reason;
        }
        else
            text += ResultText(result, true);
        // The crash report lists the errors that came before it.
        Debug::Dump::eDebugDump::Instance().AddDebugMessage(file, int32_t(line), text);
        Console::eWriter(Console::e_system) << "***************** D3D Error *****************";
        Console::eWriter(Console::e_system) << std::string(66, '-');
        Console::eWriter(Console::e_system) << ThreadDebugStack().Text();
        Console::eWriter(Console::e_system) << std::string(66, '-');
        Console::eWriter(Console::e_system) << text << " (" << (file ? file : "") << ", " << int(line) << ")";
    }

    void FatalDxError(const char* message, const char* file, uint32_t line, const std::string& result)
    {
        ReportDxError(message, file, line, result);
        FatalError(file, line, message, APP_DX_ERROR);
    }

    // ---- maps ---------------------------------------------------------------------------------------

    uint32_t SampleCountOfKind(uint32_t kind)
    {
        switch (kind)
        {
        case 1: return 2;
        case 2: return 4;
        case 3: return 8;
        case 4: return 16;
        default: return 1;
        }
    }

    uint32_t KindOfSampleCount(uint32_t samples)
    {
        switch (samples)
        {
        case 2: return 1;
        case 4: return 2;
        case 8: return 3;
        case 16: return 4;
        default: return 0;
        }
    }

    bool IsBlockCompressed(uint32_t f)
    {
        return f >= HWFMT_DXT1 && f <= HWFMT_BC5S;
    }

    bool IsDepthFormat(uint32_t f)
    {
        return f == HWFMT_D32F || f == HWFMT_D24S8 || f == HWFMT_R24G8T || f == HWFMT_R24X8;
    }

    uint32_t FormatBitsPerPixel(uint32_t f)
    {
        switch (f)
        {
        case HWFMT_A16B16G16R16F: return 64;
        case HWFMT_A8R8G8B8:
        case HWFMT_X8R8G8B8:
        case HWFMT_A8B8G8R8:
        case HWFMT_R32F:
        case HWFMT_R32U:
        case HWFMT_R32T:
        case HWFMT_D32F:
        case HWFMT_D24S8:
        case HWFMT_R24G8T:
        case HWFMT_R24X8: return 32;
        case HWFMT_DXT1: return 4;
        case HWFMT_DXT3:
        case HWFMT_DXT5:
        case HWFMT_BC5:
        case HWFMT_BC5S: return 8;
        default: return 0;
        }
    }

    uint32_t FormatRowPitch(uint32_t format, uint32_t width)
    {
        if (IsBlockCompressed(format))
            return std::max(1u, (width + 3) / 4) * (format == HWFMT_DXT1 ? 8u : 16u);
        return width * FormatBitsPerPixel(format) / 8;
    }

    uint32_t FormatRowCount(uint32_t format, uint32_t height)
    {
        return IsBlockCompressed(format) ? std::max(1u, (height + 3) / 4) : height;
    }

    std::string ByteSizeText(uint64_t bytes)
    {
        char text[64];
        if (bytes < 1024)
            std::snprintf(text, sizeof text, "%llub", static_cast<unsigned long long>(bytes));
        else if (bytes < 1048576)
            std::snprintf(text, sizeof text, "%.2fk", double(bytes) / 1024.0);
        else
            std::snprintf(text, sizeof text, "%.2fM", double(bytes) / 1048576.0);
        return text;
    }

    bool DdsFitsSurface(uint32_t ddsFormat, const eTextureCore& t, const eHwRect& rect)
    {
        if (rect.left < 0 || rect.top < 0 || rect.right <= rect.left || rect.bottom <= rect.top ||
            uint32_t(rect.right) > t.width || uint32_t(rect.bottom) > t.height)
            return false;
        return FormatBitsPerPixel(ddsFormat) == FormatBitsPerPixel(t.format) &&
               IsBlockCompressed(ddsFormat) == IsBlockCompressed(t.format);
    }

    std::vector<uint32_t> RequestedFeatureLevels(const std::string* switchText)
    {
        if (switchText && *switchText == "10.0")
            return {FEATURE_LEVEL_10_0};
        if (switchText && (*switchText == "10.1" || *switchText == "10"))
            return {FEATURE_LEVEL_10_1, FEATURE_LEVEL_10_0};
        return {FEATURE_LEVEL_11_0, FEATURE_LEVEL_10_1, FEATURE_LEVEL_10_0};
    }

    // ---- device -------------------------------------------------------------------------------------

    eDeviceCommon::eDeviceCommon()
    {
        caps.firstValue = 6;
        caps.secondValue = 16;
        caps.shaderFamily = "dx10";
        const bool flags[9] = {true, false, true, true, true, false, true, true, false};
        std::copy(flags, flags + 9, caps.flags);
    }

    eDeviceCommon::~eDeviceCommon()
    {
        ClearRegistry();
    }

    void eDeviceCommon::ClearRegistry()
    {
        for (auto& set : registry.sets)
        {
            for (auto& e : set)
                if (e.buffer)
                    e.buffer->Release();
            set.clear();
        }
        registry.generation = 0xFFFF;
    }

    bool eDeviceCommon::ResetRebuilds(const eHwDeviceSettings& s, bool haveBackBuffer) const
    {
        bool windowChange = !s.windowed || s.windowed != settings.windowed;
        bool sizeChange = s.backBufferFormat != settings.backBufferFormat || s.width != settings.width ||
                          s.height != settings.height;
        bool chainChange = lost || !haveBackBuffer || s.multisampleKind != settings.multisampleKind ||
                           s.multisampleQuality != settings.multisampleQuality;
        bool depthChange = s.depthBufferFormat != settings.depthBufferFormat;
        return windowChange || sizeChange || chainChange || depthChange;
    }

    void eDeviceCommon::ChooseFeatureLevel(const char* topName)
    {
        eRegistryKey key = eRegistryKey::FromString("cmdline/dx");
        std::string text;
        bool present = key.Exists();
        if (present)
            text = key.Value();
        featureLevel = RequestedFeatureLevels(present ? &text : nullptr).front();
        topLevelName = topName;
        caps.flags[4] = caps.flags[7] = featureLevel > 0xA0FF;
        caps.flags[8] = featureLevel > 0x9FFF;
        caps.featureLevelName = GetFeatureLevelName();
        caps.featureLevelIndex = featureLevel == FEATURE_LEVEL_11_0 ? 2 : featureLevel == FEATURE_LEVEL_10_1 ? 1 : 0;
    }

    std::string eDeviceCommon::GetFeatureLevelName()
    {
        switch (featureLevel)
        {
        case FEATURE_LEVEL_10_0: return "dx10.0";
        case FEATURE_LEVEL_10_1: return "dx10.1";
        case FEATURE_LEVEL_11_0: return topLevelName;
        default: return "unknown";
        }
    }

    void eDeviceCommon::SetVirtualDisplay(uint32_t width, uint32_t height)
    {
        displayWidth = std::max(width, 1360u);
        displayHeight = std::max(height, 768u);
    }

    void eDeviceCommon::GetDesktopMode(eHwDisplayMode& mode)
    {
        mode = {displayWidth, displayHeight, 60.0f};
    }

    void eDeviceCommon::EnumDisplayModes(uint32_t format, uint32_t minWidth, uint32_t minHeight,
                                         std::vector<eHwDisplayMode>& modes)
    {
        modes.clear();
        if (format != HWFMT_A8R8G8B8 && format != HWFMT_X8R8G8B8 && format != HWFMT_A8B8G8R8)
            return;
        // The virtual display offers the common modes up to its own size.
        static const uint32_t kModes[][2] = {{800, 600},   {1024, 768},  {1280, 720},  {1280, 1024}, {1360, 768},
                                             {1366, 768},  {1600, 900},  {1680, 1050}, {1920, 1080}, {1920, 1200},
                                             {2560, 1440}, {3840, 2160}};
        for (auto& m : kModes)
        {
            if (m[0] > displayWidth || m[1] > displayHeight || m[0] < minWidth || m[1] < minHeight)
                continue;
            modes.push_back({m[0], m[1], 0.0f});
        }
        bool hasDisplay = std::any_of(modes.begin(), modes.end(), [&](auto& m) {
            return m.width == displayWidth && m.height == displayHeight;
        });
        if (!hasDisplay && displayWidth >= minWidth && displayHeight >= minHeight)
            modes.push_back({displayWidth, displayHeight, 0.0f});
    }

    bool eDeviceCommon::IsReady(bool* lostOut)
    {
        if (lostOut)
            *lostOut = lost;
        return !occluded;
    }

    void eDeviceCommon::Declare(uint32_t set, const eHwConstantHandle& handle, uint32_t bytes)
    {
        // The slot is the buffer's binding on its stage; a uniform block holds at most 64 KiB.
        if (handle.slot >= Shader::kUbosPerStage)
        {
            refusals.Refuse(REFUSED_CONSTANT_BUFFER_SLOT, "Declared constant slot " + std::to_string(handle.slot) +
                                                              " (0 to " + std::to_string(Shader::kUbosPerStage - 1) +
                                                              ")");
            return;
        }
        if (bytes > kMaxConstantBytes)
        {
            refusals.Refuse(REFUSED_CONSTANT_SIZE, "Declared constant buffer of " + std::to_string(bytes) +
                                                       " bytes (at most " + std::to_string(kMaxConstantBytes) + ")");
            return;
        }
        auto& table = registry.sets[set];
        if (table.size() < size_t(handle.slot) + 1)
            table.resize(size_t(handle.slot) + 1);
        eConstantEntry& e = table[handle.slot];
        if (e.buffer)
            e.buffer->Release();
        e.buffer = CreateConstantBuffer(bytes);
        e.handle = handle;
        ++registry.generation;
    }

    void eDeviceCommon::Remove(uint32_t set, const eHwConstantHandle& handle)
    {
        for (auto& e : registry.sets[set])
        {
            if (e.handle.slot != handle.slot)
                continue;
            if (e.buffer)
                e.buffer->Release();
            e.buffer = nullptr;
            e.handle = {0, 0xFFFF};
            break;
        }
        ++registry.generation;
    }

    // ---- buffers ------------------------------------------------------------------------------------

    namespace DeviceCommonDetail
    {
        void DescribeBuffer(eBufferCore& core, uint32_t size, uint32_t flags, uint32_t usage, uint32_t kind)
        {
            core.size = size;
            core.flags = flags;
            core.usage = usage;
            core.kind = kind;
            bool cpu = (flags & HWFLAG_CPU_ACCESS) != 0;
            core.dynamic = usage == HWUSAGE_DEFAULT_DYNAMIC && cpu;
            core.staging = usage == HWUSAGE_STAGING && cpu;
            if (core.dynamic || core.staging)
                core.cpu.assign(size, 0);
        }
    }

    eHwConstantBuffer* eDeviceCommon::CreateConstantBuffer(uint32_t size)
    {
        auto* b = eReferenced::New<eConstantBufferObject>();
        DescribeBuffer(b->core, size, 0, HWUSAGE_DEFAULT, HWRES_CONSTANT_BUFFER);
        if (size == 0 || !OnCreateBuffer(b->core))
            FatalError(kSourceShaders, __LINE__, "CreateConstantBuffer FAILED!", APP_ERROR);
        return b;
    }

    void eDeviceCommon::CreateIndexBuffer(uint32_t size, uint32_t flags, uint32_t, uint32_t usage, eHwBufferIndex** out)
    {
        char scope[64];
        std::snprintf(scope, sizeof scope, "dx:cib(%u, %u, %u)", size, flags, usage);
        Core::eScope debugScope{std::string(scope)};
        *out = nullptr;
        auto* b = eReferenced::New<eIndexBufferObject>();
        DescribeBuffer(b->core, size, flags, usage, HWRES_BUFFER_INDEX);
        if (size == 0 || !OnCreateBuffer(b->core))
            FatalDxError("CreateIndexBuffer FAILED!", kSourceBuffers, __LINE__, "GL_INVALID_VALUE");
        *out = b;
    }

    void eDeviceCommon::CreateVertexBuffer(uint32_t size, uint32_t flags, uint32_t usage, eHwBufferVertex** out)
    {
        char scope[64];
        std::snprintf(scope, sizeof scope, "dx:cvb(%u, %u, %u)", size, flags, usage);
        Core::eScope debugScope{std::string(scope)};
        *out = nullptr;
        auto* b = eReferenced::New<eVertexBufferObject>();
        DescribeBuffer(b->core, size, flags, usage, HWRES_BUFFER_VERTEX);
        if (size == 0 || !OnCreateBuffer(b->core))
            FatalDxError("CreateVertexBuffer FAILED!", kSourceBuffers, __LINE__, "GL_INVALID_VALUE");
        *out = b;
    }

    // ---- textures and surfaces ------------------------------------------------------------------------

    bool eDeviceCommon::FormatSupported(uint32_t format) const
    {
        return format != HWFMT_UNKNOWN && format != HWFMT_DXT2 && format != HWFMT_DXT4 && format < HWFMT_COUNT;
    }

    eSurfaceObject* eDeviceCommon::TrySurface(uint32_t width, uint32_t height, uint32_t format, uint32_t samples,
                                              bool rt, bool ds)
    {
        auto core = std::make_shared<eTextureCore>();
        core->width = width;
        core->height = height;
        core->format = format;
        core->samples = samples;
        core->renderTarget = rt;
        core->depthStencil = ds;
        core->shaderView = false;
        core->usage = HWUSAGE_DEFAULT;
        bool ok = FormatSupported(format) && width > 0 && height > 0 && width <= maxTextureSize &&
                  height <= maxTextureSize && samples <= maxSamples && OnCreateTexture(*core, nullptr);
        if (!ok)
            return nullptr;
        auto* s = eReferenced::New<eSurfaceObject>();
        s->texture = core;
        s->renderTargetView = rt;
        s->depthView = ds;
        return s;
    }

    eSurfaceObject* eDeviceCommon::MakeSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t samples,
                                               bool rt, bool ds, bool, const char* failure)
    {
        eSurfaceObject* s = TrySurface(width, height, format, samples, rt, ds);
        if (!s)
            FatalDxError(failure, kSourceSurfaces, __LINE__, "GL_INVALID_VALUE");
        return s;
    }

    void eDeviceCommon::CreateDepthStencilSurface(uint32_t width, uint32_t height, uint32_t format, uint32_t kind,
                                                  eHwSurface** out)
    {
        *out = nullptr;
        *out = MakeSurface(width, height, format, SampleCountOfKind(kind), false, true, false,
                           "CreateDepthStencilSurface FAILED!");
    }

    void eDeviceCommon::CreateImageSurface(uint32_t width, uint32_t height, uint32_t format, eHwSurface** out)
    {
        *out = nullptr;
        *out = MakeSurface(width, height, format, 1, false, false, false, "CreateImageSurface FAILED!");
    }

    void eDeviceCommon::CreateRenderTarget(uint32_t width, uint32_t height, uint32_t format, uint32_t kind,
                                           bool lockable, eHwSurface** out)
    {
        *out = nullptr;
        // A lockable render target is a staging texture bound as a target, which the device refuses.
        if (lockable)
            FatalDxError("CreateRenderTarget FAILED!", kSourceSurfaces, __LINE__, "GL_INVALID_OPERATION");
        *out = MakeSurface(width, height, format, SampleCountOfKind(kind), true, false, false,
                           "CreateRenderTarget FAILED!");
    }

    bool eDeviceCommon::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t flags,
                                      uint32_t format, uint32_t usage, eHwTexture** out, bool quiet, bool uav)
    {
        return CreateTextureArray(width, height, levels, 1, flags, format, usage, out, quiet, uav);
    }

    bool eDeviceCommon::CreateTextureArray(uint32_t width, uint32_t height, uint32_t levels, uint32_t arraySize,
                                           uint32_t flags, uint32_t format, uint32_t usage, eHwTexture** out,
                                           bool quiet, bool uav)
    {
        return CreateTextureEx(width, height, levels, arraySize, nullptr, flags, format, usage, out, quiet,
                               HWRES_TEXTURE_PLAIN, uav);
    }

    bool eDeviceCommon::CreateTextureEx(uint32_t width, uint32_t height, uint32_t levels, uint32_t arraySize,
                                        const eHwSubresourceData* data, uint32_t flags, uint32_t format,
                                        uint32_t usage, eHwTexture** out, bool quiet, uint32_t kind, bool uav)
    {
        *out = nullptr;
        if (quiet && IsBlockCompressed(format) && (width % 4 != 0 || height % 4 != 0))
            return false;
        if (kind != HWRES_TEXTURE_PLAIN && kind != HWRES_TEXTURE_CUBE && kind != HWRES_TEXTURE_VOLUME)
            FatalError(kSourceSurfaces, __LINE__, "Unknown texture type!", APP_ERROR);
        auto core = std::make_shared<eTextureCore>();
        core->width = width;
        core->height = height;
        // A volume is three-dimensional: the array size asks for its depth, and its levels halve the
        // depth too.
        bool volume = kind == HWRES_TEXTURE_VOLUME;
        core->volume3d = volume;
        core->depth = volume ? std::max(1u, arraySize) : 1u;
        uint32_t full = 1;
        for (uint32_t m = std::max({width, height, core->depth}); m > 1; m >>= 1)
            ++full;
        core->levels = levels == 0 ? full : std::min(levels, full);
        core->arraySize = volume ? 1u : std::max(1u, arraySize);
        core->format = format;
        core->flags = flags;
        core->usage = usage;
        bool cpu = (flags & HWFLAG_CPU_ACCESS) != 0;
        core->staging = usage == HWUSAGE_STAGING && cpu;
        core->samples = (flags & HWFLAG_MULTISAMPLED) ? SampleCountOfKind(settings.multisampleKind) : 1;
        core->kind = kind;
        core->shaderView = usage != HWUSAGE_STAGING;
        core->depthStencil = core->shaderView && (flags & HWFLAG_DEPTH_STENCIL);
        core->renderTarget = core->shaderView && !core->depthStencil && (flags & HWFLAG_RENDER_TARGET);
        core->unorderedAccess = uav;
        // A cube is six faces per cube: the device refuses other counts (rounding them up would take
        // initial data for faces the caller never gave).
        // Volumes have a smaller size limit, and are neither depth targets nor multisampled.
        bool volumeValid = !volume || (width <= Image::kMaxVolumeSize && height <= Image::kMaxVolumeSize &&
                                       core->depth <= Image::kMaxVolumeSize && core->samples == 1 &&
                                       !IsDepthFormat(format) && !core->depthStencil);
        bool valid = !(kind == HWRES_TEXTURE_CUBE && core->arraySize % 6 != 0) && volumeValid &&
                     FormatSupported(format) && width > 0 && height > 0 && width <= maxTextureSize &&
                     height <= maxTextureSize && core->samples <= maxSamples &&
                     !(core->samples > 1 && core->levels > 1 && levels != 1) &&
                     !(uav && (IsBlockCompressed(format) || IsDepthFormat(format)));
        if (core->samples > 1)
            core->levels = 1;
        if (!valid || !OnCreateTexture(*core, data))
        {
            if (quiet)
            {
                ReportDxError("CreateTexture FAILED!", kSourceSurfaces, __LINE__, "GL_INVALID_VALUE");
                return false;
            }
            FatalDxError("CreateTexture FAILED!", kSourceSurfaces, __LINE__, "GL_INVALID_VALUE");
        }
        eHwTexture* texture = nullptr;
        if (kind == HWRES_TEXTURE_PLAIN)
        {
            auto* t = eReferenced::New<eTexturePlainObject>();
            t->core = core;
            texture = t;
        }
        else if (kind == HWRES_TEXTURE_CUBE)
        {
            auto* t = eReferenced::New<eTextureCubeObject>();
            t->core = core;
            texture = t;
        }
        else
        {
            auto* t = eReferenced::New<eTextureVolumeObject>();
            t->core = core;
            t->SetDepth(core->depth);
            texture = t;
        }
        *out = texture;
        return true;
    }

    bool eDeviceCommon::GetImageInfo(const void* data, uint64_t size, eHwImageInfo& info)
    {
        auto dds = Image::eDdsFile::Read(data, size_t(size), true);
        if (!dds)
            return false;
        info.format = dds->format;
        info.width = dds->width;
        info.height = dds->height;
        info.levelCount = dds->levels;
        // One-dimensional images leave the type as it was: no texture class stands for them.
        if (!dds->oneDimensional)
            info.resourceType = dds->volume                          ? HWRES_TEXTURE_VOLUME
                                : (dds->cube || dds->arraySize == 6) ? HWRES_TEXTURE_CUBE
                                                                     : HWRES_TEXTURE_PLAIN;
        return true;
    }

    eHwTexture* eDeviceCommon::CreateTextureFromMemory(const void* data, uint64_t size)
    {
        auto dds = Image::eDdsFile::Read(data, size_t(size), false);
        if (!dds || dds->oneDimensional)
            return nullptr;
        std::vector<eHwSubresourceData> subs;
        for (auto& s : dds->subresources)
            subs.push_back({s.rowPitch, s.pixels});
        uint32_t kind = dds->volume                             ? HWRES_TEXTURE_VOLUME
                        : (dds->cube || dds->arraySize == 6)    ? HWRES_TEXTURE_CUBE
                                                                : HWRES_TEXTURE_PLAIN;
        eHwTexture* out = nullptr;
        // A volume's subresources are one per level, each holding all its depth slices.
        uint32_t slices = kind == HWRES_TEXTURE_VOLUME ? dds->depth : dds->arraySize;
        if (!CreateTextureEx(dds->width, dds->height, dds->levels, slices, subs.data(), 0, dds->format,
                             HWUSAGE_DEFAULT, &out, true, kind, false))
            return nullptr;
        return out;
    }

    // ---- shaders ---------------------------------------------------------------------------------------

    const Shader::eCompileData* eDeviceCommon::CompileShader(const char* sourceName, const char* entry,
                                                             const char* profile, const char* text, uint64_t length,
                                                             const Shader::eDefines& defines,
                                                             Shader::eIncludeHandler* includes)
    {
        auto* record = new Shader::eCompileData;
        Shader::eDefines all = defines;
        all.push_back({"SHADER_VERSION", caps.shaderFamily});
        auto result = Shader::CompileHlsl(sourceName, entry, profile, text, size_t(length), all, includes);
        if (result.ok)
        {
            auto* code = new uint8_t[result.code.size()];
            std::memcpy(code, result.code.data(), result.code.size());
            record->code = code;
            record->size = result.code.size();
        }
        else if (!result.messages.empty())
        {
            auto* message = new char[result.messages.size() + 1];
            std::memcpy(message, result.messages.c_str(), result.messages.size() + 1);
            record->errorText = message;
        }
        return record;
    }

    void eDeviceCommon::FreeCompileData(const Shader::eCompileData* data)
    {
        if (!data)
            return;
        delete[] static_cast<const uint8_t*>(data->code);
        delete[] data->errorText;
        delete data;
    }

    template <class T, class Base>
    T* eDeviceCommon::MakeShader(const void* code, uint64_t size, uint32_t stage, const char* failure)
    {
        auto container = Shader::eShaderContainer::Parse(code, size_t(size));
        std::string error = "not a shader container";
        if (container && container->stage == stage)
        {
            auto* s = eReferenced::New<eShaderObject<Base>>();
            s->core.container = std::move(*container);
            s->core.code.assign(static_cast<const uint8_t*>(code), static_cast<const uint8_t*>(code) + size);
            if (OnCreateShader(s->core, error))
                return s;
            s->Release();
        }
        else if (container)
            error = "byte code of another stage";
        FatalDxError(failure, kSourceShaders, __LINE__, error);
    }

    eHwShaderVertex* eDeviceCommon::CreateShaderVertex(const void* c, uint64_t n)
    {
        return MakeShader<eShaderObject<eHwShaderVertex>, eHwShaderVertex>(c, n, Shader::STAGE_VERTEX,
                                                                           "Failed to create vertex shader");
    }
    eHwShaderHull* eDeviceCommon::CreateShaderHull(const void* c, uint64_t n)
    {
        return MakeShader<eShaderObject<eHwShaderHull>, eHwShaderHull>(c, n, Shader::STAGE_HULL,
                                                                       "Failed to create hull shader");
    }
    eHwShaderDomain* eDeviceCommon::CreateShaderDomain(const void* c, uint64_t n)
    {
        return MakeShader<eShaderObject<eHwShaderDomain>, eHwShaderDomain>(c, n, Shader::STAGE_DOMAIN,
                                                                           "Failed to create domain shader");
    }
    eHwShaderGeometry* eDeviceCommon::CreateShaderGeometry(const void* c, uint64_t n)
    {
        return MakeShader<eShaderObject<eHwShaderGeometry>, eHwShaderGeometry>(c, n, Shader::STAGE_GEOMETRY,
                                                                               "Failed to create geometry shader");
    }
    eHwShaderPixel* eDeviceCommon::CreateShaderPixel(const void* c, uint64_t n)
    {
        return MakeShader<eShaderObject<eHwShaderPixel>, eHwShaderPixel>(c, n, Shader::STAGE_PIXEL,
                                                                         "Failed to create pixel shader");
    }
    eHwShaderCompute* eDeviceCommon::CreateShaderCompute(const void* c, uint64_t n)
    {
        return MakeShader<eShaderObject<eHwShaderCompute>, eHwShaderCompute>(c, n, Shader::STAGE_COMPUTE,
                                                                             "Failed to create compute shader");
    }

    namespace DeviceCommonDetail
    {
        // Profile of a stage by the device's feature level: 4_0, 4_1 and 5_0, or the stage's "unknown".
        const char* ProfileOf(uint32_t level, const char* const (&names)[4], bool fiveOnly)
        {
            if (level == FEATURE_LEVEL_11_0)
                return names[2];
            if (!fiveOnly && level == FEATURE_LEVEL_10_0)
                return names[0];
            if (!fiveOnly && level == FEATURE_LEVEL_10_1)
                return names[1];
            return names[3];
        }
    }

    const char* eDeviceCommon::GetProfileVertex()
    {
        static const char* const k[4] = {"vs_4_0", "vs_4_1", "vs_5_0", "vs_unknown"};
        return ProfileOf(featureLevel, k, false);
    }
    const char* eDeviceCommon::GetProfileHull()
    {
        static const char* const k[4] = {"", "", "hs_5_0", "hs_unknown"};
        return ProfileOf(featureLevel, k, true);
    }
    const char* eDeviceCommon::GetProfileDomain()
    {
        static const char* const k[4] = {"", "", "ds_5_0", "ds_unknown"};
        return ProfileOf(featureLevel, k, true);
    }
    const char* eDeviceCommon::GetProfileGeometry()
    {
        static const char* const k[4] = {"gs_4_0", "gs_4_1", "gs_5_0", "gs_unknown"};
        return ProfileOf(featureLevel, k, false);
    }
    const char* eDeviceCommon::GetProfilePixel()
    {
        static const char* const k[4] = {"ps_4_0", "ps_4_1", "ps_5_0", "ps_unknown"};
        return ProfileOf(featureLevel, k, false);
    }
    const char* eDeviceCommon::GetProfileCompute()
    {
        static const char* const k[4] = {"", "", "cs_5_0", "cs_unknown"};
        return ProfileOf(featureLevel, k, true);
    }

    // ---- states -----------------------------------------------------------------------------------------

    eHwStateBlend* eDeviceCommon::CreateStateBlend(const eHwBlendDesc& desc, uint32_t writeMask)
    {
        auto* s = eReferenced::New<eStateBlendObject>();
        s->desc = desc;
        s->writeMask = writeMask & 0xF;
        return s;
    }

    eHwStateSampler* eDeviceCommon::CreateStateSampler(const eHwSamplerDesc& desc)
    {
        auto* s = eReferenced::New<eStateSamplerObject>();
        s->desc = desc;
        s->stage = desc.stage;
        OnCreateSampler(*s);
        return s;
    }

    eHwStateRasterizer* eDeviceCommon::CreateStateRasterizer(const eHwRasterizerDesc& desc)
    {
        auto* s = eReferenced::New<eStateRasterizerObject>();
        s->desc = desc;
        return s;
    }

    eHwStateDepthStencil* eDeviceCommon::CreateStateDepthStencil(const eHwDepthStencilDesc& desc)
    {
        auto* s = eReferenced::New<eStateDepthStencilObject>();
        s->desc = desc;
        s->stencilReference = desc.stencilReference;
        return s;
    }

    eHwDeclarationVertex* eDeviceCommon::CreateDeclarationVertex(const std::vector<eHwVertexElement>& elements,
                                                                 eHwShaderVertex* shader)
    {
        auto* d = eReferenced::New<eDeclarationObject>();
        d->elements = elements;
        eShaderCore* vs = ShaderCoreOf(shader);
        d->valid = vs != nullptr;
        for (auto& e : elements)
        {
            int location = -1;
            std::string semantic = std::string(ElementSemantic(e.usage)) +
                                   std::to_string(e.usageIndex);
            if (vs)
                for (auto& in : vs->container.reflection.inputs)
                    if (in.semantic == semantic)
                        location = int(in.location);
            if (e.type > 6 || e.stream > 1)
                d->valid = false;
            d->locations.push_back(location);
        }
        if (vs)
            for (auto& in : vs->container.reflection.inputs)
                if (std::none_of(elements.begin(), elements.end(), [&](const eHwVertexElement& e) {
                        return std::string(ElementSemantic(e.usage)) +
                                   std::to_string(e.usageIndex) ==
                               in.semantic;
                    }))
                    d->valid = false;  // the shader reads an input the layout does not give
        if (d->valid)
            OnCreateDeclaration(*d);
        return d;
    }
}
