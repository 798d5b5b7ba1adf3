#include "zel/render/material_gui.h"

#include "io/resource_name.h"
#include "zel/render/device/hw_device.h"
#include "zel/render/render_primitive.h"
#include "zel/render/shader_loader.h"

#include <iterator>
#include <mutex>

namespace Render
{
    namespace
    {
        constexpr eGuiShaderName kGuiShaders[] = {
            {"ProgressPS", ""}, {"SepiaPS", ""}, {"GrayscalePS", ""}, {"TextPS", ""}, {"VignettePS_2", ""},
        };
        constexpr int32_t kGuiKinds = int32_t(std::size(kGuiShaders));
        enum : int32_t
        {
            KIND_PROGRESS,
            KIND_SEPIA,
            KIND_GRAYSCALE,
            KIND_TEXT,
            KIND_VIGNETTE,
        };

        // Made on first use rather than when the device comes up: a device without the interface's
        // shader files (tools, tests of other subsystems) never asks for them.
        struct eGuiShaderSet
        {
            std::mutex lock;
            eHwShaderVertex* vs = nullptr;
            bool vsTried = false;
            eHwShaderPixel* ps[kGuiKinds] = {};
            bool psTried[kGuiKinds] = {};
        };
        eGuiShaderSet& Shaders()
        {
            static eGuiShaderSet set;
            return set;
        }

        template <class T>
        void Drop(T*& shader, bool& tried)
        {
            if (shader)
                shader->Release();
            shader = nullptr;
            tried = false;
        }

        void Upload(const eGuiRegisters& registers)
        {
            eHwDeviceContext* device = CurrentDeviceContext();
            if (!device)
                return;
            for (int32_t i = 0; i < registers.count; ++i)
                device->SetConstantsPixel(eHwConstantHandle{1, uint16_t(registers.entries[i].index)},
                                          registers.entries[i].value, 1);
        }
    }

    void eGuiRegisters::Add(uint32_t index, float x, float y, float z, float w)
    {
        if (count >= int32_t(std::size(entries)))
            return;
        entries[count++] = {index, {x, y, z, w}};
    }

    const eGuiShaderName* GuiShaderName(int32_t kind)
    {
        return kind >= 0 && kind < kGuiKinds ? &kGuiShaders[kind] : nullptr;
    }

    eHwShaderVertex* GuiVertexShader()
    {
        eGuiShaderSet& set = Shaders();
        const std::lock_guard<std::mutex> guard(set.lock);
        if (!set.vsTried && RenderDevice)
        {
            set.vsTried = true;
            const Shader::eDefines defines = {
                {"TEXCOORDS", "1"}, {"VTEXCOORDS", "1"}, {"USE_VCOLOR", ""}, {"VNORMAL", ""}, {"VCOLOR", ""}};
            set.vs = LoadVertexShader(eResourceName("vs"), "VS", defines);
        }
        return set.vs;
    }

    eHwShaderPixel* GuiPixelShader(int32_t kind)
    {
        const eGuiShaderName* name = GuiShaderName(kind);
        if (!name)
            return nullptr;
        eGuiShaderSet& set = Shaders();
        const std::lock_guard<std::mutex> guard(set.lock);
        if (!set.psTried[kind] && RenderDevice)
        {
            set.psTried[kind] = true;
            Shader::eDefines defines;
            if (*name->define)
                defines.push_back({name->define, ""});
            set.ps[kind] = LoadPixelShader(eResourceName("gui"), name->entry, defines);
        }
        return set.ps[kind];
    }

    void GuiBaseDeviceHook(int32_t)
    {
        // A new device compiles afresh; an old one's shaders must not outlive it.
        eGuiShaderSet& set = Shaders();
        const std::lock_guard<std::mutex> guard(set.lock);
        Drop(set.vs, set.vsTried);
    }

    template <int32_t Kind>
    void GuiTypeDeviceHook(int32_t)
    {
        eGuiShaderSet& set = Shaders();
        const std::lock_guard<std::mutex> guard(set.lock);
        Drop(set.ps[Kind], set.psTried[Kind]);
    }
    template void GuiTypeDeviceHook<KIND_PROGRESS>(int32_t);
    template void GuiTypeDeviceHook<KIND_SEPIA>(int32_t);
    template void GuiTypeDeviceHook<KIND_GRAYSCALE>(int32_t);
    template void GuiTypeDeviceHook<KIND_TEXT>(int32_t);
    template void GuiTypeDeviceHook<KIND_VIGNETTE>(int32_t);

    // ---- eMaterialGUI

    eResource* eMaterialGUI::CreateSameClass() const { return eReferenced::New<eMaterialGUI>(); }

    void eMaterialGUI::Apply(int32_t pass, ePrimitive& primitive)
    {
        eMaterial::Apply(pass, primitive);
        // The progress bar's register goes with the material constants instead (pass 0 only).
        if (GuiKind() == KIND_PROGRESS)
            return;
        eGuiRegisters registers;
        GuiRegisters(primitive, registers);
        Upload(registers);
    }

    void eMaterialGUI::SetShaders(int32_t pass, ePrimitive& primitive)
    {
        if (GuiKind() < 0)
        {
            eMaterial::SetShaders(pass, primitive);
            return;
        }
        eHwDeviceContext* device = CurrentDeviceContext();
        if (!device)
            return;
        device->SetShaderPixel(GuiPixelShader(GuiKind()));
        device->SetShaderVertex(GuiVertexShader());
    }

    // ---- the types

    eResource* eMaterialProgress::CreateSameClass() const { return eReferenced::New<eMaterialProgress>(); }
    int32_t eMaterialProgress::GuiKind() const { return KIND_PROGRESS; }

    void eMaterialProgress::SetPixelConstants(const ePrimitive& primitive, int32_t)
    {
        eGuiRegisters registers;
        GuiRegisters(primitive, registers);
        Upload(registers);
    }

    void eMaterialProgress::GuiRegisters(const ePrimitive&, eGuiRegisters& out) const
    {
        out.Add(1, 0, 0, 0, float(alphaRef) / 255.0f);
    }

    eMaterialSepia::eMaterialSepia()
    {
        SetStageTexture(1, eResourceName("/interface/Scene/minimap/sepia"));
    }
    eResource* eMaterialSepia::CreateSameClass() const { return eReferenced::New<eMaterialSepia>(); }
    int32_t eMaterialSepia::GuiKind() const { return KIND_SEPIA; }

    eResource* eMaterialGrayscale::CreateSameClass() const { return eReferenced::New<eMaterialGrayscale>(); }
    int32_t eMaterialGrayscale::GuiKind() const { return KIND_GRAYSCALE; }

    eResource* eMaterialText::CreateSameClass() const { return eReferenced::New<eMaterialText>(); }
    int32_t eMaterialText::GuiKind() const { return KIND_TEXT; }

    void eMaterialText::GuiRegisters(const ePrimitive& primitive, eGuiRegisters& out) const
    {
        // The primitive keeps its colour as blue, green, red, alpha.
        out.Add(1, primitive.colour[2] / 255.0f, primitive.colour[1] / 255.0f, primitive.colour[0] / 255.0f,
                primitive.colour[3] / 255.0f);
    }

    eResource* eMaterialVignette::CreateSameClass() const { return eReferenced::New<eMaterialVignette>(); }
    int32_t eMaterialVignette::GuiKind() const { return KIND_VIGNETTE; }

    void eMaterialVignette::CopyFrom(const eResource& source, uint32_t mode)
    {
        eMaterialGUI::CopyFrom(source, mode);
        if (const auto* other = dynamic_cast<const eMaterialVignette*>(&source))
            factor = other->factor;
    }

    void eMaterialVignette::GuiRegisters(const ePrimitive&, eGuiRegisters& out) const
    {
        out.Add(31, 0, 0, 0, factor);
    }
}
