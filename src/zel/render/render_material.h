#pragma once
// What the layers ask of materials, meshes and render targets. The layers bind a material once per
// run of primitives with the same material key, let it set up each pass and let the primitive's
// drawable issue the draw; render targets hand their first colour surface and their depth surface
// to a context. The material and mesh classes of the engine derive from these bases; the bases
// themselves do nothing, so a primitive without a material or mesh draws nothing.
//
// Used on the thread that holds the render context the primitive belongs to.

#include "core/referenced.h"

#include <cstdint>

namespace Render
{
    class eContext;
    class ePrimitive;
    class eHwSurface;

    class eMaterial : public eReferenced
    {
    public:
        // The material's flags word: the low half of the layers' 64-bit material key. Bit 0x8: the
        // material needs tangents; bit 0x200: skinned.
        virtual uint32_t Flags() const { return flags; }
        virtual void Begin(uint32_t mode) {}
        virtual void End(uint32_t mode) {}
        virtual void Apply(int32_t pass, ePrimitive& primitive) {}
        virtual void AfterPass(int32_t pass, ePrimitive& primitive) {}
        // Called when a painter gives a primitive this material.
        virtual void PreparePrimitive(ePrimitive& primitive, bool flag) {}
        // The texture of the first texture stage; layers that sort by material break ties on it.
        virtual const void* FirstTexture() const { return nullptr; }
        // A new material of the same class copied for a mesh copy (mode 1 or 2), when this material
        // needs its own copy for that mode; null to share this one.
        virtual eMaterial* CopyForMode(int32_t mode) { return nullptr; }

        uint32_t flags = 0;
    };

    // Whatever issues a primitive's draw call (meshes, sprite and line meshes).
    class eDrawable
    {
    public:
        virtual ~eDrawable() = default;
        virtual void Draw(eContext& context, ePrimitive& primitive) = 0;
    };

    // A render target of the material subsystem: colour and depth surfaces it keeps alive.
    class eTarget : public eReferenced
    {
    public:
        // Releases the surfaces it holds.
        ~eTarget() override;
        virtual eHwSurface* ColourSurface() const { return colour; }
        virtual eHwSurface* DepthSurface() const { return depth; }

        eHwSurface* colour = nullptr;  // counted
        eHwSurface* depth = nullptr;   // counted
    };
}
