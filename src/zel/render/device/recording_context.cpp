#include "zel/render/device/recording_context.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/fatal_error.h"
#include "zel/render/device/device_common.h"

namespace Render
{
    namespace RecordingContextDetail
    {
        constexpr const char* kSource = "zel/render/dx11/dx11_device_context";

        float* AllocShadow(uint32_t bytes)
        {
            size_t size = (bytes + 15) / 16 * 16;
            return static_cast<float*>(std::aligned_alloc(16, size ? size : 16));
        }
        void FreeShadow(float* p) { std::free(p); }

        // Floats compare unequal when either is not a number, so a NaN always reaches the buffer.
        bool SameRegister(const float* a, const float* b)
        {
            for (int i = 0; i < 4; ++i)
                if (!(a[i] == b[i]))
                    return false;
            return true;
        }

        // Set index of a register set setter and of the shader stage it binds to.
        constexpr uint32_t kStageOfSet[CSET_COUNT] = {Shader::STAGE_VERTEX, Shader::STAGE_GEOMETRY,
                                                      Shader::STAGE_HULL,   Shader::STAGE_DOMAIN,
                                                      Shader::STAGE_PIXEL,  Shader::STAGE_PIXEL,
                                                      Shader::STAGE_COMPUTE};
    }
    using namespace RecordingContextDetail;

    bool eRefusals::Refuse(eRefusedKind kind, const std::string& what)
    {
        count.fetch_add(1, std::memory_order_relaxed);
        uint32_t bit = 1u << kind;
        if (!(reported.fetch_or(bit) & bit))
            KV_WARNING(what + " is refused (further ones of this kind are refused without a warning)");
        return false;
    }

    void eRecordingContext::ePipeline::Clear()
    {
        AssignRef(indexBuffer, static_cast<eHwBufferIndex*>(nullptr));
        AssignRef(vertexBuffers[0], static_cast<eHwBufferVertex*>(nullptr));
        AssignRef(vertexBuffers[1], static_cast<eHwBufferVertex*>(nullptr));
        AssignRef(vs, static_cast<eHwShaderVertex*>(nullptr));
        AssignRef(ps, static_cast<eHwShaderPixel*>(nullptr));
        AssignRef(ds, static_cast<eHwShaderDomain*>(nullptr));
        AssignRef(hs, static_cast<eHwShaderHull*>(nullptr));
        AssignRef(gs, static_cast<eHwShaderGeometry*>(nullptr));
        AssignRef(cs, static_cast<eHwShaderCompute*>(nullptr));
        AssignRef(colour, static_cast<eHwSurface*>(nullptr));
        AssignRef(depth, static_cast<eHwSurface*>(nullptr));
        baseVertex = 0;
        strides[0] = strides[1] = 0;
        primitiveType = 8;
        vertexFormat = nullptr;
        blend = nullptr;
        rasterizer = nullptr;
        depthStencil = nullptr;
        vertexFormatSerial = blendSerial = rasterizerSerial = depthStencilSerial = 0;
    }

    eRecordingContext::eRecordingContext(eDeviceCommon* device, bool immediate) : device(device), immediate(immediate)
    {
        Forget();
    }

    eRecordingContext::~eRecordingContext()
    {
        recorded.Clear();
        applied.Clear();
    }

    void eRecordingContext::Forget()
    {
        recorded.Clear();
        applied.Clear();
        for (auto& t : textures)
            t = {};
        unorderedAccess = {};
        samplers = {};
        for (auto& set : shadows)
            for (auto& s : set)
                if (s.data)
                {
                    std::memset(s.data.get(), 0, s.bytes);
                    s.dirty = true;
                }
        declaredBound = false;
        NativeForget();
    }

    eHwCommandList* eRecordingContext::FinishCommandList()
    {
        eHwCommandList* list = NativeFinish();
        Forget();
        return list;
    }

    void eRecordingContext::ExecuteCommandList(eHwCommandList* list)
    {
        if (list)
            NativeExecute(list);
        Forget();
    }

    template <uint32_t N>
    void eRecordingContext::RecordSlot(eSlotBlock<N>& block, uint32_t slot, eHwResource* object, uint64_t serial)
    {
        block.recorded[slot] = object;
        block.recordedSerial[slot] = serial;
        if (!block.dirty[slot])
        {
            block.dirty[slot] = 1;
            block.list[block.count++] = int32_t(slot);
        }
    }

    void eRecordingContext::SetSampler(uint32_t slot, eHwStateSampler* sampler)
    {
        if (slot >= 16)
        {
            refusals.Refuse(REFUSED_SAMPLER_SLOT, "Sampler slot " + std::to_string(slot) + " (0 to 15)");
            return;
        }
        RecordSlot(samplers, slot, reinterpret_cast<eHwResource*>(sampler), sampler ? sampler->bindingSerial : 0);
    }

    void eRecordingContext::SetTexture(uint32_t slot, eHwResource* texture, uint32_t stage)
    {
        if (stage >= 4)
            FatalError(kSource, __LINE__, "Trying to set texture to not supported shader stage.", APP_ERROR);
        if (slot >= 32)
        {
            refusals.Refuse(REFUSED_TEXTURE_SLOT, "Texture slot " + std::to_string(slot) + " (0 to 31)");
            return;
        }
        RecordSlot(textures[stage], slot, texture, texture ? texture->bindingSerial : 0);
    }

    void eRecordingContext::SetUnorderedAccess(uint32_t slot, eHwResource* texture)
    {
        if (slot >= 8)
        {
            refusals.Refuse(REFUSED_UNORDERED_ACCESS_SLOT, "Unordered-access slot " + std::to_string(slot) + " (0 to 7)");
            return;
        }
        RecordSlot(unorderedAccess, slot, texture, texture ? texture->bindingSerial : 0);
    }

    void eRecordingContext::SetRenderTarget(uint32_t index, eHwSurface* surface)
    {
        if (index >= 2)
        {
            refusals.Refuse(REFUSED_TARGET_INDEX, "Render target " + std::to_string(index) + " (0 colour, 1 depth)");
            return;
        }
        AssignRef(index == 0 ? recorded.colour : recorded.depth, surface);
    }

    void eRecordingContext::SetIndexBuffer(eHwBufferIndex* buffer, int32_t baseVertex)
    {
        AssignRef(recorded.indexBuffer, buffer);
        recorded.baseVertex = baseVertex;
    }

    void eRecordingContext::SetVertexBuffer(eHwBufferVertex* buffer, uint32_t stride, uint32_t stream)
    {
        if (stream >= 2)
        {
            refusals.Refuse(REFUSED_VERTEX_STREAM, "Vertex stream " + std::to_string(stream) + " (0 or 1)");
            return;
        }
        AssignRef(recorded.vertexBuffers[stream], buffer);
        recorded.strides[stream] = int32_t(stride);
    }

    // ---- constants --------------------------------------------------------------------------

    void eRecordingContext::RebuildShadowsIfNeeded()
    {
        eConstantRegistry& reg = device->Registry();
        if (shadowsBuilt && shadowGeneration == reg.generation)
            return;
        shadowsBuilt = true;
        shadowGeneration = reg.generation;
        for (uint32_t set = 0; set < CSET_COUNT; ++set)
        {
            auto& table = shadows[set];
            table.clear();
            table.resize(reg.sets[set].size());
            for (size_t i = 0; i < reg.sets[set].size(); ++i)
            {
                const eConstantEntry& e = reg.sets[set][i];
                if (!e.buffer)
                    continue;
                eShadow& s = table[i];
                s.slot = e.handle.slot;
                s.size = e.handle.reg;
                s.bytes = set == CSET_PIXEL_BOOL ? (e.handle.reg * 4u + 15u) / 16u * 16u : e.handle.reg * 16u;
                s.data = {AllocShadow(s.bytes), FreeShadow};
                // Zeroed, not left as the allocator gave it: the first upload sends the whole buffer,
                // registers nobody set included, and those must not be leftover heap bytes.
                std::memset(s.data.get(), 0, s.bytes);
                s.dirty = false;
            }
        }
    }

    eRecordingContext::eShadow* eRecordingContext::ShadowInRange(uint32_t set, const eHwConstantHandle& h,
                                                                 uint64_t first, uint64_t count)
    {
        RebuildShadowsIfNeeded();
        auto& table = shadows[set];
        if (h.slot >= table.size() || !table[h.slot].data)
        {
            refusals.Refuse(REFUSED_CONSTANT_HANDLE, "Constant slot " + std::to_string(h.slot) + " of set " +
                                                         std::to_string(set) + " (not declared)");
            return nullptr;
        }
        eShadow& s = table[h.slot];
        if (first + count > s.size)
        {
            refusals.Refuse(REFUSED_CONSTANT_RANGE, "Constants " + std::to_string(first) + " to " +
                                                        std::to_string(first + count) + " of slot " +
                                                        std::to_string(h.slot) + " of set " + std::to_string(set) +
                                                        " (" + std::to_string(s.size) + " declared)");
            return nullptr;
        }
        return &s;
    }

    void eRecordingContext::SetConstants(uint32_t set, const eHwConstantHandle& h, const float* v, uint32_t n)
    {
        eShadow* shadow = ShadowInRange(set, h, h.reg, n);
        if (!shadow)
            return;
        eShadow& s = *shadow;
        float* regs = s.data.get() + size_t(h.reg) * 4;
        for (uint32_t i = 0; i < n; ++i)
        {
            if (!SameRegister(regs + i * 4, v + i * 4))
            {
                std::memcpy(regs + i * 4, v + i * 4, 16);
                s.dirty = true;
            }
        }
    }

    void eRecordingContext::SetConstantsVertex(const eHwConstantHandle& h, const float* v, uint32_t n)
    {
        SetConstants(CSET_VERTEX, h, v, n);
    }
    void eRecordingContext::SetConstantsGeometry(const eHwConstantHandle& h, const float* v, uint32_t n)
    {
        SetConstants(CSET_GEOMETRY, h, v, n);
    }
    void eRecordingContext::SetConstantsHull(const eHwConstantHandle& h, const float* v, uint32_t n)
    {
        SetConstants(CSET_HULL, h, v, n);
    }
    void eRecordingContext::SetConstantsDomain(const eHwConstantHandle& h, const float* v, uint32_t n)
    {
        SetConstants(CSET_DOMAIN, h, v, n);
    }
    void eRecordingContext::SetConstantsPixel(const eHwConstantHandle& h, const float* v, uint32_t n)
    {
        SetConstants(CSET_PIXEL, h, v, n);
    }
    void eRecordingContext::SetConstantsCompute(const eHwConstantHandle& h, const float* v, uint32_t n)
    {
        SetConstants(CSET_COMPUTE, h, v, n);
    }

    void eRecordingContext::SetConstantPixelBool(const eHwConstantHandle& h, bool value)
    {
        eShadow* shadow = ShadowInRange(CSET_PIXEL_BOOL, h, h.reg, 1);
        if (!shadow)
            return;
        eShadow& s = *shadow;
        uint32_t* values = reinterpret_cast<uint32_t*>(s.data.get());
        uint32_t v = value ? 1u : 0u;
        if (values[h.reg] != v)
        {
            values[h.reg] = v;
            s.dirty = true;
        }
    }

    void eRecordingContext::BindConstantBuffer(uint32_t stage, uint32_t slot, eHwConstantBuffer* b)
    {
        if (slot >= Shader::kUbosPerStage)
        {
            refusals.Refuse(REFUSED_CONSTANT_BUFFER_SLOT,
                            "Constant buffer slot " + std::to_string(slot) + " (0 to " +
                                std::to_string(Shader::kUbosPerStage - 1) + ")");
            return;
        }
        NativeBindConstantBuffer(stage, slot, b);
    }

    void eRecordingContext::BindConstantBufferVertex(uint32_t slot, eHwConstantBuffer* b)
    {
        BindConstantBuffer(Shader::STAGE_VERTEX, slot, b);
    }
    void eRecordingContext::BindConstantBufferGeometry(uint32_t slot, eHwConstantBuffer* b)
    {
        BindConstantBuffer(Shader::STAGE_GEOMETRY, slot, b);
    }
    void eRecordingContext::BindConstantBufferHull(uint32_t slot, eHwConstantBuffer* b)
    {
        BindConstantBuffer(Shader::STAGE_HULL, slot, b);
    }
    void eRecordingContext::BindConstantBufferDomain(uint32_t slot, eHwConstantBuffer* b)
    {
        BindConstantBuffer(Shader::STAGE_DOMAIN, slot, b);
    }
    void eRecordingContext::BindConstantBufferPixel(uint32_t slot, eHwConstantBuffer* b)
    {
        BindConstantBuffer(Shader::STAGE_PIXEL, slot, b);
    }
    void eRecordingContext::BindConstantBufferCompute(uint32_t slot, eHwConstantBuffer* b)
    {
        BindConstantBuffer(Shader::STAGE_COMPUTE, slot, b);
    }

    void eRecordingContext::RebindConstants(uint32_t stage, const eHwConstantHandle& handle)
    {
        // Rebinding stage codes -> register set.
        static const uint32_t kSetOfStage[7] = {CSET_VERTEX, CSET_DOMAIN,  CSET_HULL,      CSET_GEOMETRY,
                                                CSET_PIXEL,  CSET_COMPUTE, CSET_PIXEL_BOOL};
        if (stage >= 7)
            return;
        uint32_t set = kSetOfStage[stage];
        for (const eConstantEntry& e : device->Registry().sets[set])
        {
            if (!e.buffer || e.handle.slot != handle.slot || e.handle.reg != handle.reg)
                continue;
            NativeBindConstantBuffer(kStageOfSet[set], e.handle.slot, e.buffer);
            ++stats.declaredBufferBinds;
            if (e.handle.slot == 1)
                NativeBindConstantBuffer(Shader::STAGE_VERTEX, 1, e.buffer);
        }
    }

    void eRecordingContext::BindDeclaredBuffers()
    {
        eConstantRegistry& reg = device->Registry();
        for (uint32_t set = 0; set < CSET_COUNT; ++set)
        {
            for (const eConstantEntry& e : reg.sets[set])
            {
                if (!e.buffer)
                    continue;
                NativeBindConstantBuffer(kStageOfSet[set], e.handle.slot, e.buffer);
                ++stats.declaredBufferBinds;
                if (set == CSET_PIXEL && e.handle.slot == 1)
                    NativeBindConstantBuffer(Shader::STAGE_VERTEX, 1, e.buffer);
            }
        }
        declaredBound = true;
    }

    // ---- applying ---------------------------------------------------------------------------

    template <uint32_t N, class F>
    void eRecordingContext::ApplyRuns(eSlotBlock<N>& block, F&& call)
    {
        if (block.count == 0)
            return;
        auto changed = [&](uint32_t i) {
            return block.dirty[i] &&
                   (block.recorded[i] != block.applied[i] || block.recordedSerial[i] != block.appliedSerial[i]);
        };
        uint32_t slot = 0;
        while (slot < N)
        {
            if (!changed(slot))
            {
                ++slot;
                continue;
            }
            uint32_t first = slot;
            while (slot < N && changed(slot))
            {
                block.applied[slot] = block.recorded[slot];
                block.appliedSerial[slot] = block.recordedSerial[slot];
                ++slot;
            }
            call(first, slot - first, &block.applied[first]);
        }
        for (uint32_t i = 0; i < N; ++i)
            block.dirty[i] = 0;
        block.count = 0;
    }

    void eRecordingContext::ApplyState()
    {
        // 1. A surface that stops being a target is unbound before it may be bound as a texture.
        bool targetsChanged = recorded.colour != applied.colour || recorded.depth != applied.depth;
        if (targetsChanged)
        {
            NativeSetTargets(nullptr, nullptr);
            ++stats.targetCalls;
        }
        // 2. Unordered access, 3. textures, in runs.
        ApplyRuns(unorderedAccess, [&](uint32_t first, uint32_t count, eHwResource* const* objects) {
            NativeSetUnorderedAccess(first, count, objects);
            ++stats.unorderedAccessCalls;
        });
        for (uint32_t stage = 0; stage < 4; ++stage)
            ApplyRuns(textures[stage], [&](uint32_t first, uint32_t count, eHwResource* const* objects) {
                NativeSetTextures(stage, first, count, objects);
                ++stats.textureCalls;
            });
        // 4. Samplers touched since the last draw, newest first.
        for (int32_t i = samplers.count - 1; i >= 0; --i)
        {
            int32_t slot = samplers.list[i];
            samplers.dirty[slot] = 0;
            if (samplers.recorded[slot] == samplers.applied[slot] &&
                samplers.recordedSerial[slot] == samplers.appliedSerial[slot])
                continue;
            samplers.applied[slot] = samplers.recorded[slot];
            samplers.appliedSerial[slot] = samplers.recordedSerial[slot];
            auto* sampler = reinterpret_cast<eStateSamplerObject*>(samplers.applied[slot]);
            uint32_t stage = sampler ? sampler->stage : 0;
            if (stage != HWSAMPSTAGE_PIXEL && stage != HWSAMPSTAGE_VERTEX && stage != HWSAMPSTAGE_DOMAIN &&
                stage != HWSAMPSTAGE_GEOMETRY && stage != HWSAMPSTAGE_HULL)
                FatalError(kSource, __LINE__, "Related shader stage for sampler state is unknown.", APP_ERROR);
            NativeSetSampler(stage, uint32_t(slot), sampler);
            ++stats.samplerCalls;
        }
        samplers.count = 0;
        // 5. Constants: each dirty shadow goes up whole.
        static const uint32_t kUploadOrder[CSET_COUNT] = {CSET_VERTEX, CSET_GEOMETRY, CSET_HULL,      CSET_DOMAIN,
                                                          CSET_PIXEL,  CSET_COMPUTE,  CSET_PIXEL_BOOL};
        eConstantRegistry& reg = device->Registry();
        if (shadowsBuilt && shadowGeneration == reg.generation)
        {
            for (uint32_t set : kUploadOrder)
            {
                auto& table = shadows[set];
                for (size_t i = 0; i < table.size() && i < reg.sets[set].size(); ++i)
                {
                    eShadow& s = table[i];
                    if (!s.data || !s.dirty || !reg.sets[set][i].buffer)
                        continue;
                    NativeUploadConstants(reg.sets[set][i].buffer, s.data.get(), s.bytes);
                    ++stats.constantUploads;
                    s.dirty = false;
                }
            }
        }
        // 6. Targets.
        if (targetsChanged)
        {
            AssignRef(applied.colour, recorded.colour);
            AssignRef(applied.depth, recorded.depth);
            NativeSetTargets(applied.colour, applied.depth);
            ++stats.targetCalls;
        }
        // 7. Declared buffers once after each forget.
        if (!declaredBound)
            BindDeclaredBuffers();
        // 8. Input layout.
        if (recorded.vertexFormat != applied.vertexFormat || recorded.vertexFormatSerial != applied.vertexFormatSerial)
        {
            applied.vertexFormat = recorded.vertexFormat;
            applied.vertexFormatSerial = recorded.vertexFormatSerial;
            if (applied.vertexFormat)
            {
                if (!applied.vertexFormat->declaration)
                    applied.vertexFormat->declaration =
                        device->CreateDeclarationVertex(applied.vertexFormat->elements, recorded.vs);
                NativeSetInputLayout(static_cast<eDeclarationObject*>(applied.vertexFormat->declaration));
                ++stats.inputLayoutCalls;
            }
        }
        // 9. Shaders.
        auto shader = [&](auto*& rec, auto*& app, uint32_t stage) {
            if (rec == app)
                return;
            AssignRef(app, rec);
            NativeSetShader(stage, app);
            ++stats.shaderCalls;
        };
        shader(recorded.vs, applied.vs, Shader::STAGE_VERTEX);
        shader(recorded.gs, applied.gs, Shader::STAGE_GEOMETRY);
        shader(recorded.hs, applied.hs, Shader::STAGE_HULL);
        shader(recorded.ds, applied.ds, Shader::STAGE_DOMAIN);
        shader(recorded.ps, applied.ps, Shader::STAGE_PIXEL);
        shader(recorded.cs, applied.cs, Shader::STAGE_COMPUTE);
        // 10. States.
        if (recorded.rasterizer != applied.rasterizer || recorded.rasterizerSerial != applied.rasterizerSerial)
        {
            applied.rasterizer = recorded.rasterizer;
            applied.rasterizerSerial = recorded.rasterizerSerial;
            NativeSetRasterizer(static_cast<eStateRasterizerObject*>(applied.rasterizer));
            ++stats.stateCalls;
        }
        if (recorded.blend != applied.blend || recorded.blendSerial != applied.blendSerial)
        {
            applied.blend = recorded.blend;
            applied.blendSerial = recorded.blendSerial;
            NativeSetBlend(static_cast<eStateBlendObject*>(applied.blend));
            ++stats.stateCalls;
        }
        if (recorded.depthStencil != applied.depthStencil || recorded.depthStencilSerial != applied.depthStencilSerial)
        {
            applied.depthStencil = recorded.depthStencil;
            applied.depthStencilSerial = recorded.depthStencilSerial;
            NativeSetDepthStencil(static_cast<eStateDepthStencilObject*>(applied.depthStencil));
            ++stats.stateCalls;
        }
        // 11. Topology.
        if (recorded.primitiveType != applied.primitiveType)
        {
            applied.primitiveType = recorded.primitiveType;
            NativeSetTopology(applied.primitiveType);
            ++stats.topologyCalls;
        }
    }

    void eRecordingContext::ApplyInputAssembly(bool indexed)
    {
        if (indexed && recorded.indexBuffer != applied.indexBuffer)
        {
            AssignRef(applied.indexBuffer, recorded.indexBuffer);
            NativeSetIndexBuffer(applied.indexBuffer);
            ++stats.indexBufferCalls;
        }
        for (uint32_t stream = 0; stream < 2; ++stream)
        {
            if (recorded.vertexBuffers[stream] == applied.vertexBuffers[stream])
                continue;  // the stride alone is never compared
            AssignRef(applied.vertexBuffers[stream], recorded.vertexBuffers[stream]);
            applied.strides[stream] = recorded.strides[stream];
            NativeSetVertexBuffer(stream, applied.vertexBuffers[stream], uint32_t(applied.strides[stream]));
            ++stats.vertexBufferCalls;
        }
    }

    void eRecordingContext::Draw(uint32_t type, uint32_t startVertex, uint32_t primitiveCount)
    {
        recorded.primitiveType = type;
        ApplyState();
        ApplyInputAssembly(false);
        uint32_t count = VertexCountForPrimitives(type, primitiveCount);
        stats.lastDrawCount = count;
        ++stats.draws;
        if (count)
            NativeDraw(count, startVertex);
    }

    void eRecordingContext::DrawIndexed(uint32_t type, uint32_t, uint32_t, uint32_t startIndex, uint32_t primitiveCount)
    {
        recorded.primitiveType = type;
        ApplyState();
        ApplyInputAssembly(true);
        uint32_t count = primitiveCount * 3;
        stats.lastDrawCount = count;
        ++stats.draws;
        if (count)
            NativeDrawIndexed(count, startIndex, recorded.baseVertex, 0, 0);
    }

    void eRecordingContext::DrawIndexedInstanced(uint32_t type, uint32_t instanceCount, uint32_t startInstance,
                                                 uint32_t, uint32_t, uint32_t startIndex, uint32_t primitiveCount)
    {
        recorded.primitiveType = type;
        ApplyState();
        ApplyInputAssembly(true);
        uint32_t count = primitiveCount * 3;
        stats.lastDrawCount = count;
        ++stats.draws;
        if (count && instanceCount)
            NativeDrawIndexed(count, startIndex, recorded.baseVertex, instanceCount, startInstance);
    }

    void eRecordingContext::Dispatch(uint32_t groupsX, uint32_t groupsY)
    {
        ApplyState();
        ++stats.draws;
        NativeDispatch(groupsX, groupsY);
    }
}
