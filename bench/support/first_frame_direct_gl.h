// The device check scene's frame issued straight to GL on the device thread: one program pipeline,
// one VAO, a UBO updated per draw. The benchmarks that measure a layer above GL compare with it.
#pragma once
#define GL_GLEXT_PROTOTYPES
#include <GL/glcorearb.h>
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "zel/render/device/first_frame.h"
#include "zel/render/device/gl_device.h"
#include "zel/render/device/shader_container.h"

namespace KvBench
{
    // The draws of one frame in the device check scene's benchmarks.
    constexpr uint32_t kFrameDraws = 2000;

    // The same end of frame for every loop: the frame is presented, then GL finishes it.
    inline void EndFrame(Render::eHwDevice* device)
    {
        device->Present(0);
        Render::Gl::Finish(device);
    }

    // Draws per second of wall-clock time (the device thread and the rasterizer's threads do the
    // work, so the calling thread's CPU time says nothing), from which the ratios are taken.
    inline void Report(benchmark::State& state)
    {
        state.SetItemsProcessed(state.iterations() * kFrameDraws);
        state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    }

    // A software "gl45" device of 256 x 256 with the device check scene, made once per program.
    struct eBenchDevice
    {
        std::unique_ptr<Render::eHwDevice> device;
        Render::eFirstFrame* scene = nullptr;
        eBenchDevice()
        {
            setenv("LIBGL_ALWAYS_SOFTWARE", "1", 0);
            setenv("LP_NUM_THREADS", "2", 0);
            setenv("MESA_SHADER_CACHE_DISABLE", "true", 0);
            device = Render::CreateRenderDevice("gl45", -1, 0);
            Render::eHwDeviceSettings settings;
            settings.width = settings.height = 256;
            device->Init(settings);
            std::ifstream in(std::string(KOLVARN_SOURCE_DIR) + "/gamedata/resource/shader/first_frame.hlsl");
            std::stringstream source;
            source << in.rdbuf();
            scene = new Render::eFirstFrame(device.get(), source.str());
        }
        ~eBenchDevice()
        {
            delete scene;
            device.reset();
        }
    };

    inline eBenchDevice& Bench()
    {
        static eBenchDevice bench;
        return bench;
    }
    // Runs the state's loop: each frame clears and draws `draws` cubes, then endFrame(device).
    inline void DirectGlFrames(benchmark::State& state, Render::eHwDevice* device, Render::eFirstFrame* scene, uint32_t draws,
                               void (*endFrame)(Render::eHwDevice*), void (*report)(benchmark::State&))
    {
        auto vsContainer = Render::Shader::eShaderContainer::Parse(scene->VertexShaderCode().data(),
                                                                   scene->VertexShaderCode().size());
        auto psContainer = Render::Shader::eShaderContainer::Parse(scene->PixelShaderCode().data(),
                                                                   scene->PixelShaderCode().size());
        struct eGl
        {
            GLuint vs, ps, pipeline, vao, vb, ib, ubo, light, texture, sampler, fbo, colour, depth;
        } gl{};
        auto vertices = Render::eFirstFrame::CubeVertices();
        auto indices = Render::eFirstFrame::CubeIndices();
        auto checker = Render::eFirstFrame::CheckerTexture();
        Render::Gl::RunOnDeviceThread(device, [&] {
            const char* vsText = vsContainer->glsl.c_str();
            const char* psText = psContainer->glsl.c_str();
            gl.vs = glCreateShaderProgramv(GL_VERTEX_SHADER, 1, &vsText);
            gl.ps = glCreateShaderProgramv(GL_FRAGMENT_SHADER, 1, &psText);
            glCreateProgramPipelines(1, &gl.pipeline);
            glUseProgramStages(gl.pipeline, GL_VERTEX_SHADER_BIT, gl.vs);
            glUseProgramStages(gl.pipeline, GL_FRAGMENT_SHADER_BIT, gl.ps);
            glCreateBuffers(1, &gl.vb);
            glNamedBufferData(gl.vb, GLsizeiptr(vertices.size() * sizeof(vertices[0])), vertices.data(), GL_STATIC_DRAW);
            glCreateBuffers(1, &gl.ib);
            glNamedBufferData(gl.ib, GLsizeiptr(indices.size() * 2), indices.data(), GL_STATIC_DRAW);
            glCreateBuffers(1, &gl.ubo);
            glNamedBufferData(gl.ubo, 128, nullptr, GL_DYNAMIC_DRAW);
            const float light[12] = {-0.4f, -0.6f, 0.7f, 0, 1.0f, 0.95f, 0.85f, 1, 0.25f, 0.25f, 0.3f, 1};
            glCreateBuffers(1, &gl.light);
            glNamedBufferData(gl.light, 48, light, GL_STATIC_DRAW);
            glCreateVertexArrays(1, &gl.vao);
            const GLuint offsets[3] = {0, 12, 24};
            const GLint sizes[3] = {3, 3, 2};
            for (GLuint i = 0; i < 3; ++i)
            {
                glEnableVertexArrayAttrib(gl.vao, i);
                glVertexArrayAttribFormat(gl.vao, i, sizes[i], GL_FLOAT, GL_FALSE, offsets[i]);
                glVertexArrayAttribBinding(gl.vao, i, 0);
            }
            glVertexArrayVertexBuffer(gl.vao, 0, gl.vb, 0, sizeof(vertices[0]));
            glVertexArrayElementBuffer(gl.vao, gl.ib);
            glCreateTextures(GL_TEXTURE_2D, 1, &gl.texture);
            glTextureStorage2D(gl.texture, 1, GL_RGBA8, 64, 64);
            glTextureSubImage2D(gl.texture, 0, 0, 0, 64, 64, GL_BGRA, GL_UNSIGNED_BYTE, checker.data());
            glCreateSamplers(1, &gl.sampler);
            glSamplerParameteri(gl.sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glCreateTextures(GL_TEXTURE_2D, 1, &gl.colour);
            glTextureStorage2D(gl.colour, 1, GL_RGBA8, 256, 256);
            glCreateTextures(GL_TEXTURE_2D, 1, &gl.depth);
            glTextureStorage2D(gl.depth, 1, GL_DEPTH24_STENCIL8, 256, 256);
            glCreateFramebuffers(1, &gl.fbo);
            glNamedFramebufferTexture(gl.fbo, GL_COLOR_ATTACHMENT0, gl.colour, 0);
            glNamedFramebufferTexture(gl.fbo, GL_DEPTH_STENCIL_ATTACHMENT, gl.depth, 0);
        });
        float angle = 0;
        std::vector<std::array<float, 32>> matrices(draws);
        for (auto _ : state)
        {
            angle += 0.01f;
            for (uint32_t c = 0; c < draws; ++c)
                scene->CopyMatrices(angle, c, draws, matrices[c].data());
            Render::Gl::RunOnDeviceThread(device, [&] {
                glBindFramebuffer(GL_DRAW_FRAMEBUFFER, gl.fbo);
                glViewport(0, 0, 256, 256);
                const float clear[4] = {0.1f, 0.1f, 0.15f, 1};
                glClearNamedFramebufferfv(gl.fbo, GL_COLOR, 0, clear);
                glClearNamedFramebufferfi(gl.fbo, GL_DEPTH_STENCIL, 0, 1.0f, 0);
                glBindProgramPipeline(gl.pipeline);
                glBindVertexArray(gl.vao);
                glBindTextureUnit(128, gl.texture);
                glBindSampler(128, gl.sampler);
                glBindBufferBase(GL_UNIFORM_BUFFER, 0, gl.ubo);
                glBindBufferBase(GL_UNIFORM_BUFFER, 4 * 14 + 2, gl.light);
                glEnable(GL_DEPTH_TEST);
                glDepthFunc(GL_LESS);
                glEnable(GL_CULL_FACE);
                glFrontFace(GL_CCW);
                for (uint32_t c = 0; c < draws; ++c)
                {
                    glNamedBufferSubData(gl.ubo, 0, 128, matrices[c].data());
                    glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_SHORT, nullptr);
                }
            });
            endFrame(device);
        }
        report(state);
        Render::Gl::RunOnDeviceThread(device, [&] {
            glDeleteProgram(gl.vs);
            glDeleteProgram(gl.ps);
            glDeleteProgramPipelines(1, &gl.pipeline);
            GLuint buffers[4] = {gl.vb, gl.ib, gl.ubo, gl.light};
            glDeleteBuffers(4, buffers);
            glDeleteVertexArrays(1, &gl.vao);
            GLuint textures[3] = {gl.texture, gl.colour, gl.depth};
            glDeleteTextures(3, textures);
            glDeleteSamplers(1, &gl.sampler);
            glDeleteFramebuffers(1, &gl.fbo);
        });
    }

    // Frames of the device check scene issued through the hardware render interface.
    inline void DeviceFrames(benchmark::State& state)
    {
        auto& b = Bench();
        if (!b.scene->ok)
        {
            state.SkipWithError(b.scene->error.c_str());
            return;
        }
        float angle = 0;
        for (auto _ : state)
        {
            b.scene->Draw(b.device->GetImmediateContext(), angle += 0.01f, kFrameDraws);
            EndFrame(b.device.get());
        }
        Report(state);
    }

    // The same frames issued straight to GL.
    inline void DirectGlDraws(benchmark::State& state)
    {
        auto& b = Bench();
        if (!b.scene->ok)
        {
            state.SkipWithError(b.scene->error.c_str());
            return;
        }
        DirectGlFrames(state, b.device.get(), b.scene, kFrameDraws, &EndFrame, &Report);
    }
}
