#pragma once
// What painters hand to render layers. An operation belongs to one layer of a render context (its
// layer id) and is executed when that layer draws. The common operation is the primitive: a
// vertex range of a drawable drawn with a material, a transform and a vertex format, once per
// material pass. A target operation draws a whole second render context into a render target at
// its place in the layer (the GUI renders dialogs this way).
//
// Primitives live for one frame and come by the thousand, so each context keeps them in its own
// heap of fixed blocks (eHeap): painting allocates nothing once the first frames have run.
// A heap belongs to the context's thread; it has no lock.

#include "geometry/matrix.h"
#include "zel/render/render_material.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace Render
{
    class eContext;
    class eHwVertexFormat;
    class eHeap;

    class eOperation
    {
    public:
        enum eKind : int32_t
        {
            KIND_PLAIN = 0,
            KIND_PRIMITIVE = 1,
            KIND_TARGET = 2,
        };

        virtual ~eOperation() = default;
        virtual int32_t Kind() const { return KIND_PLAIN; }
        virtual void Execute(eContext& context) {}
        // Appends the operation to the context's layer of its layer id.
        virtual void Submit(eContext& context);

        int32_t layerId = -1;
    };

    // Primitive flags the renderer reads; painters add 0x380 for their materials.
    enum ePrimitiveFlag : uint32_t
    {
        PRIM_WIREFRAME = 0x10,
        PRIM_CULL_2 = 0x4000,
        PRIM_CULL_1 = 0x8000,
        PRIM_INSTANCES = 0x10000,
        PRIM_INSTANCABLE = 0x20000,
        PRIM_OPACITY_ALPHA = 0x200000,
    };

    class ePrimitive : public eOperation
    {
    public:
        int32_t Kind() const override { return KIND_PRIMITIVE; }
        // Binds the vertex format, then per pass: material Apply, the drawable's draw, EndPass.
        void Execute(eContext& context) override;

        void SetVertexFormat(eHwVertexFormat* format) { vertexFormat = format; }
        // Stores the material and lets it prepare for this primitive (flag: 0 text, 1 views).
        void SetMaterial(eMaterial* newMaterial, bool flag);
        // Every field but the heap bookkeeping, from another primitive.
        void CopyFields(const ePrimitive& other);

        Matrix4x3 transform{};
        void* painterData = nullptr;
        const void* subMesh = nullptr;
        std::array<uint8_t, 4> colour{};  // blue, green, red, alpha
        uint32_t baseVertex = 0;
        int32_t startIndex = 0;
        uint32_t primitiveCount = 0;
        uint32_t firstVertex = 0;
        int32_t vertexCount = 0;  // 0: all of the drawable's vertices
        float opacity = 0;
        float secondFactor = 0;
        uint32_t lightSet = 3;
        // The material's FeatureWord for this primitive (written by the material's PreparePrimitive);
        // the layers key their material runs on it.
        uint32_t materialMode = 0;
        int16_t passCount = 1;
        uint16_t sortValue = 0xFFFF;
        eHwVertexFormat* vertexFormat = nullptr;
        GenericVec3 points[2]{};
        uint32_t flags = 0;
        void* painterData2 = nullptr;
        eDrawable* mesh = nullptr;
        eMaterial* material = nullptr;
        eTarget* target = nullptr;
        // The light list (first value: the count), the material parameter record (flags word;
        // parallax factor as a float in the third word) and the own fade start of an instance.
        const uint16_t* lights = nullptr;
        const uint32_t* materialParameters = nullptr;
        float fadeStart = 0;

    private:
        friend class eHeap;
        eHeap* heap = nullptr;
    };

    // Binds the primitive's vertex format on the current device context.
    void ApplyVertexFormat(const ePrimitive& primitive);

    // A second render context drawn into a render target. Owns the context (an anonymous one,
    // given back to the pool at destruction) and a reference on the target.
    class eTargetRc : public eOperation
    {
    public:
        eTargetRc(eTarget* target, eContext* context);
        ~eTargetRc() override;
        eTargetRc(const eTargetRc&) = delete;
        eTargetRc& operator=(const eTargetRc&) = delete;
        int32_t Kind() const override { return KIND_TARGET; }
        void Execute(eContext& context) override;

        eTarget* target = nullptr;
        eContext* context = nullptr;
    };

    // The primitive heap of one render context: blocks of 512 slots and a free list of released ones.
    class eHeap
    {
    public:
        static constexpr uint32_t kBlockSize = 512;

        eHeap();
        ~eHeap();
        eHeap(const eHeap&) = delete;
        eHeap& operator=(const eHeap&) = delete;

        // A new primitive with its initial values, or a copy of the template.
        ePrimitive* New(const ePrimitive* from = nullptr);
        // Fatal ("Attempting to release object that does not belong to this heap") for a primitive
        // another heap made.
        void Release(ePrimitive* primitive);

        size_t BlockCount() const { return blocks.size(); }
        size_t LiveCount() const { return live; }
        size_t FreeCount() const { return freeSlots.size(); }

    private:
        struct eBlock
        {
            uint32_t used = 0;
            std::unique_ptr<ePrimitive[]> slots;
        };
        std::vector<eBlock> blocks;
        std::vector<ePrimitive*> freeSlots;
        size_t live = 0;
    };
}
