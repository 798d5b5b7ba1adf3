// The recording half of every device context. Callers set shaders, states, textures, buffers, targets
// and constants freely and often redundantly; this class only records the wishes and, right before each
// draw or dispatch, hands the device exactly the settings that differ from what it last handed on,
// grouping neighbouring texture and unordered-access slots into one call per run. Shader constants live
// in CPU shadows of the device's declared constant buffers and are uploaded only when a value changed.
// The device below (GL command stream or null) implements the Native* operations; the counters in
// eContextStats count those calls, which is what the "one native call per run" rules are about.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zel/render/device/hw_objects.h"

namespace Render
{
    enum eConstantSet : uint32_t
    {
        CSET_VERTEX,
        CSET_GEOMETRY,
        CSET_HULL,
        CSET_DOMAIN,
        CSET_PIXEL,
        CSET_PIXEL_BOOL,
        CSET_COMPUTE,
        CSET_COUNT
    };

    struct eConstantEntry
    {
        eHwConstantBuffer* buffer = nullptr;
        eHwConstantHandle handle{0, 0xFFFF};
    };

    // The device's declared constant buffers, one table per set, and the generation that tells the
    // contexts to rebuild their shadows.
    struct eConstantRegistry
    {
        std::vector<eConstantEntry> sets[CSET_COUNT];
        uint16_t generation = 0;
    };

    // What a context or device refuses instead of writing outside a table: a texture slot past 31, an
    // unordered-access slot past 7, a sampler slot past 15, a vertex stream past 1, a target index past
    // 1 (colour, depth), a constant-buffer slot past the stage's 14, a constant handle naming no
    // declared buffer, registers or values past the declared size, a declared size past the largest
    // buffer.
    enum eRefusedKind : uint32_t
    {
        REFUSED_TEXTURE_SLOT,
        REFUSED_UNORDERED_ACCESS_SLOT,
        REFUSED_SAMPLER_SLOT,
        REFUSED_VERTEX_STREAM,
        REFUSED_TARGET_INDEX,
        REFUSED_CONSTANT_BUFFER_SLOT,
        REFUSED_CONSTANT_HANDLE,
        REFUSED_CONSTANT_RANGE,
        REFUSED_CONSTANT_SIZE,
        REFUSED_KIND_COUNT
    };

    // Counts refused calls and warns once per kind for its owner: a caller that gets a slot wrong
    // usually does it every frame.
    class eRefusals
    {
    public:
        // Always false, so that a check reads `if (bad) return refusals.Refuse(...)`.
        bool Refuse(eRefusedKind kind, const std::string& what);
        uint32_t Count() const { return count.load(std::memory_order_relaxed); }

    private:
        std::atomic<uint32_t> reported{0};
        std::atomic<uint32_t> count{0};
    };

    struct eContextStats
    {
        uint32_t textureCalls = 0;
        uint32_t unorderedAccessCalls = 0;
        uint32_t samplerCalls = 0;
        uint32_t constantUploads = 0;
        uint32_t targetCalls = 0;
        uint32_t declaredBufferBinds = 0;
        uint32_t inputLayoutCalls = 0;
        uint32_t shaderCalls = 0;
        uint32_t stateCalls = 0;
        uint32_t topologyCalls = 0;
        uint32_t indexBufferCalls = 0;
        uint32_t vertexBufferCalls = 0;
        uint32_t draws = 0;
        uint32_t lastDrawCount = 0;  // vertices or indices (per instance) of the last draw
    };

    class eDeviceCommon;

    class eRecordingContext : public eHwDeviceContext
    {
    public:
        eRecordingContext(eDeviceCommon* device, bool immediate);
        ~eRecordingContext() override;

        bool IsImmediate() const override { return immediate; }
        eHwCommandList* FinishCommandList() override;
        void ExecuteCommandList(eHwCommandList* list) override;
        void SetVertexFormat(eHwVertexFormat* format) override
        {
            recorded.vertexFormat = format;
            recorded.vertexFormatSerial = format ? format->bindingSerial : 0;
        }
        void SetShaderVertex(eHwShaderVertex* shader) override { AssignRef(recorded.vs, shader); }
        void SetShaderGeometry(eHwShaderGeometry* shader) override { AssignRef(recorded.gs, shader); }
        void SetShaderHull(eHwShaderHull* shader) override { AssignRef(recorded.hs, shader); }
        void SetShaderDomain(eHwShaderDomain* shader) override { AssignRef(recorded.ds, shader); }
        void SetShaderPixel(eHwShaderPixel* shader) override { AssignRef(recorded.ps, shader); }
        void SetShaderCompute(eHwShaderCompute* shader) override { AssignRef(recorded.cs, shader); }
        void SetSampler(uint32_t slot, eHwStateSampler* sampler) override;
        void SetStateRasterizer(eHwStateRasterizer* state) override
        {
            recorded.rasterizer = state;
            recorded.rasterizerSerial = state ? state->bindingSerial : 0;
        }
        void SetStateDepthStencil(eHwStateDepthStencil* state) override
        {
            recorded.depthStencil = state;
            recorded.depthStencilSerial = state ? state->bindingSerial : 0;
        }
        void SetStateBlend(eHwStateBlend* state) override
        {
            recorded.blend = state;
            recorded.blendSerial = state ? state->bindingSerial : 0;
        }
        void SetPrimitiveType(uint32_t type) override { recorded.primitiveType = type; }
        void SetConstantsVertex(const eHwConstantHandle& h, const float* v, uint32_t n) override;
        void SetConstantsGeometry(const eHwConstantHandle& h, const float* v, uint32_t n) override;
        void SetConstantsHull(const eHwConstantHandle& h, const float* v, uint32_t n) override;
        void SetConstantsDomain(const eHwConstantHandle& h, const float* v, uint32_t n) override;
        void SetConstantsPixel(const eHwConstantHandle& h, const float* v, uint32_t n) override;
        void SetConstantPixelBool(const eHwConstantHandle& h, bool value) override;
        void SetConstantsCompute(const eHwConstantHandle& h, const float* v, uint32_t n) override;
        void BindConstantBufferVertex(uint32_t slot, eHwConstantBuffer* b) override;
        void BindConstantBufferGeometry(uint32_t slot, eHwConstantBuffer* b) override;
        void BindConstantBufferHull(uint32_t slot, eHwConstantBuffer* b) override;
        void BindConstantBufferDomain(uint32_t slot, eHwConstantBuffer* b) override;
        void BindConstantBufferPixel(uint32_t slot, eHwConstantBuffer* b) override;
        void BindConstantBufferCompute(uint32_t slot, eHwConstantBuffer* b) override;
        void RebindConstants(uint32_t stage, const eHwConstantHandle& handle) override;
        void SetIndexBuffer(eHwBufferIndex* buffer, int32_t baseVertex) override;
        void SetVertexBuffer(eHwBufferVertex* buffer, uint32_t stride, uint32_t stream) override;
        void SetTexture(uint32_t slot, eHwResource* texture, uint32_t stage) override;
        void SetUnorderedAccess(uint32_t slot, eHwResource* texture) override;
        void SetRenderTarget(uint32_t index, eHwSurface* surface) override;
        void SetDepthStencil(eHwSurface* surface) override { SetRenderTarget(1, surface); }
        void DrawIndexed(uint32_t type, uint32_t minVertex, uint32_t vertexCount, uint32_t startIndex,
                         uint32_t primitiveCount) override;
        void Dispatch(uint32_t groupsX, uint32_t groupsY) override;
        void Draw(uint32_t type, uint32_t startVertex, uint32_t primitiveCount) override;
        void DrawIndexedInstanced(uint32_t type, uint32_t instanceCount, uint32_t startInstance, uint32_t minVertex,
                                  uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount) override;
        void BeginEvent(const char*) override {}
        void EndEvent() override {}

        // Drops every recorded and applied setting (after lists, and when the back buffer goes).
        void Forget();
        const eContextStats& Stats() const { return stats; }
        const eRefusals& Refused() const { return refusals; }
        void ResetStats() { stats = {}; }
        eHwSurface* RecordedTarget(uint32_t index) const { return index == 0 ? recorded.colour : recorded.depth; }
        // What the next draw would hand on (null past the tables).
        eHwResource* RecordedTexture(uint32_t stage, uint32_t slot) const
        {
            return stage < 4 && slot < 32 ? textures[stage].recorded[slot] : nullptr;
        }
        eHwStateSampler* RecordedSampler(uint32_t slot) const
        {
            return slot < 16 ? reinterpret_cast<eHwStateSampler*>(samplers.recorded[slot]) : nullptr;
        }
        eHwStateRasterizer* RecordedRasterizer() const { return recorded.rasterizer; }

    protected:
        // What the device below does with the settings (one call each, counted in stats).
        virtual void NativeSetTextures(uint32_t stage, uint32_t first, uint32_t count, eHwResource* const* objects) = 0;
        virtual void NativeSetUnorderedAccess(uint32_t first, uint32_t count, eHwResource* const* objects) = 0;
        virtual void NativeSetSampler(uint32_t samplerStage, uint32_t slot, eStateSamplerObject* sampler) = 0;
        virtual void NativeUploadConstants(eHwConstantBuffer* buffer, const void* data, uint32_t bytes) = 0;
        virtual void NativeSetTargets(eHwSurface* colour, eHwSurface* depth) = 0;
        // Shader stage numbers of Shader::eStage.
        virtual void NativeBindConstantBuffer(uint32_t shaderStage, uint32_t slot, eHwConstantBuffer* buffer) = 0;
        virtual void NativeSetInputLayout(eDeclarationObject* declaration) = 0;
        virtual void NativeSetShader(uint32_t shaderStage, eHwResource* shader) = 0;
        virtual void NativeSetRasterizer(eStateRasterizerObject* state) = 0;
        virtual void NativeSetBlend(eStateBlendObject* state) = 0;
        virtual void NativeSetDepthStencil(eStateDepthStencilObject* state) = 0;
        virtual void NativeSetTopology(uint32_t primitiveType) = 0;
        virtual void NativeSetIndexBuffer(eHwBufferIndex* buffer) = 0;
        virtual void NativeSetVertexBuffer(uint32_t stream, eHwBufferVertex* buffer, uint32_t stride) = 0;
        virtual void NativeDraw(uint32_t vertexCount, uint32_t startVertex) = 0;
        virtual void NativeDrawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex,
                                       uint32_t instances, uint32_t startInstance) = 0;
        virtual void NativeDispatch(uint32_t x, uint32_t y) = 0;
        // The recorded commands as a list (null when this context gives none).
        virtual eHwCommandList* NativeFinish() = 0;
        virtual void NativeExecute(eHwCommandList* list) = 0;
        // The device's own bindings go back to their defaults with the recorded state.
        virtual void NativeForget() {}

        eDeviceCommon* device;
        bool immediate;
        eContextStats stats;

    private:
        struct eShadow
        {
            std::unique_ptr<float[], void (*)(float*)> data{nullptr, nullptr};
            uint16_t slot = 0;
            uint16_t size = 0;  // registers, or 32-bit values for the bool set
            uint32_t bytes = 0;
            bool dirty = false;
        };

        // Objects are compared by address and binding serial: a new object at a freed one's address
        // is a change.
        template <uint32_t N>
        struct eSlotBlock
        {
            eHwResource* applied[N] = {};
            eHwResource* recorded[N] = {};
            uint64_t appliedSerial[N] = {};
            uint64_t recordedSerial[N] = {};
            int32_t dirty[N] = {};
            int32_t list[N] = {};
            int32_t count = 0;
        };

        struct ePipeline
        {
            int32_t baseVertex = 0;
            int32_t strides[2] = {};
            uint32_t primitiveType = 8;
            eHwBufferIndex* indexBuffer = nullptr;
            eHwBufferVertex* vertexBuffers[2] = {};
            eHwShaderVertex* vs = nullptr;
            eHwShaderPixel* ps = nullptr;
            eHwShaderDomain* ds = nullptr;
            eHwShaderHull* hs = nullptr;
            eHwShaderGeometry* gs = nullptr;
            eHwShaderCompute* cs = nullptr;
            eHwVertexFormat* vertexFormat = nullptr;
            eHwSurface* colour = nullptr;
            eHwSurface* depth = nullptr;
            eHwStateBlend* blend = nullptr;
            eHwStateRasterizer* rasterizer = nullptr;
            eHwStateDepthStencil* depthStencil = nullptr;
            uint64_t vertexFormatSerial = 0;
            uint64_t blendSerial = 0;
            uint64_t rasterizerSerial = 0;
            uint64_t depthStencilSerial = 0;
            void Clear();
        };

        void SetConstants(uint32_t set, const eHwConstantHandle& h, const float* v, uint32_t n);
        // The shadow of a declared handle whose values first .. first + count lie inside it, else null
        // (refused).
        eShadow* ShadowInRange(uint32_t set, const eHwConstantHandle& h, uint64_t first, uint64_t count);
        void BindConstantBuffer(uint32_t stage, uint32_t slot, eHwConstantBuffer* buffer);
        void RebuildShadowsIfNeeded();
        void ApplyState();
        template <uint32_t N, class F>
        void ApplyRuns(eSlotBlock<N>& block, F&& call);
        template <uint32_t N>
        static void RecordSlot(eSlotBlock<N>& block, uint32_t slot, eHwResource* object, uint64_t serial);
        void ApplyInputAssembly(bool indexed);
        void BindDeclaredBuffers();

        std::vector<eShadow> shadows[CSET_COUNT];
        uint16_t shadowGeneration = 0xFFFF;
        bool shadowsBuilt = false;
        bool declaredBound = false;
        eSlotBlock<32> textures[4];
        eSlotBlock<8> unorderedAccess;
        eSlotBlock<16> samplers;
        ePipeline recorded;
        ePipeline applied;
        eRefusals refusals;
    };
}
