#include "zel/render/device/gl_hw_device.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "base/console_writer.h"
#include "core/debug_print.h"
#include "base/fatal_error.h"
#include "base/game_folders.h"
#include "data/registry.h"
#include "zel/render/device/gl_device.h"
#include "zel/render/device/gl_formats.h"
#include "zel/render/device/null_device.h"

namespace Render
{
    namespace GlDeviceDetail
    {
        // The software rasterizer bins every frame into 64 KiB blocks (megabytes for a few thousand draws)
        // and frees them from its own threads once the frame is drawn. With the C library's defaults the
        // device thread's heap was trimmed after every frame and faulted back in during the next, and
        // larger blocks were mapped and unmapped each time: the device thread spent three times the GL
        // work of a frame in the kernel and the allocator. Freed memory up to these sizes is kept.
        void KeepDriverMemory()
        {
            static const bool kept = [] {
                mallopt(M_MMAP_THRESHOLD, 32 << 20);
                mallopt(M_TRIM_THRESHOLD, 64 << 20);
                return true;
            }();
            (void)kept;
        }

        eGlDevice::eGlDevice(int32_t adapterIndex, int32_t)
        {
            KeepDriverMemory();
            // Mesa compiles every new pipeline at its first draw; its binary cache lives below the
            // user folder unless the environment names another place (tests use a temporary one).
            if (!std::getenv("MESA_SHADER_CACHE_DIR"))
            {
                std::string folder = Core::UserDataFolder() + "shader_cache/mesa";
                std::error_code ignored;
                std::filesystem::create_directories(folder, ignored);
                setenv("MESA_SHADER_CACHE_DIR", folder.c_str(), 0);
            }
            thread = std::make_shared<eDeviceThread>();
            std::string error;
            if (!thread->Start(error))
            {
                Console::eWriter(Console::e_error) << "Cannot get the GL adapter: " << error;
                FatalError(kSourceDevice, __LINE__, "Failed to initialized DX11 adapter", APP_ERROR);
            }
            maxSamples = uint32_t(std::max(1, thread->maxSamples));
            thread->Sync();
            thread->Submit([this] { executor.Init(); });
            // One adapter (the EGL renderer) with one output: any other requested index is dropped.
            if (adapterIndex >= 0)
            {
                Console::eWriter(Console::e_debug) << "DX: Requesting adapter #" << int(adapterIndex);
                if (adapterIndex != 0)
                    Console::eWriter(Console::e_error) << "DX: Ignoring adapter with no outputs.";
            }
            Console::eWriter(Console::e_system)
                << "DX: Selected adapter #0 [" << thread->renderer << "] dvmem:" << ByteSizeText(GetVideoMemory())
                << " dsmem:" << ByteSizeText(0) << " ssmem:" << ByteSizeText(0);
        }

        eGlDevice::~eGlDevice()
        {
            Done();
            thread->Sync();
            thread->Submit([this] { executor = eExecutor{}; });
            thread->Sync();
            thread->Stop();
        }

        void eGlDevice::Init(const eHwDeviceSettings& s)
        {
            resetting = true;
            settings = s;
            // Not "dx11.0": the options keep the ambient-occlusion library's path, which needs the
            // native device, closed on this one.
            ChooseFeatureLevel("gl4.5");
            thread->debugRemarks = eRegistryKey::FromString("cmdline/dxdebug").Exists();
            if (!immediateContext)
                immediateContext = eReferenced::New<eGlContext>(this, true);
            CreateTargets();
            initialised = true;
            resetting = false;
        }

        void eGlDevice::Done()
        {
            if (immediateContext)
            {
                ReleaseTargets();
                ClearRegistry();
                immediateContext->FlushAndWait();
                immediateContext->Release();
                immediateContext = nullptr;
            }
            else
                ClearRegistry();
            initialised = false;
        }

        void eGlDevice::Reset(const eHwDeviceSettings& s)
        {
            Platform::eLock guard(lock);
            bool rebuild = ResetRebuilds(s, backBuffer != nullptr);
            settings = s;
            if (!rebuild)
                return;
            resetting = true;
            ReleaseTargets();
            DebugPrint("eDx11Device::Reset: %u x %u", settings.width, settings.height);
            CreateTargets();
            resetting = false;
        }

        void eGlDevice::OnWindowSize(const void* newSize)
        {
            Platform::eLock guard(lock);
            if (!resetting)
                ReleaseTargets();
            if (newSize)
            {
                const uint32_t* wh = static_cast<const uint32_t*>(newSize);
                settings.width = std::max(wh[0], 100u);
                settings.height = std::max(wh[1], 100u);
            }
            DebugPrint("eDx11Device::OnWindowSize: %u x %u %s", settings.width, settings.height,
                       resetting ? "from reset" : "");
            if (!resetting)
                CreateTargets();
        }

        void eGlDevice::Present(int)
        {
            // Headless: the back buffer stays an off-screen image; presenting ends the frame's stream.
            if (!immediateContext)
                return;
            uint64_t fence = immediateContext->Flush();
            // The reset status is read with the frame and looked at one Present later, so presenting
            // never waits for the frame it hands over.
            thread->Submit([this] {
                glFlush();
                resetStatus = glGetGraphicsResetStatus();
            });
            // Never more than one frame ahead of the device thread.
            if (lastPresentFence)
                thread->Wait(lastPresentFence);
            lastPresentFence = fence;
            GLenum status = resetStatus.load();
            if (status != GL_NO_ERROR)
            {
                lost = true;
                removedReason = ErrorText(status);
            }
        }

        void* eGlDevice::GetSurface(uint32_t kind)
        {
            Platform::eLock guard(lock);
            if (kind == 1 && initialised)
                return eReferenced::New<eGlSwapChain>();
            if ((kind != 2 && kind != 3) || !initialised)
                return nullptr;
            eSurfaceObject* target = kind == 2 ? backBuffer : depthBuffer;
            if (!target)
                return nullptr;
            auto* s = eReferenced::New<eSurfaceObject>();
            s->texture = target->texture;
            s->renderTargetView = kind == 2;
            s->depthView = kind == 3;
            return s;
        }

        void eGlDevice::ReleaseSurface(uint32_t kind, void* object)
        {
            Platform::eLock guard(lock);
            if (object && kind >= 1 && kind <= 3)
                static_cast<eHwResource*>(object)->Release();
        }

        bool eGlDevice::CheckMultisample(uint32_t, uint32_t kind, uint32_t* quality, bool floatTarget)
        {
            if (kind == 5)
                return false;
            uint32_t samples = SampleCountOfKind(kind);
            GLenum format = floatTarget ? GL_RGBA16F : GL_RGBA8;
            GLint count = 0;
            std::vector<GLint> supported;
            thread->Submit([&] {
                glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, format, GL_NUM_SAMPLE_COUNTS, 1, &count);
                supported.resize(size_t(std::max(count, 0)));
                if (count > 0)
                    glGetInternalformativ(GL_TEXTURE_2D_MULTISAMPLE, format, GL_SAMPLES, count, supported.data());
            });
            thread->Sync();
            uint32_t levels = samples == 1 || std::find(supported.begin(), supported.end(), GLint(samples)) !=
                                                  supported.end()
                                  ? 1
                                  : 0;
            if (quality)
                *quality = levels;
            return levels != 0;
        }

        eHwQuery* eGlDevice::CreateQuery(uint32_t kind)
        {
            auto* q = eReferenced::New<eGlQuery>();
            q->kind = kind > HWQUERY_TIMESTAMP_DISJOINT2 ? HWQUERY_EVENT : kind;
            q->device = this;
            if (q->kind == HWQUERY_OCCLUSION || q->kind == HWQUERY_TIMESTAMP)
            {
                q->native = NewObject(eKind::Query);
                eNativeRef n = q->native;
                GLenum target = q->kind == HWQUERY_OCCLUSION ? GL_SAMPLES_PASSED : GL_TIMESTAMP;
                thread->Submit([n, target] {
                    glCreateQueries(target, 1, &n->name);
                    n->target = target;
                });
            }
            else
                q->native = NewObject(eKind::Sync);
            return q;
        }

        eNativeRef eGlDevice::NewObject(eKind kind)
        {
            auto o = std::make_shared<eObject>();
            o->kind = kind;
            o->owner = thread;
            return o;
        }

        std::shared_ptr<eStream> eGlDevice::TakeStream()
        {
            std::lock_guard guard(streamLock);
            if (streamPool.empty())
            {
                auto s = std::make_shared<eStream>();
                s->reserve(kFlushThreshold + 64);
                return s;
            }
            auto s = std::move(streamPool.back());
            streamPool.pop_back();
            return s;
        }

        void eGlDevice::ReturnStream(const std::shared_ptr<eStream>& s)
        {
            s->Reset();
            std::lock_guard guard(streamLock);
            if (streamPool.size() < 4)
                streamPool.push_back(s);
        }

        bool eGlDevice::OnCreateBuffer(eBufferCore& core)
        {
            if (core.staging)
                return true;  // CPU memory only
            core.native = NewObject(eKind::Buffer);
            eNativeRef n = core.native;
            uint32_t size = core.size;
            thread->Submit([n, size] {
                glCreateBuffers(1, &n->name);
                glNamedBufferData(n->name, size, nullptr, GL_DYNAMIC_DRAW);
            });
            return true;
        }

        bool eGlDevice::OnCreateTexture(eTextureCore& core, const eHwSubresourceData* data)
        {
            eFormatInfo info = FormatInfo(core.format, core.depthStencil);
            if (!info.internal)
                return false;
            if (core.staging)
            {
                core.stagingImage = std::make_shared<std::vector<uint8_t>>(
                    size_t(FormatRowPitch(core.format, core.width)) * FormatRowCount(core.format, core.height));
                return true;
            }
            core.native = NewObject(eKind::Texture);
            eNativeRef n = core.native;
            GLenum target = TextureTarget(core);
            n->target = target;
            n->internalFormat = info.internal;
            // Initial data is copied now: the caller's pointers need not outlive the call.
            struct eLevel
            {
                uint32_t slice, level;
                std::vector<uint8_t> bytes;
            };
            auto levels = std::make_shared<std::vector<eLevel>>();
            uint32_t slices = core.volume3d ? 1 : core.arraySize;
            if (data)
            {
                for (uint32_t s = 0; s < slices; ++s)
                    for (uint32_t l = 0; l < core.levels; ++l)
                    {
                        const eHwSubresourceData& d = data[s * core.levels + l];
                        uint32_t w = core.LevelWidth(l), h = core.LevelHeight(l);
                        uint32_t rows = FormatRowCount(core.format, h);
                        uint32_t depth = core.volume3d ? std::max(1u, core.depth >> l) : 1;
                        uint32_t rowBytes = FormatRowPitch(core.format, w);
                        eLevel level{s, l, {}};
                        if (d.pixels)
                        {
                            uint32_t pitch = d.rowPitch ? d.rowPitch : rowBytes;
                            for (uint32_t z = 0; z < depth; ++z)
                                for (uint32_t r = 0; r < rows; ++r)
                                {
                                    const uint8_t* src = static_cast<const uint8_t*>(d.pixels) +
                                                         size_t(z) * pitch * rows + size_t(r) * pitch;
                                    level.bytes.insert(level.bytes.end(), src, src + rowBytes);
                                }
                        }
                        levels->push_back(std::move(level));
                    }
            }
            eTextureCore c = core;
            c.native = nullptr;
            thread->Submit([n, c, info, levels, target] {
                glCreateTextures(target, 1, &n->name);
                GLuint t = n->name;
                GLsizei w = GLsizei(c.width), h = GLsizei(c.height);
                switch (target)
                {
                case GL_TEXTURE_2D:
                case GL_TEXTURE_CUBE_MAP: glTextureStorage2D(t, GLsizei(c.levels), info.internal, w, h); break;
                case GL_TEXTURE_2D_MULTISAMPLE:
                    glTextureStorage2DMultisample(t, GLsizei(c.samples), info.internal, w, h, GL_TRUE);
                    break;
                case GL_TEXTURE_2D_MULTISAMPLE_ARRAY:
                    glTextureStorage3DMultisample(t, GLsizei(c.samples), info.internal, w, h,
                                                  GLsizei(c.arraySize), GL_TRUE);
                    break;
                case GL_TEXTURE_3D:
                    glTextureStorage3D(t, GLsizei(c.levels), info.internal, w, h, GLsizei(c.depth));
                    break;
                default:
                    glTextureStorage3D(t, GLsizei(c.levels), info.internal, w, h, GLsizei(c.arraySize));
                    break;
                }
                if (info.depth && info.stencil && c.samples == 1)
                    glTextureParameteri(t, GL_DEPTH_STENCIL_TEXTURE_MODE, GL_DEPTH_COMPONENT);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                for (auto& l : *levels)
                {
                    if (l.bytes.empty())
                        continue;
                    GLsizei lw = GLsizei(c.LevelWidth(l.level)), lh = GLsizei(c.LevelHeight(l.level));
                    GLsizei ld = c.volume3d ? GLsizei(std::max(1u, c.depth >> l.level)) : 1;
                    bool threeD = target != GL_TEXTURE_2D;
                    GLint z = target == GL_TEXTURE_3D ? 0 : GLint(l.slice);
                    if (info.compressed)
                    {
                        if (threeD)
                            glCompressedTextureSubImage3D(t, GLint(l.level), 0, 0, z, lw, lh, ld, info.internal,
                                                          GLsizei(l.bytes.size()), l.bytes.data());
                        else
                            glCompressedTextureSubImage2D(t, GLint(l.level), 0, 0, lw, lh, info.internal,
                                                          GLsizei(l.bytes.size()), l.bytes.data());
                    }
                    else if (threeD)
                        glTextureSubImage3D(t, GLint(l.level), 0, 0, z, lw, lh, ld, info.format, info.type,
                                            l.bytes.data());
                    else
                        glTextureSubImage2D(t, GLint(l.level), 0, 0, lw, lh, info.format, info.type, l.bytes.data());
                }
            });
            return true;
        }

        bool eGlDevice::OnCreateShader(eShaderCore& core, std::string& error)
        {
            static const GLenum kTypes[Shader::STAGE_COUNT] = {
                GL_VERTEX_SHADER,   GL_TESS_CONTROL_SHADER, GL_TESS_EVALUATION_SHADER,
                GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER,     GL_COMPUTE_SHADER};
            core.native = NewObject(eKind::Program);
            eNativeRef n = core.native;
            std::string text = core.container.glsl;
            GLenum type = kTypes[core.container.stage];
            bool ok = false;
            thread->Submit([&] {
                const char* source = text.c_str();
                n->name = glCreateShaderProgramv(type, 1, &source);
                GLint linked = 0;
                glGetProgramiv(n->name, GL_LINK_STATUS, &linked);
                ok = linked == GL_TRUE;
                if (!ok)
                {
                    GLint length = 0;
                    glGetProgramiv(n->name, GL_INFO_LOG_LENGTH, &length);
                    error.assign(size_t(std::max(length, 1)), '\0');
                    glGetProgramInfoLog(n->name, length, nullptr, error.data());
                }
            });
            thread->Sync();
            return ok;
        }

        void eGlDevice::OnCreateSampler(eStateSamplerObject& s)
        {
            s.native = NewObject(eKind::Sampler);
            eNativeRef n = s.native;
            eHwSamplerDesc d = s.desc;
            thread->Submit([n, d] {
                glCreateSamplers(1, &n->name);
                GLuint o = n->name;
                GLenum minFilter = GL_NEAREST_MIPMAP_NEAREST, magFilter = GL_NEAREST;
                float anisotropy = 1;
                switch (d.filter)
                {
                case 2: minFilter = GL_LINEAR_MIPMAP_NEAREST, magFilter = GL_LINEAR; break;
                case 3: minFilter = GL_LINEAR_MIPMAP_LINEAR, magFilter = GL_LINEAR; break;
                case 4:
                    minFilter = GL_LINEAR_MIPMAP_LINEAR, magFilter = GL_LINEAR;
                    // llvmpipe's anisotropic path skips the depth comparison (every texel fails), so
                    // comparison samplers stay at linear filtering, the nearest it renders right.
                    anisotropy = d.comparison != 1 ? 1.0f : float(std::clamp(d.maxAnisotropy, 1u, 16u));
                    break;
                default: break;
                }
                glSamplerParameteri(o, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
                glSamplerParameteri(o, GL_TEXTURE_MAG_FILTER, GLint(magFilter));
                glSamplerParameterf(o, GL_TEXTURE_MAX_ANISOTROPY, anisotropy);
                glSamplerParameteri(o, GL_TEXTURE_WRAP_S, GLint(AddressMode(d.addressU)));
                glSamplerParameteri(o, GL_TEXTURE_WRAP_T, GLint(AddressMode(d.addressV)));
                glSamplerParameteri(o, GL_TEXTURE_WRAP_R, GLint(AddressMode(d.addressW)));
                glSamplerParameterf(o, GL_TEXTURE_LOD_BIAS, d.lodBias);
                glSamplerParameterf(o, GL_TEXTURE_MIN_LOD, 0.0f);
                glSamplerParameterf(o, GL_TEXTURE_MAX_LOD, 3.402823466e38f);
                const float border[4] = {0, 0, 0, 0};
                glSamplerParameterfv(o, GL_TEXTURE_BORDER_COLOR, border);
                if (d.comparison != 1)
                {
                    glSamplerParameteri(o, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
                    glSamplerParameteri(o, GL_TEXTURE_COMPARE_FUNC, GLint(CompareFunction(d.comparison)));
                }
            });
        }

        void eGlDevice::OnCreateDeclaration(eDeclarationObject& decl)
        {
            decl.native = NewObject(eKind::VertexArray);
            eNativeRef n = decl.native;
            auto elements = decl.elements;
            auto locations = decl.locations;
            thread->Submit([n, elements, locations] {
                glCreateVertexArrays(1, &n->name);
                GLuint v = n->name;
                for (size_t i = 0; i < elements.size(); ++i)
                {
                    const eHwVertexElement& e = elements[i];
                    if (locations[i] < 0)
                        continue;
                    GLuint loc = GLuint(locations[i]);
                    glEnableVertexArrayAttrib(v, loc);
                    switch (e.type)
                    {
                    case 0:
                    case 1:
                    case 2:
                    case 3: glVertexArrayAttribFormat(v, loc, e.type + 1, GL_FLOAT, GL_FALSE, e.offset); break;
                    case 4: glVertexArrayAttribIFormat(v, loc, 2, GL_SHORT, e.offset); break;
                    case 5: glVertexArrayAttribIFormat(v, loc, 4, GL_UNSIGNED_BYTE, e.offset); break;
                    default: glVertexArrayAttribFormat(v, loc, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, e.offset); break;
                    }
                    glVertexArrayAttribBinding(v, loc, e.stream);
                    glVertexArrayBindingDivisor(v, e.stream, e.perInstance ? 1 : 0);
                }
            });
        }

        bool eGlDevice::FormatSupported(uint32_t format) const
        {
            return FormatInfo(format, false).internal != 0;
        }

        void eGlDevice::CreateTargets()
        {
            uint32_t samples = SampleCountOfKind(settings.multisampleKind);
            backBuffer = TrySurface(settings.width, settings.height, settings.backBufferFormat, samples, true, false);
            if (!backBuffer)
                FatalDxError("Failed to create back buffer", kSourceDevice, __LINE__, "GL_INVALID_VALUE");
            depthBuffer =
                TrySurface(settings.width, settings.height, settings.depthBufferFormat, samples, false, true);
            if (!depthBuffer)
                FatalDxError("Failed to create depth buffer", kSourceDevice, __LINE__, "GL_INVALID_VALUE");
        }

        void eGlDevice::ReleaseTargets()
        {
            if (immediateContext)
            {
                immediateContext->Forget();
                immediateContext->SetRenderTarget(0, nullptr);
                immediateContext->SetRenderTarget(1, nullptr);
            }
            if (backBuffer)
                backBuffer->Release();
            if (depthBuffer)
                depthBuffer->Release();
            backBuffer = depthBuffer = nullptr;
        }

        std::unique_ptr<eHwDevice> MakeGlDevice(int32_t adapter, int32_t driver)
        {
            return std::make_unique<eGlDevice>(adapter, driver);
        }
    }

    void RegisterGlDevice()
    {
        static bool done = false;
        if (!done)
            RegisterRenderDevice("gl45", GlDeviceDetail::MakeGlDevice);
        done = true;
    }
}
