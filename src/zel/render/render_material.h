#pragma once
// What the layers ask of meshes and render targets, and the material they bind (material.h) once
// per run of primitives with the same material key. The primitive's drawable issues the draw;
// render targets hand their first colour surface and their depth surface to a context. A
// primitive without a material or mesh draws nothing.
//
// Used on the thread that holds the render context the primitive belongs to.

#include "core/referenced.h"

#include <cstdint>

namespace Render
{
    class eContext;
    class ePrimitive;
    class eHwSurface;
    class eMaterial;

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
