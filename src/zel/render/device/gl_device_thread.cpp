#include "zel/render/device/gl_device_thread.h"

#include "base/console_writer.h"
#include "zel/render/device/device_common.h"

#if defined(__SANITIZE_ADDRESS__)
#define KV_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_LEAK_CHECKED 1
#endif
#endif
#if KV_LEAK_CHECKED
#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <vector>
#endif

namespace Render
{
    namespace Gl
    {
        std::atomic<uint64_t>& BindingEpoch()
        {
            static std::atomic<uint64_t> epoch{1};
            return epoch;
        }

        bool eDeviceThread::Start(std::string& error)
        {
            std::unique_lock guard(mutex);
            thread.Create([this] { Run(); }, "gl_device");
            thread.Release();
            started.wait(guard, [&] { return initDone; });
            error = initError;
            return initError.empty();
        }

        void eDeviceThread::Stop()
        {
            {
                std::lock_guard guard(mutex);
                quit = true;
            }
            wake.notify_all();
            thread.Join();
        }

        uint64_t eDeviceThread::Submit(std::function<void()> task)
        {
            std::lock_guard guard(mutex);
            tasks.push_back(std::move(task));
            return ++submitted;
        }

        void eDeviceThread::Wait(uint64_t fence)
        {
            wake.notify_all();
            if (std::this_thread::get_id() == threadId)
                return;
            std::unique_lock guard(mutex);
            done.wait(guard, [&] { return completed >= fence; });
        }

        void eDeviceThread::Run()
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

        std::mutex& eDeviceThread::DisplayLock()
        {
            static std::mutex lock;
            return lock;
        }

        int& eDeviceThread::DisplayUsers()
        {
            static int users = 0;
            return users;
        }

#if KV_LEAK_CHECKED
        // Leak-checked builds only. Mesa's drivers keep a few blocks (their memory manager's, made at
        // a context's first draw) past eglTerminate, which also unloads them. LeakSanitizer looks at
        // exit: an unloaded driver's allocation sites have no library name left, and its suppressions
        // (cmake/sanitizers/lsan.supp) could only match them by suppressing the whole program. Kept
        // loaded until exit, the driver names them.
        void KeepDriversLoaded()
        {
            std::vector<std::string> drivers;
            dl_iterate_phdr(
                [](dl_phdr_info* info, size_t, void* out) {
                    const char* name = info->dlpi_name;
                    if (name && (std::strstr(name, "/dri/") || std::strstr(name, "libgallium")))
                        static_cast<std::vector<std::string>*>(out)->push_back(name);
                    return 0;
                },
                &drivers);
            for (const std::string& driver : drivers)
                dlopen(driver.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        }
#endif

        bool eDeviceThread::InitialiseDisplay(EGLDisplay d, EGLint& major, EGLint& minor)
        {
            std::lock_guard guard(DisplayLock());
            if (!eglInitialize(d, &major, &minor))
                return false;
#if KV_LEAK_CHECKED
            KeepDriversLoaded();
#endif
            ++DisplayUsers();
            return true;
        }

        void eDeviceThread::ReleaseDisplay(EGLDisplay d)
        {
            std::lock_guard guard(DisplayLock());
            if (--DisplayUsers() == 0)
                eglTerminate(d);
        }

        void APIENTRY eDeviceThread::DebugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei,
                                                  const GLchar* message, const void* user)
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

        std::string eDeviceThread::InitContext()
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
    }
}
