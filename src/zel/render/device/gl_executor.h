// The device-thread side of the "gl45" device: the GL state the replayed commands build on (program
// pipeline, framebuffers, bound shaders, textures, samplers, images and vertex input), with the texture-unit
// cache that spares rebinding what a unit already holds.
#pragma once

#include <memory>
#include <string>

#include "zel/render/device/gl_device_thread.h"
#include "zel/render/device/hw_objects.h"

namespace Render
{
    namespace Gl
    {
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
            void Init();
            void ResetToDefaults();
            static void Attach(GLuint fbo, GLenum attachment, const eTextureCore* core, uint32_t level, uint32_t slice);
            static void AttachTargets(GLuint fbo, const eTextureCore* colour, uint32_t colourSlice,
                                      const eTextureCore* depth, uint32_t depthSlice);

            // A multisampled texture cannot be read back directly: its first slice is resolved into
            // a one-sample temporary, whose name the caller reads and then deletes. 0 when the
            // texture has one sample and can be read as it is.
            GLuint ResolveToTemporary(const eTextureCore& texture, GLenum internalFormat);
            void SetTargets(const eTextureCore* colour, uint32_t colourSlice, uint32_t, bool,
                            const eTextureCore* depth, bool, uint32_t depthSlice = 0);
            void SetRasterizer(const eHwRasterizerDesc* d);
            void SetBlend(const eStateBlendObject* b);
            void SetDepth(const eHwDepthStencilDesc* d);

            // Binds the texture/sampler pairs of every bound stage and the vertex input, before a draw.
            void BindResources(bool draw);
        };
    }
}
