// The "gl45" device: OpenGL 4.5 core through EGL. One device thread ("gl_device") owns the only GL
// context; every context (the immediate one included) records closures into a command stream, which the
// immediate context hands to the device thread at Present, at synchronous reads and past a threshold.
// Deferred contexts' streams become command lists that the immediate stream splices in, each starting
// and ending from the default state. Resources are created from any thread: their GL names are made by a
// task queued at creation, before any stream that can use them.
//
// Conventions (proved by the tests, not by reasoning): glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE) gives
// the top-left origin and the 0..1 depth range, so row 0 of every readback is the top row and a
// counter-clockwise triangle is front with glFrontFace(GL_CCW) unchanged.
#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include "base/console_writer.h"
#include "base/debug_print.h"
#include "base/debug_stack.h"
#include "base/fatal_error.h"
#include "base/game_folders.h"
#include "base/platform_info.h"
#include "data/registry.h"
#include "zel/render/device/adapters.h"
#include "zel/render/device/device_common.h"
#include "zel/render/device/gl_device.h"
#include "zel/render/device/image_codecs.h"
#include "zel/render/device/null_device.h"
#include "platform/thread.h"

#ifndef GL_TEXTURE_MAX_ANISOTROPY
#define GL_TEXTURE_MAX_ANISOTROPY 0x84FE
#endif
#ifndef GL_COMPRESSED_RGBA_S3TC_DXT1_EXT
#define GL_COMPRESSED_RGBA_S3TC_DXT1_EXT 0x83F1
#define GL_COMPRESSED_RGBA_S3TC_DXT3_EXT 0x83F2
#define GL_COMPRESSED_RGBA_S3TC_DXT5_EXT 0x83F3
#endif

namespace Render
{
    namespace Gl
    {
        const char* ErrorText(uint32_t error)
        {
            switch (error)
            {
            case GL_NO_ERROR: return "GL_NO_ERROR";
            case GL_INVALID_ENUM: return "GL_INVALID_ENUM";
            case GL_INVALID_VALUE: return "GL_INVALID_VALUE";
            case GL_INVALID_OPERATION: return "GL_INVALID_OPERATION";
            case GL_STACK_OVERFLOW: return "GL_STACK_OVERFLOW";
            case GL_STACK_UNDERFLOW: return "GL_STACK_UNDERFLOW";
            case GL_OUT_OF_MEMORY: return "GL_OUT_OF_MEMORY";
            case GL_INVALID_FRAMEBUFFER_OPERATION: return "GL_INVALID_FRAMEBUFFER_OPERATION";
            case GL_CONTEXT_LOST: return "GL_CONTEXT_LOST";
            case GL_GUILTY_CONTEXT_RESET: return "GL_GUILTY_CONTEXT_RESET";
            case GL_INNOCENT_CONTEXT_RESET: return "GL_INNOCENT_CONTEXT_RESET";
            case GL_UNKNOWN_CONTEXT_RESET: return "GL_UNKNOWN_CONTEXT_RESET";
            default: return "GL_UNKNOWN_ERROR";
            }
        }

        class eDeviceThread;

        enum class eKind
        {
            Buffer,
            Texture,
            Program,
            VertexArray,
            Query,
            Sampler,
            Sync
        };

        // Advanced whenever a texture or sampler name is deleted (GL reuses names) or code outside the
        // device touched GL state: the executor's cache of texture-unit bindings is then void.
        std::atomic<uint64_t>& BindingEpoch()
        {
            static std::atomic<uint64_t> epoch{1};
            return epoch;
        }

        struct eObject
        {
            eKind kind = eKind::Buffer;
            GLuint name = 0;
            GLenum target = 0;
            GLenum internalFormat = 0;
            GLsync sync = nullptr;
            std::weak_ptr<eDeviceThread> owner;
            // Queries: the result the device thread read, and whether it is there.
            std::atomic<int> state{0};  // 0 not issued, 1 pending, 2 ready, 3 failed
            uint64_t result = 0;
            ~eObject();
        };

        // The thread that owns the GL context and runs every task in submission order.
        class eDeviceThread : public std::enable_shared_from_this<eDeviceThread>
        {
        public:
            bool Start(std::string& error)
            {
                std::unique_lock guard(mutex);
                thread.Create([this] { Run(); }, "gl_device");
                thread.Release();
                started.wait(guard, [&] { return initDone; });
                error = initError;
                return initError.empty();
            }

            void Stop()
            {
                {
                    std::lock_guard guard(mutex);
                    quit = true;
                }
                wake.notify_all();
                thread.Join();
            }

            uint64_t Submit(std::function<void()> task)
            {
                std::lock_guard guard(mutex);
                tasks.push_back(std::move(task));
                return ++submitted;
            }

            void Wait(uint64_t fence)
            {
                wake.notify_all();
                if (std::this_thread::get_id() == threadId)
                    return;
                std::unique_lock guard(mutex);
                done.wait(guard, [&] { return completed >= fence; });
            }

            void Sync() { Wait(Submit([] {})); }
            bool OnThread() const { return std::this_thread::get_id() == threadId; }

            std::string renderer, version;
            GLint maxSamples = 4;
            // The "cmdline/dxdebug" switch: the driver's other remarks (performance, undefined behaviour,
            // portability) reach the console too, not only its errors.
            std::atomic<bool> debugRemarks{false};
            std::atomic<uint32_t> debugErrors{0};  // counted on the device thread, read by others
            std::string lastError;

        private:
            void Run()
            {
                threadId = std::this_thread::get_id();
                std::string error = InitContext();
                {
                    std::lock_guard guard(mutex);
                    initError = error;
                    initDone = true;
                }
                started.notify_all();
                if (!error.empty())
                    return;
                for (;;)
                {
                    std::function<void()> task;
                    {
                        std::unique_lock guard(mutex);
                        wake.wait(guard, [&] { return quit || !tasks.empty(); });
                        if (tasks.empty())
                            break;
                        task = std::move(tasks.front());
                        tasks.pop_front();
                    }
                    task();
                    task = nullptr;
                    {
                        std::lock_guard guard(mutex);
                        ++completed;
                    }
                    done.notify_all();
                }
                eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
                eglDestroyContext(display, context);
                ReleaseDisplay(display);
            }

            // Every device thread of the process gets the same EGL display, and eglTerminate ends it for
            // all of them: a second device (or the adapter list's probe) ending would take the running
            // device's context down. The display is terminated when its last user ends.
            static std::mutex& DisplayLock()
            {
                static std::mutex lock;
                return lock;
            }
            static int& DisplayUsers()
            {
                static int users = 0;
                return users;
            }
            static bool InitialiseDisplay(EGLDisplay d, EGLint& major, EGLint& minor)
            {
                std::lock_guard guard(DisplayLock());
                if (!eglInitialize(d, &major, &minor))
                    return false;
                ++DisplayUsers();
                return true;
            }
            static void ReleaseDisplay(EGLDisplay d)
            {
                std::lock_guard guard(DisplayLock());
                if (--DisplayUsers() == 0)
                    eglTerminate(d);
            }

            static void APIENTRY DebugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei, const GLchar* message,
                                              const void* user)
            {
                auto* self = static_cast<eDeviceThread*>(const_cast<void*>(user));
                if (type != GL_DEBUG_TYPE_ERROR)
                {
                    if (self->debugRemarks && severity != GL_DEBUG_SEVERITY_NOTIFICATION)
                        Console::eWriter(Console::e_warning) << "GL: " << message;
                    return;
                }
                ++self->debugErrors;
                self->lastError = message;
                ReportDxError("GL reported an error", "zel/render/dx11/dx11_device", __LINE__, message);
            }

            std::string InitContext()
            {
                auto getPlatformDisplay =
                    reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
                if (!getPlatformDisplay)
                    return "EGL has no eglGetPlatformDisplayEXT";
                display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
                EGLint major = 0, minor = 0;
                if (display == EGL_NO_DISPLAY || !InitialiseDisplay(display, major, minor))
                    return "eglInitialize failed";
                eglBindAPI(EGL_OPENGL_API);
                const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5,
                                             EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                             EGL_CONTEXT_OPENGL_DEBUG, EGL_TRUE, EGL_NONE};
                context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
                if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
                {
                    if (context != EGL_NO_CONTEXT)
                        eglDestroyContext(display, context);
                    ReleaseDisplay(display);
                    return "no OpenGL 4.5 core context";
                }
                renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
                version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
                glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
                glEnable(GL_DEBUG_OUTPUT);
                glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
                glDebugMessageCallback(DebugMessage, this);
                glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
                glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
                glEnable(GL_FRAMEBUFFER_SRGB);
                glDisable(GL_FRAMEBUFFER_SRGB);
                return {};
            }

            Platform::eThread thread;
            std::thread::id threadId;
            std::mutex mutex;
            std::condition_variable wake, done, started;
            std::deque<std::function<void()>> tasks;
            uint64_t submitted = 0, completed = 0;
            bool quit = false, initDone = false;
            std::string initError;
            EGLDisplay display = EGL_NO_DISPLAY;
            EGLContext context = EGL_NO_CONTEXT;
        };

        eObject::~eObject()
        {
            auto thread = owner.lock();
            if (!thread || (name == 0 && !sync))
                return;
            eKind k = kind;
            GLuint n = name;
            GLsync s = sync;
            auto release = [k, n, s] {
                if (k == eKind::Texture || k == eKind::Sampler)
                    ++BindingEpoch();
                switch (k)
                {
                case eKind::Buffer: glDeleteBuffers(1, &n); break;
                case eKind::Texture: glDeleteTextures(1, &n); break;
                case eKind::Program: glDeleteProgram(n); break;
                case eKind::VertexArray: glDeleteVertexArrays(1, &n); break;
                case eKind::Query: glDeleteQueries(1, &n); break;
                case eKind::Sampler: glDeleteSamplers(1, &n); break;
                case eKind::Sync: break;
                }
                if (s)
                    glDeleteSync(s);
            };
            if (thread->OnThread())
                release();
            else
                thread->Submit(release);
        }

        // ---- format table ---------------------------------------------------------------------------

        struct eFormatInfo
        {
            GLenum internal = 0;
            GLenum format = 0;  // upload/readback format (0 for compressed)
            GLenum type = 0;
            bool compressed = false;
            bool depth = false;
            bool stencil = false;
        };

        eFormatInfo FormatInfo(uint32_t f, bool depthFlagged)
        {
            switch (f)
            {
            case HWFMT_A8R8G8B8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
            case HWFMT_X8R8G8B8:
            case HWFMT_A8B8G8R8: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
            case HWFMT_R32F: return {GL_R32F, GL_RED, GL_FLOAT};
            case HWFMT_R32U: return {GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT};
            case HWFMT_R32T:
                return depthFlagged ? eFormatInfo{GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, false, true}
                                    : eFormatInfo{GL_R32F, GL_RED, GL_FLOAT};
            case HWFMT_DXT1: return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true};
            case HWFMT_DXT3: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true};
            case HWFMT_DXT5: return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true};
            case HWFMT_BC5: return {GL_COMPRESSED_RG_RGTC2, 0, 0, true};
            case HWFMT_BC5S: return {GL_COMPRESSED_SIGNED_RG_RGTC2, 0, 0, true};
            case HWFMT_D32F: return {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT, false, true};
            case HWFMT_D24S8:
            case HWFMT_R24G8T:
            case HWFMT_R24X8: return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, false, true, true};
            case HWFMT_A16B16G16R16F: return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
            default: return {};
            }
        }

        GLenum TextureTarget(const eTextureCore& c)
        {
            if (c.volume3d)
                return GL_TEXTURE_3D;
            if (c.kind == HWRES_TEXTURE_CUBE)
                return c.arraySize > 6 ? GL_TEXTURE_CUBE_MAP_ARRAY : GL_TEXTURE_CUBE_MAP;
            if (c.samples > 1)
                return c.arraySize > 1 ? GL_TEXTURE_2D_MULTISAMPLE_ARRAY : GL_TEXTURE_2D_MULTISAMPLE;
            if (c.arraySize > 1)
                return GL_TEXTURE_2D_ARRAY;
            return GL_TEXTURE_2D;
        }

        bool Layered(GLenum target)
        {
            return target != GL_TEXTURE_2D && target != GL_TEXTURE_2D_MULTISAMPLE;
        }

        GLenum CompareFunction(uint32_t f)
        {
            switch (f)
            {
            case 1: return GL_NEVER;
            case 3: return GL_LESS;
            case 4: return GL_LEQUAL;
            case 5: return GL_GREATER;
            case 6: return GL_GEQUAL;
            case 7: return GL_EQUAL;
            case 8: return GL_NOTEQUAL;
            default: return GL_ALWAYS;
            }
        }

        GLenum BlendFactor(uint32_t f, bool alpha)
        {
            static const GLenum kColour[10] = {GL_ZERO,      GL_ONE,         GL_SRC_COLOR, GL_ONE_MINUS_SRC_COLOR,
                                               GL_DST_COLOR, GL_ONE_MINUS_DST_COLOR, GL_SRC_ALPHA,
                                               GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
            static const GLenum kAlpha[10] = {GL_ZERO,      GL_ONE,         GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA,
                                              GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_SRC_ALPHA,
                                              GL_ONE_MINUS_SRC_ALPHA, GL_DST_ALPHA, GL_ONE_MINUS_DST_ALPHA};
            return f < 10 ? (alpha ? kAlpha[f] : kColour[f]) : GL_ZERO;
        }

        GLenum BlendEquation(uint32_t op)
        {
            switch (op)
            {
            case 2: return GL_FUNC_SUBTRACT;
            case 3: return GL_MIN;
            case 4: return GL_MAX;
            case 5: return GL_FUNC_REVERSE_SUBTRACT;
            default: return GL_FUNC_ADD;
            }
        }

        GLenum AddressMode(uint32_t m)
        {
            return m == 0 ? GL_REPEAT : m == 2 ? GL_MIRRORED_REPEAT : GL_CLAMP_TO_EDGE;
        }

        // ---- the executor: device-thread state ------------------------------------------------------

        struct eVertexBinding
        {
            eNativeRef buffer;
            uint32_t stride = 0;
        };

        struct eExecutor
        {
            GLuint pipeline = 0, emptyVao = 0, drawFbo = 0, clearFbo = 0, readFbo = 0, blitFbo = 0;
            GLuint defaultSampler = 0;
            std::shared_ptr<const eShaderCore> shaders[Shader::STAGE_COUNT];
            eNativeRef programs[Shader::STAGE_COUNT];
            eNativeRef textures[4][32];
            std::shared_ptr<eTextureCore> textureCores[4][32];
            eNativeRef samplers[7][16];
            eNativeRef images[8];
            std::shared_ptr<eTextureCore> imageCores[8];
            eNativeRef vao;
            eNativeRef indexBuffer;
            eVertexBinding vertexBuffers[2];
            bool inputDirty = true;
            GLenum mode = GL_TRIANGLES;
            bool linkChecked = false;
            std::string linkError;
            GLuint unitTexture[Shader::STAGE_COUNT * Shader::kUnitsPerStage] = {};
            GLuint unitSampler[Shader::STAGE_COUNT * Shader::kUnitsPerStage] = {};
            uint64_t unitValid[Shader::STAGE_COUNT * Shader::kUnitsPerStage] = {};
            uint64_t deleteEpoch = 0;

            void Init()
            {
                glCreateProgramPipelines(1, &pipeline);
                glBindProgramPipeline(pipeline);
                glCreateVertexArrays(1, &emptyVao);
                glCreateFramebuffers(1, &drawFbo);
                glCreateFramebuffers(1, &clearFbo);
                glCreateFramebuffers(1, &readFbo);
                glCreateFramebuffers(1, &blitFbo);
                glCreateSamplers(1, &defaultSampler);
                glSamplerParameteri(defaultSampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
                glSamplerParameteri(defaultSampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
                glSamplerParameteri(defaultSampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
                glSamplerParameteri(defaultSampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
                glSamplerParameteri(defaultSampler, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
                ResetToDefaults();
            }

            void ResetToDefaults()
            {
                glUseProgramStages(pipeline, GL_ALL_SHADER_BITS, 0);
                for (auto& s : shaders)
                    s.reset();
                for (auto& p : programs)
                    p.reset();
                for (auto& stage : textures)
                    for (auto& t : stage)
                        t.reset();
                for (auto& stage : textureCores)
                    for (auto& t : stage)
                        t.reset();
                for (auto& stage : samplers)
                    for (auto& s : stage)
                        s.reset();
                for (auto& i : images)
                    i.reset();
                for (auto& i : imageCores)
                    i.reset();
                vao.reset();
                indexBuffer.reset();
                vertexBuffers[0] = vertexBuffers[1] = {};
                inputDirty = true;
                glBindVertexArray(emptyVao);
                SetTargets(nullptr, 0, 0, false, nullptr, false);
                SetRasterizer(nullptr);
                SetBlend(nullptr);
                SetDepth(nullptr);
                linkChecked = false;
            }

            static void Attach(GLuint fbo, GLenum attachment, const eTextureCore* core, uint32_t level, uint32_t slice)
            {
                if (!core || !core->native)
                {
                    glNamedFramebufferTexture(fbo, attachment, 0, 0);
                    return;
                }
                if (Layered(core->native->target))
                    glNamedFramebufferTextureLayer(fbo, attachment, core->native->name, GLint(level), GLint(slice));
                else
                    glNamedFramebufferTexture(fbo, attachment, core->native->name, GLint(level));
            }

            static void AttachTargets(GLuint fbo, const eTextureCore* colour, uint32_t colourSlice,
                                      const eTextureCore* depth, uint32_t depthSlice)
            {
                Attach(fbo, GL_COLOR_ATTACHMENT0, colour, 0, colourSlice);
                glNamedFramebufferTexture(fbo, GL_DEPTH_ATTACHMENT, 0, 0);
                glNamedFramebufferTexture(fbo, GL_STENCIL_ATTACHMENT, 0, 0);
                if (depth)
                {
                    bool stencil = FormatInfo(depth->format, true).stencil;
                    Attach(fbo, stencil ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT, depth, 0, depthSlice);
                }
                glNamedFramebufferDrawBuffer(fbo, colour ? GL_COLOR_ATTACHMENT0 : GL_NONE);
            }

            // A multisampled texture cannot be read back directly: its first slice is resolved into
            // a one-sample temporary, whose name the caller reads and then deletes. 0 when the
            // texture has one sample and can be read as it is.
            GLuint ResolveToTemporary(const eTextureCore& texture, GLenum internalFormat)
            {
                if (texture.samples <= 1)
                    return 0;
                GLuint resolved = 0;
                glCreateTextures(GL_TEXTURE_2D, 1, &resolved);
                glTextureStorage2D(resolved, 1, internalFormat, GLsizei(texture.width), GLsizei(texture.height));
                AttachTargets(readFbo, &texture, 0, nullptr, 0);
                glNamedFramebufferTexture(blitFbo, GL_COLOR_ATTACHMENT0, resolved, 0);
                glNamedFramebufferDrawBuffer(blitFbo, GL_COLOR_ATTACHMENT0);
                glNamedFramebufferReadBuffer(readFbo, GL_COLOR_ATTACHMENT0);
                glBlitNamedFramebuffer(readFbo, blitFbo, 0, 0, GLint(texture.width), GLint(texture.height), 0, 0,
                                       GLint(texture.width), GLint(texture.height), GL_COLOR_BUFFER_BIT, GL_NEAREST);
                return resolved;
            }

            void SetTargets(const eTextureCore* colour, uint32_t colourSlice, uint32_t, bool,
                            const eTextureCore* depth, bool, uint32_t depthSlice = 0)
            {
                AttachTargets(drawFbo, colour, colourSlice, depth, depthSlice);
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo);
            }

            void SetRasterizer(const eHwRasterizerDesc* d)
            {
                // Without a state: cull back faces, clockwise front (the defaults callers expect).
                uint32_t cull = d ? d->cullMode : 1;
                if (cull == 1 || cull == 2)
                {
                    glEnable(GL_CULL_FACE);
                    glCullFace(cull == 1 ? GL_BACK : GL_FRONT);
                }
                else
                    glDisable(GL_CULL_FACE);
                glFrontFace(d ? GL_CCW : GL_CW);
                glPolygonMode(GL_FRONT_AND_BACK, d && d->solid == 0 ? GL_LINE : GL_FILL);
                float bias = d ? float(int32_t(d->depthBias)) : 0.0f;
                float slope = d ? d->slopeScaledDepthBias : 0.0f;
                if (bias != 0 || slope != 0)
                {
                    glEnable(GL_POLYGON_OFFSET_FILL);
                    glEnable(GL_POLYGON_OFFSET_LINE);
                    glPolygonOffset(slope, bias);
                }
                else
                {
                    glDisable(GL_POLYGON_OFFSET_FILL);
                    glDisable(GL_POLYGON_OFFSET_LINE);
                }
                // Triangles on multisampled targets are always multisampled; the flag only concerns lines.
                glEnable(GL_MULTISAMPLE);
            }

            void SetBlend(const eStateBlendObject* b)
            {
                if (!b || b->desc.operation == 0)
                    glDisablei(GL_BLEND, 0);
                else
                {
                    glEnablei(GL_BLEND, 0);
                    glBlendEquationi(0, BlendEquation(b->desc.operation));
                    glBlendFuncSeparatei(0, BlendFactor(b->desc.sourceFactor, false),
                                         BlendFactor(b->desc.destinationFactor, false),
                                         BlendFactor(b->desc.sourceFactor, true),
                                         BlendFactor(b->desc.destinationFactor, true));
                }
                uint32_t mask = b ? b->writeMask : 0xF;
                glColorMaski(0, mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
                if (b && b->desc.alphaToCoverage)
                    glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
                else
                    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
            }

            void SetDepth(const eHwDepthStencilDesc* d)
            {
                // Without a state: test "less" and write, as the defaults are.
                uint32_t f = d ? d->depthFunction : 3;
                if (f == 0)
                    glDisable(GL_DEPTH_TEST);
                else
                {
                    glEnable(GL_DEPTH_TEST);
                    glDepthFunc(CompareFunction(f));
                }
                glDepthMask(f != 0 && (!d || d->depthWrite) ? GL_TRUE : GL_FALSE);
                glDisable(GL_STENCIL_TEST);
            }

            // Binds the texture/sampler pairs of every bound stage and the vertex input, before a draw.
            void BindResources(bool draw)
            {
                static const int kTextureStage[Shader::STAGE_COUNT] = {1, -1, 2, -1, 0, 3};
                deleteEpoch = BindingEpoch().load();
                static const int kSamplerStage[Shader::STAGE_COUNT] = {1, 6, 2, 5, 0, 0};
                for (uint32_t stage = 0; stage < Shader::STAGE_COUNT; ++stage)
                {
                    if (!shaders[stage] || (draw == (stage == Shader::STAGE_COMPUTE)))
                        continue;
                    for (auto& pair : shaders[stage]->container.reflection.samplers)
                    {
                        int ts = kTextureStage[stage];
                        GLuint tex = 0;
                        if (ts >= 0 && pair.textureReg < 32 && textures[ts][pair.textureReg])
                            tex = textures[ts][pair.textureReg]->name;
                        GLuint smp = defaultSampler;
                        if (pair.samplerReg < 16 && samplers[kSamplerStage[stage]][pair.samplerReg])
                            smp = samplers[kSamplerStage[stage]][pair.samplerReg]->name;
                        // GL names are reused after deletion, so the cache is cleared whenever one is deleted.
                        if (unitValid[pair.unit] != deleteEpoch || unitTexture[pair.unit] != tex)
                            glBindTextureUnit(pair.unit, tex);
                        if (unitValid[pair.unit] != deleteEpoch || unitSampler[pair.unit] != smp)
                            glBindSampler(pair.unit, smp);
                        unitTexture[pair.unit] = tex;
                        unitSampler[pair.unit] = smp;
                        unitValid[pair.unit] = deleteEpoch;
                    }
                }
                if (!draw)
                {
                    for (uint32_t i = 0; i < 8; ++i)
                    {
                        if (images[i] && imageCores[i])
                            glBindImageTexture(i, images[i]->name, 0, Layered(images[i]->target), 0, GL_READ_WRITE,
                                               images[i]->internalFormat);
                        else
                            glBindImageTexture(i, 0, 0, GL_FALSE, 0, GL_READ_WRITE, GL_R32F);
                    }
                    return;
                }
                if (!linkChecked && shaders[Shader::STAGE_PIXEL])
                {
                    linkChecked = true;
                    const eShaderCore* earlier = shaders[Shader::STAGE_GEOMETRY]  ? shaders[Shader::STAGE_GEOMETRY].get()
                                                 : shaders[Shader::STAGE_DOMAIN] ? shaders[Shader::STAGE_DOMAIN].get()
                                                                                   : shaders[Shader::STAGE_VERTEX].get();
                    if (earlier)
                    {
                        std::string error = Shader::CheckLinkage(earlier->container.reflection,
                                                                 shaders[Shader::STAGE_PIXEL]->container.reflection);
                        if (!error.empty() && error != linkError)
                        {
                            linkError = error;
                            ReportDxError("Shader stages do not link", "zel/render/dx11/dx11_shaders", __LINE__, error);
                        }
                    }
                }
                if (inputDirty)
                {
                    GLuint v = vao ? vao->name : emptyVao;
                    glBindVertexArray(v);
                    if (vao)
                    {
                        for (uint32_t s = 0; s < 2; ++s)
                            glVertexArrayVertexBuffer(v, s, vertexBuffers[s].buffer ? vertexBuffers[s].buffer->name : 0, 0,
                                                      GLsizei(vertexBuffers[s].stride));
                        glVertexArrayElementBuffer(v, indexBuffer ? indexBuffer->name : 0);
                    }
                    else
                        glVertexArrayElementBuffer(emptyVao, indexBuffer ? indexBuffer->name : 0);
                    inputDirty = false;
                }
            }
        };

        // A recorded command: a call on the executor. Captures of up to kInline bytes (uploads, draws and
        // most settings) live inside the command itself, so that recording and replaying a frame allocate
        // nothing per command on one thread to be freed on the other; larger ones go to the heap.
        class eCommand
        {
        public:
            template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, eCommand>>>
            eCommand(F&& f)  // NOLINT: made from lambdas at every recording site
            {
                using T = std::decay_t<F>;
                if constexpr (sizeof(T) <= kInline && alignof(T) <= alignof(std::max_align_t) &&
                              std::is_nothrow_move_constructible_v<T>)
                {
                    new (storage) T(std::forward<F>(f));
                    invoke = [](void* p, eExecutor& x) { (*static_cast<T*>(p))(x); };
                    manage = [](void* to, void* from) noexcept {
                        if (to)
                            new (to) T(std::move(*static_cast<T*>(from)));
                        static_cast<T*>(from)->~T();
                    };
                }
                else
                {
                    *reinterpret_cast<T**>(storage) = new T(std::forward<F>(f));
                    invoke = [](void* p, eExecutor& x) { (**static_cast<T**>(p))(x); };
                    manage = [](void* to, void* from) noexcept {
                        if (to)
                            *static_cast<T**>(to) = *static_cast<T**>(from);
                        else
                            delete *static_cast<T**>(from);
                    };
                }
            }
            eCommand(eCommand&& other) noexcept : invoke(other.invoke), manage(other.manage)
            {
                if (manage)
                    manage(storage, other.storage);
                other.manage = nullptr;
                other.invoke = nullptr;
            }
            eCommand& operator=(eCommand&& other) noexcept
            {
                if (this != &other)
                {
                    this->~eCommand();
                    new (this) eCommand(std::move(other));
                }
                return *this;
            }
            eCommand(const eCommand&) = delete;
            eCommand& operator=(const eCommand&) = delete;
            ~eCommand()
            {
                if (manage)
                    manage(nullptr, storage);
            }
            void operator()(eExecutor& x) { invoke(storage, x); }

        private:
            static constexpr size_t kInline = 48;
            alignas(std::max_align_t) unsigned char storage[kInline];
            void (*invoke)(void*, eExecutor&) = nullptr;
            void (*manage)(void* to, void* from) noexcept = nullptr;
        };

        // A recorded command stream with its own byte arena for the data the commands carry (constants),
        // kept in blocks that are reused when the stream is.
        class eStream : public std::vector<eCommand>
        {
        public:
            uint8_t* Allocate(size_t bytes)
            {
                bytes = (bytes + 15) & ~size_t(15);
                if (bytes > kBlock)
                {
                    large.push_back(std::make_unique<uint8_t[]>(bytes));
                    return large.back().get();
                }
                if (blockIndex >= blocks.size() || used + bytes > kBlock)
                {
                    if (blockIndex < blocks.size() && used > 0)
                        ++blockIndex;
                    if (blockIndex >= blocks.size())
                        blocks.push_back(std::make_unique<uint8_t[]>(kBlock));
                    used = 0;
                }
                uint8_t* p = blocks[blockIndex].get() + used;
                used += bytes;
                return p;
            }
            void Reset()
            {
                clear();
                large.clear();
                blockIndex = 0;
                used = 0;
            }

        private:
            static constexpr size_t kBlock = 64 * 1024;
            std::vector<std::unique_ptr<uint8_t[]>> blocks;
            std::vector<std::unique_ptr<uint8_t[]>> large;
            size_t blockIndex = 0;
            size_t used = 0;
        };

        class eCommandList : public eHwCommandList
        {
        public:
            std::shared_ptr<eStream> stream = std::make_shared<eStream>();
        };
    }

    // ---- the device and its contexts ---------------------------------------------------------------

    namespace GlDeviceDetail
    {
        using namespace Gl;
        constexpr const char* kSourceDevice = "zel/render/dx11/dx11_device";
        constexpr size_t kFlushThreshold = 1024;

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

        class eGlDevice;

        class eGlQuery : public eHwQuery
        {
        public:
            uint32_t kind = 0;
            eNativeRef native;
            eGlDevice* device = nullptr;
            void Issue(eHwDeviceContext* context, bool end) override;
            uint32_t GetDataSize() const override
            {
                return kind == HWQUERY_EVENT ? 4 : kind >= HWQUERY_TIMESTAMP_DISJOINT ? 16 : 8;
            }
            uint32_t GetData(eHwDeviceContext* context, void* data, uint32_t size, bool doNotFlush) override;
        };

        class eGlContext : public eRecordingContext
        {
        public:
            eGlContext(eGlDevice* device, bool immediate);

            void Record(eCommand command)
            {
                stream->push_back(std::move(command));
                if (immediate && stream->size() > kFlushThreshold)
                    Flush();
            }
            // Hands the recorded stream to the device thread; returns its fence.
            uint64_t Flush();
            void FlushAndWait();

            void SetViewport(const eHwViewport& v) override
            {
                Record([v](eExecutor&) {
                    glViewportIndexedf(0, float(v.left), float(v.top), float(v.right - v.left), float(v.bottom - v.top));
                    glDepthRangeIndexed(0, v.minDepth, v.maxDepth);
                });
            }

            void Clear(uint32_t flags, const float colour[4], float depth, uint8_t stencil) override
            {
                auto* c = static_cast<eSurfaceObject*>(RecordedTarget(0));
                auto* d = static_cast<eSurfaceObject*>(RecordedTarget(1));
                eTextureCoreRef ct = c && (flags & 1) ? c->texture : nullptr;
                eTextureCoreRef dt = d && (flags & 6) ? d->texture : nullptr;
                uint32_t cs = c ? c->slice : 0, ds = d ? d->slice : 0;
                std::array<float, 4> rgba{colour[0], colour[1], colour[2], colour[3]};
                Record([=](eExecutor& x) {
                    eExecutor::AttachTargets(x.clearFbo, ct.get(), cs, dt.get(), ds);
                    if (ct)
                        glClearNamedFramebufferfv(x.clearFbo, GL_COLOR, 0, rgba.data());
                    if (dt)
                    {
                        GLboolean mask = GL_TRUE;
                        glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
                        glDepthMask(GL_TRUE);
                        bool hasStencil = FormatInfo(dt->format, true).stencil;
                        if ((flags & 2) && (flags & 4) && hasStencil)
                            glClearNamedFramebufferfi(x.clearFbo, GL_DEPTH_STENCIL, 0, depth, stencil);
                        else if (flags & 2)
                            glClearNamedFramebufferfv(x.clearFbo, GL_DEPTH, 0, &depth);
                        else if (hasStencil)
                        {
                            GLint s = stencil;
                            glClearNamedFramebufferiv(x.clearFbo, GL_STENCIL, 0, &s);
                        }
                        glDepthMask(mask);
                    }
                });
            }

            void ClearUnorderedAccess(eHwResource* texture, bool asFloat, const float value[4]) override
            {
                if (!texture || texture->GetType() != HWRES_TEXTURE_PLAIN)
                    return;
                eTextureCoreRef core = TextureCoreRefOf(texture);
                // Every component in its own place (first, second, third, fourth).
                std::array<float, 4> f{value[0], value[1], value[2], value[3]};
                Record([core, f, asFloat](eExecutor&) {
                    eFormatInfo info = FormatInfo(core->format, core->depthStencil);
                    if (!core->native || info.compressed || info.depth)
                        return;
                    if (asFloat)
                        glClearTexImage(core->native->name, 0, GL_RGBA, GL_FLOAT, f.data());
                    else
                    {
                        uint8_t b[4];
                        for (int i = 0; i < 4; ++i)
                            b[i] = uint8_t(std::clamp(f[i] * 255.0f, 0.0f, 255.0f));
                        glClearTexImage(core->native->name, 0, GL_RGBA, GL_UNSIGNED_BYTE, b);
                    }
                });
            }

            void ResolveSurface(eHwResource* source, eHwResource* destination, uint32_t) override
            {
                eTextureCoreRef s = TextureCoreRefOf(source), d = TextureCoreRefOf(destination);
                if (!s || !d)
                    return;
                Record([s, d](eExecutor& x) {
                    eExecutor::AttachTargets(x.readFbo, s.get(), 0, nullptr, 0);
                    eExecutor::AttachTargets(x.blitFbo, d.get(), 0, nullptr, 0);
                    glNamedFramebufferReadBuffer(x.readFbo, GL_COLOR_ATTACHMENT0);
                    glBlitNamedFramebuffer(x.readFbo, x.blitFbo, 0, 0, GLint(s->width), GLint(s->height), 0, 0,
                                           GLint(d->width), GLint(d->height), GL_COLOR_BUFFER_BIT, GL_NEAREST);
                });
            }

            void CopySurfaceRegion(eHwResource* source, const eHwRect* rect, eHwResource* destination,
                                   const eHwPoint* point) override
            {
                eTextureCoreRef s = TextureCoreRefOf(source), d = TextureCoreRefOf(destination);
                if (!s || !d)
                    return;
                eHwRect r = rect ? *rect : eHwRect{0, 0, int32_t(s->width), int32_t(s->height)};
                eHwPoint p = point ? *point : eHwPoint{};
                Record([s, d, r, p](eExecutor&) {
                    if (!s->native || !d->native)
                        return;
                    glCopyImageSubData(s->native->name, s->native->target, 0, r.left, r.top, 0, d->native->name,
                                       d->native->target, 0, p.x, p.y, 0, r.right - r.left, r.bottom - r.top, 1);
                });
            }

            void CopyResource(eHwResource* source, eHwResource* destination) override;
            void UpdateSurface(const void* pixels, eHwResource* resource, const eHwUpdateRegion& region) override;
            void UpdateBuffer(const void* data, eHwResource* resource, uint32_t offset, uint32_t size) override
            {
                eBufferCore* b = BufferCoreOf(resource);
                if (!b || !data)
                    return;
                if (offset == 0 && size == 0)
                    size = b->size;
                if (size == 0 || uint64_t(offset) + size > b->size)
                    return;
                if (b->staging)
                {
                    std::memcpy(b->cpu.data() + offset, data, size);
                    return;
                }
                if (b->dynamic)
                {
                    // A deferred context keeps its own image of the buffer (see Map); the shared shadow
                    // belongs to the immediate context's thread.
                    if (immediate)
                        std::memcpy(b->cpu.data() + offset, data, size);
                    else if (auto it = deferredImages.find(resource->bindingSerial); it != deferredImages.end())
                        std::memcpy(it->second.bytes.data() + offset, data, size);
                }
                auto bytes = std::make_shared<std::vector<uint8_t>>(static_cast<const uint8_t*>(data),
                                                                    static_cast<const uint8_t*>(data) + size);
                eNativeRef n = b->native;
                Record([n, bytes, offset](eExecutor&) {
                    glNamedBufferSubData(n->name, offset, GLsizeiptr(bytes->size()), bytes->data());
                });
            }

            void* Map(eHwResource* resource, uint64_t offset, uint32_t, uint32_t mode) override;
            bool MapSurface(eHwResource* resource, eHwMappedSurface& out, const eHwPoint* point, uint32_t mode) override;
            void Unmap(eHwResource* resource) override;
            bool ReadBack(eHwResource* resource, eHwMappedSurface& out) override;
            void FreeReadBack(eHwMappedSurface& mapped) override
            {
                std::free(mapped.data);
                mapped = {};
            }
            bool UpdateTextureFromDDS(const void* data, uint64_t size, eHwSurface* surface, const eHwRect& rect,
                                      uint32_t filter) override;
            bool SaveSurfaceToImage(void** data, uint64_t* size, eHwSurface* surface, uint32_t, uint32_t container,
                                    uint32_t flags) override;
            bool CopySurface(eHwResource* source, eHwResource* destination) override;

            // Reads level 0, slice 0 of a texture as the given GL format (BGRA8 for images).
            bool ReadImage(const eTextureCoreRef& core, bool asBgra, std::vector<uint8_t>& out, uint32_t& pitch);

        protected:
            void NativeSetTextures(uint32_t stage, uint32_t first, uint32_t count, eHwResource* const* objects) override
            {
                std::array<eTextureCoreRef, 32> cores;
                for (uint32_t i = 0; i < count; ++i)
                {
                    uint32_t type = objects[i] ? objects[i]->GetType() : 0;
                    if (type == HWRES_TEXTURE_PLAIN || type == HWRES_TEXTURE_CUBE || type == HWRES_TEXTURE_VOLUME)
                        cores[i] = TextureCoreRefOf(objects[i]);
                }
                Record([stage, first, count, cores](eExecutor& x) {
                    for (uint32_t i = 0; i < count; ++i)
                    {
                        x.textureCores[stage][first + i] = cores[i];
                        x.textures[stage][first + i] = cores[i] ? cores[i]->native : nullptr;
                    }
                });
            }
            void NativeSetUnorderedAccess(uint32_t first, uint32_t count, eHwResource* const* objects) override
            {
                std::array<eTextureCoreRef, 8> cores;
                for (uint32_t i = 0; i < count; ++i)
                    if (objects[i] && objects[i]->GetType() == HWRES_TEXTURE_PLAIN &&
                        TextureCoreOf(objects[i])->unorderedAccess)
                        cores[i] = TextureCoreRefOf(objects[i]);
                Record([first, count, cores](eExecutor& x) {
                    for (uint32_t i = 0; i < count; ++i)
                    {
                        x.imageCores[first + i] = cores[i];
                        x.images[first + i] = cores[i] ? cores[i]->native : nullptr;
                    }
                });
            }
            void NativeSetSampler(uint32_t stage, uint32_t slot, eStateSamplerObject* sampler) override
            {
                eNativeRef n = sampler ? sampler->native : nullptr;
                Record([stage, slot, n](eExecutor& x) { x.samplers[stage][slot] = n; });
            }
            void NativeUploadConstants(eHwConstantBuffer* buffer, const void* data, uint32_t bytes) override
            {
                eNativeRef n = static_cast<eConstantBufferObject*>(buffer)->core.native;
                uint8_t* copy = stream->Allocate(bytes);
                std::memcpy(copy, data, bytes);
                Record([n, copy, bytes](eExecutor&) { glNamedBufferSubData(n->name, 0, GLsizeiptr(bytes), copy); });
            }
            void NativeSetTargets(eHwSurface* colour, eHwSurface* depth) override
            {
                auto* c = static_cast<eSurfaceObject*>(colour);
                auto* d = static_cast<eSurfaceObject*>(depth);
                eTextureCoreRef ct = c ? c->texture : nullptr, dt = d ? d->texture : nullptr;
                uint32_t cs = c ? c->slice : 0, ds = d ? d->slice : 0;
                Record([ct, dt, cs, ds](eExecutor& x) { x.SetTargets(ct.get(), cs, 0, false, dt.get(), false, ds); });
            }
            void NativeBindConstantBuffer(uint32_t stage, uint32_t slot, eHwConstantBuffer* buffer) override
            {
                eNativeRef n = buffer ? static_cast<eConstantBufferObject*>(buffer)->core.native : nullptr;
                Record([stage, slot, n](eExecutor&) {
                    glBindBufferBase(GL_UNIFORM_BUFFER, stage * Shader::kUbosPerStage + slot, n ? n->name : 0);
                });
            }
            void NativeSetInputLayout(eDeclarationObject* declaration) override
            {
                eNativeRef n = declaration && declaration->valid ? declaration->native : nullptr;
                bool valid = declaration && declaration->valid;
                Record([n, valid](eExecutor& x) {
                    if (!valid)
                        return;  // a refused layout binds nothing
                    x.vao = n;
                    x.inputDirty = true;
                });
            }
            void NativeSetShader(uint32_t stage, eHwResource* shader) override
            {
                std::shared_ptr<const eShaderCore> keep = ShaderCoreRefOf(shader);
                static const GLbitfield kBits[Shader::STAGE_COUNT] = {
                    GL_VERTEX_SHADER_BIT,   GL_TESS_CONTROL_SHADER_BIT, GL_TESS_EVALUATION_SHADER_BIT,
                    GL_GEOMETRY_SHADER_BIT, GL_FRAGMENT_SHADER_BIT,     GL_COMPUTE_SHADER_BIT};
                Record([stage, keep](eExecutor& x) {
                    x.shaders[stage] = keep;
                    x.programs[stage] = keep ? keep->native : nullptr;
                    glUseProgramStages(x.pipeline, kBits[stage], keep && keep->native ? keep->native->name : 0);
                    x.linkChecked = false;
                });
            }
            void NativeSetRasterizer(eStateRasterizerObject* s) override
            {
                bool has = s != nullptr;
                eHwRasterizerDesc d = s ? s->desc : eHwRasterizerDesc{};
                Record([has, d](eExecutor& x) { x.SetRasterizer(has ? &d : nullptr); });
            }
            void NativeSetBlend(eStateBlendObject* s) override
            {
                bool has = s != nullptr;
                eStateBlendObject copy;
                if (s)
                {
                    copy.desc = s->desc;
                    copy.writeMask = s->writeMask;
                }
                eHwBlendDesc d = copy.desc;
                uint32_t mask = copy.writeMask;
                Record([has, d, mask](eExecutor& x) {
                    if (!has)
                    {
                        x.SetBlend(nullptr);
                        return;
                    }
                    eStateBlendObject b;
                    b.desc = d;
                    b.writeMask = mask;
                    x.SetBlend(&b);
                });
            }
            void NativeSetDepthStencil(eStateDepthStencilObject* s) override
            {
                bool has = s != nullptr;
                eHwDepthStencilDesc d = s ? s->desc : eHwDepthStencilDesc{};
                Record([has, d](eExecutor& x) { x.SetDepth(has ? &d : nullptr); });
            }
            void NativeSetTopology(uint32_t type) override
            {
                Record([type](eExecutor& x) {
                    static const GLenum kModes[] = {GL_POINTS,         GL_LINES,  GL_LINE_STRIP, GL_TRIANGLES,
                                                    GL_TRIANGLE_STRIP, GL_PATCHES, GL_PATCHES,   GL_PATCHES};
                    x.mode = type < 8 ? kModes[type] : GL_TRIANGLES;
                    if (type >= 5 && type <= 7)
                        glPatchParameteri(GL_PATCH_VERTICES, GLint(type - 4));
                });
            }
            void NativeSetIndexBuffer(eHwBufferIndex* buffer) override
            {
                eNativeRef n = buffer ? static_cast<eIndexBufferObject*>(buffer)->core.native : nullptr;
                Record([n](eExecutor& x) {
                    x.indexBuffer = n;
                    x.inputDirty = true;
                });
            }
            void NativeSetVertexBuffer(uint32_t stream, eHwBufferVertex* buffer, uint32_t stride) override
            {
                eNativeRef n = buffer ? static_cast<eVertexBufferObject*>(buffer)->core.native : nullptr;
                Record([stream, n, stride](eExecutor& x) {
                    x.vertexBuffers[stream] = {n, stride};
                    x.inputDirty = true;
                });
            }
            void NativeDraw(uint32_t count, uint32_t start) override
            {
                Record([count, start](eExecutor& x) {
                    x.BindResources(true);
                    glDrawArrays(x.mode, GLint(start), GLsizei(count));
                });
            }
            void NativeDrawIndexed(uint32_t count, uint32_t start, int32_t base, uint32_t instances,
                                   uint32_t startInstance) override
            {
                Record([=](eExecutor& x) {
                    x.BindResources(true);
                    const void* offset = reinterpret_cast<const void*>(uintptr_t(start) * 2);
                    if (instances == 0)
                        glDrawElementsBaseVertex(x.mode, GLsizei(count), GL_UNSIGNED_SHORT, offset, base);
                    else
                        glDrawElementsInstancedBaseVertexBaseInstance(x.mode, GLsizei(count), GL_UNSIGNED_SHORT, offset,
                                                                      GLsizei(instances), base, startInstance);
                });
            }
            void NativeDispatch(uint32_t gx, uint32_t gy) override
            {
                Record([gx, gy](eExecutor& x) {
                    x.BindResources(false);
                    glDispatchCompute(gx, gy, 1);
                    // D3D orders a dispatch before later reads by itself; GL needs the barrier.
                    glMemoryBarrier(GL_ALL_BARRIER_BITS);
                });
            }
            eHwCommandList* NativeFinish() override
            {
                if (immediate)
                    return nullptr;
                auto* list = eReferenced::New<eCommandList>();
                list->stream = std::move(stream);
                stream = std::make_shared<eStream>();
                return list;
            }
            void NativeForget() override
            {
                // A new list starts with discarding maps again, as the native API asks of deferred contexts.
                deferredImages.clear();
                Record([](eExecutor& x) { x.ResetToDefaults(); });
            }
            void NativeExecute(eHwCommandList* list) override
            {
                auto s = static_cast<eCommandList*>(list)->stream;
                Record([s](eExecutor& x) {
                    x.ResetToDefaults();
                    for (auto& c : *s)
                        c(x);
                    x.ResetToDefaults();
                });
            }

        public:
            eGlDevice* glDevice;
            std::shared_ptr<eStream> stream = std::make_shared<eStream>();

        private:
            // Deferred contexts: the image of each dynamic buffer this context mapped with discard since its
            // list began, by the buffer's binding serial. Contexts on other threads may map the same buffer
            // at the same time, each writing what its own list uploads; the buffer's shared shadow is the
            // immediate context's.
            struct eDeferredImage
            {
                std::vector<uint8_t> bytes;
                bool mapped = false;
                bool discard = false;
            };
            std::unordered_map<uint64_t, eDeferredImage> deferredImages;
        };

        class eGlDevice : public eDeviceCommon
        {
        public:
            eGlDevice(int32_t adapterIndex, int32_t)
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

            ~eGlDevice() override
            {
                Done();
                thread->Sync();
                thread->Submit([this] { executor = eExecutor{}; });
                thread->Sync();
                thread->Stop();
            }

            eDeviceThread& Thread() { return *thread; }
            std::shared_ptr<eDeviceThread> ThreadRef() { return thread; }
            eExecutor& Executor() { return executor; }

            void Init(const eHwDeviceSettings& s) override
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

            void Done() override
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

            void Reset(const eHwDeviceSettings& s) override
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

            void OnWindowSize(const void* newSize) override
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

            void Present(int) override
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

            void* GetSurface(uint32_t kind) override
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

            void ReleaseSurface(uint32_t kind, void* object) override
            {
                Platform::eLock guard(lock);
                if (object && kind >= 1 && kind <= 3)
                    static_cast<eHwResource*>(object)->Release();
            }

            eHwDeviceContext* CreateDeferredContext() override { return eReferenced::New<eGlContext>(this, false); }
            eHwDeviceContext* GetImmediateContext() override { return immediateContext; }
            std::string GetAdapterName() override { return thread->renderer.substr(0, 511); }
            std::string GetDescription() override { return "[TRV] ZEL DirectX 11 Renderer"; }

            bool CheckMultisample(uint32_t, uint32_t kind, uint32_t* quality, bool floatTarget) override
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

            // GL has no portable query of dedicated memory; a software renderer draws from main memory,
            // so a quarter of it stands for the adapter's own.
            uint64_t GetVideoMemory() override { return Platform::TotalPhysicalMemory() / 4; }

            eHwQuery* CreateQuery(uint32_t kind) override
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

            std::string GetDeviceRemovedReason() override { return initialised ? removedReason : "[unknown]"; }

            eNativeRef NewObject(eKind kind)
            {
                auto o = std::make_shared<eObject>();
                o->kind = kind;
                o->owner = thread;
                return o;
            }

            eGlContext* Immediate() { return immediateContext; }

            // Streams are reused: a frame's worth of commands would otherwise be allocated and returned to
            // the system every frame.
            std::shared_ptr<eStream> TakeStream()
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
            void ReturnStream(const std::shared_ptr<eStream>& s)
            {
                s->Reset();
                std::lock_guard guard(streamLock);
                if (streamPool.size() < 4)
                    streamPool.push_back(s);
            }

        protected:
            class eGlSwapChain : public eHwSwapChain
            {
            };

            bool OnCreateBuffer(eBufferCore& core) override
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

            bool OnCreateTexture(eTextureCore& core, const eHwSubresourceData* data) override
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

            bool OnCreateShader(eShaderCore& core, std::string& error) override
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

            void OnCreateSampler(eStateSamplerObject& s) override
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

            void OnCreateDeclaration(eDeclarationObject& decl) override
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

            bool FormatSupported(uint32_t format) const override
            {
                return FormatInfo(format, false).internal != 0;
            }

        private:
            void CreateTargets()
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

            void ReleaseTargets()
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

            std::shared_ptr<eDeviceThread> thread;
            std::mutex streamLock;
            std::vector<std::shared_ptr<eStream>> streamPool;
            eExecutor executor;
            eGlContext* immediateContext = nullptr;
            eSurfaceObject* backBuffer = nullptr;
            eSurfaceObject* depthBuffer = nullptr;
            bool initialised = false;
            uint64_t lastPresentFence = 0;
            std::atomic<GLenum> resetStatus{GL_NO_ERROR};
            std::string removedReason;
        };

        // ---- context operations that need the device ------------------------------------------------

        eGlContext::eGlContext(eGlDevice* device, bool immediate) : eRecordingContext(device, immediate), glDevice(device)
        {
        }

        uint64_t eGlContext::Flush()
        {
            if (!immediate)
                return 0;
            eGlDevice* d = glDevice;
            auto s = std::move(stream);
            stream = d->TakeStream();
            return d->Thread().Submit([s, d] {
                for (auto& c : *s)
                    c(d->Executor());
                d->ReturnStream(s);
            });
        }

        void eGlContext::FlushAndWait()
        {
            glDevice->Thread().Wait(Flush());
        }

        void eGlContext::CopyResource(eHwResource* source, eHwResource* destination)
        {
            eBufferCore* sb = BufferCoreOf(source);
            eBufferCore* db = BufferCoreOf(destination);
            if (sb && db)
            {
                uint32_t size = std::min(sb->size, db->size);
                if (db->staging)
                {
                    if (sb->staging)
                    {
                        std::memcpy(db->cpu.data(), sb->cpu.data(), size);
                        return;
                    }
                    auto target = std::make_shared<std::vector<uint8_t>>(size);
                    db->pendingRead = target;
                    eNativeRef s = sb->native;
                    Record([s, target](eExecutor&) {
                        glGetNamedBufferSubData(s->name, 0, GLsizeiptr(target->size()), target->data());
                    });
                    return;
                }
                if (!sb->native || !db->native)
                    return;
                eNativeRef s = sb->native, d = db->native;
                Record([s, d, size](eExecutor&) { glCopyNamedBufferSubData(s->name, d->name, 0, 0, size); });
                return;
            }
            eTextureCoreRef st = TextureCoreRefOf(source), dt = TextureCoreRefOf(destination);
            if (!st || !dt)
                return;
            if (dt->staging)
            {
                auto image = dt->stagingImage;
                eFormatInfo info = FormatInfo(st->format, st->depthStencil);
                Record([st, image, info](eExecutor& x) {
                    if (!st->native)
                        return;
                    GLuint resolved = x.ResolveToTemporary(*st, info.internal);
                    GLuint name = resolved ? resolved : st->native->name;
                    glPixelStorei(GL_PACK_ALIGNMENT, 1);
                    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
                    if (info.compressed)
                        glGetCompressedTextureSubImage(name, 0, 0, 0, 0, GLsizei(st->width), GLsizei(st->height), 1,
                                                       GLsizei(image->size()), image->data());
                    else
                        glGetTextureSubImage(name, 0, 0, 0, 0, GLsizei(st->width), GLsizei(st->height), 1, info.format,
                                             info.type, GLsizei(image->size()), image->data());
                    if (resolved)
                        glDeleteTextures(1, &resolved);
                });
                return;
            }
            Record([st, dt](eExecutor&) {
                if (!st->native || !dt->native)
                    return;
                uint32_t levels = std::min(st->levels, dt->levels);
                for (uint32_t l = 0; l < levels; ++l)
                    glCopyImageSubData(st->native->name, st->native->target, GLint(l), 0, 0, 0, dt->native->name,
                                       dt->native->target, GLint(l), 0, 0, 0, GLsizei(st->LevelWidth(l)),
                                       GLsizei(st->LevelHeight(l)),
                                       GLsizei(st->volume3d ? std::max(1u, st->depth >> l)
                                                            : st->arraySize));
            });
        }

        void eGlContext::UpdateSurface(const void* pixels, eHwResource* resource, const eHwUpdateRegion& region)
        {
            eTextureCoreRef t = TextureCoreRefOf(resource);
            if (!t || !pixels)
            {
                eBufferCore* b = BufferCoreOf(resource);
                if (b && pixels)
                    UpdateBuffer(pixels, resource, region.box ? region.box->left : 0,
                                 region.box ? region.box->right - region.box->left : 0);
                return;
            }
            uint32_t level = region.mipSlice;
            uint32_t slice = region.arraySlice;
            // A volume's level holds all its depth slices: without a box the whole depth is written.
            uint32_t levelDepth = t->volume3d ? std::max(1u, t->depth >> std::min(level, 31u)) : 1u;
            eHwBox box = region.box ? *region.box
                                    : eHwBox{0, 0, 0, t->LevelWidth(level), t->LevelHeight(level), levelDepth};
            if (box.right <= box.left || box.bottom <= box.top || box.back <= box.front)
                return;
            uint32_t w = box.right - box.left, h = box.bottom - box.top;
            uint32_t depth = t->volume3d ? box.back - box.front : 1;
            eFormatInfo info = FormatInfo(t->format, t->depthStencil);
            uint32_t rowBytes = FormatRowPitch(t->format, w);
            uint32_t rows = FormatRowCount(t->format, h);
            uint32_t pitch = region.rowPitch ? region.rowPitch : rowBytes;
            size_t slicePitch = region.depthPitch ? region.depthPitch : size_t(pitch) * rows;
            auto bytes = std::make_shared<std::vector<uint8_t>>();
            bytes->reserve(size_t(rowBytes) * rows * depth);
            for (uint32_t z = 0; z < depth; ++z)
                for (uint32_t r = 0; r < rows; ++r)
                {
                    const uint8_t* src = static_cast<const uint8_t*>(pixels) + z * slicePitch + size_t(r) * pitch;
                    bytes->insert(bytes->end(), src, src + rowBytes);
                }
            if (t->staging)
            {
                if (t->stagingImage && box.left == 0 && box.top == 0 && bytes->size() <= t->stagingImage->size())
                    std::memcpy(t->stagingImage->data(), bytes->data(), bytes->size());
                return;
            }
            Record([t, info, bytes, box, w, h, depth, level, slice](eExecutor&) {
                if (!t->native)
                    return;
                GLuint n = t->native->name;
                bool threeD = t->native->target != GL_TEXTURE_2D;
                GLint z = t->native->target == GL_TEXTURE_3D ? GLint(box.front) : GLint(slice);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
                if (info.compressed)
                {
                    if (threeD)
                        glCompressedTextureSubImage3D(n, GLint(level), GLint(box.left), GLint(box.top), z, GLsizei(w),
                                                      GLsizei(h), GLsizei(depth), info.internal, GLsizei(bytes->size()),
                                                      bytes->data());
                    else
                        glCompressedTextureSubImage2D(n, GLint(level), GLint(box.left), GLint(box.top), GLsizei(w),
                                                      GLsizei(h), info.internal, GLsizei(bytes->size()), bytes->data());
                }
                else if (threeD)
                    glTextureSubImage3D(n, GLint(level), GLint(box.left), GLint(box.top), z, GLsizei(w), GLsizei(h),
                                        GLsizei(depth), info.format, info.type, bytes->data());
                else
                    glTextureSubImage2D(n, GLint(level), GLint(box.left), GLint(box.top), GLsizei(w), GLsizei(h),
                                        info.format, info.type, bytes->data());
            });
        }

        void* eGlContext::Map(eHwResource* resource, uint64_t offset, uint32_t, uint32_t mode)
        {
            eBufferCore* b = BufferCoreOf(resource);
            if (b)
            {
                bool read = mode == HWMAP_READ || mode == HWMAP_READ_WRITE;
                if (b->staging)
                {
                    if (mode == HWMAP_WRITE_DISCARD || mode == HWMAP_WRITE_NO_OVERWRITE)
                        return nullptr;
                    if (read && b->pendingRead)
                    {
                        glDevice->Immediate()->FlushAndWait();
                        std::memcpy(b->cpu.data(), b->pendingRead->data(), std::min(b->cpu.size(), b->pendingRead->size()));
                        b->pendingRead.reset();
                    }
                    b->mapMode = mode;
                    return offset < b->cpu.size() ? b->cpu.data() + offset : nullptr;
                }
                if (!b->dynamic || read)
                    return nullptr;
                if (!immediate)
                {
                    // The first map of a dynamic buffer in a deferred list discards, as on the native API.
                    auto it = deferredImages.find(resource->bindingSerial);
                    if (mode == HWMAP_WRITE_DISCARD)
                        it = deferredImages.try_emplace(resource->bindingSerial).first;
                    if (it == deferredImages.end() || offset >= b->size)
                        return nullptr;
                    it->second.bytes.resize(b->size);
                    it->second.mapped = true;
                    it->second.discard = mode == HWMAP_WRITE_DISCARD;
                    return it->second.bytes.data() + offset;
                }
                b->mapMode = mode;
                b->mapped = b->cpu.data();
                return offset < b->cpu.size() ? b->cpu.data() + offset : nullptr;
            }
            eHwMappedSurface m;
            return MapSurface(resource, m, nullptr, mode) ? static_cast<uint8_t*>(m.data) + offset : nullptr;
        }

        bool eGlContext::MapSurface(eHwResource* resource, eHwMappedSurface& out, const eHwPoint* point, uint32_t mode)
        {
            out = {};
            eTextureCoreRef t = TextureCoreRefOf(resource);
            if (!t)
                return false;
            if (t->Dynamic())
            {
                if (!MapDynamicTexture(*t, out, mode))
                    return false;
            }
            else
            {
                if (!t->staging || !t->stagingImage)
                    return false;
                glDevice->Immediate()->FlushAndWait();
                out.rowPitch = FormatRowPitch(t->format, t->width);
                out.data = t->stagingImage->data();
            }
            if (point)
                out.data = static_cast<uint8_t*>(out.data) + size_t(point->y) * out.rowPitch +
                           size_t(point->x) * FormatBitsPerPixel(t->format) / 8;
            return true;
        }

        void eGlContext::Unmap(eHwResource* resource)
        {
            eTextureCore* t = TextureCoreOf(resource);
            if (t && t->Dynamic() && t->mapped)
            {
                t->mapped = false;
                UpdateSurface(t->writeImage.data(), resource, eHwUpdateRegion{});
                return;
            }
            eBufferCore* b = BufferCoreOf(resource);
            if (b && b->dynamic && !immediate)
            {
                auto it = deferredImages.find(resource->bindingSerial);
                if (it == deferredImages.end() || !it->second.mapped)
                    return;
                it->second.mapped = false;
                auto copy = std::make_shared<std::vector<uint8_t>>(it->second.bytes);
                eNativeRef n = b->native;
                bool discard = it->second.discard;
                Record([n, copy, discard](eExecutor&) {
                    if (discard)
                        glInvalidateBufferData(n->name);
                    glNamedBufferSubData(n->name, 0, GLsizeiptr(copy->size()), copy->data());
                });
                return;
            }
            if (!b || !b->dynamic || !b->mapped)
                return;
            b->mapped = nullptr;
            auto copy = std::make_shared<std::vector<uint8_t>>(b->cpu);
            eNativeRef n = b->native;
            bool discard = b->mapMode == HWMAP_WRITE_DISCARD;
            Record([n, copy, discard](eExecutor&) {
                if (discard)
                    glInvalidateBufferData(n->name);
                glNamedBufferSubData(n->name, 0, GLsizeiptr(copy->size()), copy->data());
            });
        }

        bool eGlContext::ReadImage(const eTextureCoreRef& t, bool asBgra, std::vector<uint8_t>& out, uint32_t& pitch)
        {
            if (!t)
                return false;
            if (t->staging)
            {
                glDevice->Immediate()->FlushAndWait();
                out = *t->stagingImage;
                pitch = FormatRowPitch(t->format, t->width);
                return true;
            }
            eFormatInfo info = FormatInfo(t->format, t->depthStencil);
            bool compressedRaw = info.compressed && !asBgra;
            pitch = asBgra ? t->width * 4 : FormatRowPitch(t->format, t->width);
            out.assign(size_t(pitch) * (asBgra ? t->height : FormatRowCount(t->format, t->height)), 0);
            glDevice->Immediate()->Flush();
            bool ok = true;
            std::vector<uint8_t>* target = &out;
            glDevice->Thread().Submit([&, t] {
                eExecutor& x = glDevice->Executor();
                if (!t->native)
                {
                    ok = false;
                    return;
                }
                GLuint resolved = x.ResolveToTemporary(*t, info.internal);
                GLuint name = resolved ? resolved : t->native->name;
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                glPixelStorei(GL_PACK_ROW_LENGTH, 0);
                if (compressedRaw)
                    glGetCompressedTextureSubImage(name, 0, 0, 0, 0, GLsizei(t->width), GLsizei(t->height), 1,
                                                   GLsizei(target->size()), target->data());
                else if (asBgra)
                    glGetTextureSubImage(name, 0, 0, 0, 0, GLsizei(t->width), GLsizei(t->height), 1,
                                         info.depth ? GL_DEPTH_COMPONENT : GL_BGRA,
                                         info.depth ? GL_UNSIGNED_INT : GL_UNSIGNED_BYTE, GLsizei(target->size()),
                                         target->data());
                else
                    glGetTextureSubImage(name, 0, 0, 0, 0, GLsizei(t->width), GLsizei(t->height), 1, info.format,
                                         info.type, GLsizei(target->size()), target->data());
                if (resolved)
                    glDeleteTextures(1, &resolved);
            });
            glDevice->Thread().Sync();
            return ok;
        }

        bool eGlContext::ReadBack(eHwResource* resource, eHwMappedSurface& out)
        {
            out = {};
            std::vector<uint8_t> image;
            uint32_t pitch = 0;
            if (!ReadImage(TextureCoreRefOf(resource), false, image, pitch))
                return false;
            out.rowPitch = pitch;
            out.data = std::malloc(image.size() ? image.size() : 1);
            std::memcpy(out.data, image.data(), image.size());
            return true;
        }

        bool eGlContext::SaveSurfaceToImage(void** data, uint64_t* size, eHwSurface* surface, uint32_t,
                                            uint32_t container, uint32_t flags)
        {
            *data = nullptr;
            *size = 0;
            eTextureCoreRef t = TextureCoreRefOf(surface);
            Image::eBgraImage image;
            uint32_t pitch = 0;
            if (!t || !ReadImage(t, true, image.pixels, pitch) || image.pixels.empty())
            {
                KV_WARNING("Failed CaptureTexture: error code " + std::to_string(int(GL_INVALID_OPERATION)));
                return false;
            }
            image.width = t->width;
            image.height = t->height;
            std::string error;
            uint32_t codec = container == Image::CONTAINER_JPEG || container == Image::CONTAINER_PNG
                                 ? container
                                 : uint32_t(Image::CONTAINER_BMP);
            auto bytes = Image::Encode(image, codec, flags & 1, error);
            if (bytes.empty())
            {
                KV_WARNING("Failed SaveToWICMemory: error code " + std::to_string(int(GL_INVALID_VALUE)) + " " + error);
                return false;
            }
            *data = std::malloc(bytes.size());
            std::memcpy(*data, bytes.data(), bytes.size());
            *size = bytes.size();
            return true;
        }

        bool eGlContext::UpdateTextureFromDDS(const void* data, uint64_t size, eHwSurface* surface, const eHwRect& rect,
                                              uint32_t filter)
        {
            auto dds = Image::eDdsFile::Read(data, size_t(size));
            eTextureCoreRef t = TextureCoreRefOf(surface);
            if (!dds || !t || dds->subresources.empty())
                return false;
            if (!DdsFitsSurface(dds->format, *t, rect))
                return false;
            uint32_t w = uint32_t(rect.right - rect.left), h = uint32_t(rect.bottom - rect.top);
            const Image::eDdsSubresource& top = dds->subresources[0];
            std::vector<uint8_t> pixels(top.pixels, top.pixels + top.slicePitch);
            uint32_t pitch = top.rowPitch;
            if (top.width != w || top.height != h)
            {
                uint32_t bpp = FormatBitsPerPixel(dds->format) / 8;
                if (IsBlockCompressed(dds->format) || (bpp != 4))
                    return false;
                pixels = Image::Resize(top.pixels, top.width, top.height, top.rowPitch, 4, w, h, filter);
                pitch = w * 4;
            }
            eHwBox box{uint32_t(rect.left), uint32_t(rect.top), 0, uint32_t(rect.right), uint32_t(rect.bottom), 1};
            eHwUpdateRegion region;
            region.box = &box;
            region.rowPitch = pitch;
            UpdateSurface(pixels.data(), surface, region);
            return true;
        }

        bool eGlContext::CopySurface(eHwResource* source, eHwResource* destination)
        {
            if (!destination || destination->GetType() != HWRES_SURFACE)
                return false;
            eTextureCore* s = TextureCoreOf(source);
            if (!s)
                return false;
            eTextureCore* d = TextureCoreOf(destination);
            if (d && d->staging)
                CopyResource(source, destination);  // resolves a multisampled source on the way
            else if (s->samples > 1)
                ResolveSurface(source, destination, s->format);
            else
                CopySurfaceRegion(source, nullptr, destination, nullptr);
            return true;
        }

        void eGlQuery::Issue(eHwDeviceContext* context, bool end)
        {
            auto* c = static_cast<eGlContext*>(context);
            eNativeRef n = native;
            uint32_t k = kind;
            n->state = 1;
            c->Record([n, k, end](eExecutor&) {
                // The device thread has reached the end of the query: from now on GL can be asked.
                if (end)
                    n->state = 2;
                if (k == HWQUERY_OCCLUSION)
                {
                    if (end)
                        glEndQuery(GL_SAMPLES_PASSED);
                    else
                        glBeginQuery(GL_SAMPLES_PASSED, n->name);
                }
                else if (k == HWQUERY_TIMESTAMP && end)
                    glQueryCounter(n->name, GL_TIMESTAMP);
                else if (k == HWQUERY_EVENT && end)
                {
                    if (n->sync)
                        glDeleteSync(n->sync);
                    n->sync = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
                }
            });
        }

        uint32_t eGlQuery::GetData(eHwDeviceContext* context, void* data, uint32_t size, bool doNotFlush)
        {
            if (native->state.load() == 0)
                return 2;
            if (kind >= HWQUERY_TIMESTAMP_DISJOINT)
            {
                // Timestamps count nanoseconds and are never disjoint here.
                if (data && size >= 16)
                {
                    uint64_t frequency = 1000000000ull;
                    std::memcpy(data, &frequency, 8);
                    std::memset(static_cast<uint8_t*>(data) + 8, 0, size - 8);
                }
                return 0;
            }
            if (!doNotFlush)
                device->Immediate()->Flush();
            eNativeRef n = native;
            uint32_t k = kind;
            int ready = 0;
            uint64_t value = 0;
            device->Thread().Submit([&, n, k] {
                if (n->state.load() != 2)
                    return;  // still in a stream that was not handed over
                if (k == HWQUERY_EVENT)
                {
                    if (!n->sync)
                        return;
                    GLint status = 0;
                    glGetSynciv(n->sync, GL_SYNC_STATUS, 1, nullptr, &status);
                    ready = status == GL_SIGNALED;
                    value = 1;
                    return;
                }
                GLint available = 0;
                glGetQueryObjectiv(n->name, GL_QUERY_RESULT_AVAILABLE, &available);
                if (available)
                {
                    GLuint64 v = 0;
                    glGetQueryObjectui64v(n->name, GL_QUERY_RESULT, &v);
                    value = v;
                    ready = 1;
                }
            });
            device->Thread().Sync();
            if (!ready)
                return 1;
            if (data)
            {
                if (kind == HWQUERY_EVENT && size >= 4)
                {
                    uint32_t v = 1;
                    std::memcpy(data, &v, 4);
                }
                else if (size >= 8)
                    std::memcpy(data, &value, 8);
            }
            return 0;
        }

        eHwDevice* MakeGlDevice(int32_t adapter, int32_t driver)
        {
            return new eGlDevice(adapter, driver);
        }
    }

    void RegisterGlDevice()
    {
        static bool done = false;
        if (!done)
            RegisterRenderDevice("gl45", GlDeviceDetail::MakeGlDevice);
        done = true;
    }

    namespace Gl
    {
        std::string RendererOf(eHwDevice* device)
        {
            auto* d = dynamic_cast<GlDeviceDetail::eGlDevice*>(device);
            return d ? d->Thread().renderer : std::string();
        }

        uint32_t DebugErrorCount(eHwDevice* device)
        {
            auto* d = dynamic_cast<GlDeviceDetail::eGlDevice*>(device);
            return d ? d->Thread().debugErrors.load() : 0u;
        }

        void Finish(eHwDevice* device)
        {
            auto* d = dynamic_cast<GlDeviceDetail::eGlDevice*>(device);
            if (!d || !d->Immediate())
                return;
            d->Immediate()->FlushAndWait();
            d->Thread().Submit([] { glFinish(); });
            d->Thread().Sync();
        }

        uint32_t TextureName(eHwResource* texture)
        {
            eTextureCore* core = TextureCoreOf(texture);
            return core && core->native ? core->native->name : 0;
        }

        void RunOnDeviceThread(eHwDevice* device, const std::function<void()>& task)
        {
            auto* d = dynamic_cast<GlDeviceDetail::eGlDevice*>(device);
            if (!d)
                return;
            if (d->Immediate())
                d->Immediate()->Flush();
            ++BindingEpoch();
            d->Thread().Submit(task);
            d->Thread().Sync();
        }
    }
}


namespace Render
{
    namespace AdaptersDetail
    {
        std::vector<eAdapterRecord>& Cache()
        {
            static std::vector<eAdapterRecord> cache;
            return cache;
        }
        std::u16string Widen(const std::string& text)
        {
            return std::u16string(text.begin(), text.end());
        }
    }

    const std::vector<eAdapterRecord>& GetAdapters(bool rebuild)
    {
        auto& cache = AdaptersDetail::Cache();
        if (!cache.empty() && !rebuild)
            return cache;
        Core::eScope scope("dx:get_adapters");
        cache.clear();
        DebugPrint("Enumerating available adapters: ");
        auto thread = std::make_shared<Gl::eDeviceThread>();
        std::string error;
        if (thread->Start(error))
        {
            std::string name = thread->renderer;
            thread->Stop();
            Core::eScope enumScope("dx:enum_adapters");
            eAdapterRecord record;
            record.index = 0;
            record.name = AdaptersDetail::Widen(name);
            DebugPrint("Adapter #%d: '%s' (vid: 0x%02x, did: 0x%02x)", 0, name.c_str(), 0, 0);
            // Headless runs have one virtual display.
            record.outputs.push_back({0, u"headless"});
            DebugPrint("> Output #%d: '%s' (d: %d, coord: {%d:%d %d:%d}, mon: 0x%02x)", 0, "headless", 1, 0, 0, 1920,
                       1080, 0);
            cache.push_back(std::move(record));
        }
        else
            thread->Stop();
        return cache;
    }

    const eAdapterRecord* FindAdapter(const std::u16string& name)
    {
        for (auto& a : GetAdapters(false))
            if (a.name == name)
                return &a;
        return nullptr;
    }

    const eAdapterRecord& GetDefaultAdapter()
    {
        static const eAdapterRecord empty;
        for (auto& a : GetAdapters(false))
            if (!a.outputs.empty())
                return a;
        return empty;
    }
}
