#pragma once
// The interface's materials: plain pictures, progress bars, sepia and grey pictures, font glyph
// pages and the direct-control vignette layers. Widgets, fonts and the vignette ask for them by
// type name ("gui.base", "gui.progress", ...) through CreateMaterialByType and hand them to a
// sprite or a font page.
//
// Each type draws with the shared GUI vertex shader and a pixel shader of its own from "gui";
// both are made by the types' device hooks and shared by every material of the type. What a type
// adds to the base material is a few pixel registers, computed by GuiRegisters so that Apply and
// SetPixelConstants only upload them.

#include "zel/render/material.h"

#include <cstdint>

namespace Render
{
    class eHwShaderPixel;
    class eHwShaderVertex;

    // Up to four pixel registers of four floats each.
    struct eGuiRegisters
    {
        struct eRegister
        {
            uint32_t index = 0;
            float value[4] = {};
        };
        eRegister entries[4];
        int32_t count = 0;

        void Add(uint32_t index, float x, float y, float z, float w);
    };

    // The pixel shader of a GUI type: entry point in "/shader/gui.hlsl" and its one define (empty
    // for none).
    struct eGuiShaderName
    {
        const char* entry;
        const char* define;
    };

    class eMaterialGUI : public eMaterial
    {
    public:
        const char* GetClassName() const override { return "Render::eMaterialGUI"; }
        const char* TypeName() const override { return "gui.base"; }
        eResource* CreateSameClass() const override;

        // Index of the type among the GUI types with a pixel shader (-1: none of its own).
        virtual int32_t GuiKind() const { return -1; }
        // The registers the type sets on every pass (none for the base).
        virtual void GuiRegisters(const ePrimitive&, eGuiRegisters&) const {}

        void Apply(int32_t pass, ePrimitive& primitive) override;
        void SetShaders(int32_t pass, ePrimitive& primitive) override;
    };

    class eMaterialProgress : public eMaterialGUI
    {
    public:
        const char* GetClassName() const override { return "Render::eMaterialProgress"; }
        const char* TypeName() const override { return "gui.progress"; }
        eResource* CreateSameClass() const override;
        int32_t GuiKind() const override;
        // The filled fraction is the alpha reference, in place of the base material's constants.
        void SetPixelConstants(const ePrimitive& primitive, int32_t layer) override;
        void GuiRegisters(const ePrimitive& primitive, eGuiRegisters& out) const override;
    };

    class eMaterialSepia : public eMaterialGUI
    {
    public:
        eMaterialSepia();
        const char* GetClassName() const override { return "Render::eMaterialSepia"; }
        const char* TypeName() const override { return "gui.sepia"; }
        eResource* CreateSameClass() const override;
        int32_t GuiKind() const override;
    };

    class eMaterialGrayscale : public eMaterialGUI
    {
    public:
        const char* GetClassName() const override { return "Render::eMaterialGrayscale"; }
        const char* TypeName() const override { return "gui.grayscale"; }
        eResource* CreateSameClass() const override;
        int32_t GuiKind() const override;
    };

    class eMaterialText : public eMaterialGUI
    {
    public:
        const char* GetClassName() const override { return "Render::eMaterialText"; }
        const char* TypeName() const override { return "gui.text"; }
        eResource* CreateSameClass() const override;
        int32_t GuiKind() const override;
        void GuiRegisters(const ePrimitive& primitive, eGuiRegisters& out) const override;
    };

    class eMaterialVignette : public eMaterialGUI
    {
    public:
        const char* GetClassName() const override { return "Render::eMaterialVignette"; }
        const char* TypeName() const override { return "gui.vignette"; }
        eResource* CreateSameClass() const override;
        void CopyFrom(const eResource& source, uint32_t mode) override;
        int32_t GuiKind() const override;
        void GuiRegisters(const ePrimitive& primitive, eGuiRegisters& out) const override;

        // The layer's opacity, set by the vignette dialog while it draws.
        float factor = 1.0f;
    };

    // The pixel shader name of a GUI kind (GuiKind); null past the last.
    const eGuiShaderName* GuiShaderName(int32_t kind);
    // The shared GUI vertex shader and a kind's pixel shader while the device lives (else null).
    eHwShaderVertex* GuiVertexShader();
    eHwShaderPixel* GuiPixelShader(int32_t kind);

    // The device hooks of the GUI types' registrations: the base makes the shared vertex shader,
    // each other type its pixel shader (created 1), and they let them go again (created 0).
    void GuiBaseDeviceHook(int32_t created);
    template <int32_t Kind>
    void GuiTypeDeviceHook(int32_t created);
    extern template void GuiTypeDeviceHook<0>(int32_t);
    extern template void GuiTypeDeviceHook<1>(int32_t);
    extern template void GuiTypeDeviceHook<2>(int32_t);
    extern template void GuiTypeDeviceHook<3>(int32_t);
    extern template void GuiTypeDeviceHook<4>(int32_t);
}
