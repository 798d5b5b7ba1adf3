// The thread of the "gl45" device: it owns the only GL context (EGL, surfaceless) and runs every task in
// submission order. GL objects are held through eObject, whose last reference deletes the name on this
// thread.
#pragma once

#define EGL_NO_X11
#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/thread.h"

namespace Render
{
    namespace Gl
    {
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
        std::atomic<uint64_t>& BindingEpoch();

        class eDeviceThread;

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
            bool Start(std::string& error);
            void Stop();
            uint64_t Submit(std::function<void()> task);
            void Wait(uint64_t fence);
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
            void Run();

            // Every device thread of the process gets the same EGL display, and eglTerminate ends it for
            // all of them: a second device (or the adapter list's probe) ending would take the running
            // device's context down. The display is terminated when its last user ends.
            static std::mutex& DisplayLock();
            static int& DisplayUsers();
            static bool InitialiseDisplay(EGLDisplay d, EGLint& major, EGLint& minor);
            static void ReleaseDisplay(EGLDisplay d);
            static void APIENTRY DebugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei,
                                              const GLchar* message, const void* user);
            std::string InitContext();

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
    }
}
