#include "zel/render/device/gl_executor.h"

#include "zel/render/device/device_common.h"
#include "zel/render/device/gl_formats.h"

namespace Render
{
    namespace Gl
    {
        void eExecutor::Init()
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

        void eExecutor::ResetToDefaults()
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

        void eExecutor::Attach(GLuint fbo, GLenum attachment, const eTextureCore* core, uint32_t level, uint32_t slice)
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

        void eExecutor::AttachTargets(GLuint fbo, const eTextureCore* colour, uint32_t colourSlice,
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

        GLuint eExecutor::ResolveToTemporary(const eTextureCore& texture, GLenum internalFormat)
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

        void eExecutor::SetTargets(const eTextureCore* colour, uint32_t colourSlice, uint32_t, bool,
                        const eTextureCore* depth, bool, uint32_t depthSlice)
        {
            AttachTargets(drawFbo, colour, colourSlice, depth, depthSlice);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo);
        }

        void eExecutor::SetRasterizer(const eHwRasterizerDesc* d)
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

        void eExecutor::SetBlend(const eStateBlendObject* b)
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

        void eExecutor::SetDepth(const eHwDepthStencilDesc* d)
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

        void eExecutor::BindResources(bool draw)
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
    }
}
