#include "zel/render/device/gl_context.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "base/fatal_error.h"
#include "zel/render/device/device_common.h"
#include "zel/render/device/gl_formats.h"
#include "zel/render/device/gl_hw_device.h"
#include "zel/render/device/image_codecs.h"

namespace Render
{
    namespace GlDeviceDetail
    {
        void eGlContext::Record(eCommand command)
        {
            stream->push_back(std::move(command));
            if (immediate && stream->size() > kFlushThreshold)
                Flush();
        }

        void eGlContext::SetViewport(const eHwViewport& v)
        {
            Record([v](eExecutor&) {
                glViewportIndexedf(0, float(v.left), float(v.top), float(v.right - v.left), float(v.bottom - v.top));
                glDepthRangeIndexed(0, v.minDepth, v.maxDepth);
            });
        }

        void eGlContext::Clear(uint32_t flags, const float colour[4], float depth, uint8_t stencil)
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

        void eGlContext::ClearUnorderedAccess(eHwResource* texture, bool asFloat, const float value[4])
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

        void eGlContext::ResolveSurface(eHwResource* source, eHwResource* destination, uint32_t)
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

        void eGlContext::CopySurfaceRegion(eHwResource* source, const eHwRect* rect, eHwResource* destination,
                               const eHwPoint* point)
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

        void eGlContext::UpdateBuffer(const void* data, eHwResource* resource, uint32_t offset, uint32_t size)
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

        void eGlContext::FreeReadBack(eHwMappedSurface& mapped)
        {
            std::free(mapped.data);
            mapped = {};
        }

        void eGlContext::NativeSetTextures(uint32_t stage, uint32_t first, uint32_t count, eHwResource* const* objects)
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

        void eGlContext::NativeSetUnorderedAccess(uint32_t first, uint32_t count, eHwResource* const* objects)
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

        void eGlContext::NativeSetSampler(uint32_t stage, uint32_t slot, eStateSamplerObject* sampler)
        {
            eNativeRef n = sampler ? sampler->native : nullptr;
            Record([stage, slot, n](eExecutor& x) { x.samplers[stage][slot] = n; });
        }

        void eGlContext::NativeUploadConstants(eHwConstantBuffer* buffer, const void* data, uint32_t bytes)
        {
            eNativeRef n = static_cast<eConstantBufferObject*>(buffer)->core.native;
            uint8_t* copy = stream->Allocate(bytes);
            std::memcpy(copy, data, bytes);
            Record([n, copy, bytes](eExecutor&) { glNamedBufferSubData(n->name, 0, GLsizeiptr(bytes), copy); });
        }

        void eGlContext::NativeSetTargets(eHwSurface* colour, eHwSurface* depth)
        {
            auto* c = static_cast<eSurfaceObject*>(colour);
            auto* d = static_cast<eSurfaceObject*>(depth);
            eTextureCoreRef ct = c ? c->texture : nullptr, dt = d ? d->texture : nullptr;
            uint32_t cs = c ? c->slice : 0, ds = d ? d->slice : 0;
            Record([ct, dt, cs, ds](eExecutor& x) { x.SetTargets(ct.get(), cs, 0, false, dt.get(), false, ds); });
        }

        void eGlContext::NativeBindConstantBuffer(uint32_t stage, uint32_t slot, eHwConstantBuffer* buffer)
        {
            eNativeRef n = buffer ? static_cast<eConstantBufferObject*>(buffer)->core.native : nullptr;
            Record([stage, slot, n](eExecutor&) {
                glBindBufferBase(GL_UNIFORM_BUFFER, stage * Shader::kUbosPerStage + slot, n ? n->name : 0);
            });
        }

        void eGlContext::NativeSetInputLayout(eDeclarationObject* declaration)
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

        void eGlContext::NativeSetShader(uint32_t stage, eHwResource* shader)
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

        void eGlContext::NativeSetRasterizer(eStateRasterizerObject* s)
        {
            bool has = s != nullptr;
            eHwRasterizerDesc d = s ? s->desc : eHwRasterizerDesc{};
            Record([has, d](eExecutor& x) { x.SetRasterizer(has ? &d : nullptr); });
        }

        void eGlContext::NativeSetBlend(eStateBlendObject* s)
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

        void eGlContext::NativeSetDepthStencil(eStateDepthStencilObject* s)
        {
            bool has = s != nullptr;
            eHwDepthStencilDesc d = s ? s->desc : eHwDepthStencilDesc{};
            Record([has, d](eExecutor& x) { x.SetDepth(has ? &d : nullptr); });
        }

        void eGlContext::NativeSetTopology(uint32_t type)
        {
            Record([type](eExecutor& x) {
                static const GLenum kModes[] = {GL_POINTS,         GL_LINES,  GL_LINE_STRIP, GL_TRIANGLES,
                                                GL_TRIANGLE_STRIP, GL_PATCHES, GL_PATCHES,   GL_PATCHES};
                x.mode = type < 8 ? kModes[type] : GL_TRIANGLES;
                if (type >= 5 && type <= 7)
                    glPatchParameteri(GL_PATCH_VERTICES, GLint(type - 4));
            });
        }

        void eGlContext::NativeSetIndexBuffer(eHwBufferIndex* buffer)
        {
            eNativeRef n = buffer ? static_cast<eIndexBufferObject*>(buffer)->core.native : nullptr;
            Record([n](eExecutor& x) {
                x.indexBuffer = n;
                x.inputDirty = true;
            });
        }

        void eGlContext::NativeSetVertexBuffer(uint32_t stream, eHwBufferVertex* buffer, uint32_t stride)
        {
            eNativeRef n = buffer ? static_cast<eVertexBufferObject*>(buffer)->core.native : nullptr;
            Record([stream, n, stride](eExecutor& x) {
                x.vertexBuffers[stream] = {n, stride};
                x.inputDirty = true;
            });
        }

        void eGlContext::NativeDraw(uint32_t count, uint32_t start)
        {
            Record([count, start](eExecutor& x) {
                x.BindResources(true);
                glDrawArrays(x.mode, GLint(start), GLsizei(count));
            });
        }

        void eGlContext::NativeDrawIndexed(uint32_t count, uint32_t start, int32_t base, uint32_t instances,
                               uint32_t startInstance)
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

        void eGlContext::NativeDispatch(uint32_t gx, uint32_t gy)
        {
            Record([gx, gy](eExecutor& x) {
                x.BindResources(false);
                glDispatchCompute(gx, gy, 1);
                // D3D orders a dispatch before later reads by itself; GL needs the barrier.
                glMemoryBarrier(GL_ALL_BARRIER_BITS);
            });
        }

        eHwCommandList* eGlContext::NativeFinish()
        {
            if (immediate)
                return nullptr;
            auto* list = eReferenced::New<eCommandList>();
            list->stream = std::move(stream);
            stream = std::make_shared<eStream>();
            return list;
        }

        void eGlContext::NativeForget()
        {
            // A new list starts with discarding maps again, as the native API asks of deferred contexts.
            deferredImages.clear();
            Record([](eExecutor& x) { x.ResetToDefaults(); });
        }

        void eGlContext::NativeExecute(eHwCommandList* list)
        {
            auto s = static_cast<eCommandList*>(list)->stream;
            Record([s](eExecutor& x) {
                x.ResetToDefaults();
                for (auto& c : *s)
                    c(x);
                x.ResetToDefaults();
            });
        }

        eGlContext::eGlContext(eGlDevice* device, bool immediate)
            : eRecordingContext(device, immediate), glDevice(device)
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
    }
}
